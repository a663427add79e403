#pragma once
// A value that is only reachable while its own mutex is held.
#include <mutex>
#include <optional>
#include <utility>

namespace skryer {

template <typename T>
class Locked {
 public:
  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}

  class Guard {
   public:
    Guard(std::mutex& m, T& v) : lock_(m), value_(v) {}
    Guard(std::unique_lock<std::mutex> lock, T& v) : lock_(std::move(lock)), value_(v) {}
    T& operator*() { return value_; }
    T* operator->() { return &value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T& value_;
  };

  Guard lock() { return Guard(mutex_, value_); }

  // The value under the lock when nobody holds it; nothing otherwise.
  std::optional<Guard> try_lock() {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return std::optional<Guard>(std::in_place, std::move(lock), value_);
  }

  // Runs fn with the value under the lock and returns what fn returns.
  template <typename Fn>
  auto with(Fn&& fn) {
    std::lock_guard<std::mutex> g(mutex_);
    return fn(value_);
  }

  T copy() {
    std::lock_guard<std::mutex> g(mutex_);
    return value_;
  }

  void set(T value) {
    std::lock_guard<std::mutex> g(mutex_);
    value_ = std::move(value);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace skryer
