/*
 * Sends shared messages to event-stream sockets without waiting on one. `join`, `send` and `ping`
 * write what a socket takes at once while they hold the list's lock; the loop in `run_writer`
 * continues what is left when epoll reports room, and drops clients that stall. The callers and
 * the loop share the list and `writer_wakes_at`, the time the loop sleeps until, so a caller wakes
 * it only for an earlier deadline. A listed client's socket is closed in `drop`, which the
 * failure, stall and shutdown paths all go through.
 */
#include "http/stream_clients.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

namespace skryer::http {
namespace {

int64_t steady_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr uint64_t kWakeId = 0;

}  // namespace

StreamClients::StreamClients() {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_fd_ >= 0 && wake_fd_ >= 0) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    // Registered without EPOLLET, so a wake-up written while the loop is busy still ends its next
    // wait.
    ev.data.u64 = kWakeId;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
  }
}

StreamClients::~StreamClients() {
  // Dropping a client uses the epoll descriptor, so the clients go before it is closed.
  close_all();
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

// Each pass rebuilds the vector from `sent`. With parts of 10, 100 and 2 bytes and `sent` at 30,
// the first part is skipped, the second starts at its byte 20 and the third goes whole. When a
// message is finished, the one kept next follows in the same call.
StreamClients::Outcome StreamClients::write_some(Client& client, int64_t now) {
  while (client.unsent) {
    std::array<iovec, 3> vec;
    size_t n = 0;
    size_t skip = client.sent;
    size_t total = 0;
    for (std::string_view part : client.unsent->parts()) {
      total += part.size();
      // Also passes over empty parts, such as the missing packet of a plain text.
      if (skip >= part.size()) {
        skip -= part.size();
        continue;
      }
      vec[n++] = {const_cast<char*>(part.data() + skip), part.size() - skip};
      skip = 0;
    }
    if (n > 0) {
      msghdr message{};
      message.msg_iov = vec.data();
      message.msg_iovlen = n;
      ssize_t sent = ::sendmsg(client.socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0) {
        if (errno == EINTR) continue;
        // A full socket leaves `unsent` and `sent` as they are, so the next call goes on from the
        // same byte.
        return errno == EAGAIN || errno == EWOULDBLOCK ? Outcome::kWaiting : Outcome::kFailed;
      }
      client.sent += static_cast<size_t>(sent);
      client.taken_at = now;
    }
    if (client.sent >= total) {
      client.unsent = std::move(client.next);
      client.next.reset();
      client.sent = 0;
    }
  }
  return Outcome::kWritten;
}

StreamClients::Outcome StreamClients::offer(Client& client, const std::shared_ptr<const SseMessage>& message,
                                            int64_t now) {
  if (message->seq != 0) {
    // For a client shown 7, event 6 is skipped and counts as written, so the caller just steps
    // past it.
    if (message->seq < client.shown) return Outcome::kWritten;  // it has a newer state already
    client.shown = message->seq;
  }
  if (client.unsent) {
    // The message under way may be partly on the wire and must be finished; only the one behind it
    // can be replaced. `taken_at` stays, so new messages do not prolong a stall.
    client.next = message;
  } else {
    client.unsent = message;
    client.sent = 0;
    // The stall is timed from here, so the idle time before the message does not count.
    client.taken_at = now;
  }
  // A client still waiting gets a try as well: its socket may have room by now.
  return write_some(client, now);
}

// If the loop sleeps until 20000 and a client last progressed at 10000, its deadline of 13000 asks
// for a wake-up and is stored. A second client due at 13500 then asks for none.
bool StreamClients::note_waiting(State& state, const Client& client) {
  int64_t deadline = client.taken_at + kStallMs;
  if (state.writer_wakes_at <= deadline) return false;
  state.writer_wakes_at = deadline;
  return true;
}

// Moves `at` in either case, so the calling loops must not advance it themselves.
bool StreamClients::settle(State& state, std::vector<Client>::iterator& at, Outcome outcome) {
  if (outcome == Outcome::kFailed) {
    drop(state, at);
    return false;
  }
  bool wake = outcome == Outcome::kWaiting && note_waiting(state, *at);
  ++at;
  return wake;
}

void StreamClients::drop(State& state, std::vector<Client>::iterator& at) {
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, at->socket, nullptr);
  ::close(at->socket);
  at = state.list.erase(at);  // the others keep their order
}

void StreamClients::wake_writer() {
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
}

// The socket stays the caller's until the client is added to the list; after that the list closes
// it.
StreamClients::Joined StreamClients::join(int socket, std::shared_ptr<const SseMessage> opening) {
  (void)opening->parts();  // the packet's compact text, written outside the lock
  int64_t now = steady_ms();
  bool wake = false;
  {
    auto state = state_.lock();
    if (state->list.size() >= kMaxClients) return Joined::kFull;
    Client client;
    client.socket = socket;
    client.id = state->next_id++;
    client.shown = opening->seq;
    client.unsent = std::move(opening);
    client.taken_at = now;
    // An event can go out while this opening is being built. With an opening of 8 and a newest of
    // 9, the client gets 8 and then 9, and later events below 9 are skipped.
    if (state->newest && client.shown != 0 && state->newest->seq > client.shown) {
      client.next = state->newest;
      client.shown = state->newest->seq;
    }
    Outcome outcome = write_some(client, now);
    if (outcome == Outcome::kFailed) return Joined::kFailed;
    // Edge-triggered: the loop hears of a socket only when it gets room after
    // a write found it full, not after every write that fits.
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLET;
    ev.data.u64 = client.id;
    // Room that appears between the write above and this call is still reported, because adding a
    // socket checks its readiness. The loop looks the id up under the lock held here, so it finds
    // the client listed.
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, socket, &ev) != 0) return Joined::kFailed;
    if (outcome == Outcome::kWaiting) wake = note_waiting(*state, client);
    state->list.push_back(std::move(client));
  }
  if (wake) wake_writer();
  return Joined::kListed;
}

void StreamClients::send(std::shared_ptr<const SseMessage> message) {
  (void)message->parts();
  int64_t now = steady_ms();
  bool wake = false;
  std::shared_ptr<const SseMessage> replaced;  // freed after the lock is let go
  {
    auto state = state_.lock();
    // Threads can arrive in another order than their numbers: if 6 comes before 5, `newest` stays
    // at 6.
    if (message->seq != 0 && (!state->newest || state->newest->seq < message->seq)) {
      replaced = std::exchange(state->newest, message);
    }
    for (auto at = state->list.begin(); at != state->list.end();) {
      // `settle` stands left of the `||` so that it runs for each client; skipped, it would leave
      // `at` in place and the loop would never end.
      wake = settle(*state, at, offer(*at, message, now)) || wake;
    }
  }
  if (wake) wake_writer();
}

void StreamClients::ping(std::shared_ptr<const SseMessage> message) {
  int64_t now = steady_ms();
  bool wake = false;
  {
    auto state = state_.lock();
    for (auto at = state->list.begin(); at != state->list.end();) {
      if (at->unsent) {
        ++at;
        continue;
      }
      at->unsent = message;
      at->sent = 0;
      at->taken_at = now;
      wake = settle(*state, at, write_some(*at, now)) || wake;
    }
  }
  if (wake) wake_writer();
}

// Clients are found by id, since a socket number may already belong to a newer client. EPOLLERR
// and EPOLLHUP arrive without being asked for. An event for a client with nothing unsent is
// ignored.
void StreamClients::handle_ready(State& state, uint64_t id, uint32_t events, int64_t now) {
  auto at = std::find_if(state.list.begin(), state.list.end(), [&](const Client& c) { return c.id == id; });
  if (at == state.list.end()) return;  // dropped since the event was raised
  bool failed = (events & (EPOLLERR | EPOLLHUP)) != 0;
  if (!failed && at->unsent) failed = write_some(*at, now) == Outcome::kFailed;
  if (failed) drop(state, at);
}

void StreamClients::run_writer(int ping_every_ms, std::shared_ptr<const SseMessage> ping_message) {
  int64_t next_ping = ping_every_ms > 0 ? steady_ms() + ping_every_ms : kNever;
  std::array<epoll_event, 64> events;
  for (;;) {
    int64_t wake_at = next_ping;
    {
      auto state = state_.lock();
      for (const Client& c : state->list)
        if (c.unsent) wake_at = std::min(wake_at, c.taken_at + kStallMs);
      // Published before the lock is let go: a client that starts waiting before `epoll_wait`
      // begins compares against this value, and its wake-up ends that wait at once.
      state->writer_wakes_at = wake_at;
    }
    int timeout = -1;
    // A deadline already past gives 0, which polls without sleeping; -1 waits until an event
    // comes.
    if (wake_at != kNever) timeout = static_cast<int>(std::clamp<int64_t>(wake_at - steady_ms(), 0, INT_MAX));
    int n = ::epoll_wait(epoll_fd_, events.data(), static_cast<int>(events.size()), timeout);
    if (n < 0) {
      // Only a signal interrupts a wait on a valid set; a broken one must not spin.
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      n = 0;
    }
    int64_t now = steady_ms();
    {
      auto state = state_.lock();
      for (int i = 0; i < n; ++i) {
        if (events[i].data.u64 == kWakeId) {
          // Reading sets the counter back to 0; left unread, it would make each later wait return
          // at once.
          uint64_t count;
          (void)!::read(wake_fd_, &count, sizeof count);
          continue;
        }
        handle_ready(*state, events[i].data.u64, events[i].events, now);
      }
      // Runs after the ready sockets were written to, so their progress counts first. A client
      // written to since `now` was read gives a negative difference and stays.
      for (auto at = state->list.begin(); at != state->list.end();) {
        if (at->unsent && now - at->taken_at >= kStallMs) {
          drop(*state, at);
        } else {
          ++at;
        }
      }
    }
    if (now >= next_ping) {
      // `ping` takes the list's lock itself, so it is called outside the hold above.
      ping(ping_message);
      next_ping += ping_every_ms;
      // With a period of 10000 and a ping due at 50000, a round at 50020 sets 60000, so small
      // delays do not add up. A round at 75000 sets 85000 instead of making up the missed pings.
      if (next_ping <= now) next_ping = now + ping_every_ms;
    }
  }
}

bool StreamClients::full() { return size() >= kMaxClients; }

size_t StreamClients::size() {
  return state_.with([](State& s) { return s.list.size(); });
}

bool StreamClients::maybe_any() {
  // A list that is taken is being written to: it has clients.
  auto state = state_.try_lock();
  return !state || !(*state)->list.empty();
}

// The numbers are a snapshot: once the lock is let go, a client may be dropped and its number
// reused.
std::vector<int> StreamClients::sockets() {
  return state_.with([](State& s) {
    std::vector<int> out;
    for (const Client& c : s.list) out.push_back(c.socket);
    return out;
  });
}

void StreamClients::close_all() {
  auto state = state_.lock();
  for (auto at = state->list.begin(); at != state->list.end();) drop(*state, at);
  // Otherwise a client joining later could be handed an event from before the close.
  state->newest.reset();
}

}  // namespace skryer::http
