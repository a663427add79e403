#pragma once
// The desktop application: the event loop on the main thread, hand-over of
// work to that thread, and the state that the application keeps for the
// program (one shared record per type).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <typeindex>
#include <unordered_map>

namespace skryer::platform {

enum class RunEvent {
  kReady,  // the loop is about to run
  kExit,   // the loop has ended
};

struct MonitorInfo {
  int width = 0;  // physical pixels
  int height = 0;
  double scale = 1.0;
};

class App {
 public:
  virtual ~App() = default;

  // Runs the event loop on the calling thread until quit(); every run event
  // goes to on_event on that thread. Returns the exit code given to quit().
  virtual int run(const std::function<void(RunEvent)>& on_event) = 0;
  // Asks the loop to end; callable from any thread.
  virtual void quit(int code) = 0;
  // Queues a task for the main thread; tasks run first in, first out, also
  // when posted from the main thread itself.
  virtual void post_main(std::function<void()> task) = 0;
  // The monitor that holds the point (0, 0); nothing when unknown.
  virtual std::optional<MonitorInfo> primary_monitor() = 0;

  // Registers a shared record of type T; a second registration of the same
  // type is dropped and keeps the first. Returns whether this one was kept.
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> g(managed_mutex_);
    return managed_.emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
  }

  // The registered record of type T, or nullptr.
  template <typename T>
  std::shared_ptr<T> managed() {
    std::lock_guard<std::mutex> g(managed_mutex_);
    auto it = managed_.find(std::type_index(typeid(T)));
    if (it == managed_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  std::mutex managed_mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> managed_;
};

}  // namespace skryer::platform
