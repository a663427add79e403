#include "http/events.h"

#include <sys/socket.h>

#include <memory>

#include <fmt/format.h>

#include "journal/journal.h"

namespace skryer::http {
namespace {

constexpr uint64_t kFriendsFreshMs = 10000;
constexpr int kStreamSendBuffer = 64 * 1024;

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
  return server.gsi.with([&](GsiState& s) { return sse_views(server, s); });
}

}  // namespace

SnapshotViews sse_views(Server& server, GsiState& s) {
  SnapshotViews views;
  views.seq = server.sse_clients.next_seq();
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
  event.seq = views.seq;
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
  auto message = std::make_shared<SseMessage>();
  message->before = std::string(text);
  server.sse_clients.send(std::move(message));
}

bool sse_has_clients(Server& server) { return server.sse_clients.maybe_any(); }

void sse_broadcast(Server& server) {
  // Nobody listens: building and writing a 50 KB snapshot would be wasted.
  if (!sse_has_clients(server)) return;
  sse_broadcast(server, model_views(server));
}

void sse_broadcast(Server& server, SnapshotViews views) {
  server.sse_clients.send(std::make_shared<SseMessage>(event_message(server, std::move(views))));
}

Result<void> serve_events(Server& server, int socket, bool& kept) {
  // Past the bound a newcomer is refused before anything is built for it,
  // and its connection closes like any other answered one.
  if (!server.sse_clients.full()) {
    // A fixed, small send buffer (the system doubles it): a client that falls
    // behind gets the newest event instead of seconds of old ones that the
    // system would queue for it (up to megabytes, its own tuning left on),
    // and one that stopped reading is found out after a few events.
    int send_buffer = kStreamSendBuffer;
    if (::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer) != 0) return {};
    // The head goes out with the first event, in the same message, so nothing
    // is ever written between them. Joining the list writes it as far as the
    // socket takes it; a client that takes nothing for the stall time is
    // dropped like any other.
    auto opening = std::make_shared<SseMessage>(event_message(server, model_views(server)));
    opening->before.insert(0, kEventStreamHead);
    auto joined = server.sse_clients.join(socket, std::move(opening));
    if (joined == StreamClients::Joined::kListed) kept = true;
    if (joined != StreamClients::Joined::kFull) return {};
  }
  if (server.sse_clients.take_full_notice())
    journal_write("WARN", fmt::format("local server: {} event streams are open; new ones are refused until one of "
                                      "them closes",
                                      StreamClients::kMaxClients));
  return write_response(socket, 503, "text/plain", "");
}

void sse_keepalive(std::shared_ptr<Server> server, int interval_ms) {
  auto ping = std::make_shared<SseMessage>();
  ping->before = ": ping\n\n";
  server->sse_clients.run_writer(interval_ms, std::move(ping));
}

}  // namespace skryer::http
