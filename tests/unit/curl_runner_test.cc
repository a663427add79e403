// The curl runner through the fake process runner: the routes it builds and
// tries, the messages of runs that get nowhere, the network state, and the
// requests' arguments, token and status, and which redirects they follow.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "net/curl.h"
#include "net/network_state.h"
#include "platform/fake/fake_platform.h"
#include "unit/log_tail.h"
#include "unit/network_probe.h"

namespace skryer {
namespace {

// The tests compare these messages as whole texts and append the proxy note to them, so a change
// of wording in the runner has to be repeated here.
const std::string kNoAnswer =
    "нет связи с сайтом: сайт не отвечает: интернет, брандмауэр или провайдер не пускают к нему, либо сайт на "
    "обслуживании";
const std::string kNoInternet = "нет связи с сайтом: похоже, нет интернета: адрес сайта не находится";
const std::string kTls =
    "нет связи с сайтом: не получилось защищённое соединение: проверьте дату и время на компьютере или антивирус, "
    "который проверяет HTTPS";

// Reads the route back from a recorded call: the argument after --proxy, or "direct" without one.
// Writing the bound as i + 1 < size() keeps a trailing --proxy from reading past the end and holds
// for an empty list too, where size() - 1 would wrap around.
std::string route_of(const platform::ProcessCall& call) {
  for (size_t i = 0; i + 1 < call.args.size(); ++i) {
    if (call.args[i] == "--proxy") return call.args[i + 1];
  }
  return "direct";
}

// Turns a route without a proxy into "direct", so that whole route lists compare with plain texts
// in order.
std::vector<std::string> names(const std::vector<NetRoute>& routes) {
  std::vector<std::string> out;
  for (const auto& r : routes) out.push_back(r.proxy.value_or("direct"));
  return out;
}

class CurlRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    // Proxy variables of the machine running the tests would add routes and shift every expected
    // order, so all six spellings go first. The last route and the network state outlive a single
    // test, so they are reset here as well.
    for (const char* n : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"})
      ::unsetenv(n);
    forget_last_route_for_tests();
    set_network_state("");
    probe.emplace();
  }
  void TearDown() override {
    for (const char* n : {"HTTPS_PROXY", "HTTP_PROXY"}) ::unsetenv(n);
  }

  // Every run ends with the exit code given for its route (0 when none is
  // given), with `out` and `err` as its output.
  void exit_codes(std::map<std::string, uint32_t> by_route, std::string out = "", std::string err = "") {
    fake.platform.processes_fake.set_respond([=](const platform::ProcessCall& call) -> Result<platform::ProcessOutput> {
      auto it = by_route.find(route_of(call));
      return platform::ProcessOutput{it == by_route.end() ? 0u : it->second, out, err};
    });
  }
  // The list grows over all runs of a test, so a second run_curl is judged by what it adds at the
  // end.
  std::vector<std::string> tried() {
    std::vector<std::string> out;
    for (const auto& c : fake.platform.processes_fake.calls()) out.push_back(route_of(c));
    return out;
  }

  platform::ScopedFakePlatform fake;
  // Optional so that a test can call emplace again and start with an empty record after it has set
  // up its own state.
  std::optional<test::NetworkProbe> probe;
};

TEST(NetRoutes, come_from_the_desktop_proxy_then_the_environment_then_direct) {
  struct Case {
    std::optional<std::string> desktop;
    std::map<std::string, std::string> env;
    std::vector<std::string> routes;
  };
  const std::vector<Case> cases = {
      {"10.0.0.1:3128", {}, {"http://10.0.0.1:3128", "direct"}},
      {"http=a:80;https=b:443;socks=c:1080", {}, {"http://b:443", "direct"}},
      {"socks=c:1080", {}, {"socks5h://c:1080", "direct"}},
      {"ftp=d:21", {}, {"direct"}},
      {" ;a:80;b:81", {}, {"http://a:80", "direct"}},
      {"HTTPS=b:443", {}, {"http://b:443", "direct"}},
      {"https= ;http=h:1", {}, {"http://h:1", "direct"}},
      {"http=x:1;http=y:2", {}, {"http://x:1", "direct"}},
      {"  ", {}, {"direct"}},
      {std::nullopt, {{"HTTPS_PROXY", "socks5://h:1"}}, {"socks5://h:1", "direct"}},
      {std::nullopt, {{"HTTP_PROXY", "  h:8080 "}}, {"http://h:8080", "direct"}},
      {std::nullopt, {{"HTTP_PROXY", " "}, {"ALL_PROXY", ""}}, {"direct"}},
      {"10.0.0.1:3128", {{"HTTP_PROXY", "http://10.0.0.1:3128"}}, {"http://10.0.0.1:3128", "direct"}},
      {std::nullopt,
       {{"ALL_PROXY", "c:3"}, {"HTTP_PROXY", "b:2"}, {"HTTPS_PROXY", "a:1"}},
       {"http://a:1", "http://b:2", "http://c:3", "direct"}},
      // Names are case-sensitive: upper case first, lower case only without it.
      {std::nullopt, {{"http_proxy", "low:1"}}, {"http://low:1", "direct"}},
      {std::nullopt, {{"HTTP_PROXY", "up:1"}, {"http_proxy", "low:1"}}, {"http://up:1", "direct"}},
      {std::nullopt, {{"HTTP_PROXY", "bad\xff:1"}}, {"direct"}},
  };
  for (const auto& c : cases) {
    // The lookup answers from the case's map and not from the real environment. The map sorts
    // ALL_PROXY before HTTPS_PROXY, so the expected order a:1, b:2, c:3 can come only from the
    // order in which the names are asked for.
    EnvLookup env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    std::optional<std::string> desktop;
    // The candidate can be empty even when the desktop has a text, as for "ftp=d:21" or blanks;
    // then only the environment and the direct route remain.
    if (c.desktop) desktop = system_proxy_candidate(*c.desktop);
    EXPECT_EQ(names(build_routes(desktop, env_proxy_candidates(env), std::nullopt)), c.routes)
        << c.desktop.value_or("(none)");
  }
}

TEST(NetRoutes, put_the_last_working_route_first_only_while_it_is_listed) {
  std::vector<std::string> env = {"http://e:1"};
  EXPECT_EQ(names(build_routes("http://w:1", env, NetRoute{"http://e:1"})),
            (std::vector<std::string>{"http://e:1", "http://w:1", "direct"}));
  // NetRoute{} is the direct route, which is not the same as std::nullopt, no remembered route.
  // Here direct moves from the end to the front and the others keep their order.
  EXPECT_EQ(names(build_routes("http://w:1", env, NetRoute{})),
            (std::vector<std::string>{"direct", "http://w:1", "http://e:1"}));
  // A remembered proxy that is no longer listed is ignored and not added, so a proxy that was
  // switched off is not tried again.
  EXPECT_EQ(names(build_routes("http://w:1", env, NetRoute{"http://gone:1"})),
            (std::vector<std::string>{"http://w:1", "http://e:1", "direct"}));
  // The given scheme is only a default: a text that already has one keeps it.
  EXPECT_EQ(with_scheme("socks5://h:1", "http"), "socks5://h:1");
  EXPECT_EQ(with_scheme("h:1", "socks5h"), "socks5h://h:1");
}

// The origin is scheme, host and port, with the scheme's usual port filled in when none is
// written. The token may follow a redirect within that origin, or from http on port 80 to https on
// port 443 of the same host.
TEST(Redirects, with_the_token_stay_on_the_services_origin_or_step_up_from_port_80_to_443) {
  struct Case {
    const char* from;
    const char* to;
    bool stays;
  };
  const Case cases[] = {
      {"http://s:8080/api/me", "http://s:8080/api/other", true},
      {"http://s/api/me", "https://s/api/me", true},
      {"http://s:80/api/me", "https://S:443/api/me", true},
      {"https://s/api/me", "https://s:443/x", true},
      {"http://s:8080/api/me", "https://s:8443/api/me", false},
      {"http://s:8080/api/me", "https://s/api/me", false},
      {"http://s/api/me", "https://s:8443/api/me", false},
      {"http://s:8080/api/me", "http://s:8081/api/me", false},
      {"https://s/api/me", "http://s/api/me", false},
      {"http://s/api/me", "http://t/api/me", false},
      {"http://s/api/me", "http://u@s/api/me", false},
  };
  for (const auto& c : cases) EXPECT_EQ(stays_with_service(c.from, c.to), c.stays) << c.from << " -> " << c.to;
}

TEST(Redirects, without_the_token_are_followed_by_curl_never_down_from_https) {
  using Options = std::vector<std::string>;
  // --proto-redir limits the schemes curl may be redirected to. A request that began with https
  // may go only to https, and one that began with http may go to either.
  EXPECT_EQ(redirect_options("https://s/api/latest"), (Options{"--location", "--proto-redir", "=https"}));
  // The scheme is recognised in upper case too; otherwise this address would get the looser http
  // rule.
  EXPECT_EQ(redirect_options("HTTPS://s/api/latest"), (Options{"--location", "--proto-redir", "=https"}));
  EXPECT_EQ(redirect_options("http://s/api/latest"), (Options{"--location", "--proto-redir", "=http,https"}));
}

// curl skips its default configuration file only when --disable is the very first argument, so the
// order is part of the contract.
TEST_F(CurlRunner, puts_disable_first_then_the_route_options_then_the_callers_arguments) {
  fake.platform.proxy_fake.set("p:1");
  // The proxy's exit code 7 sends the runner on to the direct route, so a single run_curl leaves
  // two calls to compare.
  exit_codes({{"http://p:1", 7}});
  auto r = run_curl({"--fail", "http://x/"}, false);
  ASSERT_TRUE(r) << r.error();
  auto calls = fake.platform.processes_fake.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].program, "curl");
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"--disable", "--connect-timeout", "8", "--proxy", "http://p:1",
                                                     "--noproxy", "127.0.0.1,localhost", "--fail", "http://x/"}));
  // The direct route needs --noproxy "*", because curl would otherwise take a proxy from the
  // environment by itself.
  EXPECT_EQ(calls[1].args,
            (std::vector<std::string>{"--disable", "--connect-timeout", "8", "--noproxy", "*", "--fail", "http://x/"}));
  EXPECT_FALSE(calls[0].input);
}

TEST_F(CurlRunner, tries_the_route_that_last_worked_first_and_the_built_order_once_it_is_gone) {
  test::LogTail log;
  fake.platform.proxy_fake.set("p:1");
  ::setenv("HTTP_PROXY", "q:2", 1);
  // q:2 has no code here and so succeeds; it becomes the remembered route after p:1 has failed.
  exit_codes({{"http://p:1", 7}});
  ASSERT_TRUE(run_curl({}, true));
  EXPECT_EQ(tried(), (std::vector<std::string>{"http://p:1", "http://q:2"}));
  // The second run goes straight to q:2, which adds one call and makes three. The route is logged
  // when it changes, not on each run, so its line still appears once.
  ASSERT_TRUE(run_curl({}, true));
  EXPECT_EQ(tried().back(), "http://q:2");
  EXPECT_EQ(tried().size(), 3u);
  EXPECT_EQ(log.count("network: via proxy http://q:2"), 1u);

  ::unsetenv("HTTP_PROXY");
  // Without HTTP_PROXY the remembered q:2 is not listed any more. The built order applies again:
  // p:1 fails with 7, then direct gets through and is remembered.
  ASSERT_TRUE(run_curl({}, true));
  EXPECT_EQ(tried(), (std::vector<std::string>{"http://p:1", "http://q:2", "http://q:2", "http://p:1", "direct"}));
  EXPECT_EQ(log.count("network: direct"), 1u);
  EXPECT_EQ(last_route(), NetRoute{});
}

// The direct route's failure decides the text: 35 through the proxy and 6 directly give
// kNoInternet, not kTls. Proxies that did not answer themselves are added after it.
TEST_F(CurlRunner, turns_the_exit_codes_of_the_routes_into_the_message_of_the_deciding_failure) {
  struct Case {
    std::optional<std::string> desktop;
    std::map<std::string, uint32_t> codes;
    std::optional<std::string> error;  // nothing: reached
  };
  const std::vector<Case> cases = {
      {std::nullopt, {{"direct", 28}}, kNoAnswer},
      {"p:1", {{"http://p:1", 28}, {"direct", 28}}, kNoAnswer},
      {"p:1", {{"http://p:1", 35}, {"direct", 6}}, kNoInternet},
      {std::nullopt, {{"direct", 35}}, kTls},
      {std::nullopt, {{"direct", 60}}, kTls},
      {std::nullopt, {{"direct", 52}}, kNoAnswer},
      {"http://10.0.0.1:3128/",
       {{"http://10.0.0.1:3128/", 7}, {"direct", 28}},
       kNoAnswer + " · прокси 10.0.0.1:3128 не отвечает — VPN или программа-прокси выключены?"},
      {"https=a:1;http=b:2",
       {{"http://a:1", 5}, {"direct", 7}},
       kNoAnswer + " · прокси a:1 не отвечает — VPN или программа-прокси выключены?"},
      {std::nullopt, {{"direct", 0}}, std::nullopt},
      {std::nullopt, {{"direct", 22}}, std::nullopt},
      {std::nullopt, {{"direct", 47}}, std::nullopt},
      {std::nullopt, {{"direct", 139}}, std::nullopt},  // a crash of curl is the caller's business
  };
  for (const auto& c : cases) {
    // A route remembered from one case would be tried first in the next and change the order under
    // test.
    forget_last_route_for_tests();
    fake.platform.proxy_fake.set(c.desktop);
    exit_codes(c.codes);
    auto r = run_curl({}, false);
    if (c.error) {
      ASSERT_FALSE(r) << c.codes.begin()->second;
      EXPECT_EQ(r.error(), *c.error);
    } else {
      ASSERT_TRUE(r) << r.error();
      // at() throws for a missing key, so every case that expects success must give a code for
      // "direct".
      EXPECT_EQ(r->exit_code, c.codes.at("direct"));
    }
  }
  // Two proxies that do not answer are named in the order tried.
  fake.platform.proxy_fake.set("a:1");
  ::setenv("HTTPS_PROXY", "b:2", 1);
  // Code 97 also marks a proxy as not answering. The direct route's 6 chooses the main text, and
  // both proxies follow it in one note, joined by a comma.
  exit_codes({{"http://a:1", 97}, {"http://b:2", 7}, {"direct", 6}});
  auto r = run_curl({}, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kNoInternet + " · прокси a:1, b:2 не отвечает — VPN или программа-прокси выключены?");
}

TEST_F(CurlRunner, keeps_the_network_state_with_one_warning_and_one_callback_per_change) {
  test::LogTail log;
  // The blanks and the line break around curl's text are there to be trimmed: the warning below
  // quotes it without them.
  exit_codes({{"direct", 28}}, "", "  curl: (28) keeps-state probe\n");
  // The second failure gives the same message as the first, so it brings neither a second warning
  // nor a second callback.
  EXPECT_FALSE(run_curl({}, true));
  EXPECT_FALSE(run_curl({}, true));
  EXPECT_EQ(network_state(), kNoAnswer);
  EXPECT_EQ(probe->calls(), std::vector<bool>{false});
  EXPECT_EQ(log.count("WARN  network: no connection to the site: the site does not respond: internet, firewall or "
                      "ISP blocks it, or the site is down (curl: (28) keeps-state probe)"),
            1u);

  // A different failure is a change of state even though the site stays unreachable, so the
  // callback gets false once more.
  exit_codes({{"direct", 6}}, "", "curl: (6) keeps-state probe");
  EXPECT_FALSE(run_curl({}, true));
  EXPECT_EQ(network_state(), kNoInternet);
  EXPECT_EQ(probe->calls(), (std::vector<bool>{false, false}));

  // A run that does not log changes nothing of the state.
  exit_codes({{"direct", 28}}, "", "curl: (28) quiet probe");
  EXPECT_FALSE(run_curl({}, false));
  EXPECT_EQ(network_state(), kNoInternet);
  EXPECT_EQ(log.count("quiet probe"), 0u);

  // With an empty map every route exits with 0. The first success clears the state and reports
  // true, and the second finds nothing to change.
  exit_codes({});
  ASSERT_TRUE(run_curl({}, true));
  ASSERT_TRUE(run_curl({}, true));
  EXPECT_EQ(network_state(), "");
  EXPECT_EQ(probe->calls(), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(log.count("INFO  network: the site is reachable again"), 1u);
  EXPECT_EQ(log.count("INFO  network: direct"), 1u);
}

// The second argument of run_curl governs the network state, not the route: a quiet success leaves
// the old message standing, yet it remembers and logs the route that worked.
TEST_F(CurlRunner, a_quiet_run_that_gets_through_still_notes_its_route) {
  test::LogTail log;
  set_network_state("нет связи с сайтом: x");
  exit_codes({});
  ASSERT_TRUE(run_curl({}, false));
  EXPECT_EQ(network_state(), "нет связи с сайтом: x");
  EXPECT_EQ(last_route(), NetRoute{});
  EXPECT_EQ(log.count("network: direct"), 1u);
  EXPECT_EQ(log.count("reachable again"), 0u);
}

TEST_F(CurlRunner, a_curl_that_cannot_start_fails_at_once_and_leaves_the_state_alone) {
  test::LogTail log;
  set_network_state("нет связи с сайтом: y");
  // A fresh probe leaves out whatever the line above may have reported, so an empty list means the
  // run itself reported nothing.
  probe.emplace();
  // The proxy gives the runner two routes, so the single call counted below shows that it did not
  // go on to the second.
  fake.platform.proxy_fake.set("p:1");
  // An error from the process runner means there was no exit code at all. That says nothing about
  // the network, so state, remembered route and log stay as they were.
  fake.platform.processes_fake.set_respond([](const platform::ProcessCall&) -> Result<platform::ProcessOutput> {
    return make_error("No such file or directory");
  });
  auto r = run_curl({}, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "curl: No such file or directory");
  EXPECT_EQ(fake.platform.processes_fake.calls().size(), 1u);
  EXPECT_EQ(network_state(), "нет связи с сайтом: y");
  EXPECT_TRUE(probe->calls().empty());
  EXPECT_FALSE(last_route());
  EXPECT_EQ(log.text(), "");
  // curl_request passes the start error on as it is and does not replace it with its own message
  // about a missing connection.
  auto q = curl_request({"http://x/"});
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error(), "curl: No such file or directory");
}

TEST_F(CurlRunner, requests_carry_the_fixed_options_and_the_token_only_on_standard_input) {
  exit_codes({}, "{}\n200");
  // The token has a quote, a backslash and a two-byte letter. In curl's configuration syntax the
  // first two need a backslash in front, so t"o\k turns into t\"o\\k, and the letter's bytes pass
  // unchanged.
  const std::string token = "t\"o\\k\xd1\x8f";
  auto r = curl_request({"--max-time", "15", "http://s/api/me"}, token);
  ASSERT_TRUE(r) << r.error();
  auto calls = fake.platform.processes_fake.calls();
  ASSERT_EQ(calls.size(), 1u);
  // The fixed options stand before the caller's, and curl uses the last --max-time it is given, so
  // the caller's 15 replaces the default 30. "--config -" makes curl read the token's header from
  // standard input.
  const std::vector<std::string> expected = {"--disable",
                                             "--connect-timeout",
                                             "8",
                                             "--noproxy",
                                             "*",
                                             "--silent",
                                             "--show-error",
                                             "--max-time",
                                             "30",
                                             "--user-agent",
                                             "Skryer/" SKRYER_VERSION,
                                             "--max-filesize",
                                             "4194304",
                                             "--output",
                                             "-",
                                             "--write-out",
                                             "\n%{http_code} %{redirect_url}",
                                             "--config",
                                             "-",
                                             "--max-time",
                                             "15",
                                             "http://s/api/me"};
  EXPECT_EQ(calls[0].args, expected);
  ASSERT_TRUE(calls[0].input);
  EXPECT_EQ(*calls[0].input, "header = \"Authorization: Bearer t\\\"o\\\\k\xd1\x8f\"\n");
  // Other programs can read a process's arguments, so the header must not appear in any of them.
  for (const auto& a : calls[0].args) EXPECT_EQ(a.find("Bearer"), std::string::npos) << a;

  // Without a token nothing reads standard input.
  ASSERT_TRUE(curl_request({"http://s/api/latest"}));
  EXPECT_FALSE(fake.platform.processes_fake.calls().back().input);
}

TEST_F(CurlRunner, never_hands_a_token_with_a_control_character_to_curl) {
  // The header is one line of a configuration text, where a line break would end it and let the
  // rest pass as another option. The text with the zero byte needs its length, 3, because it would
  // otherwise stop after "a".
  for (const std::string& token :
       std::vector<std::string>{"a\nheader = \"X: 1\"", "a\rb", std::string("a\0b", 3), "a\x7f"}) {
    auto r = curl_request({"http://s/api/me"}, token);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kTokenRejected);
  }
  // The token is checked before anything starts, so no process has run for any of the four.
  EXPECT_TRUE(fake.platform.processes_fake.calls().empty());
}

TEST_F(CurlRunner, reads_the_status_after_the_last_line_break) {
  struct Case {
    std::string out;
    std::string err;
    std::optional<uint16_t> status;
    // The body when a status is expected, otherwise the error text.
    std::string body_or_error;
  };
  // The status is what follows the last line break, so a body may hold line breaks of its own:
  // "line one\nline two\n\n404" loses just the final one. Without any line break the whole output
  // is read as the status. It must fit 16 bits, so 65535 passes and 65536 does not, and 000 means
  // no answer: curl's own text is then the error, or a general one if that is empty. Each invalid
  // byte in the body becomes U+FFFD.
  const std::vector<Case> cases = {
      {"{\"a\":1}\n200", "", 200, "{\"a\":1}"},
      {"line one\nline two\n\n404", "", 404, "line one\nline two\n"},
      {"204", "", 204, ""},
      {"\n+200", "", 200, ""},
      {"x\n 503 \n", "", std::nullopt, "нет связи с сервером"},  // the status must follow the last line break
      {"\n000", "curl: (28) Operation timed out\n", std::nullopt, "curl: (28) Operation timed out"},
      {"\n000", "", std::nullopt, "нет связи с сервером"},
      {"not a number", "", std::nullopt, "нет связи с сервером"},
      {"\n65536", "", std::nullopt, "нет связи с сервером"},
      {"\n65535", "", 65535, ""},
      {"\n-1", "", std::nullopt, "нет связи с сервером"},
      {"\xff\xfe\n200", "", 200, "\xef\xbf\xbd\xef\xbf\xbd"},
      {"", "", std::nullopt, "нет связи с сервером"},
  };
  for (const auto& c : cases) {
    // The exit code is 0 in the failing cases too, so their errors come from the output alone.
    exit_codes({}, c.out, c.err);
    auto r = curl_request({"http://s/"});
    if (c.status) {
      ASSERT_TRUE(r) << c.out;
      EXPECT_EQ(r->status, *c.status) << c.out;
      EXPECT_EQ(r->body, c.body_or_error) << c.out;
    } else {
      ASSERT_FALSE(r) << c.out;
      EXPECT_EQ(r.error(), c.body_or_error) << c.out;
    }
  }
}

}  // namespace
}  // namespace skryer
