/*
 * Two threads and the callers share one mutex and one condition variable. Callers leave a request
 * in read_ or wanted_; the worker takes it out and makes the store call with the mutex released,
 * while the watcher times that call. A waiting read goes before a waiting write. Wake-ups use
 * notify_all because the waiters wait for different conditions, and waking just one could pick a
 * thread that has nothing to do.
 */
#include "app/credential_keeper.h"

#include <fmt/format.h>

#include <utility>

#include "app/settings.h"
#include "journal/journal.h"
#include "journal/panic.h"
#include "platform/credentials.h"

namespace skryer {

// Shared by the waiting caller and the worker, so it lasts until both let go. Guarded by mutex_
// until done is set; the worker leaves it alone after that.
struct CredentialKeeper::Read {
  bool done = false;
  bool abandoned = false;  // its waiter gave up at the deadline
  Result<std::optional<std::string>> result = make_error(std::string(platform::kCredentialsUnavailable));
};

CredentialKeeper::CredentialKeeper(platform::CredentialStore& store, std::chrono::milliseconds deadline)
    : store_(store), deadline_(deadline) {
  worker_ = std::thread([this] {
    set_thread_name("credentials");
    run_thread_body("credential store", [this] { run(); });
  });
  watcher_ = std::thread([this] {
    set_thread_name("credentials-watch");
    run_thread_body("credential store watch", [this] { watch(); });
  });
}

CredentialKeeper::~CredentialKeeper() {
  {
    // Set under the mutex, or a thread that has just tested its condition could go to sleep and
    // miss it.
    std::lock_guard<std::mutex> g(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  worker_.join();
  watcher_.join();
}

Result<std::optional<std::string>> CredentialKeeper::read_token() {
  auto read = std::make_shared<Read>();
  std::unique_lock<std::mutex> lock(mutex_);
  read_ = read;
  changed_.notify_all();
  if (changed_.wait_for(lock, deadline_, [&] { return read->done; })) {
    stored_unknown_ = !read->result.ok();
    if (!read->result.ok() && read->result.error() == platform::kCredentialsLocked) {
      lock.unlock();
      log_warn("credential store is locked: the account token is not read in this run");
    }
    return read->result;
  }
  // The answer that comes later is dropped: the run goes on without the token.
  read->abandoned = true;
  // Still in the slot, the read was never begun and is withdrawn; already taken, the flag above
  // makes the worker drop its answer.
  if (read_ == read) read_.reset();
  stored_unknown_ = true;
  return make_error(std::string(platform::kCredentialsUnavailable));
}

void CredentialKeeper::keep_token(std::string token) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    wanted_ = std::move(token);
  }
  changed_.notify_all();
}

bool CredentialKeeper::finish(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto left = [&] { return running_ || read_ || wanted_; };
  // With a 3 s deadline and a 10 s limit, a call that begins now and hangs ends this wait after
  // about 3 s, and the result is false.
  changed_.wait_for(lock, limit, [&] { return !left() || (running_ && overdue_); });
  return !left();
}

bool CredentialKeeper::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return !running_ && !read_ && !wanted_; });
}

// One store call with the lock released; the watcher times it.
void CredentialKeeper::call(std::unique_lock<std::mutex>& lock, const std::function<void()>& body) {
  running_ = true;
  overdue_ = false;
  // Lets the watcher tell this call from the next, even if running_ went false and true again
  // before it woke.
  ++call_;
  call_began_ = std::chrono::steady_clock::now();
  lock.unlock();
  // Starts the watcher's timing. The end of the call is announced by run(), after the result is
  // stored.
  changed_.notify_all();
  body();
  lock.lock();
  running_ = false;
}

void CredentialKeeper::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return read_ || wanted_ || ending_; });
    if (std::shared_ptr<Read> read = read_) {
      read_.reset();
      Result<std::optional<std::string>> got = make_error(std::string(platform::kCredentialsUnavailable));
      call(lock, [&] { got = store_.read(kTokenCredential); });
      if (!read->abandoned) {
        read->result = std::move(got);
        read->done = true;
      }
    } else if (wanted_) {
      // Emptied before the call, so a token handed over during it fills the slot again and gets
      // its own turn.
      std::string token = std::exchange(wanted_, std::nullopt).value();
      // A store that could not be read may hold a token a later run can read:
      // an empty token in memory says nothing about it, so nothing is removed.
      if (!token.empty() || !stored_unknown_) {
        bool ok = true;
        call(lock, [&] {
          ok = token.empty() ? store_.remove(kTokenCredential).ok() : store_.write(kTokenCredential, token).ok();
        });
        // After a failed read, an empty token is skipped; once a write of "a" succeeds the flag
        // clears, and the next empty token does remove it.
        if (!token.empty()) stored_unknown_ = !ok;
      }
    } else {
      return;  // ending, and nothing is left
    }
    changed_.notify_all();
  }
}

void CredentialKeeper::watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return running_ || ending_; });
    if (!running_) return;
    const uint64_t watched = call_;
    auto same_call = [&] { return running_ && call_ == watched; };
    // Measured from the start of the call, not from when this thread woke.
    if (!changed_.wait_until(lock, call_began_ + deadline_, [&] { return !same_call(); })) {
      overdue_ = true;
      lock.unlock();
      changed_.notify_all();
      log_warn(
          fmt::format("credential store did not answer within {} s: the account token lives in memory for this run",
                      std::chrono::duration<double>(deadline_).count()));
      lock.lock();
      // One line per call, however long the person takes to answer.
      changed_.wait(lock, [&] { return !same_call(); });
    }
  }
}

}  // namespace skryer
