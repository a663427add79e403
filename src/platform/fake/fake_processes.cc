/*
 * Stands in for starting child processes: each request goes to the shared log and to a list of its
 * own, and the answer comes from what the test scripted. Tests set the script first, let the code
 * run, then read a copy of the list; one mutex guards script and list, so requests may come from
 * several threads.
 */
#include "platform/fake/fake_platform.h"

namespace skryer::platform {

Result<ProcessOutput> FakeProcesses::run(const std::string& program, const std::vector<std::string>& args,
                                         const std::optional<std::string>& input, const OutputLimit& limit) {
  log_.add("processes.run");
  ProcessCall call{program, args, input, false, false, limit};
  std::function<Result<ProcessOutput>(const ProcessCall&)> respond;
  {
    std::lock_guard<std::mutex> g(mutex_);
    calls_.push_back(call);
    // The function is copied under the lock, so set_respond() on another thread cannot replace it
    // while it is running.
    respond = respond_;
  }
  // Answered outside the lock, so a scripted answer may block or run calls itself.
  if (!respond) return ProcessOutput{};
  return respond(call);
}

Result<void> FakeProcesses::start_detached(const std::string& program, const std::vector<std::string>& args,
                                           bool new_session) {
  log_.add("processes.start_detached");
  std::lock_guard<std::mutex> g(mutex_);
  // Recorded before the error is looked at, so a start that fails still shows up in calls().
  calls_.push_back(ProcessCall{program, args, std::nullopt, true, new_session, {}});
  if (detached_error_) return make_error(*detached_error_);
  return {};
}

void FakeProcesses::set_respond(std::function<Result<ProcessOutput>(const ProcessCall&)> respond) {
  std::lock_guard<std::mutex> g(mutex_);
  respond_ = std::move(respond);
}

void FakeProcesses::set_detached_error(std::optional<std::string> error) {
  std::lock_guard<std::mutex> g(mutex_);
  detached_error_ = std::move(error);
}

std::vector<ProcessCall> FakeProcesses::calls() {
  std::lock_guard<std::mutex> g(mutex_);
  return calls_;
}

}  // namespace skryer::platform
