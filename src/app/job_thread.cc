/*
 * Runs job bodies on named threads and keeps one count of them, whether they are detached or
 * belong to a group. Both starts raise the count, then launch the wrapped body, which lowers it at
 * its end; when no thread comes to be, the start lowers it itself.
 */
#include "app/job_thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "journal/panic.h"

namespace skryer {
namespace {

// The count of running jobs. Detached jobs may end after the process has
// begun to exit, so it is never destroyed.
struct Jobs {
  std::mutex mutex;
  std::condition_variable idle;
  size_t running = 0;
};
Jobs& jobs() {
  static Jobs* const all = new Jobs;
  return *all;
}
std::atomic<bool> g_fail{false};

void job_started() {
  std::lock_guard<std::mutex> g(jobs().mutex);
  ++jobs().running;
}

void job_ended() {
  Jobs& j = jobs();
  std::lock_guard<std::mutex> g(j.mutex);
  if (--j.running == 0) j.idle.notify_all();
}

Error cannot_start() { return make_error(std::make_error_code(std::errc::resource_unavailable_try_again).message()); }

std::function<void()> counted(std::string name, std::function<void()> body) {
  return [name = std::move(name), body = std::move(body)] {
    set_thread_name(name);
    run_thread_body(name.c_str(), body);
    job_ended();
  };
}

}  // namespace

Result<void> start_job_thread(std::string name, std::function<void()> body) {
  if (g_fail.load()) return cannot_start();
  // Counted before the thread exists, so a wait begun right after this returns cannot see zero
  // while the job has yet to run.
  job_started();
  try {
    std::thread(counted(std::move(name), std::move(body))).detach();
  } catch (const std::system_error& e) {
    job_ended();
    return make_error(e.code().message());
  }
  return {};
}

Result<void> start_job_thread(ThreadGroup& group, std::string name, std::function<void()> body) {
  if (g_fail.load()) return cannot_start();
  job_started();
  try {
    auto run = counted(std::move(name), std::move(body));
    if (group.start([run = std::move(run)](std::stop_token) { run(); })) return {};
  } catch (const std::system_error& e) {
    job_ended();
    return make_error(e.code().message());
  }
  // The group stops: the program is ending.
  job_ended();
  return cannot_start();
}

void wait_for_job_threads() {
  Jobs& j = jobs();
  std::unique_lock<std::mutex> g(j.mutex);
  // Jobs started during the wait are waited for too, as the count must reach zero. A job must not
  // call this: its own count would keep it waiting forever.
  j.idle.wait(g, [&j] { return j.running == 0; });
}

void fail_job_threads_for_tests(bool fail) { g_fail.store(fail); }

}  // namespace skryer
