// The site fetch, the publish and the background fetch of the display rules:
// the real curl against the service's stand-in, through the local server's
// routes where the editor uses them.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "journal/journal.h"
#include "json/json.h"
#include "net/curl.h"
#include "net/network_state.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/linux_platform.h"
#include "rules/copies.h"
#include "rules/document.h"
#include "rules/exchange.h"
#include "support/standin.h"
#include "support/stream_client.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace skryer {
namespace {

using namespace std::chrono_literals;

// Runs during static initialisation, before any test. Writing to a socket whose other end has
// closed then fails with an error instead of killing the whole test process.
const bool g_exchange_sigpipe_ignored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// The revision of the embedded document. The tests build older and newer documents around it, so
// it has to change together with that document.
const uint64_t kBuiltIn = 1789828942719;

// A valid document in which only the revision varies. The doubled braces are fmt escapes and come
// out single.
std::string site_doc(uint64_t rev) {
  return fmt::format(R"({{"v": 1, "rev": {}, "me": {{"stats": ["kda"], "every": 2}}, "note": "с сайта"}})", rev);
}

// The fake platform with the real process runner: curl runs for real.
class RulesExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"})
      ::unsetenv(n);
    set_network_state("");
    // A folder of the test's own, so that finding it empty later proves that publish removed its
    // body file.
    fake.platform.folders_fake.temp_dir = temp.path();
    // Passes each call on to the real runner, while the fake still records it for tests that look
    // at calls().
    fake.platform.processes_fake.set_respond(
        [this](const platform::ProcessCall& c) { return real.run(c.program, c.args, c.input, c.limit); });
    http::ServerFolders folders;
    folders.data_dir = data.path();
    // With no developer folder and an empty data folder the startup choice falls to the embedded
    // rules, so each test begins at kBuiltIn.
    running = test::start_test_server(folders, choose_startup_rules(std::nullopt, data.path()));
    link("");
  }

  // An empty token means the account is not linked. The slash added to the address must not show
  // up in the request: the tests expect the path to be exactly /api/display-rules.
  void link(const std::string& token, bool admin = false) {
    running.server->online.set(OnlineCfg{service.url() + "/", token, "Имя", admin});
  }
  test::Response post(const std::string& path) {
    return test::parse_response(test::raw_exchange(running.port, test::make_post(running.port, path, "{}"), 30000));
  }
  std::filesystem::path cached() const { return data.path() / "display-rules.json"; }
  uint64_t active_rev() { return running.server->rules.copy().rev; }

  platform::PosixProcesses real;
  platform::ScopedFakePlatform fake;
  test::Standin service;
  test::TempDir data;
  test::TempDir temp;
  test::RunningServer running;
};

// After each case the cached file must be absent and the built-in revision still in force, which
// lets all the cases share one server.
TEST_F(RulesExchange, fetch_answers_by_the_sites_outcome_and_stores_only_a_newer_valid_document) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* answer;  // {} filled with the built-in revision
  };
  // A 404 is a normal answer, not an error. The invalid document carries a revision far above the
  // built-in one, so it is refused for its array in "me" and not for being old.
  const Case cases[] = {
      {"no rules on the site", 404, "", R"({{"changed":false,"rev":{}}})"},
      {"the same revision", 200, site_doc(kBuiltIn), R"({{"changed":false,"rev":{}}})"},
      {"an older revision", 200, site_doc(kBuiltIn - 1), R"({{"changed":false,"rev":{}}})"},
      {"not JSON", 200, "<html>", R"({{"error":"непонятный ответ сервера"}})"},
      {"an invalid document", 200, R"({"v": 1, "rev": 1899999999999, "me": []})", R"({{"error":"me: не объект"}})"},
      {"a server error", 500, "oops", R"({{"error":"сервер ответил 500"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.answer("GET", "/api/display-rules", c.status, c.body);
    auto r = post("/rules/fetch");
    // The pattern comes from the table, hence fmt::runtime. The error texts go through fmt too, to
    // undouble their braces; they have no placeholder, and the extra argument is ignored.
    EXPECT_EQ(r.body, fmt::format(fmt::runtime(c.answer), kBuiltIn));
    // The expected status follows from the expected text: an answer with "error" in it goes with
    // 400, the others with 200.
    EXPECT_EQ(r.status, std::string(c.answer).find("error") == std::string::npos ? 200 : 400);
    EXPECT_FALSE(std::filesystem::exists(cached()));
    EXPECT_EQ(active_rev(), kBuiltIn);
  }
  // Every fetch asked once, without the account's token.
  link("secret-token");
  service.answer("GET", "/api/display-rules", 404);
  EXPECT_EQ(post("/rules/fetch").status, 200);
  Json seen = service.requests();
  // Six cases plus the linked fetch make seven requests, so a second try after the 500 would fail
  // here.
  ASSERT_EQ(seen.size(), std::size(cases) + 1);
  for (const auto& request : seen) {
    EXPECT_EQ(request["method"], "GET");
    EXPECT_EQ(request["path"], "/api/display-rules");
    EXPECT_FALSE(request["headers"].contains("authorization"));
  }
}

TEST_F(RulesExchange, a_newer_site_document_is_cached_put_in_force_broadcast_and_logged) {
  auto log = test::global_log_file();
  test::StreamClient stream(running.port);
  // The first message comes without any change of the rules. Waiting for it before the fetch means
  // that the second one can be put down to the fetch.
  ASSERT_TRUE(stream.wait_for("data: ", 1));
  service.answer("GET", "/api/display-rules", 200, site_doc(kBuiltIn + 7));

  auto r = post("/rules/fetch");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, fmt::format(R"({{"changed":true,"rev":{}}})", kBuiltIn + 7));
  // The cache holds the document parsed and written again in pretty form with a final line break,
  // not the bytes the site sent.
  EXPECT_EQ(test::read_text(cached()), json::pretty(*json::parse(site_doc(kBuiltIn + 7))) + "\n");
  ActiveRules active = running.server->rules.copy();
  EXPECT_EQ(active.source, "site");
  EXPECT_EQ(active.rev, kBuiltIn + 7);
  ASSERT_TRUE(stream.wait_for("data: ", 2));
  // The pattern becomes "rulesRev":1789828942726} with the closing brace, so the number has to
  // match to its last digit and the field has to stand last in its object.
  EXPECT_NE(stream.text.find(fmt::format(R"("rulesRev":{}}})", kBuiltIn + 7)), std::string::npos);
  EXPECT_NE(test::read_text(log).find(fmt::format("INFO  display rules: rev {} from the site\n", kBuiltIn + 7)),
            std::string::npos);
  // Runs the startup choice again on the same folder, as a restart would: the cached copy must win
  // over the embedded one.
  EXPECT_EQ(choose_startup_rules(std::nullopt, data.path()).rev, kBuiltIn + 7);
}

TEST_F(RulesExchange, a_fetch_that_reaches_nothing_answers_the_runners_text) {
  // Nothing is expected to listen on this port, so curl itself fails and there is no HTTP status
  // to report.
  running.server->online.set(OnlineCfg{"http://127.0.0.1:1", "", "", false});
  auto r = post("/rules/fetch");
  EXPECT_EQ(r.status, 400);
  auto body = json::parse(r.body);
  ASSERT_TRUE(body);
  // rfind from position 0 compares only the beginning. What follows is the runner's own text,
  // which the test does not fix.
  EXPECT_EQ((*body)["error"].get<std::string>().rfind("нет связи с сайтом: ", 0), 0u) << r.body;
}

TEST_F(RulesExchange, publish_sends_the_compact_document_with_the_token_and_answers_by_outcome) {
  auto log = test::global_log_file();
  link("tok-123", true);
  std::string long_body;
  // The body is 500 characters but 700 bytes long. The expected answer keeps the first 400 bytes,
  // exactly the 200 two-byte letters; a cut at 400 characters would let in 200 of the "z" as well.
  for (int i = 0; i < 500; ++i) long_body += i < 200 ? "я" : "z";  // 200 two-byte letters first
  struct Case {
    int status;
    std::string body;
    std::string answer;
    std::string warn;  // the English form in the log, empty on success
  };
  const Case cases[] = {
      {201, "{}", fmt::format(R"({{"rev":{}}})", kBuiltIn), ""},
      {400, long_body, R"({"error":"сайт не принял правила: )" + long_body.substr(0, 400) + "\"}",
       "display rules: not published: "},
      {401, "", R"({"error":"токен не принят: привяжите заново"})",
       "display rules: not published: token rejected, sign in again"},
      {403, "", R"({"error":"нет прав: выкладывать правила может только админ сайта"})",
       "display rules: not published: "},
      {418, "", R"({"error":"сервер ответил 418"})", "display rules: not published: server returned 418"},
  };
  // Taken once for all the cases, since publishing leaves the document in force as it was.
  const std::string compact = json::compact(running.server->rules.copy().doc);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Drops the requests of the case before, so the count of one below belongs to this case alone.
    service.forget();
    service.answer("POST", "/api/display-rules", c.status, c.body);
    auto r = post("/rules/publish");
    EXPECT_EQ(r.status, c.status == 201 ? 200 : 400);
    EXPECT_EQ(r.body, c.answer);
    Json seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["method"], "POST");
    EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer tok-123");
    EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(seen[0]["body"], compact);
    EXPECT_TRUE(std::filesystem::is_empty(temp.path()));  // the body file is gone
    if (!c.warn.empty()) { EXPECT_NE(test::read_text(log).find(" WARN  " + c.warn), std::string::npos); }
  }
  EXPECT_NE(test::read_text(log).find(fmt::format("INFO  display rules: rev {} published to the site\n", kBuiltIn)),
            std::string::npos);
}

// SetUp links with an empty token. The refusal has to come before the body file is written and
// before the runner is called, and the checks below cover both.
TEST_F(RulesExchange, publish_without_a_token_writes_no_file_and_sends_nothing) {
  auto log = test::global_log_file();
  auto r = post("/rules/publish");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"не привязано"})");
  EXPECT_TRUE(service.requests().empty());
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  EXPECT_TRUE(fake.platform.processes_fake.calls().empty());
  EXPECT_NE(test::read_text(log).find(" WARN  display rules: not published: not signed in\n"), std::string::npos);
}

TEST_F(RulesExchange, publish_that_reaches_nothing_answers_the_runners_text_and_removes_its_file) {
  // The token is set so that publish gets past the sign-in check and fails only at the connection.
  // The body file must be removed on this path too.
  running.server->online.set(OnlineCfg{"http://127.0.0.1:1", "tok", "", false});
  auto r = post("/rules/publish");
  EXPECT_EQ(r.status, 400);
  EXPECT_NE(r.body.find("нет связи с сайтом: "), std::string::npos) << r.body;
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

// The save and the fetch both replace the cached file and the document in force. Either may finish
// last, so the test does not expect a certain winner, only that the two places agree.
TEST_F(RulesExchange, saves_and_fetches_at_once_leave_the_cached_copy_equal_to_the_document_in_force) {
  for (int round = 0; round < 15; ++round) {
    // Puts the built-in document back in force, so the rounds start from the same active rules
    // whoever won the one before.
    running.server->rules.set(ActiveRules{embedded_rules(), "embedded", kBuiltIn});
    service.answer("GET", "/api/display-rules", 200, site_doc(kBuiltIn + 100 + static_cast<uint64_t>(round)));
    // The result is dropped because both outcomes are allowed: the save may have come first and
    // left the fetch nothing newer to store.
    std::thread fetch([this] { (void)fetch_display_rules(*running.server); });
    std::string save = R"({"rules": {"v": 1, "note": "редактор"}})";
    test::raw_exchange(running.port, test::make_post(running.port, "/rules", save));
    // Both writers must be done before the file and the active document are compared; the save has
    // already answered by now.
    fetch.join();
    Json stored = *json::parse(test::read_text(cached()));
    EXPECT_TRUE(json::equal(stored, running.server->rules.copy().doc)) << "round " << round;
  }
}

// The background fetch at start and after pairing.
class BackgroundFetch : public RulesExchange {
 protected:
  // The base goes first because it starts the server. start_rules_fetch is given only the app, so
  // the server has to be handed to the app here.
  void SetUp() override {
    RulesExchange::SetUp();
    app = std::move(*fake.platform.make_app({}));
    app->manage(running.server);
  }
  // Waits until the stand-in saw `count` requests.
  bool requests_reach(size_t count) {
    // At most 300 waits of 20 ms, about 6 seconds, so a fetch that never comes fails the test
    // instead of hanging it.
    for (int i = 0; i < 300; ++i) {
      if (service.requests().size() >= count) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Declared in the derived class, so it is destroyed before the server and the fake platform of
  // the base.
  std::unique_ptr<platform::App> app;
};

TEST_F(BackgroundFetch, runs_only_with_a_token_and_logs_a_failure_in_english) {
  auto log = test::global_log_file();
  start_rules_fetch(*app);
  // A fetch that does not start gives no signal to wait for, so it gets a fixed time in which to
  // show itself.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(service.requests().empty());

  link("tok");
  service.answer("GET", "/api/display-rules", 503, "busy");
  start_rules_fetch(*app);
  ASSERT_TRUE(requests_reach(1));
  const std::string line = " WARN  display rules: not fetched from the site (server returned 503)\n";
  for (int i = 0; i < 300 && test::read_text(log).find(line) == std::string::npos; ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_NE(test::read_text(log).find(line), std::string::npos);
  // The detached thread's last step was that line: taking the log's lock
  // orders everything it did before what this test does next.
  { std::lock_guard<std::mutex> after_it(journal_instance()->mutex()); }

  // A document the site serves but the program refuses: the reason in English.
  struct Refusal {
    std::string body;
    std::string reason;
  };
  // The first two have a revision above the built-in one, so only their content can refuse them.
  // The third has matching brackets but nests 100,000 levels deep, and must end as an ordinary
  // refusal.
  const Refusal refusals[] = {
      {R"({"v": 2, "rev": 1899999999999})", "v: expected 1"},
      {R"({"v": 1, "rev": 1899999999999, "me": []})", "me: not an object"},
      {"{\"v\": 1, \"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}", "unexpected server response"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.reason);
    size_t asked = service.requests().size();
    service.answer("GET", "/api/display-rules", 200, r.body);
    start_rules_fetch(*app);
    ASSERT_TRUE(requests_reach(asked + 1));
    const std::string refused = " WARN  display rules: not fetched from the site (" + r.reason + ")\n";
    for (int i = 0; i < 300 && test::read_text(log).find(refused) == std::string::npos; ++i)
      std::this_thread::sleep_for(20ms);
    EXPECT_NE(test::read_text(log).find(refused), std::string::npos) << test::read_text(log);
    { std::lock_guard<std::mutex> after_it(journal_instance()->mutex()); }
  }
  EXPECT_EQ(active_rev(), kBuiltIn);

  test::StreamClient stream(running.port);
  ASSERT_TRUE(stream.wait_for("data: ", 1));
  service.answer("GET", "/api/display-rules", 200, site_doc(kBuiltIn + 3));
  start_rules_fetch(*app);
  // The new revision is put in force before it is broadcast, so once this message is here the
  // check below needs no wait.
  EXPECT_TRUE(stream.wait_for(fmt::format(R"("rulesRev":{}}})", kBuiltIn + 3), 1));
  EXPECT_EQ(active_rev(), kBuiltIn + 3);
  // Its last step was the broadcast, written under the clients' lock.
  (void)running.server->sse_clients.size();
}

}  // namespace
}  // namespace skryer
