/*
 * Sends raw HTTP requests over loopback to a running server and checks the answers, the log and
 * the server's shared state. Each test gets its own server from the fixture, with a developer
 * folder that holds only the overlay page and an empty rules document. Requests are mostly built
 * as text, so that malformed request lines, headers and lengths reach the parser unchanged.
 * Effects that an answer does not show are read through /state, the log file or the server object
 * itself.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "http/routes.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace skryer {
namespace {

using test::make_get;
using test::make_post;
using test::parse_response;
using test::raw_exchange;

// The token is inserted as raw JSON, so a caller can pass a number as well as a string; a string
// must bring its own quotes.
std::string packet_with_token(const std::string& token_json) {
  return R"({"provider":{"name":"Dota 2","appid":570},"auth":{"token":)" + token_json + "}}";
}

std::string good_packet() { return packet_with_token("\"" + std::string(http::kGsiToken) + "\""); }

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int count_of(const std::string& text, const std::string& needle) {
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// Members are destroyed in reverse order, so the server goes before the developer folder it was
// given. Keep the server declared last.
class Routes : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests that count log lines need this file to hold no matching line from an earlier test.
    log_file = test::global_log_file();
    test::write_text(dev.path() / "overlay.html", "<p>dev overlay</p>");
    http::ServerFolders folders;
    folders.dev_dir = dev.path();
    ActiveRules rules;
    // An empty object makes the rules answer exactly "{}", the two bytes that the exact head test
    // counts on.
    rules.doc = Json::object();
    s = test::start_test_server(folders, rules);
  }
  int status_of(const std::string& request) { return parse_response(raw_exchange(s.port, request)).status; }
  // The line comes with its own line end, so callers append further headers to it directly.
  std::string host() const { return test::host_line(s.port); }

  test::TempDir dev;
  std::filesystem::path log_file;
  test::RunningServer s;
};

TEST_F(Routes, head_of_a_json_answer_is_exact) {
  // The whole answer is compared, so a header added, dropped or moved fails this test.
  std::string raw = raw_exchange(s.port, make_get(s.port, "/data/display-rules.json"));
  EXPECT_EQ(raw,
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\n{}");
}

TEST_F(Routes, pages_come_from_the_developer_copy_and_a_bare_get_means_the_overlay) {
  // The request line has neither path nor version; it is served as if it asked for the overlay.
  auto r = parse_response(raw_exchange(s.port, "GET\r\n" + host() + "\r\n"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<p>dev overlay</p>");
  EXPECT_NE(r.head.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  // Unlike the JSON answers, a page carries no Cache-Control header.
  EXPECT_EQ(r.head.find("Cache-Control"), std::string::npos);
  // Without a developer copy the editor is the built-in page, under both names.
  for (const char* path : {"/editor", "/editor.html"}) {
    auto editor = parse_response(raw_exchange(s.port, make_get(s.port, path)));
    EXPECT_EQ(editor.status, 200) << path;
    EXPECT_NE(editor.body.find("skryer-editor-example-v1"), std::string::npos) << path;
  }
}

TEST_F(Routes, methods_paths_and_names_without_a_route_get_404) {
  // Methods and paths are case-sensitive, and a known path asked with the wrong method gets 404
  // rather than 405. The icon rows cover an empty name, a leading dot, an escaped space and a step
  // out of the folder.
  const std::string cases[] = {
      "\r\n" + host() + "\r\n",
      "get /state HTTP/1.1\r\n" + host() + "\r\n",
      "HEAD /state HTTP/1.1\r\n" + host() + "\r\n",
      "PUT /gsi HTTP/1.1\r\n" + host() + "\r\n",
      make_get(s.port, "/gsi"),
      make_post(s.port, "/state", "{}"),
      make_get(s.port, "/icons/"),
      make_get(s.port, "/icons/.hidden.png"),
      make_get(s.port, "/icons/a%20b.png"),
      make_get(s.port, "/icons/../x.png"),
      make_get(s.port, "/data/notes.txt"),
      make_get(s.port, "/heroicons/missing.png"),
      make_get(s.port, "/State"),
  };
  for (const auto& request : cases) EXPECT_EQ(status_of(request), 404) << request;
  auto r = parse_response(raw_exchange(s.port, make_get(s.port, "/nothing")));
  EXPECT_EQ(r.head, "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

TEST_F(Routes, the_query_is_cut_off_before_routing) {
  auto r = parse_response(raw_exchange(s.port, make_get(s.port, "/state?view=full")));
  EXPECT_EQ(r.status, 200);
  // The body shows that the state route answered: a new server has counted no packets yet.
  EXPECT_NE(r.body.find("\"packets\": 0"), std::string::npos);
}

TEST_F(Routes, post_checks_type_then_size_before_reading_the_body) {
  struct Case {
    std::string request;
    int status;
  };
  const std::string big(4097, ' ');
  // The oversized rows announce a body that never follows. A server that tried to read it would
  // wait for its receive timeout, so a prompt status shows the decision was made from the headers.
  // An oversized body gets 413 on /gsi and 400 on the other two routes. The type may carry
  // parameters such as a charset, but text/json does not count as JSON.
  const std::vector<Case> cases = {
      {make_post(s.port, "/settings", R"({"cmd":"x"})", false), 400},                             // no JSON type
      {"POST /settings HTTP/1.1\r\n" + host() + "Content-Type: text/json\r\nContent-Length: 11\r\n\r\n{\"cmd\":\"x\"}", 400},
      {"POST /settings HTTP/1.1\r\n" + host() + "Content-Type: application/json; charset=utf-8\r\nContent-Length: 11\r\n\r\n"
       "{\"cmd\":\"x\"}", 200},
      {"POST /log HTTP/1.1\r\n" + host() + "Content-Type: application/json\r\nContent-Length: 4097\r\n\r\n", 400},  // not read
      {"POST /rules HTTP/1.1\r\n" + host() + "Content-Type: application/json\r\nContent-Length: 262209\r\n\r\n", 400},
      {"POST /gsi HTTP/1.1\r\n" + host() + "Content-Length: 8388609\r\n\r\n", 413},
      {"POST /log HTTP/1.1\r\n" + host() + "Content-Type: application/json\r\n\r\n", 400},  // no length: empty body
  };
  for (const auto& c : cases) EXPECT_EQ(status_of(c.request), c.status) << c.request.substr(0, 80);
}

TEST_F(Routes, gsi_accepts_the_right_token_and_warns_once_about_a_wrong_one) {
  EXPECT_EQ(status_of(make_post(s.port, "/gsi", good_packet(), false)), 200);  // no JSON type needed
  // A body that does not parse gets 400, not 401: there is no token to judge yet.
  EXPECT_EQ(status_of(make_post(s.port, "/gsi", "{not json", true)), 400);
  const std::string token(http::kGsiToken);
  // Besides a missing token and wrong JSON types, these include near misses: the token cut after
  // 18 characters, the same with X in the next place, and the whole token with one character
  // added. Comparing only a common prefix would accept some of them.
  const std::string wrong[] = {
      R"({"provider":{}})",
      packet_with_token("19"),
      packet_with_token("\"" + token.substr(0, 18) + "\""),
      packet_with_token("\"" + token + "x\""),
      packet_with_token("\"" + token.substr(0, 18) + "X\""),
      R"({"auth":"x"})",
      "[1,2]",
  };
  for (const auto& body : wrong) EXPECT_EQ(status_of(make_post(s.port, "/gsi", body)), 401) << body;
  auto state = parse_response(raw_exchange(s.port, make_get(s.port, "/state"))).body;
  // Only the first request counts as a packet; neither the malformed one nor the seven refused
  // ones do.
  EXPECT_NE(state.find("\"packets\": 1"), std::string::npos) << state;
  // Seven refusals leave one line: the game posts again and again, and a warning for each packet
  // would flood the log.
  EXPECT_EQ(count_of(test::read_text(log_file),
                     "WARN  GSI packet with a wrong token: the .cfg in the Dota folder is not ours or outdated"),
            1);
}

// Packets that change the match from several connections at once: each
// status line is logged in the order of the changes. A line is written only
// when the match differs from the one before, so two lines in a row never
// name the same match unless they were logged out of order.
TEST_F(Routes, gsi_status_lines_are_logged_in_the_order_of_the_changes) {
  auto packet_of = [](int match) {
    return R"({"auth":{"token":")" + std::string(http::kGsiToken) + R"("},"map":{"matchid":")" +
           std::to_string(match) + R"(","game_state":"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"}})";
  };
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&, t] {
      // Neighbouring threads start on different matches: thread 0 sends 8100, 8101, 8100, while
      // thread 1 sends 8101, 8100, 8101. Over 240 posts the match changes often, with the
      // connections competing to log it.
      for (int i = 0; i < 60; ++i) EXPECT_EQ(status_of(make_post(s.port, "/gsi", packet_of(8100 + (t + i) % 2))), 200);
    });
  for (auto& t : posters) t.join();
  std::vector<std::string> lines;
  std::string log = test::read_text(log_file);
  // The shared prefix finds both matches, 8100 and 8101. Each line is kept from "INFO" on, without
  // anything written before it, so that lines naming the same match compare equal.
  for (size_t at = log.find("INFO  match 810"); at != std::string::npos; at = log.find("INFO  match 810", at + 1))
    lines.push_back(log.substr(at, log.find('\n', at) - at));
  // With fewer than two lines the loop below would compare nothing and pass.
  ASSERT_GE(lines.size(), 2u);
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i], lines[i - 1]) << "line " << i;
}

TEST_F(Routes, gsi_reads_a_body_of_exactly_eight_mebibytes) {
  std::string body = good_packet();
  // Spaces after the closing brace keep the JSON valid, so only the size is tested. One byte more
  // is refused with 413 in the size test above.
  body.append(http::kGsiBodyLimit - body.size(), ' ');
  // Reading and parsing 8 MiB takes seconds in a sanitizer build on a busy
  // machine; the answer is waited for longer than the usual 5 s of silence.
  EXPECT_EQ(parse_response(raw_exchange(s.port, make_post(s.port, "/gsi", body), 60000)).status, 200);
}

TEST_F(Routes, gsi_takes_the_game_request_as_it_arrives) {
  std::string raw = test::read_text(std::filesystem::path(SKRYER_TESTDATA) / "gsi/http/post_request_raw.http");
  ASSERT_FALSE(raw.empty());
  // If a text to be replaced is absent, find() gives npos and replace() throws, so a changed
  // sample fails here instead of being sent half adapted.
  raw.replace(raw.find("POST / "), 7, "POST /gsi ");
  raw.replace(raw.find("hello1234"), 9, std::string(http::kGsiToken));
  // The game addresses the uri of its configuration file, here this server's.
  raw.replace(raw.find("127.0.0.1:3000"), 14, "127.0.0.1:" + std::to_string(s.port));
  // Taken after the replacements, since each of them can move the start of the body; the 4 skips
  // the blank line itself.
  size_t body_at = raw.find("\r\n\r\n") + 4;
  // The new token changes the body's size, so the recorded length no longer fits: too small a
  // value would cut the JSON short, too large a one would leave the server waiting. Only the head
  // is searched, which leaves the body untouched.
  raw = std::regex_replace(raw.substr(0, body_at), std::regex("Content-Length: \\d+"),
                           "Content-Length: " + std::to_string(raw.size() - body_at)) +
        raw.substr(body_at);
  EXPECT_EQ(status_of(raw), 200);
  auto state = parse_response(raw_exchange(s.port, make_get(s.port, "/state"))).body;
  EXPECT_NE(state.find("\"appid\": 570"), std::string::npos);
}

TEST_F(Routes, page_log_lines_keep_letters_and_digits_of_the_page) {
  struct Case {
    std::string body;
    int status;
    std::string line;
  };
  // The page name loses characters other than letters and digits and is cut to 20: the 26-letter
  // alphabet ends at "t". The level is case-sensitive, so "INFO" is logged as ERROR, as is a
  // missing level. An empty or non-text message is refused.
  const std::vector<Case> cases = {
      {R"({"page":"over-lay!","msg":"hello","level":"info"})", 200, "INFO  page overlay: hello"},
      {R"({"msg":"no page"})", 200, "ERROR page : no page"},
      {R"({"page":"ed","msg":"caps","level":"INFO"})", 200, "ERROR page ed: caps"},
      {R"({"page":"abcdefghijklmnopqrstuvwxyz","msg":"long"})", 200, "ERROR page abcdefghijklmnopqrst: long"},
      {R"({"page":"p","msg":""})", 400, ""},
      {R"({"page":"p","msg":5})", 400, ""},
      {"not json", 400, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_of(make_post(s.port, "/log", c.body)), c.status) << c.body;
    // Refused rows have no line to look for; only their status is checked.
    if (!c.line.empty()) {
      EXPECT_NE(test::read_text(log_file).find(c.line), std::string::npos) << c.line;
    }
  }
}

TEST_F(Routes, page_commands_queue_only_objects_with_a_text_cmd) {
  EXPECT_EQ(status_of(make_post(s.port, "/settings", R"([{"cmd":"x"}])")), 400);
  EXPECT_EQ(status_of(make_post(s.port, "/settings", R"({"cmd":5})")), 400);
  EXPECT_EQ(status_of(make_post(s.port, "/settings", R"({"cmd":"set_scale","value":1.5})")), 200);
  auto queue = s.server->page_commands.copy();
  // The two refused commands left nothing behind; the accepted one is queued whole, with its other
  // keys.
  ASSERT_EQ(queue.size(), 1u);
  EXPECT_EQ(json::compact(queue.front()), R"({"cmd":"set_scale","value":1.5})");
}

TEST_F(Routes, page_commands_are_refused_once_the_program_ends) {
  // Set directly, as no request here closes the queue. The command is valid, so the 503 comes from
  // the flag, and nothing may be queued after it.
  s.server->page_commands_closed = true;
  EXPECT_EQ(status_of(make_post(s.port, "/settings", R"({"cmd":"layout","scale":1.5})")), 503);
  EXPECT_TRUE(s.server->page_commands.copy().empty());
}

TEST_F(Routes, release_clicks_sets_the_flag) {
  EXPECT_EQ(status_of(make_post(s.port, "/release-clicks", "ignored")), 200);
  EXPECT_TRUE(s.server->release_clicks.load());
}

TEST_F(Routes, screen_top_needs_a_local_host_and_the_overlay_header) {
  struct Case {
    std::string headers;
    int status;
  };
  const std::string port = std::to_string(s.port);
  // Hosts other than the server's own names are refused on every route.
  const std::vector<Case> cases = {
      {host() + "X-Overlay: 1\r\n", 204},  // gate passed, no match running
      {"Host: LOCALHOST:" + port + "\r\nX-Overlay:  1 \r\n", 204},
      {host(), 400},
      {host() + "X-Overlay: 2\r\n", 400},
      {"Host: evil.example:80\r\nX-Overlay: 1\r\n", 403},
      {"Host: 127.0.0.1\r\nX-Overlay: 1\r\n", 403},  // no port
      {"Host: localhost:\r\nX-Overlay: 1\r\n", 403},
      {"X-Overlay: 1\r\n", 400},  // no host: answered, but not by this route
  };
  for (const auto& c : cases)
    EXPECT_EQ(status_of("GET /screen/top HTTP/1.1\r\n" + c.headers + "\r\n"), c.status) << c.headers;
}

TEST_F(Routes, only_the_first_request_of_a_connection_is_answered) {
  // Both requests go out in one write, so the second is already waiting when the first is
  // answered; the server closes without serving it.
  std::string two = make_get(s.port, "/state") + make_get(s.port, "/state");
  std::string raw = raw_exchange(s.port, two);
  EXPECT_EQ(count_of(raw, "HTTP/1.1 200 OK"), 1);
}

TEST_F(Routes, a_short_body_is_dropped_after_the_receive_timeout) {
  int fd = test::connect_loopback(s.port);
  ASSERT_GE(fd, 0);
  // Announces 100 bytes and sends 50, with the connection left open: the server can neither finish
  // the body nor see an end of input.
  std::string head = "POST /gsi HTTP/1.1\r\n" + host() + "Content-Length: 100\r\n\r\n" + std::string(50, ' ');
  ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  auto start = std::chrono::steady_clock::now();
  char buffer[64];
  // The client's own limit is longer than the 14 s allowed below, so the wait ends by the server's
  // doing; a client timeout would return -1, not 0.
  timeval tv{15, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(fd);
  EXPECT_EQ(n, 0);  // closed, no answer
  // The clock starts after the send, when the server may already be waiting, so the lower bound
  // leaves some room.
  EXPECT_GE(waited, 9.0);
  EXPECT_LT(waited, 14.0);
}

}  // namespace
}  // namespace skryer
