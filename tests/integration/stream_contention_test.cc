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
#include "support/stream_client.h"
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
  std::string get = test::make_get(port, "/events");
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
        auto r = test::parse_response(test::raw_exchange(s.port, test::make_post(s.port, "/gsi", playing_packet(clock))));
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
    while (!stop.load()) (void)test::raw_exchange(s.port, test::make_get(s.port, "/purchases"));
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
  auto clients = [&] { return s.server->sse_clients.size(); };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int clock = 9998; clients() != 0 && std::chrono::steady_clock::now() < deadline; ++clock) {
    EXPECT_EQ(test::parse_response(test::raw_exchange(s.port, test::make_post(s.port, "/gsi", playing_packet(clock)))).status,
              200);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(clients(), 0u);
}

// The game's rate with five clients that stopped reading (a web view each
// that hangs) beside the overlay's: the live client gets every event at
// once, no answer waits for the stuck ones, and they are dropped.
TEST(StreamContention, five_stuck_clients_hold_back_neither_the_live_one_nor_the_answers) {
  using namespace std::chrono_literals;
  auto s = test::start_test_server();
  auto clients = [&] { return s.server->sse_clients.size(); };
  std::vector<std::unique_ptr<test::StreamClient>> stuck;
  for (size_t i = 1; i <= 5; ++i) {
    stuck.push_back(std::make_unique<test::StreamClient>(s.port, /*rcvbuf=*/4096));
    ASSERT_TRUE(stuck.back()->wait_for("data: ", 1));
  }
  test::StreamRecorder live(s.port);
  ASSERT_TRUE(live.wait_for_packets(0, 5000));
  for (auto until = Clock::now() + 20s; clients() < 6 && Clock::now() < until;) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(clients(), 6u);

  // 20 KB packets fill a stuck client's socket within a few; 60 of them at
  // 10 a second go on well past the 3 s after which the stuck are dropped.
  const std::string pad(20000, 'x');
  constexpr int kPackets = 60;
  std::vector<Clock::time_point> posted;
  std::chrono::milliseconds slowest{0};
  auto start = Clock::now();
  for (int i = 0; i < kPackets; ++i) {
    std::this_thread::sleep_until(start + i * 100ms);
    std::string body = playing_packet(i);
    body.insert(body.size() - 1, R"(,"pad":")" + pad + "\"");
    posted.push_back(Clock::now());
    auto r = test::parse_response(test::raw_exchange(s.port, test::make_post(s.port, "/gsi", body)));
    ASSERT_EQ(r.status, 200);
    slowest = std::max(slowest, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - posted.back()));
  }
  EXPECT_LT(slowest, 2000ms);
  ASSERT_TRUE(live.wait_for_packets(kPackets, 20000));
  auto events = live.events();
  ASSERT_EQ(events.size(), size_t{kPackets + 1});
  std::chrono::milliseconds latest{0};
  for (int i = 1; i <= kPackets; ++i) {
    ASSERT_EQ(events[i].packets, i);
    latest = std::max(latest, std::chrono::duration_cast<std::chrono::milliseconds>(events[i].at - posted[i - 1]));
  }
  // Each event follows its packet at once (the stuck clients once held it
  // back by up to 27 s); the bound leaves room for two busy cores.
  EXPECT_LT(latest, 1500ms);
  auto deadline = Clock::now() + 20s;
  while (clients() > 1 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(clients(), 1u);
}

}  // namespace
}  // namespace skryer
