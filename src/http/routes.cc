/*
 * Answers a request whose head has been read. route_request turns away other hosts and writes from
 * foreign pages, then passes GETs to route_get and POSTs to route_post, which checks its table
 * before a body is read. Handlers that change the match model answer the sender first and
 * broadcast to the event streams only if that answer went out. A handler returns the outcome of
 * writing its response, or an error with nothing written when the body ends early.
 */
#include "http/routes.h"

#include <fmt/format.h>

#include <map>

#include "data/files.h"
#include "gsi/assign.h"
#include "http/events.h"
#include "http/local_origin.h"
#include "http/pages.h"
#include "journal/journal.h"
#include "json/document.h"
#include "online/party.h"
#include "record/record_files.h"
#include "rules/store.h"
#include "screen/foreground.h"
#include "screen/top_strip.h"
#include "util/text.h"

namespace skryer::http {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kScript = "text/javascript; charset=utf-8";
constexpr std::string_view kJson = "application/json";
constexpr std::string_view kPlain = "text/plain";
constexpr std::string_view kPng = "image/png";

Result<void> empty(Connection& c, uint16_t status) { return write_response(c.socket, status, kPlain, ""); }

Result<void> json_answer(Connection& c, const Json& value, bool compact = false) {
  return write_response(c.socket, 200, kJson, compact ? json::compact(value) : json::pretty(value));
}

// A header's text for the log: at most 80 printable ASCII characters, so
// what a stranger sent never breaks or floods a line.
std::string printable_prefix(std::string_view text) {
  std::string out;
  for (char ch : text) {
    if (out.size() >= 80) break;
    out += ch >= 0x20 && ch < 0x7f ? ch : '?';
  }
  return out;
}

// Lets the handlers treat a body that does not parse like one that lacks the fields they look for.
Json parse_or_null(std::string_view body) {
  auto parsed = json::parse(body);
  return parsed ? std::move(*parsed) : Json(nullptr);
}

// ---- GET ----

Result<void> serve_page(Server& server, Connection& c, std::string_view name, std::string_view type) {
  auto page = load_page(server, name);
  if (!page) return empty(c, 404);
  return write_response(c.socket, 200, type, *page);
}

// Sends a picture of the top strip of the screen to the overlay page. A request without the
// overlay header gets 400; 204 means there is nothing to show at the moment.
Result<void> serve_screen_top(Server& server, const Request& request, Connection& c) {
  const std::string& host = request.host;
  // Stricter than route_request, which lets an empty host through. Both prefixes are 10 characters
  // long.
  bool local_host = host.size() >= 10 && (host.rfind("127.0.0.1:", 0) == 0 || host.rfind("localhost:", 0) == 0);
  if (!local_host || !request.overlay) return empty(c, 400);
  bool running = server.gsi.with([](GsiState& s) { return in_game_now(s, now_ms()); });
  // Checked before the capture, so the screen is read only while a game runs and is in front.
  if (!running || !foreground_is_game()) return empty(c, 204);
  auto picture = capture_top_strip();
  if (!picture) return empty(c, 204);
  return write_response(c.socket, 200, "image/bmp", *picture);
}

// "/icons/", "/heroicons/" and "/data/" + a file name.
std::optional<Result<void>> serve_prefixed(Server& server, std::string_view path, Connection& c) {
  struct Prefix {
    std::string_view prefix;
    std::string_view extension;
  };
  // The order matters: the loop below picks the loader and the content type by index, with 2
  // standing for the data files.
  static constexpr Prefix kPrefixes[] = {{"/icons/", ".png"}, {"/heroicons/", ".png"}, {"/data/", ".json"}};
  for (size_t i = 0; i < std::size(kPrefixes); ++i) {
    const auto& p = kPrefixes[i];
    if (path.substr(0, p.prefix.size()) != p.prefix) continue;
    std::string_view name = path.substr(p.prefix.size());
    // The name comes from the request, so it is checked before a loader gets it.
    if (!is_safe_file_name(name, p.extension)) return empty(c, 404);
    std::optional<std::string> bytes;
    if (i == 0) bytes = load_icon(server.icons_dir, name);
    if (i == 1) bytes = load_hero_icon(server.heroicons_dir, name);
    if (i == 2) bytes = load_data_file(server.dev_dir, name);
    if (!bytes) return empty(c, 404);
    return write_response(c.socket, 200, i == 2 ? kJson : kPng, *bytes);
  }
  // Tells the caller that no prefix matched and nothing was written, unlike the 404s above, which
  // are finished answers.
  return std::nullopt;
}

Result<void> route_get(Server& server, const Request& request, Connection& c) {
  const std::string& path = request.path;
  if (path == "/" || path == "/overlay.html") return serve_page(server, c, "overlay.html", kHtml);
  if (path == "/settings" || path == "/settings.html") return serve_page(server, c, "settings.html", kHtml);
  if (path == "/editor" || path == "/editor.html") return serve_page(server, c, "editor.html", kHtml);
  if (path == "/rules.js") return serve_page(server, c, "rules.js", kScript);
  // The JSON is built under the lock and written after its release, so a slow reader does not hold
  // up the match model.
  if (path == "/state") return json_answer(c, server.gsi.with([](GsiState& s) { return state_json(s); }));
  // May set c.kept, in which case the socket stays open as a stream after this returns.
  if (path == "/events") return serve_events(server, c.socket, c.kept);
  if (path == "/allies") return json_answer(c, server.gsi.with([](GsiState& s) { return allies_json(s); }));
  if (path == "/purchases") return json_answer(c, server.gsi.with([](GsiState& s) { return purchases_json(s); }));
  if (path == "/rules/info") {
    auto info = rules_info_json(server);
    return info ? json_answer(c, *info, true) : empty(c, 404);
  }
  if (path == "/rules/embedded") {
    auto doc = rules_embedded_json();
    return doc ? json_answer(c, *doc) : empty(c, 404);
  }
  // Must come before serve_prefixed, which would take this path for a data file. The rules in
  // force are copied under the lock and formatted outside it.
  if (path == "/data/display-rules.json") {
    Json doc = server.rules.with([](ActiveRules& r) { return r.doc; });
    return json_answer(c, doc);
  }
  if (path == "/screen/top") return serve_screen_top(server, request, c);
  if (auto answered = serve_prefixed(server, path, c)) return *answered;
  return empty(c, 404);
}

// ---- POST ----

Result<void> post_gsi(Server& server, const Request& request, BufferedReader& reader, Connection& c) {
  // The body goes straight into a document: the same values as json::parse,
  // kept in a few reused blocks that the match model stores as they are.
  size_t size = static_cast<size_t>(request.content_length);
  bool read = false;
  auto packet = json::Document::parse_written(
      size, [&](char* room) { return reader.read_exact(size, room); }, read);
  // A body cut short returns an error with no response, while a complete one that does not parse
  // gets 400.
  if (!read) return make_error("request body ended early");
  if (!packet) return empty(c, 400);

  const json::Value* auth = json::member(*packet, "auth");
  const json::Value* token = auth ? json::member(*auth, "token") : nullptr;
  // Settled as a plain bool here, because `token` points into the packet, which is moved into the
  // model further down.
  bool token_ok = token && token->is_string() && token->text() == kGsiToken;
  // The status lines are logged in the hold that changed the status, so that
  // packets that arrive together log in the order of their changes. Lock
  // order: status, then the log writer's own.
  if (!token_ok) {
    server.status.with([](GsiStatus& s) {
      // Later packets with a wrong token still get 401, but without another log line.
      if (s.wrong_token_warned) return;
      s.wrong_token_warned = true;
      journal_write("WARN", "GSI packet with a wrong token: the .cfg in the Dota folder is not ours or outdated");
    });
    return empty(c, 401);
  }
  server.status.with([&](GsiStatus& s) {
    for (auto& line : gsi_status_lines(s, *packet)) log_info(std::move(line));
  });

  SharedJson replaced;  // the previous packet, freed after the lock is released
  // The snapshot's views of the model are taken in the same hold: one turn
  // at the lock per packet instead of two.
  bool listened = sse_has_clients(server);
  SnapshotViews views;
  // The order inside the hold matters: the packet is taken in first, so the finished records and
  // the views both reflect it.
  auto records = server.gsi.with([&](GsiState& s) {
    replaced = ingest_packet(s, std::move(*packet), now_ms());
    auto finished = take_finished_records(s);
    if (listened) views = sse_views(server, s);
    return finished;
  });

  // Answered first: the broadcast after it never waits on a stream socket.
  Result<void> answered = empty(c, 200);
  if (answered) {
    if (listened) {
      sse_broadcast(server, std::move(views));
    } else {
      // A client may have joined since the check above; this form looks again and takes its own
      // views.
      sse_broadcast(server);
    }
  }
  // Done even when the answer failed: the records have already left the recorder and would be lost
  // otherwise.
  save_match_records(server, std::move(records));
  if (answered) party_share_update(server);
  return answered;
}

// Writes a page's own message to the journal. The page name is cut down to at most 20 ASCII
// letters and digits, so "my-page/1" is logged as "mypage1"; a missing or empty message gets 400.
Result<void> post_log(const Request& request, Connection& c) {
  Json body = parse_or_null(request.body);
  std::string page;
  if (const Json* p = json::member(body, "page"); p && p->is_string()) {
    for (char ch : p->get_ref<const std::string&>()) {
      bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
      if (alnum && page.size() < 20) page += ch;
    }
  }
  std::string message;
  if (const Json* m = json::member(body, "msg"); m && m->is_string()) {
    message = std::string(utf8_prefix(m->get_ref<const std::string&>(), 2000));
  }
  if (message.empty()) return empty(c, 400);
  const Json* level = json::member(body, "level");
  // Any other level, or none, is logged as an error.
  bool info = level && level->is_string() && level->get_ref<const std::string&>() == "info";
  journal_write(info ? "INFO" : "ERROR", fmt::format("page {}: {}", page, message));
  return empty(c, 200);
}

Result<void> post_assign(Server& server, const Request& request, Connection& c) {
  Json body = parse_or_null(request.body);
  std::optional<int64_t> slot;
  if (const Json* s = json::member(body, "slot")) {
    // A number above INT64_MAX would turn negative in the conversion, so it leaves the slot unset.
    if (s->is_number_integer() && !(s->is_number_unsigned() && s->get<uint64_t>() > INT64_MAX))
      slot = s->get<int64_t>();
  }
  std::optional<std::string> hero;
  if (const Json* h = json::member(body, "hero"); h && h->is_string()) hero = h->get<std::string>();
  // Gets the guarded model itself, so it is called without holding the lock here.
  if (!assign_request(slot, std::move(hero), server.gsi)) return empty(c, 400);
  Result<void> answered = empty(c, 200);
  if (answered) sse_broadcast(server);
  return answered;
}

Result<void> post_screen_heroes(Server& server, const Request& request, Connection& c) {
  // Parsed before the lock is taken, to keep the hold short. A body that does not parse gives an
  // empty map.
  auto heroes = screen_heroes_map(parse_or_null(request.body));
  bool accepted = server.gsi.with([&](GsiState& s) { return apply_screen_heroes(s, heroes); });
  if (!accepted) return empty(c, 400);
  Result<void> answered = empty(c, 200);
  if (answered) sse_broadcast(server);
  return answered;
}

// Queues a settings command for another part of the program. The answer 200 means only that it was
// queued, not that it was carried out.
Result<void> post_settings(Server& server, const Request& request, Connection& c) {
  Json body = parse_or_null(request.body);
  const Json* cmd = json::member(body, "cmd");
  if (!cmd || !cmd->is_string()) return empty(c, 400);
  bool queued = server.page_commands.with([&](std::deque<Json>& q) {
    // Read under the queue's lock, so no command is added once the queue has been closed; the
    // sender gets 503.
    if (server.page_commands_closed) return false;
    // `cmd` points into `body` and must not be used after this move.
    q.push_back(std::move(body));
    return true;
  });
  return empty(c, queued ? 200 : 503);
}

// Serves all three "/rules" paths; rules_request tells them apart by the path and chooses the
// status.
Result<void> post_rules(Server& server, const Request& request, Connection& c) {
  RulesAnswer answer = rules_request(server, request.path, request.body);
  if (!answer.body) return empty(c, answer.status);
  return write_response(c.socket, answer.status, kJson, json::compact(*answer.body));
}

// What route_post checks for a path before it reads the body: whether the JSON content type is
// required, and the largest length accepted.
struct PostRoute {
  std::string_view path;
  bool json_required;
  uint64_t limit;
};

// A new path needs an entry here and a branch in route_post; with the entry alone it would end up
// in post_rules.
constexpr PostRoute kPostRoutes[] = {
    {"/gsi", false, kGsiBodyLimit},
    {"/log", true, kSmallBodyLimit},
    {"/rules", true, kRulesBodyLimit},
    {"/rules/fetch", true, kRulesBodyLimit},
    {"/rules/publish", true, kRulesBodyLimit},
    {"/assign", true, kSmallBodyLimit},
    {"/screen-heroes", true, kSmallBodyLimit},
    {"/settings", true, kSmallBodyLimit},
    {"/release-clicks", true, kSmallBodyLimit},
};

Result<void> route_post(Server& server, Request& request, BufferedReader& reader, Connection& c) {
  const PostRoute* route = nullptr;
  for (const auto& r : kPostRoutes)
    if (r.path == request.path) route = &r;
  if (!route) return empty(c, 404);
  if (route->json_required && !request.json) return empty(c, 400);
  // Judged by the announced length, before memory for the body is set aside. A length equal to the
  // limit passes.
  if (request.content_length > route->limit) return empty(c, route->path == "/gsi" ? 413 : 400);
  const std::string& path = request.path;
  // Branches off before the read below, because post_gsi reads the body itself, straight into its
  // document.
  if (path == "/gsi") return post_gsi(server, request, reader, c);
  if (!reader.read_exact(static_cast<size_t>(request.content_length), request.body))
    return make_error("request body ended early");

  if (path == "/log") return post_log(request, c);
  if (path == "/assign") return post_assign(server, request, c);
  if (path == "/screen-heroes") return post_screen_heroes(server, request, c);
  if (path == "/settings") return post_settings(server, request, c);
  if (path == "/release-clicks") {
    // Only raises a flag; the body has been read but its content plays no part.
    server.release_clicks.store(true);
    return empty(c, 200);
  }
  return post_rules(server, request, c);
}

}  // namespace

// Turns {"heroes": {"3": "axe"}} into {3: "axe"}. Keys that are not numbers and values that are
// not text are skipped one by one, and a missing "heroes" object gives an empty map.
std::map<int64_t, std::string> screen_heroes_map(const Json& body) {
  std::map<int64_t, std::string> heroes;
  if (const Json* h = json::member(body, "heroes"); h && h->is_object()) {
    for (auto it = h->begin(); it != h->end(); ++it) {
      auto slot = parse_i64(it.key());
      if (slot && it.value().is_string()) heroes[*slot] = it.value().get<std::string>();
    }
  }
  return heroes;
}

// Both refusals come before any handler runs and before the body is read, so a refused request
// changes nothing but the warning flags.
Result<void> route_request(Server& server, Request& request, BufferedReader& reader, Connection& conn) {
  // No host at all names no other server: browsers always send one, so only
  // a local program can leave it out, and it is answered as ever.
  if (!request.host.empty() && !is_own_host(request.host, conn.port)) {
    // The exchange sets the flag and returns its old value in one step, so of several requests at
    // once only one logs the warning.
    if (!server.foreign_host_warned.exchange(true))
      journal_write("WARN", fmt::format("local server: a request for host \"{}\" was refused; only 127.0.0.1:{} and "
                                        "localhost:{} are answered",
                                        printable_prefix(request.host), conn.port, conn.port));
    return empty(conn, 403);
  }
  // The stream counts as a write: each client holds a place in a bounded list.
  bool writes = request.method == "POST" || (request.method == "GET" && request.path == "/events");
  if (writes && is_from_foreign_page(request, conn.port)) {
    if (!server.foreign_page_warned.exchange(true))
      journal_write("WARN", fmt::format("local server: {} {} from a page of another site (origin \"{}\") was refused",
                                        request.method, printable_prefix(request.path),
                                        printable_prefix(request.origin.value_or(""))));
    return empty(conn, 403);
  }
  if (request.method == "GET") return route_get(server, request, conn);
  if (request.method == "POST") return route_post(server, request, reader, conn);
  // Other methods, HEAD and OPTIONS among them, get 404 whatever the path.
  return empty(conn, 404);
}

}  // namespace skryer::http
