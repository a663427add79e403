#pragma once
// Child-process runs that wait until the test lets them go, to hold a job in
// flight while the test asks for another.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/fake/fake_platform.h"

namespace skryer::test {

class HeldRuns {
 public:
  // Every run of `processes` waits for release(), then ends with `output`.
  HeldRuns(platform::FakeProcesses& processes, platform::ProcessOutput output) : shared_(std::make_shared<Shared>()) {
    processes.set_respond([shared = shared_, output](const platform::ProcessCall&) -> Result<platform::ProcessOutput> {
      std::unique_lock<std::mutex> lock(shared->mutex);
      ++shared->runs;
      shared->wake.wait(lock, [&] { return shared->released; });
      return output;
    });
  }
  // A test that stops early still lets its runs end.
  ~HeldRuns() { release(); }
  HeldRuns(const HeldRuns&) = delete;
  HeldRuns& operator=(const HeldRuns&) = delete;

  void release() {
    {
      std::lock_guard<std::mutex> g(shared_->mutex);
      shared_->released = true;
    }
    shared_->wake.notify_all();
  }
  int runs() {
    std::lock_guard<std::mutex> g(shared_->mutex);
    return shared_->runs;
  }

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool released = false;
    int runs = 0;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace skryer::test
