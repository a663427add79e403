// Connections as the kernel and the accept threads see them: the receive
// time-out that accepted sockets start with, connections that stall, and many
// connections held open at once.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "support/test_server.h"

namespace skryer {
namespace {

using Clock = std::chrono::steady_clock;

int option_ms(int fd, int option) {
  timeval tv{};
  socklen_t len = sizeof tv;
  if (::getsockopt(fd, SOL_SOCKET, option, &tv, &len) != 0) return -1;
  return static_cast<int>(tv.tv_sec * 1000 + tv.tv_usec / 1000);
}

// A bound, listening socket made by hand, with the receive time-out given (0:
// none) set before listen.
int plain_listener(int receive_timeout_ms) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  timeval tv{receive_timeout_ms / 1000, (receive_timeout_ms % 1000) * 1000};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if ((receive_timeout_ms > 0 && ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) ||
      ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool send_text(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Waits up to `limit_s` for the server to answer or close; what arrived, and
// after how many seconds the server closed (-1 when it did not).
struct Outcome {
  std::string bytes;
  double closed_after_s = -1;
};

Outcome wait_for_close(int fd, Clock::time_point since, int limit_s) {
  Outcome out;
  timeval tv{limit_s, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      out.bytes.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n == 0) out.closed_after_s = std::chrono::duration<double>(Clock::now() - since).count();
    break;
  }
  ::close(fd);
  return out;
}

size_t threads_in_process() {
  size_t n = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(dir))
      if (e->d_name[0] != '.') ++n;
    ::closedir(dir);
  }
  return n;
}

TEST(ServerConnections, accepted_sockets_start_with_the_listeners_receive_timeout_and_no_send_timeout) {
  struct Case {
    const char* what;
    int listener;
    int receive_ms;
  };
  auto from_server = http::open_listener("127.0.0.1", 0);
  ASSERT_TRUE(from_server.ok());
  const Case cases[] = {
      {"listener of the server", *from_server, 10000},
      {"listener with a short time-out", plain_listener(300), 300},
      {"listener without a time-out", plain_listener(0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.listener, 0);
    EXPECT_EQ(option_ms(c.listener, SO_RCVTIMEO), c.receive_ms);
    int client = test::connect_loopback(http::listener_port(c.listener));
    ASSERT_GE(client, 0);
    int accepted = ::accept4(c.listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(option_ms(accepted, SO_RCVTIMEO), c.receive_ms);
    EXPECT_EQ(option_ms(accepted, SO_SNDTIMEO), 0);  // event streams set their own
    if (c.receive_ms > 0 && c.receive_ms < 1000) {
      // The copy is in force, not only reported: a read with nothing to read
      // gives up. The client closes after 5 s, so a missing time-out shows as
      // an end of stream instead of a hang.
      std::promise<void> read_done;
      auto closer = std::async(std::launch::async, [client, done = read_done.get_future()] {
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) ::shutdown(client, SHUT_WR);
      });
      char byte;
      auto start = Clock::now();
      ssize_t n = ::recv(accepted, &byte, 1, 0);
      int error = errno;
      EXPECT_EQ(n, -1);
      EXPECT_TRUE(error == EAGAIN || error == EWOULDBLOCK) << error;
      EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.25);
      read_done.set_value();
      closer.wait();
    }
    ::close(accepted);
    ::close(client);
    ::close(c.listener);
  }
}

TEST(ServerConnections, stalled_connections_are_closed_unanswered_after_ten_seconds) {
  // Each case stalls in its own way on a server of its own; all run at once.
  struct Case {
    const char* what;
    bool listener_by_hand;  // no time-out on the listener: each socket gets its own
    bool connect_before_accepting;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing sent", false, false, ""},
      {"half a request line", false, false, "POST /gs"},
      {"half a body", false, false, "POST /gsi HTTP/1.1\r\nContent-Length: 100\r\n\r\n" + std::string(50, ' ')},
      {"connected before the accept thread ran", false, true, "GET /state HTTP/1.1\r\n"},
      {"listener without a time-out of its own", true, false, "GET /state HTTP/1.1\r\n"},
      {"listener without a time-out, connected before the accept thread ran", true, true, "GET /state HTTP/1.1\r\n"},
  };
  std::vector<std::future<Outcome>> outcomes;
  for (const auto& c : cases) {
    int listener = plain_listener(0);
    if (!c.listener_by_hand) {
      ::close(listener);
      auto opened = http::open_listener("127.0.0.1", 0);
      listener = opened.ok() ? *opened : -1;
    }
    ASSERT_GE(listener, 0) << c.what;
    auto server = std::make_shared<http::Server>(http::ServerFolders{}, ActiveRules{});
    auto start_accepting = [&] { std::thread(http::accept_loop, listener, server).detach(); };
    if (!c.connect_before_accepting) start_accepting();
    int fd = test::connect_loopback(http::listener_port(listener));
    ASSERT_GE(fd, 0) << c.what;
    auto since = Clock::now();
    // Addressed to the server, as its own pages and the game address it.
    std::string sent = c.sent;
    if (size_t line_end = sent.find("\r\n"); line_end != std::string::npos)
      sent.insert(line_end + 2, test::host_line(http::listener_port(listener)));
    ASSERT_TRUE(sent.empty() || send_text(fd, sent)) << c.what;
    if (c.connect_before_accepting) start_accepting();
    outcomes.push_back(std::async(std::launch::async, wait_for_close, fd, since, 30));
  }
  for (size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    Outcome o = outcomes[i].get();
    EXPECT_EQ(o.bytes, "");
    EXPECT_GE(o.closed_after_s, 9.5);
    EXPECT_LT(o.closed_after_s, 25.0);
  }
}

TEST(ServerConnections, many_stalled_connections_each_get_a_thread_and_are_answered_without_waiting_for_one_another) {
  auto s = test::start_test_server();
  size_t threads_before = threads_in_process();
  // More connections than the threads kept idle, each stalled inside its
  // head, so each holds a thread that waits for it.
  constexpr int kStalled = 48;
  std::vector<int> stalled;
  for (int i = 0; i < kStalled; ++i) {
    int fd = test::connect_loopback(s.port);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(send_text(fd, "GET /state HTTP/1.1\r\n" + test::host_line(s.port)));
    stalled.push_back(fd);
  }
  // A new connection is answered while all of those wait; were it queued
  // behind them, it would wait for their 10 s time-out.
  auto start = Clock::now();
  auto r = test::parse_response(test::raw_exchange(s.port, test::make_get(s.port, "/state"), 8000));
  EXPECT_EQ(r.status, 200);
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 8.0);
  // Finished last first: each is answered on its own thread at once.
  for (auto it = stalled.rbegin(); it != stalled.rend(); ++it) {
    ASSERT_TRUE(send_text(*it, "\r\n"));
    Outcome o = wait_for_close(*it, Clock::now(), 8);
    EXPECT_EQ(test::parse_response(o.bytes).status, 200);
    EXPECT_GE(o.closed_after_s, 0.0);
  }
  // The threads that came free are kept only up to the idle cap (32 beside
  // the accept thread); the others end.
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (threads_in_process() > threads_before + 32 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_LE(threads_in_process(), threads_before + 32);
  // And the server goes on serving.
  EXPECT_EQ(test::parse_response(test::raw_exchange(s.port, test::make_get(s.port, "/state"))).status, 200);
}

}  // namespace
}  // namespace skryer
