// Event streams are bounded: past the bound a newcomer takes an old one's
// place, so streams held open by the hundred, beside connections that never
// finish their request, leave descriptors for the game's packets under the
// usual limit of 1,024. So are open connections as a whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "http/descriptor_limit.h"
#include "http/routes.h"
#include "http/stream_clients.h"
#include "support/stream_client.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace skryer {
namespace {
namespace stream_bound {

using namespace std::chrono_literals;
using test::StreamClient;
constexpr size_t kBound = http::StreamClients::kMaxClients;

std::string packet(int i) {
  return R"({"auth":{"token":")" + std::string(http::kGsiToken) +
         R"("},"provider":{"name":"Dota 2"},"map":{"clock_time":)" + std::to_string(i) + "}}";
}

// True once the server has closed the client's connection (it reads to the end).
bool closed_by_server(StreamClient& c, int wait_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  char buffer[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{c.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, 0);
    if (n <= 0) return true;
    c.text.append(buffer, static_cast<size_t>(n));
  }
  return false;
}

size_t count_of(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

void wait_for_clients(test::RunningServer& s, size_t n) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (s.server->sse_clients.size() != n && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
}

// The process's soft descriptor limit, lowered for one test and put back.
class SoftLimit {
 public:
  explicit SoftLimit(rlim_t n) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered{std::min(n, saved_.rlim_max), saved_.rlim_max};
    ok_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~SoftLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST(StreamBound, past_the_bound_each_newcomer_closes_the_oldest_idle_stream_and_the_log_says_so_once) {
  auto log_file = test::global_log_file();
  const size_t log_from = test::read_text(log_file).size();  // other tests' lines before
  auto s = test::start_test_server();
  std::vector<std::unique_ptr<StreamClient>> clients;
  for (size_t n = 1; n <= kBound; ++n) {
    clients.push_back(std::make_unique<StreamClient>(s.port));
    ASSERT_TRUE(clients.back()->wait_for("data: ", 1));
    wait_for_clients(s, n);
  }
  auto listed = s.server->sse_clients.sockets();
  for (size_t extra = 0; extra < 3; ++extra) {
    SCOPED_TRACE(extra);
    clients.push_back(std::make_unique<StreamClient>(s.port));
    ASSERT_TRUE(clients.back()->wait_for("data: ", 1));
    // The oldest goes, after it had its event; the others stay.
    EXPECT_TRUE(closed_by_server(*clients[extra], 10000));
    EXPECT_EQ(s.server->sse_clients.size(), kBound);
  }
  auto now_listed = s.server->sse_clients.sockets();
  ASSERT_EQ(now_listed.size(), kBound);
  EXPECT_EQ(std::vector<int>(now_listed.begin(), now_listed.begin() + kBound - 3),
            std::vector<int>(listed.begin() + 3, listed.end()));
  // Those listed still get every event.
  ASSERT_EQ(test::parse_response(test::raw_exchange(s.port, test::make_post(s.port, "/gsi", packet(1)))).status, 200);
  for (size_t i = 3; i < clients.size(); ++i) EXPECT_TRUE(clients[i]->wait_for("data: ", 2)) << i;
  std::string warning = "WARN  local server: more than " + std::to_string(kBound) +
                        " event streams are open; the oldest idle ones are closed to make room";
  EXPECT_EQ(count_of(test::read_text(log_file).substr(log_from), warning), 1u);
}

TEST(StreamBound, under_a_limit_of_1024_descriptors_held_streams_and_unfinished_requests_leave_every_packet_answered) {
  // Clients and server share this process's descriptors: unbounded, the
  // streams alone would take 900 of them and the slow requests the rest.
  SoftLimit limit(1024);
  ASSERT_TRUE(limit.ok());
  auto s = test::start_test_server();
  constexpr int kStreams = 450;
  constexpr int kSlow = 150;
  std::vector<std::unique_ptr<StreamClient>> streams;
  for (int i = 0; i < kStreams; ++i) {
    streams.push_back(std::make_unique<StreamClient>(s.port));
    ASSERT_GE(streams.back()->fd(), 0) << i;
    ASSERT_TRUE(streams.back()->wait_for("data: ", 1)) << i;  // each read its first event
  }
  std::vector<int> slow;
  for (int i = 0; i < kSlow; ++i) {
    int fd = test::connect_loopback(s.port);
    ASSERT_GE(fd, 0) << i;
    std::string head = "GET /state HTTP/1.1\r\n" + test::host_line(s.port) + "X-Slow: ";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    slow.push_back(fd);
  }
  EXPECT_LE(s.server->sse_clients.size(), kBound);
  int answered = 0;
  constexpr int kPackets = 100;
  for (int i = 0; i < kPackets; ++i) {
    auto r = test::parse_response(test::raw_exchange(s.port, test::make_post(s.port, "/gsi", packet(i)), 20000));
    answered += r.status == 200;
  }
  EXPECT_EQ(answered, kPackets);
  EXPECT_EQ(s.server->gsi.with([](GsiState& g) { return g.packets; }), static_cast<uint64_t>(kPackets));
  // The newest streams are listed and are brought up to the last packet.
  EXPECT_EQ(s.server->sse_clients.size(), kBound);
  EXPECT_TRUE(streams.back()->wait_for("\"packets\":" + std::to_string(kPackets) + ",", 1, 20000));
  EXPECT_EQ(test::parse_response(test::raw_exchange(s.port, test::make_get(s.port, "/settings"))).status, 200);
  for (int fd : slow) ::close(fd);
}

// Another process that floods the server (tests/desktop/load_clients.py),
// ended with the object.
class Flood {
 public:
  Flood(uint16_t port, std::vector<std::string> args) {
    std::string script = std::string(SKRYER_SOURCE_DIR) + "/tests/desktop/load_clients.py";
    std::vector<std::string> words = {"python3", script};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string port_env = "SKRYER_PORT=" + std::to_string(port);
    std::vector<char*> envp = {port_env.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    started_ = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Flood() {
    if (!started_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return started_; }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

TEST(ConnectionBound, past_half_the_descriptor_limit_newcomers_are_closed_and_every_game_packet_is_answered) {
  auto log_file = test::global_log_file();
  const size_t log_from = test::read_text(log_file).size();  // other tests' lines before
  // Half of 256: 128 open connections at once, beside 128 unfinished ones.
  SoftLimit limit(256);
  ASSERT_TRUE(limit.ok());
  auto s = test::start_test_server();
  // 400 connections that each send a byte every 3 s and come back as soon
  // as they are closed: unbounded, they would take every descriptor.
  Flood flood(s.port, {"slow", "400", "3", "120"});
  ASSERT_TRUE(flood.started());
  const std::string warning =
      "WARN  local server: more than 128 connections are open at once; new ones other than "
      "game packets are closed";
  // The flood is on once the server has said that it holds too many, in
  // either of its words.
  auto flooded = [&] {
    std::string log = test::read_text(log_file).substr(log_from);
    return log.find(warning) != std::string::npos ||
           log.find("WARN  local server: more than 128 connections are slow") != std::string::npos;
  };
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!flooded() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(flooded());
  int answered = 0;
  constexpr int kPackets = 40;
  for (int i = 0; i < kPackets; ++i) {
    auto r = test::parse_response(test::raw_exchange(s.port, test::make_post(s.port, "/gsi", packet(i)), 20000));
    answered += r.status == 200;
  }
  EXPECT_EQ(answered, kPackets);
  EXPECT_EQ(s.server->gsi.with([](GsiState& g) { return g.packets; }), static_cast<uint64_t>(kPackets));
  EXPECT_EQ(count_of(test::read_text(log_file).substr(log_from), warning), 1u);
}

TEST(DescriptorLimit, the_soft_limit_is_raised_to_the_hard_one_and_reported) {
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  if (now.rlim_max == RLIM_INFINITY || now.rlim_max < 512) GTEST_SKIP() << "needs a finite hard limit of 512 or more";
  for (rlim_t soft : {rlim_t{256}, now.rlim_max}) {
    SCOPED_TRACE(soft);
    SoftLimit lowered(soft);
    ASSERT_TRUE(lowered.ok());
    EXPECT_EQ(http::raise_descriptor_limit(), now.rlim_max);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    EXPECT_EQ(after.rlim_cur, now.rlim_max);
    EXPECT_EQ(after.rlim_max, now.rlim_max);
  }
}

}  // namespace stream_bound
}  // namespace
}  // namespace skryer
