#include "http/events.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

namespace skryer::http {
namespace {

constexpr uint64_t kFriendsFreshMs = 10000;
constexpr int kSendTimeoutMs = 3000;

// The rest of a snapshot beside the match model's part: the friends list and
// the rules' revision, taken under the party lock with the rules lock inside.
struct SnapshotRest {
  Json friends;
  uint64_t rules_rev = 0;
};

SnapshotRest snapshot_rest(Server& server) {
  SnapshotRest rest;
  auto party = server.party.lock();
  uint64_t now = now_ms();
  uint64_t age = now >= party->fetched_at ? now - party->fetched_at : 0;
  bool fresh = party->fetched_at != 0 && age <= kFriendsFreshMs && party->friends.is_array();
  rest.friends = fresh ? party->friends : Json::array();
  rest.rules_rev = server.rules.with([](ActiveRules& r) { return r.rev; });
  return rest;
}

SnapshotViews model_views(Server& server) {
  return server.gsi.with([](GsiState& s) { return sse_views(s); });
}

}  // namespace

SnapshotViews sse_views(GsiState& s) {
  SnapshotViews views;
  views.allies = allies_json(s);
  views.purchases = purchases_json(s);
  views.state = s.last_packet;
  views.packets = s.packets;
  views.last_packet_at = s.last_packet_at;
  return views;
}

Json sse_snapshot(Server& server) {
  SnapshotViews parts = model_views(server);
  SnapshotRest rest = snapshot_rest(server);
  Json snapshot = Json::object();
  // Members of an ordered object are copied, not moved, when it grows: make
  // room first so the packet is copied once.
  snapshot.get_ref<Json::object_t&>().reserve(7);
  snapshot["state"] = parts.state.to_json();
  snapshot["packets"] = parts.packets;
  snapshot["lastPacketAt"] = parts.last_packet_at;
  snapshot["allies"] = std::move(parts.allies);
  snapshot["purchases"] = std::move(parts.purchases);
  snapshot["friends"] = std::move(rest.friends);
  snapshot["rulesRev"] = rest.rules_rev;
  return snapshot;
}

namespace {

// An event in three parts: the packet's compact text, written once per
// packet and shared, between what comes before and after it. The parts go
// out in one write, so the 50 KB packet is never copied into an event.
SseMessage event_message(Server& server, SnapshotViews views) {
  SnapshotRest rest = snapshot_rest(server);
  SseMessage event;
  event.state = std::move(views.state);
  event.has_state = true;
  event.before = "data: {\"state\":";
  std::string& text = event.after;
  text.reserve(4096);
  text += ",\"packets\":";
  text += std::to_string(views.packets);
  text += ",\"lastPacketAt\":";
  text += std::to_string(views.last_packet_at);
  text += ",\"allies\":";
  json::append_compact(views.allies, text);
  text += ",\"purchases\":";
  json::append_compact(views.purchases, text);
  text += ",\"friends\":";
  json::append_compact(rest.friends, text);
  text += ",\"rulesRev\":";
  text += std::to_string(rest.rules_rev);
  text += "}\n\n";
  return event;
}

// Writes all parts in order with MSG_NOSIGNAL; false on the first error.
template <size_t N>
bool send_parts(int socket, const std::array<std::string_view, N>& parts) {
  std::array<iovec, N> vec;
  size_t n = 0;
  for (std::string_view part : parts)
    if (!part.empty()) vec[n++] = {const_cast<char*>(part.data()), part.size()};
  iovec* at = vec.data();
  while (n > 0) {
    msghdr message{};
    message.msg_iov = at;
    message.msg_iovlen = n;
    ssize_t sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Past what went out: whole parts first, then into the next one.
    auto left = static_cast<size_t>(sent);
    while (n > 0 && left >= at->iov_len) {
      left -= at->iov_len;
      ++at;
      --n;
    }
    if (n > 0) {
      at->iov_base = static_cast<char*>(at->iov_base) + left;
      at->iov_len -= left;
    }
  }
  return true;
}

// Writes one message to every client, in list order, under the sse_clients
// lock; a client whose write fails is closed and dropped.
void send_to_clients(std::vector<int>& list, const SseMessage& message) {
  std::array<std::string_view, 3> parts{
      message.before, message.has_state ? message.state.compact_text() : std::string_view(), message.after};
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (send_parts(list[i], parts)) {
      list[kept++] = list[i];
    } else {
      ::close(list[i]);
    }
  }
  list.resize(kept);
}

std::optional<SseMessage> take_waiting(Server& server) {
  return server.sse_outbox.with([](std::deque<SseMessage>& waiting) {
    std::optional<SseMessage> first;
    if (!waiting.empty()) {
      first.emplace(std::move(waiting.front()));
      waiting.pop_front();
    }
    return first;
  });
}

// How long the "/gsi" route waits for room before it answers all the same.
constexpr std::chrono::milliseconds kRoomWait{500};

// Writes what waits in the outbox, when this thread gets the writer's turn:
// at once or, with `wait`, after the thread that holds it (for a while). A
// thread that finds the turn taken leaves its message to the writer and goes
// on, instead of sleeping on the client list and being woken for it. The
// writer looks at the outbox again after it gave the turn back, so no
// message is left behind.
void write_outbox(Server& server, bool wait) {
  for (;;) {
    if (wait) {
      // A writer held up by a client that stopped reading holds the turn for
      // up to the send time-out: the wait is shorter than that.
      if (!server.sse_sending.take_within(kRoomWait)) return;
    } else if (!server.sse_sending.try_take()) {
      return;  // the writer takes it
    }
    {
      Turn::Held held(server.sse_sending);
      // Lock order: sse_sending, then sse_outbox or sse_clients.
      while (auto next = take_waiting(server)) {
        auto clients = server.sse_clients.lock();
        send_to_clients(*clients, *next);
      }
    }
    if (server.sse_outbox.with([](std::deque<SseMessage>& waiting) { return waiting.empty(); })) return;
    wait = false;
  }
}

// Every message goes through the outbox, oldest first.
void deliver(Server& server, SseMessage message) {
  server.sse_outbox.with([&](std::deque<SseMessage>& waiting) { waiting.push_back(std::move(message)); });
  write_outbox(server, false);
}

}  // namespace

std::string sse_event_text(Server& server) {
  SseMessage event = event_message(server, model_views(server));
  std::string_view state = event.state.compact_text();
  std::string text;
  text.reserve(event.before.size() + state.size() + event.after.size());
  text += event.before;
  text += state;
  text += event.after;
  return text;
}

void sse_send_all(Server& server, std::string_view text) {
  SseMessage message;
  message.before = std::string(text);
  deliver(server, std::move(message));
}

void sse_wait_for_room(Server& server) {
  if (server.sse_outbox.with([](std::deque<SseMessage>& waiting) { return waiting.size() >= kSseMaxWaiting; }))
    write_outbox(server, true);
}

bool sse_has_clients(Server& server) {
  // A list that is taken is being written to: it has clients.
  auto clients = server.sse_clients.try_lock();
  return !clients || !(*clients)->empty();
}

void sse_broadcast(Server& server) {
  // Nobody listens: building and writing a 50 KB snapshot would be wasted.
  if (!sse_has_clients(server)) return;
  sse_broadcast(server, model_views(server));
}

void sse_broadcast(Server& server, SnapshotViews views) {
  SseMessage event = event_message(server, std::move(views));
  // Written here, before the message waits: the writer of the clients' sockets
  // holds their lock.
  (void)event.state.compact_text();
  deliver(server, std::move(event));
}

void serve_events(Server& server, int socket, bool& kept) {
  timeval tv{};
  tv.tv_sec = kSendTimeoutMs / 1000;
  tv.tv_usec = (kSendTimeoutMs % 1000) * 1000;
  if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return;
  std::string first = sse_event_text(server);
  // Written under the client list's lock and listed in the same hold, so
  // that a client that has its first event gets every event sent after it.
  auto clients = server.sse_clients.lock();
  if (!send_all(socket, kEventStreamHead) || !send_all(socket, first)) return;
  clients->push_back(socket);
  kept = true;
}

void sse_keepalive(std::shared_ptr<Server> server, int interval_ms) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    sse_send_all(*server, ": ping\n\n");
  }
}

}  // namespace skryer::http
