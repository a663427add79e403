#pragma once
// The shared record behind the local web server, and its connections.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gsi/gsi.h"
#include "http/stream_clients.h"
#include "json/json.h"
#include "json/shared_json.h"
#include "online/online_cfg.h"
#include "online/party_state.h"
#include "rules/active_rules.h"
#include "util/locked.h"
#include "util/result.h"

namespace skryer::http {

struct ServerFolders {
  std::filesystem::path icons_dir;
  std::filesystem::path heroicons_dir;
  std::optional<std::filesystem::path> dev_dir;
  std::filesystem::path records_dir;
  std::filesystem::path data_dir;
};

// Lock order where code holds more than one: party before rules and before
// status; rules before online before lang; rules_store before rules;
// status before the log writer's own lock; page_commands before
// page_commands_handed; sse_clients alone.
// Always owned by a shared_ptr: threads that outlive a request take a share.
struct Server : std::enable_shared_from_this<Server> {
  Server(ServerFolders folders, ActiveRules first_rules);

  const std::filesystem::path icons_dir;
  const std::filesystem::path heroicons_dir;
  const std::optional<std::filesystem::path> dev_dir;
  const std::filesystem::path records_dir;
  const std::filesystem::path data_dir;

  Locked<GsiState> gsi;
  StreamClients sse_clients;  // behind its own lock
  Locked<std::deque<Json>> page_commands;
  // Commands the poller took from the queue whose main-thread task has not
  // run yet; the program's end carries them out (settings_page).
  Locked<std::deque<Json>> page_commands_handed;
  // Set under the queue's lock once the program ends: a command is then
  // refused rather than answered 200 and never carried out.
  std::atomic<bool> page_commands_closed{false};
  Locked<OnlineCfg> online;
  Locked<ActiveRules> rules;
  // Held by an editor save or a site fetch from its comparison to its swap, so
  // the stored copy always matches the document that wins.
  std::mutex rules_store;
  Locked<std::string> lang{std::string("ru")};
  Locked<PartyShare> party;
  Locked<GsiStatus> status;
  std::atomic<bool> release_clicks{false};
  // One WARN line per run for each kind of refused request.
  std::atomic<bool> foreign_host_warned{false};
  std::atomic<bool> foreign_page_warned{false};
};

// Milliseconds since 1970-01-01 UTC; 0 for a clock set before 1970.
uint64_t now_ms();

// A listening TCP socket on address:port (port 0 picks a free one), backlog
// 128, close-on-exec, SO_REUSEADDR, and the 10 s receive time-out that its
// connections start with (an accept on it gives up after 10 s too). The
// error is the system's text.
Result<int> open_listener(const std::string& address, uint16_t port);
uint16_t listener_port(int listener);

// Thread body: accepts connections forever; each is handled at once on a
// thread of its own, reused for later connections when it comes free. The
// threads wait in accept themselves, this one among them.
[[noreturn]] void accept_loop(int listener, std::shared_ptr<Server> server);

// Handles one accepted socket on the calling thread; a failure ends only
// this connection.
void connection_thread(std::shared_ptr<Server> server, int socket);

// Sets the 10 s receive time-out, reads one request, runs its route, closes
// the socket unless the route kept it. `port` is the one the request must be
// addressed to; 0: the socket's own local port.
Result<void> handle_connection(Server& server, int socket, uint16_t port = 0);

// Writes the head and then the body. Content types "application/json" and
// "image/bmp" get no-store, "image/png" a week's max-age.
Result<void> write_response(int socket, uint16_t status, std::string_view content_type, std::string_view body);

// Writes all bytes with MSG_NOSIGNAL; false on the first error.
bool send_all(int socket, std::string_view bytes);

// Starts the accept and keep-alive threads for a bound listener.
void start_server_threads(int listener, const std::shared_ptr<Server>& server);

}  // namespace skryer::http
