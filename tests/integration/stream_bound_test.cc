// Event streams are bounded: past the bound a newcomer is refused and the
// streams already open keep their places, so streams asked for by the
// hundred, beside connections that never finish their request, leave
// descriptors for the game's packets under the usual limit of 1,024. So are
// open connections as a whole.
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
#include <filesystem>
#include <iterator>
#include <memory>
#include <string_view>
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

// Reads until the server has either closed the connection (true) or sent
// the stream's first event (false), 10 s at most.
bool refused(StreamClient& c) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  char buffer[65536];
  while (c.text.find("data: ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{c.fd(), POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(c.fd(), buffer, sizeof buffer, 0);
    if (n <= 0) return true;
    c.text.append(buffer, static_cast<size_t>(n));
  }
  return false;
}

size_t open_descriptors() {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

constexpr std::string_view kRefusal =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

TEST(StreamBound, past_the_bound_open_streams_keep_their_places_and_each_newcomer_is_refused_until_one_goes) {
  auto log_file = test::global_log_file();
  const size_t log_from = test::read_text(log_file).size();  // other tests' lines before
  // Frequent pings: a stream whose peer has gone is found out at the next one.
  auto s = test::start_test_server({}, {}, /*keepalive_ms=*/200);
  std::vector<std::unique_ptr<StreamClient>> clients;
  for (size_t n = 1; n <= kBound; ++n) {
    clients.push_back(std::make_unique<StreamClient>(s.port));
    ASSERT_TRUE(clients.back()->wait_for("data: ", 1));
    wait_for_clients(s, n);
  }
  const auto listed = s.server->sse_clients.sockets();
  ASSERT_EQ(listed.size(), kBound);
  // A page that reconnects at once, again and again: each try is answered
  // and closed, and leaves nothing open behind it.
  size_t descriptors = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    {
      StreamClient newcomer(s.port);
      ASSERT_TRUE(refused(newcomer)) << newcomer.text.substr(0, 200);
      EXPECT_EQ(newcomer.text, kRefusal);
    }
    if (i == 0) descriptors = open_descriptors();  // the log file is open now, for the warning
  }
  EXPECT_EQ(s.server->sse_clients.sockets(), listed);
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (open_descriptors() != descriptors && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(open_descriptors(), descriptors);
  // The streams open before the bound was reached, the first among them,
  // still get every event and the keep-alive.
  ASSERT_EQ(test::parse_response(test::raw_exchange(s.port, test::make_post(s.port, "/gsi", packet(1)))).status, 200);
  for (size_t i = 0; i < kBound; ++i) EXPECT_TRUE(clients[i]->wait_for("\"packets\":1,", 1, 10000)) << i;
  int pings = clients[0]->occurrences(": ping\n\n");
  EXPECT_TRUE(clients[0]->wait_for(": ping\n\n", pings + 1, 10000));
  std::string warning = "WARN  local server: " + std::to_string(kBound) +
                        " event streams are open; new ones are refused until one of them closes";
  EXPECT_EQ(count_of(test::read_text(log_file).substr(log_from), warning), 1u);

  // One client goes away without a word: the next write to it fails, its
  // place is free, and of several newcomers at once exactly one takes it.
  clients[5]->close();
  deadline = std::chrono::steady_clock::now() + 20s;
  while (s.server->sse_clients.size() != kBound - 1 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(s.server->sse_clients.size(), kBound - 1);
  std::vector<std::unique_ptr<StreamClient>> newcomers;
  for (int i = 0; i < 8; ++i) newcomers.push_back(std::make_unique<StreamClient>(s.port));
  int joined = 0;
  for (auto& c : newcomers) {
    if (refused(*c)) {
      EXPECT_EQ(c->text, kRefusal);
    } else {
      ++joined;
      EXPECT_EQ(c->text.rfind("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n", 0), 0u);
    }
  }
  EXPECT_EQ(joined, 1);
  EXPECT_EQ(s.server->sse_clients.size(), kBound);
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
    // The first ones read their first event; the others are refused at once.
    if (static_cast<size_t>(i) < kBound) {
      ASSERT_TRUE(streams.back()->wait_for("data: ", 1)) << i;
    } else {
      ASSERT_TRUE(refused(*streams.back())) << i;
      ASSERT_EQ(streams.back()->text, kRefusal) << i;
    }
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
  // The first streams keep their places and are brought up to the last packet.
  EXPECT_EQ(s.server->sse_clients.size(), kBound);
  EXPECT_TRUE(streams.front()->wait_for("\"packets\":" + std::to_string(kPackets) + ",", 1, 20000));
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
