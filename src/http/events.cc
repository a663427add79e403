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

// What a snapshot is made of, taken under the locks in their order; the
// packet is shared, not copied.
struct SnapshotParts {
  SharedJson state;
  uint64_t packets = 0;
  uint64_t last_packet_at = 0;
  Json allies;
  Json purchases;
  Json friends;
  uint64_t rules_rev = 0;
};

SnapshotParts snapshot_parts(Server& server) {
  SnapshotParts parts;
  server.gsi.with([&](GsiState& s) {
    parts.allies = allies_json(s);
    parts.purchases = purchases_json(s);
    parts.state = s.last_packet;
    parts.packets = s.packets;
    parts.last_packet_at = s.last_packet_at;
  });

  // Lock order: party, then rules inside it.
  auto party = server.party.lock();
  uint64_t now = now_ms();
  uint64_t age = now >= party->fetched_at ? now - party->fetched_at : 0;
  bool fresh = party->fetched_at != 0 && age <= kFriendsFreshMs && party->friends.is_array();
  parts.friends = fresh ? party->friends : Json::array();
  parts.rules_rev = server.rules.with([](ActiveRules& r) { return r.rev; });
  return parts;
}

}  // namespace

Json sse_snapshot(Server& server) {
  SnapshotParts parts = snapshot_parts(server);
  Json snapshot = Json::object();
  // Members of an ordered object are copied, not moved, when it grows: make
  // room first so the packet is copied once.
  snapshot.get_ref<Json::object_t&>().reserve(7);
  snapshot["state"] = parts.state.to_json();
  snapshot["packets"] = parts.packets;
  snapshot["lastPacketAt"] = parts.last_packet_at;
  snapshot["allies"] = std::move(parts.allies);
  snapshot["purchases"] = std::move(parts.purchases);
  snapshot["friends"] = std::move(parts.friends);
  snapshot["rulesRev"] = parts.rules_rev;
  return snapshot;
}

namespace {

// An event in three parts: the packet's compact text, written once per
// packet and shared, between what comes before and after it. The parts go
// out in one write, so the 50 KB packet is never copied into an event.
struct EventParts {
  SharedJson state;
  std::string before;
  std::string after;
};

EventParts event_parts(Server& server) {
  SnapshotParts parts = snapshot_parts(server);
  EventParts event;
  event.state = parts.state;
  event.before = "data: {\"state\":";
  std::string& text = event.after;
  text.reserve(4096);
  text += ",\"packets\":";
  text += std::to_string(parts.packets);
  text += ",\"lastPacketAt\":";
  text += std::to_string(parts.last_packet_at);
  text += ",\"allies\":";
  json::append_compact(parts.allies, text);
  text += ",\"purchases\":";
  json::append_compact(parts.purchases, text);
  text += ",\"friends\":";
  json::append_compact(parts.friends, text);
  text += ",\"rulesRev\":";
  text += std::to_string(parts.rules_rev);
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

template <size_t N>
void send_to_all(Server& server, const std::array<std::string_view, N>& parts) {
  auto clients = server.sse_clients.lock();
  auto& list = *clients;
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

}  // namespace

std::string sse_event_text(Server& server) {
  EventParts event = event_parts(server);
  std::string_view state = event.state.compact_text();
  std::string text;
  text.reserve(event.before.size() + state.size() + event.after.size());
  text += event.before;
  text += state;
  text += event.after;
  return text;
}

void sse_send_all(Server& server, std::string_view text) { send_to_all(server, std::array<std::string_view, 1>{text}); }

void sse_broadcast(Server& server) {
  // Nobody listens: building and writing a 50 KB snapshot would be wasted.
  if (server.sse_clients.with([](std::vector<int>& list) { return list.empty(); })) return;
  EventParts event = event_parts(server);
  send_to_all(server, std::array<std::string_view, 3>{event.before, event.state.compact_text(), event.after});
}

void serve_events(Server& server, int socket, bool& kept) {
  timeval tv{};
  tv.tv_sec = kSendTimeoutMs / 1000;
  tv.tv_usec = (kSendTimeoutMs % 1000) * 1000;
  if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return;
  std::string first = sse_event_text(server);
  if (!send_all(socket, kEventStreamHead) || !send_all(socket, first)) return;
  server.sse_clients.with([&](std::vector<int>& list) { list.push_back(socket); });
  kept = true;
}

void sse_keepalive(std::shared_ptr<Server> server, int interval_ms) {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interval_ms));
    sse_send_all(*server, ": ping\n\n");
  }
}

}  // namespace skryer::http
