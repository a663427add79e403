#pragma once
// A turn that one thread at a time holds, taken at once or within a while.
//
// std::timed_mutex would do, but its timed lock goes through
// pthread_mutex_clocklock, which the thread sanitizer on this toolchain does
// not intercept: it then reports the unlock as one of a mutex never locked.
// A flag under a plain mutex, waited for on a condition variable, behaves the
// same and is seen. Giving the turn back wakes nobody when nobody waits.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace skryer {

class Turn {
 public:
  // True when this thread now holds the turn.
  bool try_take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (taken_) return false;
    taken_ = true;
    return true;
  }

  // True when this thread got the turn within `within`.
  bool take_within(std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!given_back_.wait_for(lock, within, [this] { return !taken_; })) return false;
    taken_ = true;
    return true;
  }

  void give_back() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      taken_ = false;
    }
    given_back_.notify_one();
  }

  // Gives a turn already taken back when the scope ends, thrown out of or not.
  class Held {
   public:
    explicit Held(Turn& turn) : turn_(turn) {}
    ~Held() { turn_.give_back(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    Turn& turn_;
  };

 private:
  std::mutex mutex_;
  std::condition_variable given_back_;
  bool taken_ = false;
};

}  // namespace skryer
