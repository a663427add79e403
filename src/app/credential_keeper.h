#pragma once
// The one way to the credential store. A desktop keyring may wait for a
// person (an unlock or a new keyring's password) for as long as they like, so
// its calls run on a thread of their own, one at a time in order, and nobody
// holding the program's state waits for them. A call that has not ended by
// the deadline counts as a store that cannot be used now: the token lives in
// memory for this run and one warning says so. When the person answers later
// the call ends, and the writes queued behind it still reach the store.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "util/result.h"

namespace skryer {
namespace platform {
class CredentialStore;
}

inline constexpr std::chrono::milliseconds kCredentialDeadline{3000};

class CredentialKeeper {
 public:
  explicit CredentialKeeper(platform::CredentialStore& store, std::chrono::milliseconds deadline = kCredentialDeadline);
  // Waits for the calls still queued; a test releases a held store first.
  ~CredentialKeeper();
  CredentialKeeper(const CredentialKeeper&) = delete;
  CredentialKeeper& operator=(const CredentialKeeper&) = delete;

  // The token the store holds, nothing when it holds none. Waits at most the
  // deadline; a read that takes longer, or fails, is an error, and until a
  // write succeeds an empty token no longer removes what the store may hold.
  Result<std::optional<std::string>> read_token();

  // Asks for the store to hold `token` (to hold none when it is empty) and
  // returns at once. A request not yet begun gives way to a newer one.
  void keep_token(std::string token);

  // Waits until nothing is queued or running, or until the call running has
  // passed its deadline; at most `limit` in all. True when nothing is left.
  // The end of the program waits here, so a token a working store was about
  // to take is not lost, and a store that waits for a person holds nobody.
  bool finish(std::chrono::milliseconds limit);
  // Waits, at most `limit`, until nothing is queued or running, however long
  // the running call takes. True when nothing is left.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  struct Read;
  void run();
  void watch();
  void call(std::unique_lock<std::mutex>& lock, const std::function<void()>& body);

  platform::CredentialStore& store_;
  const std::chrono::milliseconds deadline_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Read> read_;         // a read waiting for the store
  std::optional<std::string> wanted_;  // a write (or, empty, a removal) waiting
  bool stored_unknown_ = false;        // the store could not be read at start
  bool running_ = false;               // a call is in the store now
  uint64_t call_ = 0;                  // counts the calls begun
  std::chrono::steady_clock::time_point call_began_;
  bool overdue_ = false;  // the running call has passed its deadline
  bool ending_ = false;

  std::thread worker_;
  std::thread watcher_;
};

}  // namespace skryer
