// Requests that the local server must refuse: a host other than its own
// names (a web site that made its name resolve to 127.0.0.1), and writes
// started by a page of another site. They get 403 and change nothing; the
// game's packets, the program's own pages and curl go on as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/routes.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace skryer {
namespace {

std::string game_packet() {
  return R"({"provider":{"name":"Dota 2","appid":570},"auth":{"token":")" + std::string(http::kGsiToken) + R"("}})";
}

// One POST per route, each with a body that the route would act on.
struct PostRoute {
  std::string path;
  std::string body;
};
const std::vector<PostRoute>& post_routes() {
  static const std::vector<PostRoute> routes = {
      {"/gsi", game_packet()},
      {"/log", R"({"page":"foreign","msg":"written by a stranger","level":"info"})"},
      {"/rules", R"({"rev":999,"groups":[]})"},
      {"/rules/fetch", "{}"},
      {"/rules/publish", "{}"},
      {"/assign", R"({"slot":1,"hero":"npc_dota_hero_axe"})"},
      {"/screen-heroes", R"({"heroes":{"1":"npc_dota_hero_axe"}})"},
      {"/settings", R"({"cmd":"layout","top":555})"},
      {"/release-clicks", "{}"},
  };
  return routes;
}

const char* const kGetRoutes[] = {"/",           "/settings", "/editor",    "/rules.js",   "/state",
                                  "/events",     "/allies",   "/purchases", "/rules/info", "/data/display-rules.json",
                                  "/icons/x.png"};

std::string request(const std::string& method, const std::string& path, const std::string& headers,
                    const std::string& body = "") {
  std::string text = method + " " + path + " HTTP/1.1\r\n" + headers;
  if (method == "POST")
    text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

class ForeignRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    log_file = test::global_log_file();
    s = test::start_test_server();
    port = std::to_string(s.port);
    own = "Host: 127.0.0.1:" + port + "\r\n";
  }
  test::Response exchange(const std::string& text, int timeout_ms = 5000) {
    return test::parse_response(test::raw_exchange(s.port, text, timeout_ms));
  }
  // Nothing a refused request could have changed has changed.
  void expect_untouched() {
    EXPECT_EQ(s.server->gsi.with([](GsiState& g) { return g.packets; }), 0u);
    EXPECT_TRUE(s.server->page_commands.with([](std::deque<Json>& q) { return q.empty(); }));
    EXPECT_FALSE(s.server->release_clicks.load());
    EXPECT_EQ(s.server->rules.with([](ActiveRules& r) { return r.rev; }), 0u);
    EXPECT_EQ(s.server->sse_clients.size(), 0u);
    EXPECT_EQ(test::read_text(log_file).find("written by a stranger"), std::string::npos);
  }

  std::filesystem::path log_file;
  test::RunningServer s;
  std::string port;
  std::string own;
};

TEST_F(ForeignRequests, a_host_other_than_the_servers_own_names_gets_403_on_every_route_and_changes_nothing) {
  const std::vector<std::string> foreign_hosts = {
      "Host: evil.example:" + port + "\r\n",  // a rebound name
      "Host: evil.example\r\n",
      "Host: 127.0.0.1\r\n",  // no port
      "Host: localhost\r\n",
      "Host: 127.0.0.1:" + std::to_string(s.port + 1) + "\r\n",  // another port
      "Host: [::1]:" + port + "\r\n",                            // IPv6 literal
      "Host: 127.0.0.2:" + port + "\r\n",
      "Host: localhost.:" + port + "\r\n",
      "Host: 127.0.0.1:" + port + ".evil.example\r\n",
      "Host: 127.0.0.1:0" + port + "\r\n",
      "Host: localhost:\r\n",  // a name without its port
  };
  for (const auto& host : foreign_hosts) {
    SCOPED_TRACE(host);
    for (const char* path : kGetRoutes) {
      auto r = exchange(request("GET", path, host));
      EXPECT_EQ(r.status, 403) << path;
      EXPECT_EQ(r.body, "") << path;
    }
    for (const auto& route : post_routes())
      EXPECT_EQ(exchange(request("POST", route.path, host, route.body)).status, 403) << route.path;
  }
  expect_untouched();
  // The log says so once, however many were refused.
  std::string log = test::read_text(log_file);
  std::string warning = "WARN  local server: a request for host \"evil.example:" + port +
                        "\" was refused; only 127.0.0.1:" + port + " and localhost:" + port + " are answered";
  EXPECT_NE(log.find(warning), std::string::npos) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  EXPECT_EQ(log.find("a request for host \"evil.example\" was refused"), std::string::npos);
}

TEST_F(ForeignRequests, a_write_from_a_page_of_another_site_gets_403_before_its_body_is_read) {
  const std::vector<std::string> foreign = {
      "Origin: http://evil.example:" + port + "\r\n",  // a rebound name, the host header being ours
      "Origin: http://127.0.0.1:8765\r\n",             // a page on another local port
      "Origin: http://localhost:8765\r\n",
      "Origin: https://127.0.0.1:" + port + "\r\n",  // another scheme
      "Origin: http://[::1]:" + port + "\r\n",
      "Origin: null\r\n",  // a sandboxed frame, a file
      "Origin: \r\n",
      "Sec-Fetch-Site: cross-site\r\n",  // no origin, but the browser says so
      "Origin: http://127.0.0.1:" + port + "\r\nSec-Fetch-Site: cross-site\r\n",
  };
  for (const auto& from : foreign) {
    SCOPED_TRACE(from);
    for (const auto& route : post_routes())
      EXPECT_EQ(exchange(request("POST", route.path, own + from, route.body)).status, 403) << route.path;
    EXPECT_EQ(exchange(request("GET", "/events", own + from)).status, 403);
    // Refused from the head alone: a body that never comes is not waited for
    // (a wait would end in the 10 s time-out with no answer at all).
    std::string head_only = own + from + "Content-Type: application/json\r\nContent-Length: 100\r\n";
    EXPECT_EQ(exchange("POST /settings HTTP/1.1\r\n" + head_only + "\r\n", 8000).status, 403);
  }
  expect_untouched();
  EXPECT_NE(
      test::read_text(log_file).find("WARN  local server: POST /gsi from a page of another site (origin \"http://evil"
                                     ".example:" +
                                     port + "\") was refused"),
      std::string::npos);
}

TEST_F(ForeignRequests, the_game_curl_and_the_servers_own_pages_are_answered_and_no_answer_allows_other_origins) {
  struct Case {
    const char* what;
    std::string text;
    int status;
  };
  const std::string port_part = ":" + port;
  const std::vector<Case> cases = {
      {"the game's packet",
       "POST /gsi HTTP/1.1\r\nuser-agent: Valve/Steam HTTP Client 1.0 (570)\r\n"
       "Content-Type: application/json\r\n" +
           own +
           "Accept: text/html,*/*;q=0.9\r\n"
           "Content-Length: " +
           std::to_string(game_packet().size()) + "\r\n\r\n" + game_packet(),
       200},
      {"curl without an origin", request("POST", "/settings", own + "User-Agent: curl/7.88.1\r\n", R"({"cmd":"x"})"),
       200},
      {"the settings page",
       request("POST", "/settings",
               own + "Origin: http://127.0.0.1" + port_part + "\r\nSec-Fetch-Site: same-origin\r\n", R"({"cmd":"x"})"),
       200},
      {"a page opened on localhost",
       request("POST", "/log", "Host: localhost" + port_part + "\r\nOrigin: http://localhost" + port_part + "\r\n",
               R"({"page":"own","msg":"hello","level":"info"})"),
       200},
      {"the host in capitals", request("GET", "/state", "Host: LOCALHOST" + port_part + "\r\n"), 200},
      {"a page's read of another route", request("GET", "/state", own + "Origin: http://evil.example\r\n"), 200},
      {"the overlay's strip request", request("GET", "/screen/top", own + "X-Overlay: 1\r\n"), 204},
      {"a page", request("GET", "/", own), 200},
      // A browser always sends a host; a local program may send none at all.
      {"a request line of just GET", "GET\r\n\r\n", 200},
      {"a read without a host", "GET /state HTTP/1.0\r\n\r\n", 200},
      {"an empty host", "GET /state HTTP/1.1\r\nHost:\r\n\r\n", 200},
      {"a post without a host", request("POST", "/settings", "", R"({"cmd":"y"})"), 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = exchange(c.text);
    EXPECT_EQ(r.status, c.status);
    // Without these headers no page of another origin may read an answer.
    EXPECT_EQ(r.head.find("Access-Control-"), std::string::npos) << r.head;
  }
  // The refusals' answers allow nothing either.
  auto refused = exchange(request("POST", "/settings", own + "Origin: http://evil.example\r\n", "{}"));
  EXPECT_EQ(refused.head,
            "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(s.server->gsi.with([](GsiState& g) { return g.packets; }), 1u);
  EXPECT_EQ(s.server->page_commands.with([](std::deque<Json>& q) { return q.size(); }), 3u);
  // Without a host the bare request line still means the overlay page.
  auto bare = exchange("GET\r\n\r\n");
  EXPECT_NE(bare.head.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos) << bare.head;
  EXPECT_TRUE(!bare.body.empty() && bare.body == exchange(request("GET", "/", own)).body);
}

}  // namespace
}  // namespace skryer
