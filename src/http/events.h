#pragma once
// The server-sent-events stream of GET "/events".
#include <memory>
#include <string>
#include <string_view>

#include "http/server.h"
#include "json/json.h"

namespace skryer::http {

inline constexpr std::string_view kEventStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n\r\n";

// The match model's part of a snapshot; built with the gsi lock held.
struct SnapshotViews {
  SharedJson state;
  uint64_t packets = 0;
  uint64_t last_packet_at = 0;
  Json allies;
  Json purchases;
};
SnapshotViews sse_views(GsiState& state);

Json sse_snapshot(Server& server);
// The event of the current snapshot: "data: " + its compact form + "\n\n".
std::string sse_event_text(Server& server);
void sse_send_all(Server& server, std::string_view text);
void sse_broadcast(Server& server);
// The same with the model's part taken already, in the hold of the gsi lock
// that changed the model, by a caller that found clients (sse_has_clients).
void sse_broadcast(Server& server, SnapshotViews views);
// Past this many messages waiting for the stream clients the "/gsi" route
// waits before it answers.
inline constexpr size_t kSseMaxWaiting = 8;

// With many events waiting for slow clients: waits for them to be written,
// and helps to write them, or gives up after half a second (a client that
// stopped reading holds the writer for up to its 3 s send time-out). The
// "/gsi" route waits here before it answers, so that a sender faster than
// the clients read is held back instead of leaving ever more events, each
// with its packet, behind it.
void sse_wait_for_room(Server& server);
// False only when the client list is free and empty.
bool sse_has_clients(Server& server);

// Serves GET "/events" on the request's socket; on success the socket joins
// the client list and stays open.
void serve_events(Server& server, int socket, bool& kept);

// Thread body: a ping to every client each `interval_ms` (15 s in the program).
[[noreturn]] void sse_keepalive(std::shared_ptr<Server> server, int interval_ms = 15000);

}  // namespace skryer::http
