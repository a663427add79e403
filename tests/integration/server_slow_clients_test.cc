// Clients that send their request slowly, or never finish it: one deadline
// covers a request's whole head and body, and past a bound the oldest of
// them make room for new connections, so a flood of them leaves the game's
// packets answered.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/test_server.h"

namespace skryer {
namespace {
// Named apart from the other connection tests', which a unity build puts beside these.
namespace slow_clients {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool send_text(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// True once the server has closed the connection (read end or reset),
// without having sent a byte; waits up to `wait_ms`.
enum class Seen { kOpen, kClosedUnanswered, kAnswered };
Seen look(int fd, int wait_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, wait_ms) <= 0) return Seen::kOpen;
  char byte;
  ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  if (n > 0) return Seen::kAnswered;
  if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return Seen::kClosedUnanswered;
  return Seen::kOpen;
}

TEST(ServerSlowClients, a_request_sent_a_byte_at_a_time_is_closed_unanswered_ten_seconds_after_it_began) {
  auto s = test::start_test_server();
  struct Case {
    const char* what;
    std::string first;  // sent at once
    char trickle;       // then one of these every 700 ms
  };
  const Case cases[] = {
      {"a header line that never ends", "GET /state HTTP/1.1\r\nX-Slow: ", 'a'},
      {"a body that never ends", "POST /settings HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n\r\n",
       ' '},
      {"a game packet that never ends", "POST /gsi HTTP/1.1\r\nContent-Length: 8000000\r\n\r\n{\"a\":\"", 'b'},
  };
  std::vector<std::future<double>> closed_after;
  for (const auto& c : cases) {
    closed_after.push_back(std::async(std::launch::async, [&s, &c] {
      int fd = test::connect_loopback(s.port);
      // Addressed to the server, as its own pages and the game address it.
      std::string first = c.first;
      first.insert(first.find("\r\n") + 2, test::host_line(s.port));
      if (fd < 0 || !send_text(fd, first)) return -1.0;
      auto since = Clock::now();
      // Each byte comes well within the 10 s that a single read may wait.
      while (seconds_since(since) < 40) {
        Seen seen = look(fd, 700);
        if (seen != Seen::kOpen) {
          ::close(fd);
          return seen == Seen::kClosedUnanswered ? seconds_since(since) : -2.0;
        }
        if (!send_text(fd, std::string(1, c.trickle))) {
          ::close(fd);
          return seconds_since(since);
        }
      }
      ::close(fd);
      return -1.0;
    }));
  }
  for (size_t i = 0; i < closed_after.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    double after = closed_after[i].get();
    EXPECT_GE(after, 9.0) << "-1: never closed, -2: answered";
    EXPECT_LT(after, 25.0) << "-1: never closed, -2: answered";
  }
  EXPECT_EQ(test::parse_response(test::raw_exchange(s.port, test::make_get(s.port, "/state"))).status, 200);
}

TEST(ServerSlowClients, past_a_hundred_and_twenty_eight_waiting_requests_slow_connections_go_and_whole_requests_are_answered) {
  auto s = test::start_test_server();
  // Each connection stalls inside its head. At most 128 may wait at once:
  // each one past them makes the oldest go, long before its 10 s are up.
  constexpr int kStalled = 300;
  auto start = Clock::now();
  std::vector<int> stalled;
  for (int i = 0; i < kStalled; ++i) {
    int fd = test::connect_loopback(s.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, "GET /state HTTP/1.1\r\n"));
    stalled.push_back(fd);
  }
  // A packet and a page request, each written whole as the game and a page
  // write them, are answered while the stalled ones wait.
  for (int round = 0; round < 5; ++round) {
    auto packet = test::parse_response(test::raw_exchange(s.port, test::make_post(s.port, "/gsi", "{}", false), 8000));
    EXPECT_EQ(packet.status, 401);
    EXPECT_EQ(test::parse_response(test::raw_exchange(s.port, test::make_get(s.port, "/state"), 8000)).status, 200);
  }
  std::vector<Seen> seen(kStalled, Seen::kOpen);
  int closed = 0;
  while (closed < kStalled - 128 && seconds_since(start) < 8.0) {
    for (int i = 0; i < kStalled; ++i) {
      if (seen[i] != Seen::kOpen) continue;
      seen[i] = look(stalled[i], 0);
      EXPECT_NE(seen[i], Seen::kAnswered) << "connection " << i;
      closed += seen[i] == Seen::kClosedUnanswered;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(closed, kStalled - 128) << "they waited for their own deadline instead";
  EXPECT_LT(seconds_since(start), 8.0);
  // Those still waiting are answered when they finish.
  int answered = 0;
  for (int i = 0; i < kStalled; ++i) {
    if (seen[i] != Seen::kOpen || !send_text(stalled[i], "\r\n")) continue;
    Seen now = look(stalled[i], 8000);
    answered += now == Seen::kAnswered;
  }
  EXPECT_EQ(answered, kStalled - closed);
  for (int fd : stalled) ::close(fd);
}

}  // namespace slow_clients
}  // namespace
}  // namespace skryer
