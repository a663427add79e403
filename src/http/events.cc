#include "http/events.h"

#include <sys/socket.h>
#include <unistd.h>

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

std::string sse_event_text(Server& server) {
  SnapshotParts parts = snapshot_parts(server);
  // The compact snapshot, put together from its members' compact texts; the
  // packet's text is written once per packet however many events carry it.
  const std::string& state = parts.state.compact_text();
  std::string text;
  text.reserve(state.size() + 4096);
  text += "data: {\"state\":";
  text += state;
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
  return text;
}

void sse_send_all(Server& server, std::string_view text) {
  auto clients = server.sse_clients.lock();
  auto& list = *clients;
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (send_all(list[i], text)) {
      list[kept++] = list[i];
    } else {
      ::close(list[i]);
    }
  }
  list.resize(kept);
}

void sse_broadcast(Server& server) {
  // Nobody listens: building and writing a 50 KB snapshot would be wasted.
  if (server.sse_clients.with([](std::vector<int>& list) { return list.empty(); })) return;
  std::string text = sse_event_text(server);
  sse_send_all(server, text);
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
