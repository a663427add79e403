#pragma once
// Threads that must end before what they use goes away: the loops that run
// for the program's whole life and the short waits that act on windows. Each
// gets a stop token; stop_and_join() asks them all to stop and waits for them.
// A thread that only uses what it holds a share of (or a copy) needs none of
// this and may run on its own.
#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace skryer {

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() { stop_and_join(); }

  // Starts `body` on a thread of its own; once stopping has begun nothing
  // starts any more and this returns false.
  bool start(std::function<void(std::stop_token)> body);

  // Asks every thread to stop, then waits until all have ended. Threads
  // started from inside the group while it stops do not start.
  void stop_and_join();

 private:
  struct Member {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex mutex_;
  std::list<Member> members_;
  bool stopping_ = false;
};

// Waits `duration` unless a stop is asked for first; true when the whole
// wait passed.
bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds duration);

}  // namespace skryer
