// An event loop without windows, until the desktop shell's loop replaces it:
// posted tasks run on the main thread in order, and quit() ends the loop.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/linux/gtk_app.h"
#include "platform/linux/linux_platform.h"

namespace skryer::platform {
namespace {

// One thread sits in run() while others may call post_main() and quit(); the mutex guards the
// queue and the exit code, and each change wakes the loop.
class PlainApp final : public App {
 public:
  int run(const std::function<void(RunEvent)>& on_event) override {
    on_event(RunEvent::kReady);
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return quit_code_ || !tasks_.empty(); });
        // Quit is checked before the queue, so waiting tasks are dropped: with A and B queued, if
        // A calls quit(3), B does not run and run() returns 3.
        if (quit_code_) break;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // Run with the lock released, since a task may itself call post_main() or quit(), which take
      // the same mutex.
      task();
    }
    on_event(RunEvent::kExit);
    std::lock_guard<std::mutex> g(mutex_);
    return *quit_code_;
  }

  void quit(int code) override {
    std::lock_guard<std::mutex> g(mutex_);
    // The first code wins; later calls leave it unchanged.
    if (!quit_code_) quit_code_ = code;
    wake_.notify_all();
  }

  void post_main(std::function<void()> task) override {
    std::lock_guard<std::mutex> g(mutex_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
  }

  std::optional<MonitorInfo> primary_monitor() override { return std::nullopt; }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> quit_code_;
};

}  // namespace

std::unique_ptr<App> make_plain_app() { return std::make_unique<PlainApp>(); }

Result<std::unique_ptr<App>> LinuxPlatform::make_app(const std::vector<std::string>&) { return make_gtk_app(); }

}  // namespace skryer::platform
