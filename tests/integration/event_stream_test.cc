#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "http/events.h"
#include "http/routes.h"
#include "support/stream_client.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace skryer {
namespace {

using namespace std::chrono_literals;
using test::StreamClient;

std::string packet(const std::string& extra = "") {
  return R"({"auth":{"token":")" + std::string(http::kGsiToken) + R"("},"provider":{"name":"Dota 2"})" + extra + "}";
}

int post(uint16_t port, const std::string& body) {
  return test::parse_response(test::raw_exchange(port, test::make_post("/gsi", body))).status;
}

size_t clients_of(test::RunningServer& s) {
  return s.server->sse_clients.with([](std::vector<int>& l) { return l.size(); });
}

// Waits (a second at most) until the server lists `n` stream clients.
void wait_for_clients(test::RunningServer& s, size_t n) {
  for (int i = 0; i < 100 && clients_of(s) < n; ++i) std::this_thread::sleep_for(10ms);
}

// A client that stops reading after its first event, then one that reads,
// joined in this order.
struct StuckAndLive {
  explicit StuckAndLive(test::RunningServer& s) : stuck(s.port, /*rcvbuf=*/4096) {
    joined = stuck.wait_for("data: ", 1);
    wait_for_clients(s, 1);
    live = std::make_unique<StreamClient>(s.port);
    joined = joined && live->wait_for("data: ", 1);
    wait_for_clients(s, 2);
  }
  StreamClient stuck;
  std::unique_ptr<StreamClient> live;
  bool joined = false;
};

TEST(EventStream, a_new_client_gets_the_exact_head_and_a_snapshot_at_once) {
  auto s = test::start_test_server();
  StreamClient c(s.port);
  ASSERT_TRUE(c.wait_for("\n\n", 1));
  ASSERT_EQ(http::kEventStreamHead.size(), 101u);
  ASSERT_EQ(c.text.substr(0, 101), http::kEventStreamHead);
  std::string event = c.text.substr(101);
  ASSERT_EQ(event.substr(0, 6), "data: ");
  ASSERT_EQ(event.substr(event.size() - 2), "\n\n");
  auto snapshot = json::parse(event.substr(6, event.size() - 8));
  ASSERT_TRUE(snapshot);
  std::vector<std::string> keys;
  for (auto it = snapshot->begin(); it != snapshot->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "packets", "lastPacketAt", "allies", "purchases", "friends",
                                            "rulesRev"}));
  EXPECT_TRUE((*snapshot)["state"].is_null());
  EXPECT_EQ((*snapshot)["packets"], 0);
  EXPECT_EQ((*snapshot)["friends"], Json::array());
}

TEST(EventStream, one_event_per_accepted_packet_and_none_for_rejected_ones) {
  auto s = test::start_test_server();
  StreamClient a(s.port), b(s.port);
  ASSERT_TRUE(a.wait_for("data: ", 1));
  ASSERT_TRUE(b.wait_for("data: ", 1));
  ASSERT_EQ(post(s.port, packet(R"(,"note":"line\nfeed")")), 200);
  ASSERT_EQ(post(s.port, R"({"auth":{"token":"wrong"}})"), 401);
  ASSERT_EQ(post(s.port, packet()), 200);
  ASSERT_TRUE(a.wait_for("data: ", 3));
  ASSERT_TRUE(b.wait_for("data: ", 3));
  EXPECT_FALSE(a.wait_for("data: ", 4, 300));
  // Every event is one line: line feeds inside texts are escaped.
  EXPECT_NE(a.text.find(R"("note":"line\nfeed")"), std::string::npos);
  EXPECT_NE(a.text.find(R"("packets":2)"), std::string::npos);
  EXPECT_EQ(a.text, b.text);
}

TEST(EventStream, keepalive_pings_and_drops_clients_that_went_away_keeping_the_order) {
  auto s = test::start_test_server({}, {}, /*keepalive_ms=*/200);
  // Join one after the other so the list order is known.
  std::vector<std::unique_ptr<StreamClient>> clients;
  for (size_t n = 1; n <= 3; ++n) {
    clients.push_back(std::make_unique<StreamClient>(s.port));
    ASSERT_TRUE(clients.back()->wait_for("data: ", 1));
    wait_for_clients(s, n);
  }
  StreamClient& first = *clients[0];
  StreamClient& second = *clients[1];
  StreamClient& third = *clients[2];
  auto before = s.server->sse_clients.copy();
  ASSERT_EQ(before.size(), 3u);
  ASSERT_TRUE(first.wait_for(": ping\n\n", 1));
  second.close();
  // A write to a closed peer may succeed once before the reset comes back.
  for (int i = 0; i < 100 && clients_of(s) > 2; ++i) std::this_thread::sleep_for(20ms);
  auto after = s.server->sse_clients.copy();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[2]);
  ASSERT_TRUE(third.wait_for(": ping\n\n", 3));
}

TEST(EventStream, a_client_that_stops_reading_is_dropped_after_the_send_timeout) {
  auto s = test::start_test_server();
  StuckAndLive clients(s);
  ASSERT_TRUE(clients.joined);
  StreamClient& live = *clients.live;
  // The live client keeps reading while big packets fill the stuck one's
  // buffers until a write to it blocks for 3 s.
  std::atomic<int> expected{-1};
  std::thread reader([&] {
    while (expected.load() < 0 || live.occurrences("\n\n") < expected.load())
      if (!live.wait_for("\n\n", live.occurrences("\n\n") + 1, 20000)) break;
  });
  std::string big(200000, 'x');
  auto start = std::chrono::steady_clock::now();
  int sent = 0;
  while (clients_of(s) == 2 && std::chrono::steady_clock::now() - start < 60s) {
    ASSERT_EQ(post(s.port, packet(R"(,"pad":")" + big + "\"")), 200);
    ++sent;
  }
  expected.store(1 + sent);  // the first event, then one per packet
  reader.join();
  EXPECT_EQ(clients_of(s), 1u);
  EXPECT_EQ(live.occurrences("\n\n"), 1 + sent);
  EXPECT_EQ(live.occurrences("data: "), 1 + sent);
}

// A client that reads slower than the send time-out allows gets the event
// in pieces: each write takes what fits in 3 s and the next goes on from
// there, through the parts the event is written from.
TEST(EventStream, a_slow_reader_gets_a_big_event_whole_across_partial_writes) {
  auto s = test::start_test_server();
  StreamClient slow(s.port, /*rcvbuf=*/4096);
  ASSERT_TRUE(slow.wait_for("\n\n", 1));
  wait_for_clients(s, 1);
  int server_side = s.server->sse_clients.with([](std::vector<int>& l) { return l.at(0); });
  int small = 4096;
  ::setsockopt(server_side, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::thread reader([&] {
    // About 40 KB a second: the event below takes some 5 s to read.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (slow.occurrences("\n\n") < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      char buffer[4096];
      ssize_t n = ::recv(slow.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) slow.text.append(buffer, static_cast<size_t>(n));
    }
  });
  ASSERT_EQ(post(s.port, packet(R"(,"pad":")" + std::string(200000, 'x') + "\"")), 200);
  reader.join();
  ASSERT_EQ(slow.occurrences("\n\n"), 2);
  std::string second = slow.text.substr(slow.text.find("\n\n") + 2);
  EXPECT_EQ(second, http::sse_event_text(*s.server));
  EXPECT_EQ(clients_of(s), 1u);
}

// The event is put together from the stored packet's own compact text and
// the other members' texts: it must be the compact snapshot exactly.
TEST(EventStream, the_event_is_the_compact_snapshot_byte_for_byte) {
  http::Server server({}, {});
  EXPECT_EQ(http::sse_event_text(server), "data: " + json::compact(http::sse_snapshot(server)) + "\n\n");

  std::string real = test::read_text(std::filesystem::path(SKRYER_TESTDATA) / "gsi/mrbean355/samples_spectating.json");
  Json packet = *json::parse(real);
  packet["auth"] = {{"token", std::string(http::kGsiToken)}};
  packet["odd"] = {{"text", "tab\tline\nquote\"\x01 é 中"},
                   {"float", 1e21},
                   {"whole", 2.0},
                   {"neg", -0.0},
                   {"big", 18446744073709551615ull},
                   {"empty", Json::object()},
                   {"bad", std::string("a\xff")}};
  server.gsi.with([&](GsiState& s) { ingest_packet(s, std::move(packet), 1700000000123); });
  server.party.with([](PartyShare& p) {
    p.friends = Json::array({{{"name", "Друг"}, {"hero", "npc_dota_hero_axe"}}});
    p.fetched_at = http::now_ms();
  });
  server.rules.with([](ActiveRules& r) { r.rev = 42; });
  std::string text = http::sse_event_text(server);
  EXPECT_EQ(text, "data: " + json::compact(http::sse_snapshot(server)) + "\n\n");
  EXPECT_EQ(text.find('\n'), text.size() - 2);
}

// A client that stops reading holds back the packets' answers once a few
// events wait for it, for half a second each at most: the events waiting
// stay few, and once the client is dropped every packet's event reaches the
// others.
TEST(EventStream, packets_wait_for_a_stuck_client_instead_of_piling_events_up) {
  auto s = test::start_test_server();
  StuckAndLive clients(s);
  ASSERT_TRUE(clients.joined);
  StreamClient& live = *clients.live;
  std::atomic<bool> stop{false};
  std::atomic<int> sent{0}, refused{0};
  std::atomic<size_t> most_waiting{0};
  std::thread watcher([&] {
    while (!stop.load()) {
      size_t n = s.server->sse_outbox.with([](std::deque<http::SseMessage>& q) { return q.size(); });
      if (n > most_waiting.load()) most_waiting.store(n);
      std::this_thread::sleep_for(1ms);
    }
  });
  constexpr int kPosters = 4;
  std::vector<std::thread> posters;
  const std::string big = packet(R"(,"pad":")" + std::string(100000, 'x') + "\"");
  for (int t = 0; t < kPosters; ++t)
    posters.emplace_back([&] {
      auto until = std::chrono::steady_clock::now() + 1s;
      while (std::chrono::steady_clock::now() < until) (post(s.port, big) == 200 ? sent : refused).fetch_add(1);
    });
  for (auto& t : posters) t.join();
  ASSERT_TRUE(live.wait_for("\n\n", 1 + sent.load(), 20000));
  stop.store(true);
  watcher.join();
  EXPECT_EQ(refused.load(), 0);
  // Each poster leaves one event past the limit every half second at most
  // while the stuck client holds the writer (some 3 to 6 s).
  EXPECT_LE(most_waiting.load(), http::kSseMaxWaiting + kPosters * 14) << sent.load() << " sent";
  EXPECT_EQ(clients_of(s), 1u);
  EXPECT_FALSE(live.wait_for("\n\n", 2 + sent.load(), 300));
}

// Writers meet at the client list: whichever thread writes, every message
// reaches every client once and whole, and one sender's messages keep their
// order.
TEST(EventStream, messages_sent_from_many_threads_at_once_reach_every_client_once_in_each_senders_order) {
  auto s = test::start_test_server();
  StreamClient a(s.port), b(s.port);
  ASSERT_TRUE(a.wait_for("\n\n", 1));
  ASSERT_TRUE(b.wait_for("\n\n", 1));
  wait_for_clients(s, 2);
  constexpr int kThreads = 8, kEach = 40;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) http::sse_send_all(*s.server, fmt::format(": m{}-{}.\n\n", t, i));
    });
  for (auto& t : senders) t.join();
  for (StreamClient* c : {&a, &b}) {
    ASSERT_TRUE(c->wait_for("\n\n", 1 + kThreads * kEach));
    for (int t = 0; t < kThreads; ++t) {
      size_t last = 0;
      for (int i = 0; i < kEach; ++i) {
        std::string m = fmt::format(": m{}-{}.\n\n", t, i);
        ASSERT_EQ(c->occurrences(m), 1) << m;
        size_t at = c->text.find(m);
        EXPECT_GT(at, last) << m;
        last = at;
      }
    }
  }
}

// A message sent while something else holds the client list (a client that
// joins, say) is written once the list is free, not left for the next one.
TEST(EventStream, a_message_sent_while_the_client_list_is_held_arrives_when_it_is_let_go) {
  auto s = test::start_test_server();
  StreamClient c(s.port);
  ASSERT_TRUE(c.wait_for("\n\n", 1));
  wait_for_clients(s, 1);
  std::thread sender;
  {
    auto held = s.server->sse_clients.lock();
    sender = std::thread([&] { http::sse_send_all(*s.server, ": held\n\n"); });
    std::this_thread::sleep_for(100ms);
  }
  sender.join();
  EXPECT_TRUE(c.wait_for(": held\n\n", 1, 2000));
}

TEST(EventStream, a_broadcast_with_no_clients_writes_nothing_and_keeps_running) {
  auto s = test::start_test_server({}, {}, /*keepalive_ms=*/50);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(post(s.port, packet()), 200);
  EXPECT_EQ(clients_of(s), 0u);
}

}  // namespace
}  // namespace skryer
