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
  uint64_t seq = 0;  // its place among the model's states (StreamClients::next_seq)
  SharedJson state;
  uint64_t packets = 0;
  uint64_t last_packet_at = 0;
  Json allies;
  Json purchases;
};
SnapshotViews sse_views(Server& server, GsiState& state);

Json sse_snapshot(Server& server);
// The event of the current snapshot: "data: " + its compact form + "\n\n".
std::string sse_event_text(Server& server);
// Sends the text to every client (one that falls behind gets the newest
// message instead of a queue of them).
void sse_send_all(Server& server, std::string_view text);
void sse_broadcast(Server& server);
// The same with the model's part taken already, in the hold of the gsi lock
// that changed the model, by a caller that found clients (sse_has_clients).
void sse_broadcast(Server& server, SnapshotViews views);
// False only when the client list is free and empty.
bool sse_has_clients(Server& server);

// Serves GET "/events" on the request's socket; on success the socket joins
// the client list and stays open (`kept`). Past the client bound the
// request gets 503 with an empty body instead, and the list is unchanged.
Result<void> serve_events(Server& server, int socket, bool& kept);

// Thread body: the stream's writer, which finishes the writes that sockets
// could not take at once, drops stalled clients and pings every idle client
// each `interval_ms` (15 s in the program; no pings when 0 or less).
[[noreturn]] void sse_keepalive(std::shared_ptr<Server> server, int interval_ms = 15000);

}  // namespace skryer::http
