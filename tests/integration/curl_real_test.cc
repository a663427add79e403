// The curl runner with the system's curl against the service's stand-in: the
// token on standard input only, the proxy routes (a forward proxy, a dead
// one, a host only the proxy reaches), runs at once, and an answer held past
// a request's time limit.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

#include "http/server.h"
#include "net/curl.h"
#include "net/network_state.h"
#include "online/party.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/linux_platform.h"
#include "support/real_curl.h"
#include "support/standin.h"
#include "unit/log_tail.h"

namespace skryer {
namespace {

const bool g_sigpipe_ignored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  // The value only gives the constant something to hold: the lambda runs for its effect, during
  // static initialisation and so before main starts a test. With SIGPIPE ignored, a write to a
  // peer that has closed returns an error instead of ending the test process.
  return true;
}();

// A loopback port on which nothing listens: bound, never listening.
class DeadPort {
 public:
  // Binding without listening makes the kernel refuse connections to the port at once, and holding
  // the socket keeps another program from being given the same port meanwhile.
  DeadPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroed, so the port is 0 and bind picks a free one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The chosen port is known only after bind, so it is read back from the socket.
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    // The kernel reports the port in network byte order.
    port_ = ntohs(addr.sin_port);
  }
  // Closing gives the port up, so the object has to outlive the requests that count on it being
  // dead.
  ~DeadPort() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

class RealCurl : public ::testing::Test, protected test::FakePlatformWithRealCurl {
 protected:
  // The environment belongs to the whole process. Unsetting here also covers a test that an ASSERT
  // ended before its own unsetenv, which would otherwise send later tests to a proxy that is gone.
  void TearDown() override { ::unsetenv("HTTP_PROXY"); }

  test::Standin service;
};

TEST_F(RealCurl, sends_the_bearer_header_from_standard_input_and_never_on_the_command_line) {
  // A double quote, a backslash, spaces and single quotes: each would change or cut the header if
  // it were not escaped on its way through curl's standard input.
  const std::string token = "to\"ken\\with 'quotes'";
  service.answer("GET", "/api/me", 200, "{\"name\":\"N\"}");
  auto r = curl_request({"--max-time", "15", service.url() + "/api/me"}, token);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"name\":\"N\"}");
  Json seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  // The whole token must arrive unchanged, with no escape characters left in it.
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + token);
  EXPECT_EQ(seen[0]["headers"]["user-agent"], "Skryer/" SKRYER_VERSION);
  // The search is for "ken" because that piece has no special character inside it: it would be
  // found in an argument whether the token stood there raw or with its quote and backslash
  // escaped.
  for (const auto& call : fake.platform.processes_fake.calls()) {
    for (const auto& a : call.args) EXPECT_EQ(a.find("ken"), std::string::npos) << a;
  }
}

TEST_F(RealCurl, posts_a_body_and_reads_error_statuses_with_their_body) {
  service.answer("POST", "/api/pair", 404, "gone");
  auto r = curl_request({"--request", "POST", "--header", "Content-Type: application/json", "--data",
                         "{\"code\":\"AB12CD\"}", service.url() + "/api/pair"});
  // An error status is still an answer: the result is a success that carries 404 and the body.
  // Only a request that got no usable answer is a failure.
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "gone");
  Json seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["body"], "{\"code\":\"AB12CD\"}");
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
  // No token was passed, so no authorization header may appear.
  EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
}

TEST_F(RealCurl, reaches_through_the_proxy_what_a_direct_connection_cannot_and_names_a_dead_proxy) {
  test::ForwardProxy proxy(service.port());
  // Lives to the end of the test, since its port must stay dead for every request below.
  DeadPort dead;
  // 127.0.0.2 only through the proxy: directly nothing listens there.
  const std::string url = "http://127.0.0.2:" + std::to_string(service.port()) + "/api/me";
  // Repeats, because several requests below fetch the same path.
  service.queue(Json{{"method", "GET"}, {"path", "/api/me"}, {"status", 200}, {"body", "ok"}, {"repeat", true}});

  ::setenv("HTTP_PROXY", proxy.address().c_str(), 1);
  auto r = curl_request({url});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "ok");
  // The route that worked is remembered, and the next request depends on it.
  EXPECT_EQ(last_route(), NetRoute{proxy.address()});
  EXPECT_EQ(proxy.passed().size(), 1u);

  // The desktop's dead proxy is listed first, but the one that worked goes first.
  fake.platform.proxy_fake.set("127.0.0.1:" + std::to_string(dead.port()));
  fake.platform.processes_fake.set_respond(
      [this](const platform::ProcessCall& c) { return real.run(c.program, c.args, c.input, c.limit); });
  // HTTP_PROXY is still set, so the working proxy remains a candidate beside the dead one. The
  // count is taken before the request to measure only its own curl runs.
  size_t before = fake.platform.processes_fake.calls().size();
  ASSERT_TRUE(curl_request({url}));
  // One run means the remembered proxy was tried first. Starting with the dead one would have cost
  // a failed run before it.
  EXPECT_EQ(fake.platform.processes_fake.calls().size(), before + 1);

  // Without the working proxy: the dead one (7) and direct (7).
  ::unsetenv("HTTP_PROXY");
  // The remembered route is no longer on offer once the variable is gone, so both remaining routes
  // fail to connect, and the error has to name both the site and the proxy.
  auto failed = curl_request({url});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "нет связи с сайтом: сайт не отвечает: интернет, брандмауэр или провайдер не пускают к нему, либо сайт на "
            "обслуживании · прокси 127.0.0.1:" +
                std::to_string(dead.port()) + " не отвечает — VPN или программа-прокси выключены?");
  // The failure is also kept as the network state, in the same words.
  EXPECT_EQ(network_state(), failed.error());
  // Our own loopback never goes through a proxy.
  fake.platform.proxy_fake.set(proxy.address());
  ASSERT_TRUE(curl_request({service.url() + "/api/me"}));
  EXPECT_EQ(proxy.passed().size(), 2u);
  // A success clears the state the failed request left.
  EXPECT_EQ(network_state(), "");
}

TEST_F(RealCurl, runs_at_once_never_wait_for_each_other) {
  // Held for 3 s, which leaves room for the fast request to finish while this one is still
  // waiting.
  service.answer("GET", "/slow", 200, "slow", 3000);
  service.answer("GET", "/fast", 200, "fast");
  // Written by the slow thread and read by the test thread, hence atomic.
  std::atomic<bool> slow_done{false};
  std::thread slow([&] {
    auto r = curl_request({service.url() + "/slow"});
    EXPECT_TRUE(r && r->body == "slow");
    slow_done = true;
  });
  // The slow request is under way before the fast one starts.
  for (int i = 0; i < 200 && service.requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto fast = curl_request({service.url() + "/fast"});
  ASSERT_TRUE(fast) << fast.error();
  EXPECT_EQ(fast->body, "fast");
  // Had the runs been serialised, the fast answer could only have come after the slow one and this
  // flag would already be set.
  EXPECT_FALSE(slow_done);
  // Joined before the last check, so the flag has its final value; the thread also uses locals of
  // this test by reference.
  slow.join();
  EXPECT_TRUE(slow_done);
}

TEST_F(RealCurl, a_missing_curl_is_reported_and_the_network_state_kept) {
  fake.platform.processes_fake.set_respond(
      [this](const platform::ProcessCall& c) { return real.run("/nonexistent/curl", c.args, c.input, c.limit); });
  auto r = curl_request({service.url() + "/api/me"});
  ASSERT_FALSE(r);
  // The message names curl and the system's reason, not the path that was tried.
  EXPECT_EQ(r.error(), "curl: No such file or directory");
  // A program that cannot start says nothing about the connection, so no network fault is
  // recorded.
  EXPECT_EQ(network_state(), "");
}

TEST_F(RealCurl, a_live_answer_held_past_four_seconds_fails_the_upload_and_clears_in_flight) {
  test::LogTail log;
  // Never started: it only holds the party state that the upload changes.
  auto server = std::make_shared<http::Server>(http::ServerFolders{}, ActiveRules{});
  server->party.with([](PartyShare& p) {
    // Set by hand because the upload is called directly. It must come back false even on failure.
    p.in_flight = true;
    p.friends = Json::array({Json{{"slot", 1}}});
  });
  // Held for 6 s, past the four seconds the upload allows.
  service.answer("POST", "/api/live", 200, R"({"friends":[]})", 6000);
  OnlineCfg account{service.url(), "tok", "", false};
  party_share_upload(account, server, Json{{"hero", Json{{"name", "npc_dota_hero_axe"}}}});
  // The upload has finished when the call returns, so the state can be read without waiting.
  PartyShare party = server->party.copy();
  EXPECT_FALSE(party.in_flight);
  // A failed upload leaves the last known friends in place.
  EXPECT_EQ(json::compact(party.friends), R"([{"slot":1}])");
  EXPECT_EQ(log.count("WARN  party sharing: no connection to the site: the site does not respond"), 1u) << log.text();
  Json seen = service.requests();
  // One request: the timed-out upload was not sent again.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer tok");
}

TEST_F(RealCurl, an_answer_larger_than_an_api_answer_is_refused_and_never_held) {
  struct Case {
    const char* name;
    Json answer;
  };
  // One answer can be refused by its announced length, a single byte over the limit. The other
  // announces none, so it has to be cut off by counting what arrives.
  const Case cases[] = {
      {"length given", Json{{"fill_bytes", kAnswerMaxBytes + 1}}},
      {"no length, endless", Json{{"endless", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json answer = c.answer;
    answer["method"] = "GET";
    answer["path"] = "/api/me";
    service.queue(answer);
    // The generous time limit lets the size limit act first: an endless answer stopped by time
    // would give another error.
    auto r = curl_request({"--max-time", "60", service.url() + "/api/me"}, std::string("tok"));
    ASSERT_FALSE(r) << r->body.size();
    EXPECT_EQ(r.error(), kAnswerTooLarge);
  }
  // As large as an answer may be is a whole answer.
  service.queue(Json{{"method", "GET"}, {"path", "/api/me"}, {"fill_bytes", kAnswerMaxBytes}});
  auto whole = curl_request({"--max-time", "60", service.url() + "/api/me"});
  ASSERT_TRUE(whole) << whole.error();
  // The limit is inclusive: exactly kAnswerMaxBytes passes, one more byte is refused above.
  EXPECT_EQ(whole->body.size(), kAnswerMaxBytes);
}

// With the token, a redirect that stays with the service is followed, with
// the method its code gives and the token; one that leaves it is the answer.
// Without the token, curl follows it wherever it goes, but never down to http.
TEST_F(RealCurl, redirects_with_the_token_stay_with_the_service_and_without_it_go_anywhere_but_down_to_http) {
  test::Standin secure(/*https=*/true);
  test::TrustStandinCertificate trust;
  const std::string port = std::to_string(service.port());
  auto redirect = [](test::Standin& at, const std::string& method, const std::string& path, int status,
                     const std::string& to) {
    at.queue(Json{{"method", method}, {"path", path}, {"status", status}, {"headers", {{"Location", to}}}});
  };
  // Method, path, body and token of what reached a stand-in, "https" marking
  // the secure one.
  auto seen_at = [](test::Standin& at) {
    std::vector<std::string> out;
    for (const Json& r : at.requests()) {
      // The default keeps a request without the header from being an error; it then adds nothing
      // to the line.
      std::string auth = r["headers"].value("authorization", "");
      out.push_back((r["tls"].get<bool>() ? "https " : "") + r["method"].get<std::string>() + " " +
                    r["path"].get<std::string>() + " [" + r["body"].get<std::string>() + "]" +
                    (auth.empty() ? "" : " " + auth));
    }
    return out;
  };
  // As pairing sends it: "--request POST" beside the body.
  const std::vector<std::string> post = {
      "--request", "POST", "--header", "Content-Type: application/json", "--data-binary", R"({"code":"AB12"})"};
  struct Case {
    const char* name;
    bool token;
    std::vector<std::string> request;  // before the address
    int status;
    std::string to;
    std::vector<std::string> plain;   // what reached the http stand-in
    std::vector<std::string> secure;  // and the https one
  };
  // The outer brackets are those seen_at puts around a body, not a JSON array.
  const std::string body = R"([{"code":"AB12"}])";
  const std::string elsewhere = "http://localhost:" + port + "/api/moved";  // the same stand-in by another name
  const Case cases[] = {
      {"GET 302 to another path",
       true,
       {},
       302,
       service.url() + "/api/moved",
       {"GET /api/start [] Bearer tok", "GET /api/moved [] Bearer tok"},
       {}},
      {"POST 308 keeps method and body",
       true,
       post,
       308,
       service.url() + "/api/moved",
       {"POST /api/start " + body + " Bearer tok", "POST /api/moved " + body + " Bearer tok"},
       {}},
      {"POST 307 keeps method and body",
       true,
       post,
       307,
       service.url() + "/api/moved",
       {"POST /api/start " + body + " Bearer tok", "POST /api/moved " + body + " Bearer tok"},
       {}},
      {"POST 301 keeps method and body",
       true,
       post,
       301,
       service.url() + "/api/moved",
       {"POST /api/start " + body + " Bearer tok", "POST /api/moved " + body + " Bearer tok"},
       {}},
      {"POST 302 keeps method and body",
       true,
       post,
       302,
       service.url() + "/api/moved",
       {"POST /api/start " + body + " Bearer tok", "POST /api/moved " + body + " Bearer tok"},
       {}},
      {"POST 303 fetches the answer with a GET",
       true,
       post,
       303,
       service.url() + "/api/moved",
       {"POST /api/start " + body + " Bearer tok", "GET /api/moved [] Bearer tok"},
       {}},
      {"a relative address",
       true,
       {},
       302,
       "/api/moved",
       {"GET /api/start [] Bearer tok", "GET /api/moved [] Bearer tok"},
       {}},
      // Those that leave the service: the redirect is the answer.
      {"another host", true, {}, 302, elsewhere, {"GET /api/start [] Bearer tok"}, {}},
      {"another host, POST 308", true, post, 308, elsewhere, {"POST /api/start " + body + " Bearer tok"}, {}},
      {"another port", true, {}, 302, "http://127.0.0.1:1/api/moved", {"GET /api/start [] Bearer tok"}, {}},
      // Only from port 80 to 443 is the step up the service's own.
      {"up to https on another port",
       true,
       {},
       307,
       secure.https_url() + "/api/moved",
       {"GET /api/start [] Bearer tok"},
       {}},
      {"POST 308 up to https on another port",
       true,
       post,
       308,
       secure.https_url() + "/api/moved",
       {"POST /api/start " + body + " Bearer tok"},
       {}},
      {"user information",
       true,
       {},
       302,
       "http://u@127.0.0.1:" + port + "/api/moved",
       {"GET /api/start [] Bearer tok"},
       {}},
      {"300 is no move", true, {}, 300, service.url() + "/api/moved", {"GET /api/start [] Bearer tok"}, {}},
      // Without the token, another host, port or scheme is followed.
      {"without the token, GET 302 to another host",
       false,
       {},
       302,
       elsewhere,
       {"GET /api/start []", "GET /api/moved []"},
       {}},
      {"without the token, GET 301 up to https on another port",
       false,
       {},
       301,
       secure.https_url() + "/api/moved",
       {"GET /api/start []"},
       {"https GET /api/moved []"}},
      {"without the token, POST 307 to another host keeps method and body",
       false,
       post,
       307,
       elsewhere,
       {"POST /api/start " + body, "POST /api/moved " + body},
       {}},
      {"without the token, POST 301 to another host keeps method and body",
       false,
       post,
       301,
       elsewhere,
       {"POST /api/start " + body, "POST /api/moved " + body},
       {}},
      {"without the token, POST 303 to another host fetches the answer with a GET",
       false,
       post,
       303,
       elsewhere,
       {"POST /api/start " + body, "GET /api/moved []"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lists are compared whole, so requests of the case before must be gone.
    service.forget();
    secure.forget();
    redirect(service, c.request.empty() ? "GET" : "POST", "/api/start", c.status, c.to);
    for (test::Standin* at : {&service, &secure})
      for (const char* method : {"GET", "POST"})
        at->queue(
            Json{{"method", method}, {"path", "/api/moved"}, {"status", 200}, {"body", "moved"}, {"repeat", true}});
    std::vector<std::string> extra = c.request;
    extra.push_back(service.url() + "/api/start");
    auto r = c.token ? curl_request(extra, std::string("tok")) : curl_request(extra);
    ASSERT_TRUE(r) << r.error();
    const bool followed = c.plain.size() + c.secure.size() == 2;
    EXPECT_EQ(r->status, followed ? 200 : c.status);
    EXPECT_EQ(seen_at(service), c.plain);
    EXPECT_EQ(seen_at(secure), c.secure);
  }

  for (bool token : {true, false}) {
    SCOPED_TRACE(token ? "with the token" : "without the token");
    auto request = [&](const std::string& url) {
      return token ? curl_request({url}, std::string("tok")) : curl_request({url});
    };
    // From https, never down to http.
    service.forget();
    secure.forget();
    redirect(secure, "GET", "/api/start", 301, service.url() + "/api/moved");
    // An answer is ready on the http side, so a step down would succeed and be noticed.
    service.answer("GET", "/api/moved", 200, "moved");
    auto down = request(secure.https_url() + "/api/start");
    ASSERT_TRUE(down) << down.error();
    // The refused redirect is returned as the answer, not as an error.
    EXPECT_EQ(down->status, 301);
    EXPECT_TRUE(seen_at(service).empty());

    // A chain longer than a few hops (with the token) or than curl's own
    // limit (without) stops at its last redirect.
    service.forget();
    service.queue(Json{{"method", "GET"},
                       {"path", "/api/loop"},
                       {"status", 302},
                       {"headers", {{"Location", service.url() + "/api/loop"}}},
                       {"repeat", true}});
    auto loop = request(service.url() + "/api/loop");
    ASSERT_TRUE(loop) << loop.error();
    EXPECT_EQ(loop->status, 302);
    // The first request plus the redirects followed: kMaxRedirects hops with the token, and curl's
    // default of 50 without it, which makes 51.
    EXPECT_EQ(service.requests().size(), static_cast<size_t>(token ? kMaxRedirects + 1 : 51));
  }
}

// {"friends": [[[ … ]]]} nested `depth` lists deep.
std::string deep_friends(size_t depth) {
  // deep_friends(2) gives {"friends":[[]]}. The object around the lists is a level too, so a depth
  // of 999 makes 1,000 levels and 1,000 makes 1,001.
  return "{\"friends\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

TEST_F(RealCurl, a_friends_answer_is_taken_as_sent_unless_too_deep_or_too_large_and_then_the_last_list_kept) {
  auto server = std::make_shared<http::Server>(http::ServerFolders{}, ActiveRules{});
  // Put back before each case, so a refused answer can be told from an accepted one.
  const Json kept = Json::array({Json{{"slot", 1}}});
  OnlineCfg account{service.url(), "tok", "", false};
  Json friend_ = Json{{"slot", 3}, {"hero", Json{{"name", "npc_dota_hero_lion"}}}};
  Json six = Json::array();
  for (int i = 0; i < 6; ++i) six.push_back(friend_);
  Json five = six;
  five.erase(five.size() - 1);
  Json heavy = Json::array({Json{{"slot", 3}, {"pad", std::string(70000, 'x')}}});
  struct Case {
    const char* name;
    std::string body;
    std::string warn;  // empty: accepted
  };
  // Size and depth are told apart: 30,000 levels take 60,012 bytes and are refused only for depth,
  // while the 70 KB answer is shallow and refused only for size. The depth limit lies between
  // 1,000 levels, accepted, and 1,001.
  const Case cases[] = {
      {"100,000 levels, past the answer's bound", deep_friends(100000),
       "WARN  party sharing: unexpected server response: too large\n"},
      {"30,000 levels within it", deep_friends(30000), "WARN  party sharing: unexpected server response\n"},
      {"1,001 levels", deep_friends(1000), "WARN  party sharing: unexpected server response\n"},
      {"an answer of 70 KB", json::compact(Json{{"friends", heavy}}),
       "WARN  party sharing: unexpected server response: too large\n"},
      {"1,000 levels", deep_friends(999), ""},
      {"six friends, more than a party holds", json::compact(Json{{"friends", six}}), ""},
      {"five friends", json::compact(Json{{"friends", five}}), ""},
  };
  platform::ScopedFakeClock time;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    time.clock.advance_ms(61000);  // the log folds a warning repeated within a minute
    // A new tail for each case, so the counts leave out the warnings of earlier ones.
    test::LogTail log;
    server->party.with([&](PartyShare& p) {
      p.in_flight = true;
      p.friends = kept;
    });
    service.answer("POST", "/api/live", 200, c.body);
    party_share_upload(account, server, Json{{"hero", Json{{"name", "npc_dota_hero_axe"}}}});
    PartyShare party = server->party.copy();
    EXPECT_FALSE(party.in_flight);
    if (c.warn.empty()) {
      // The stored list must equal the sent one in full, so six friends are not cut to five.
      EXPECT_EQ(party.friends.dump(), json::parse(c.body)->at("friends").dump());
      EXPECT_EQ(log.count("WARN  party sharing"), 0u) << log.text();
    } else {
      EXPECT_EQ(json::compact(party.friends), json::compact(kept));
      // The line feed at the end of the expected text matters: without it the plain "unexpected
      // server response" would also match a line that goes on with ": too large".
      EXPECT_EQ(log.count(c.warn), 1u) << log.text();
    }
  }
}

}  // namespace
}  // namespace skryer
