// The curl runner with the system's curl against the service's stand-in: the
// token on standard input only, the proxy routes (a forward proxy, a dead
// one, a host only the proxy reaches), and runs at once.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "net/curl.h"
#include "net/network_state.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/linux_platform.h"
#include "support/standin.h"

namespace skryer {
namespace {

const bool g_sigpipe_ignored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

// A loopback port on which nothing listens: bound, never listening.
class DeadPort {
 public:
  DeadPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~DeadPort() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The fake platform with the real process runner, so curl runs for real and
// every call is still recorded.
class RealCurl : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* n : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"})
      ::unsetenv(n);
    forget_last_route_for_tests();
    set_network_state("");
    fake.platform.processes_fake.set_respond(
        [this](const platform::ProcessCall& c) { return real.run(c.program, c.args, c.input); });
  }
  void TearDown() override { ::unsetenv("HTTP_PROXY"); }

  platform::PosixProcesses real;
  platform::ScopedFakePlatform fake;
  test::Standin service;
};

TEST_F(RealCurl, sends_the_bearer_header_from_standard_input_and_never_on_the_command_line) {
  const std::string token = "to\"ken\\with 'quotes'";
  service.answer("GET", "/api/me", 200, "{\"name\":\"N\"}");
  auto r = curl_request({"--max-time", "15", service.url() + "/api/me"}, token);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(r->body, "{\"name\":\"N\"}");
  Json seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["headers"]["authorization"], "Bearer " + token);
  EXPECT_EQ(seen[0]["headers"]["user-agent"], "Skryer/" SKRYER_VERSION);
  for (const auto& call : fake.platform.processes_fake.calls()) {
    for (const auto& a : call.args) EXPECT_EQ(a.find("ken"), std::string::npos) << a;
  }
}

TEST_F(RealCurl, posts_a_body_and_reads_error_statuses_with_their_body) {
  service.answer("POST", "/api/pair", 404, "gone");
  auto r = curl_request({"--request", "POST", "--header", "Content-Type: application/json", "--data",
                         "{\"code\":\"AB12CD\"}", service.url() + "/api/pair"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(r->body, "gone");
  Json seen = service.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["body"], "{\"code\":\"AB12CD\"}");
  EXPECT_EQ(seen[0]["headers"]["content-type"], "application/json");
  EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
}

TEST_F(RealCurl, reaches_through_the_proxy_what_a_direct_connection_cannot_and_names_a_dead_proxy) {
  test::ForwardProxy proxy(service.port());
  DeadPort dead;
  // 127.0.0.2 only through the proxy: directly nothing listens there.
  const std::string url = "http://127.0.0.2:" + std::to_string(service.port()) + "/api/me";
  service.queue(Json{{"method", "GET"}, {"path", "/api/me"}, {"status", 200}, {"body", "ok"}, {"repeat", true}});

  ::setenv("HTTP_PROXY", proxy.address().c_str(), 1);
  auto r = curl_request({url});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->body, "ok");
  EXPECT_EQ(last_route(), NetRoute{proxy.address()});
  EXPECT_EQ(proxy.passed().size(), 1u);

  // The desktop's dead proxy is listed first, but the one that worked goes first.
  fake.platform.proxy_fake.set("127.0.0.1:" + std::to_string(dead.port()));
  fake.platform.processes_fake.set_respond(
      [this](const platform::ProcessCall& c) { return real.run(c.program, c.args, c.input); });
  size_t before = fake.platform.processes_fake.calls().size();
  ASSERT_TRUE(curl_request({url}));
  EXPECT_EQ(fake.platform.processes_fake.calls().size(), before + 1);

  // Without the working proxy: the dead one (7) and direct (7).
  ::unsetenv("HTTP_PROXY");
  auto failed = curl_request({url});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(),
            "нет связи с сайтом: сайт не отвечает: интернет, брандмауэр или провайдер не пускают к нему, либо сайт на "
            "обслуживании · прокси 127.0.0.1:" +
                std::to_string(dead.port()) + " не отвечает — VPN или программа-прокси выключены?");
  EXPECT_EQ(network_state(), failed.error());
  // Our own loopback never goes through a proxy.
  fake.platform.proxy_fake.set(proxy.address());
  ASSERT_TRUE(curl_request({service.url() + "/api/me"}));
  EXPECT_EQ(proxy.passed().size(), 2u);
  EXPECT_EQ(network_state(), "");
}

TEST_F(RealCurl, runs_at_once_never_wait_for_each_other) {
  service.answer("GET", "/slow", 200, "slow", 3000);
  service.answer("GET", "/fast", 200, "fast");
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
  EXPECT_FALSE(slow_done);
  slow.join();
  EXPECT_TRUE(slow_done);
}

TEST_F(RealCurl, a_missing_curl_is_reported_and_the_network_state_kept) {
  fake.platform.processes_fake.set_respond(
      [this](const platform::ProcessCall& c) { return real.run("/nonexistent/curl", c.args, c.input); });
  auto r = curl_request({service.url() + "/api/me"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "curl: No such file or directory");
  EXPECT_EQ(network_state(), "");
}

}  // namespace
}  // namespace skryer
