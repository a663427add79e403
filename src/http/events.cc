#include "http/events.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace skryer::http {
namespace {

constexpr uint64_t kFriendsFreshMs = 10000;
constexpr int kSendTimeoutMs = 3000;

std::string event_text(const Json& snapshot) { return "data: " + json::compact(snapshot) + "\n\n"; }

}  // namespace

Json sse_snapshot(Server& server) {
  Json snapshot = Json::object();
  // Members of an ordered object are copied, not moved, when it grows: make
  // room first so the 50 KB packet is copied once.
  snapshot.get_ref<Json::object_t&>().reserve(7);
  server.gsi.with([&](GsiState& s) {
    Json allies = allies_json(s);
    Json purchases = purchases_json(s);
    snapshot["state"] = s.last_packet;
    snapshot["packets"] = s.packets;
    snapshot["lastPacketAt"] = s.last_packet_at;
    snapshot["allies"] = std::move(allies);
    snapshot["purchases"] = std::move(purchases);
  });

  // Lock order: party, then rules inside it.
  auto party = server.party.lock();
  uint64_t now = now_ms();
  uint64_t age = now >= party->fetched_at ? now - party->fetched_at : 0;
  bool fresh = party->fetched_at != 0 && age <= kFriendsFreshMs && party->friends.is_array();
  snapshot["friends"] = fresh ? party->friends : Json::array();
  snapshot["rulesRev"] = server.rules.with([](ActiveRules& r) { return r.rev; });
  return snapshot;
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
  std::string text = event_text(sse_snapshot(server));
  sse_send_all(server, text);
}

void serve_events(Server& server, int socket, bool& kept) {
  timeval tv{};
  tv.tv_sec = kSendTimeoutMs / 1000;
  tv.tv_usec = (kSendTimeoutMs % 1000) * 1000;
  if (::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) return;
  std::string first = event_text(sse_snapshot(server));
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
