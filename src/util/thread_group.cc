/*
 * Runs bodies on threads of their own and ends them together. A thread sets its flag last, by
 * which a later start() finds it and clears it out; stop_and_join() closes the group for good and
 * waits for the rest. The member list and the stopping flag are shared under one mutex, which is
 * free during every join.
 */
#include "util/thread_group.h"

#include <condition_variable>

namespace skryer {

bool ThreadGroup::start(std::function<void(std::stop_token)> body) {
  // Declared before the lock, so destroyed after it: the jthread destructors join with the mutex
  // already released.
  std::list<Member> finished;
  std::lock_guard<std::mutex> g(mutex_);
  if (stopping_) return false;
  // Threads that have ended are joined here (at once), so the list stays short.
  for (auto it = members_.begin(); it != members_.end();) {
    auto next = std::next(it);
    if (it->done->load()) finished.splice(finished.end(), members_, it);
    it = next;
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  members_.push_back(Member{std::jthread([body = std::move(body), done](std::stop_token stop) {
                              body(stop);
                              done->store(true);
                            }),
                            done});
  return true;
}

void ThreadGroup::stop_and_join() {
  std::list<Member> members;
  {
    std::lock_guard<std::mutex> g(mutex_);
    stopping_ = true;
    // Joining happens on this local list without the lock, so a member that calls start()
    // meanwhile gets false instead of a deadlock.
    members.swap(members_);
  }
  for (auto& m : members) m.thread.request_stop();
  for (auto& m : members) {
    // A member that stops the group from inside cannot wait for itself.
    if (m.thread.get_id() == std::this_thread::get_id())
      m.thread.detach();
    else if (m.thread.joinable())
      m.thread.join();
  }
}

bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds duration) {
  std::mutex m;
  std::condition_variable_any wake;
  std::unique_lock<std::mutex> lock(m);
  // The predicate stays false, so a spurious wake-up goes on waiting; only the elapsed time or a
  // stop ends it.
  wake.wait_for(lock, stop, duration, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace skryer
