// The server's hottest shared state under contention: packets posted from
// several connections while stream clients connect, read and drop.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "http/routes.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace skryer {
namespace {

using Clock = std::chrono::steady_clock;

std::string playing_packet(int clock) {
  return R"({"auth":{"token":")" + std::string(http::kGsiToken) +
         R"("},"provider":{"name":"Dota 2","appid":570},"map":{"matchid":"7","game_state":"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS","clock_time":)" +
         std::to_string(clock) + R"(,"paused":false},"player":{"steamid":"1","team_name":"radiant","player_slot":2},)" +
         R"("hero":{"name":"npc_dota_hero_lina","alive":true},"events":[{"game_time":)" + std::to_string(clock) +
         R"(,"event_type":"generic_event","data":"{\"type\":\"CHAT_MESSAGE_ITEM_PURCHASE\",\"value\":43,\"playerid1\":1}"}]})";
}

// Connects to the stream, reads until `events` events arrived or the time is
// up, then drops the connection without a word.
int read_some_events(uint16_t port, int events, int timeout_ms) {
  int fd = test::connect_loopback(port);
  if (fd < 0) return 0;
  std::string get = test::make_get("/events");
  ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
  int seen = 0;
  auto until = Clock::now() + std::chrono::milliseconds(timeout_ms);
  char buffer[65536];
  while (seen < events && Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    for (ssize_t i = 1; i < n; ++i)
      if (buffer[i] == '\n' && buffer[i - 1] == '\n') ++seen;
  }
  ::close(fd);
  return seen;
}

TEST(StreamContention, posts_and_stream_clients_that_come_and_go_leave_the_server_whole) {
  auto s = test::start_test_server();
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0}, refused{0}, events{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int clock = t; !stop.load(); clock += 4) {
        auto r = test::parse_response(test::raw_exchange(s.port, test::make_post("/gsi", playing_packet(clock))));
        (r.status == 200 ? accepted : refused).fetch_add(1);
      }
    });
  }
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!stop.load()) events.fetch_add(read_some_events(s.port, 1 + t, 300));
    });
  }
  threads.emplace_back([&] {
    while (!stop.load()) (void)test::raw_exchange(s.port, test::make_get("/purchases"));
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop.store(true);
  for (auto& t : threads) t.join();

  EXPECT_GT(accepted.load(), 0);
  EXPECT_EQ(refused.load(), 0);
  EXPECT_GT(events.load(), 0);
  // Afterwards a client still gets its snapshot, and the dropped clients are
  // gone from the list once writes to them fail. The first write to a closed
  // peer may still be taken by the kernel, and each broadcast runs after its
  // answer, so packets are sent until the list is empty, within a deadline.
  int fd = test::connect_loopback(s.port);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_GE(read_some_events(s.port, 1, 2000), 1);
  auto clients = [&] { return s.server->sse_clients.with([](std::vector<int>& l) { return l.size(); }); };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int clock = 9998; clients() != 0 && std::chrono::steady_clock::now() < deadline; ++clock) {
    EXPECT_EQ(test::parse_response(test::raw_exchange(s.port, test::make_post("/gsi", playing_packet(clock)))).status,
              200);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(clients(), 0u);
}

}  // namespace
}  // namespace skryer
