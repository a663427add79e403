#pragma once
// The event stream's clients, and the loop that finishes what their sockets
// could not take at once.
#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/shared_json.h"
#include "util/locked.h"

namespace skryer::http {

// One message of the stream, written whole to each client it goes to and
// shared by them: an event (the text before the stored packet's compact
// text, the packet, the text after it) or, with no packet, a plain text.
struct SseMessage {
  SharedJson state;
  bool has_state = false;
  std::string before;
  std::string after;
  // The order of the match model's state that an event shows, numbered in
  // the hold of the gsi lock that read it; 0 for a plain text.
  uint64_t seq = 0;

  std::array<std::string_view, 3> parts() const {
    return {before, has_state ? state.compact_text() : std::string_view(), after};
  }
};

// Nothing here waits on a socket. A message is written as far as the
// client's socket takes it at once; the loop of `run_writer` writes the rest
// when the socket has room. A client that falls behind is given the newest
// event instead of a queue of old ones (each is a complete state), so each
// holds at most the message under way and one next. A client whose socket
// takes nothing for kStallMs while something waits for it is closed and
// dropped; so is one whose write fails.
//
// Lock order: the list's lock is taken alone, never while another of the
// server's locks is held, and nothing inside it takes a lock (a message's
// compact text is written before it is taken).
class StreamClients {
 public:
  static constexpr int kStallMs = 3000;
  // The program's own windows and an editor or two in a browser need a
  // handful; past this a newcomer is refused and the streams already open
  // keep their places (the pages try again), so streams asked for by the
  // thousand never take the descriptors the game's packets need, nor the
  // overlay's own stream. A client that has gone holds its place until a
  // write to it fails: the next event or keep-alive frees it.
  static constexpr size_t kMaxClients = 64;

  StreamClients();
  ~StreamClients();
  StreamClients(const StreamClients&) = delete;
  StreamClients& operator=(const StreamClients&) = delete;

  enum class Joined { kListed, kFailed, kFull };
  // Lists the socket, with `opening` (the stream's head and first event) as
  // the first message to it. A client that joins with an older state than an
  // event already sent gets that event next. The socket is neither listed
  // nor closed when writing to it failed at once (kFailed), nor when
  // kMaxClients are listed already (kFull: nothing is written to it).
  Joined join(int socket, std::shared_ptr<const SseMessage> opening);

  // kMaxClients are listed: a newcomer now would be refused. Only a hint,
  // which spares building its opening; `join` decides.
  bool full();

  // True once, the first time a newcomer is refused.
  bool take_full_notice() { return !full_noticed_.exchange(true); }

  // To every client: written now where nothing else is under way, else kept
  // as the client's next message in place of the one kept before. An event
  // older than one the client has already been given is not sent to it.
  void send(std::shared_ptr<const SseMessage> message);

  // A keep-alive: written only to clients with nothing under way (one that
  // is being written to needs none, and its stall is timed already).
  void ping(std::shared_ptr<const SseMessage> message);

  // Thread body: forever finishes writes as sockets get room, drops stalled
  // clients and, every `ping_every_ms` (never when 0 or less), pings.
  [[noreturn]] void run_writer(int ping_every_ms, std::shared_ptr<const SseMessage> ping_message);

  // Numbers the state a snapshot is built from; called in the hold of the
  // gsi lock that reads it, so the numbers follow the model's changes.
  uint64_t next_seq() { return seq_.fetch_add(1, std::memory_order_relaxed) + 1; }

  size_t size();
  // False only when the list is free and empty.
  bool maybe_any();
  // The clients' sockets, in the order they joined.
  std::vector<int> sockets();
  // Closes and forgets every client.
  void close_all();

 private:
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  struct Client {
    int socket = -1;
    uint64_t id = 0;  // names it to the loop; socket numbers are reused
    std::shared_ptr<const SseMessage> unsent;  // under way, from `sent` on
    size_t sent = 0;
    std::shared_ptr<const SseMessage> next;
    int64_t taken_at = 0;  // steady ms: its socket's last progress
    uint64_t shown = 0;    // seq of the newest event given to it
  };
  struct State {
    std::vector<Client> list;  // in the order they joined
    // The newest event sent, for a client that joins with an older state.
    std::shared_ptr<const SseMessage> newest;
    uint64_t next_id = 1;  // 0 names the loop's wake-up
    int64_t writer_wakes_at = kNever;
  };
  enum class Outcome { kWritten, kWaiting, kFailed };

  static Outcome write_some(Client& client, int64_t now);
  // Gives the message to a client with nothing under way, or keeps it next.
  Outcome offer(Client& client, const std::shared_ptr<const SseMessage>& message, int64_t now);
  // True when the loop must be woken to time a client that now waits.
  static bool note_waiting(State& state, const Client& client);
  void drop(State& state, std::vector<Client>::iterator& at);
  // After a write to the client at `at`: steps past it, or drops it when its
  // socket failed (which moves `at` on); true when the writer must be woken.
  bool settle(State& state, std::vector<Client>::iterator& at, Outcome outcome);
  void handle_ready(State& state, uint64_t id, uint32_t events, int64_t now);
  void wake_writer();

  Locked<State> state_;
  std::atomic<uint64_t> seq_{0};
  std::atomic<bool> full_noticed_{false};
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
};

}  // namespace skryer::http
