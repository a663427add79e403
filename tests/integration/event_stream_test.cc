#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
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
  return test::parse_response(test::raw_exchange(port, test::make_post(port, "/gsi", body))).status;
}

// A packet's answer status and how long it took from the connect on.
struct Answer {
  int status = 0;
  std::chrono::milliseconds took{0};
};
Answer timed_post(uint16_t port, const std::string& body) {
  auto start = std::chrono::steady_clock::now();
  int status = post(port, body);
  return {status, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)};
}

size_t clients_of(test::RunningServer& s) { return s.server->sse_clients.size(); }

// Waits (20 s at most) until the server lists no more than `n` clients.
bool wait_for_clients_down_to(test::RunningServer& s, size_t n) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (clients_of(s) > n && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  return clients_of(s) <= n;
}


// Waits (20 s at most) until the server lists `n` stream clients.
void wait_for_clients(test::RunningServer& s, size_t n) {
  for (int i = 0; i < 2000 && clients_of(s) < n; ++i) std::this_thread::sleep_for(10ms);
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
  auto before = s.server->sse_clients.sockets();
  ASSERT_EQ(before.size(), 3u);
  ASSERT_TRUE(first.wait_for(": ping\n\n", 1));
  second.close();
  // A write to a closed peer may succeed once before the reset comes back.
  for (int i = 0; i < 100 && clients_of(s) > 2; ++i) std::this_thread::sleep_for(20ms);
  auto after = s.server->sse_clients.sockets();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0], before[0]);
  EXPECT_EQ(after[1], before[2]);
  ASSERT_TRUE(third.wait_for(": ping\n\n", 3));
}

TEST(EventStream, a_client_that_stops_reading_is_dropped_after_the_send_timeout) {
  auto s = test::start_test_server();
  StreamClient stuck(s.port, /*rcvbuf=*/4096);
  ASSERT_TRUE(stuck.wait_for("data: ", 1));
  wait_for_clients(s, 1);
  test::StreamRecorder live(s.port);
  ASSERT_TRUE(live.wait_for_packets(0, 5000));
  wait_for_clients(s, 2);
  // Big packets fill the stuck client's socket until it takes nothing for
  // 3 s; the live client keeps reading meanwhile.
  std::string big(200000, 'x');
  auto start = std::chrono::steady_clock::now();
  int sent = 0;
  while (clients_of(s) == 2 && std::chrono::steady_clock::now() - start < 60s) {
    ASSERT_EQ(post(s.port, packet(R"(,"pad":")" + big + "\"")), 200);
    ++sent;
  }
  EXPECT_EQ(clients_of(s), 1u);
  // Events the live client could not take at once gave way to newer ones;
  // those it got came in order, and the last packet's among them.
  ASSERT_TRUE(live.wait_for_packets(sent, 20000));
  auto events = live.events();
  for (size_t i = 1; i < events.size(); ++i) EXPECT_LT(events[i - 1].packets, events[i].packets);
  EXPECT_EQ(events.back().packets, sent);
}

// A client that reads slowly gets the event in pieces: its socket takes what
// it can and the writer goes on from there when it has room, through the
// parts the event is written from.
TEST(EventStream, a_slow_reader_gets_a_big_event_whole_across_partial_writes) {
  auto s = test::start_test_server();
  StreamClient slow(s.port, /*rcvbuf=*/4096);
  ASSERT_TRUE(slow.wait_for("\n\n", 1));
  wait_for_clients(s, 1);
  int server_side = s.server->sse_clients.sockets().at(0);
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

// Far below the 3 s after which a stuck client is dropped, which a "/gsi"
// answer once waited for (and more: up to 5 s).
constexpr auto kAnswerBound = 2000ms;

// A client that stopped reading fills its socket while big packets keep
// coming as fast as they are answered: none of the answers waits for it, the
// client that reads gets the events in order up to the last packet's, the
// stuck one is dropped, and it leaves nothing behind that grows with the
// packets.
TEST(EventStream, a_stuck_client_delays_no_answer_and_holds_no_queue) {
  auto s = test::start_test_server();
  StreamClient stuck(s.port, /*rcvbuf=*/4096);
  ASSERT_TRUE(stuck.wait_for("data: ", 1));
  wait_for_clients(s, 1);
  test::StreamRecorder reader(s.port, /*rcvbuf=*/4 << 20);
  ASSERT_TRUE(reader.wait_for_packets(0, 5000));
  wait_for_clients(s, 2);

  const std::string big = packet(R"(,"pad":")" + std::string(30000, 'x') + "\"");
  constexpr int kPackets = 2000;
  std::chrono::milliseconds slowest{0};
  [[maybe_unused]] long rss_early = 0;
  for (int i = 1; i <= kPackets; ++i) {
    Answer a = timed_post(s.port, big);
    ASSERT_EQ(a.status, 200) << "packet " << i;
    slowest = std::max(slowest, a.took);
    if (i == 200) rss_early = test::rss_kib();
  }
  [[maybe_unused]] long rss_late = test::rss_kib();
  EXPECT_LT(slowest, kAnswerBound);

  ASSERT_TRUE(reader.wait_for_packets(kPackets, 60000));
  auto events = reader.events();
  for (size_t i = 1; i < events.size(); ++i) ASSERT_LT(events[i - 1].packets, events[i].packets);
  EXPECT_EQ(events.back().packets, kPackets);
  EXPECT_TRUE(wait_for_clients_down_to(s, 1));
#if !defined(__SANITIZE_ADDRESS__)
  // A queue for the stuck client would hold some 60 MB of events by now.
  // (The address sanitizer keeps freed memory aside, so it cannot tell.)
  EXPECT_LT(rss_late - rss_early, 20 * 1024) << rss_early << " KiB after 200 packets, " << rss_late << " KiB after "
                                            << kPackets;
#endif
}

// Beside a client that stopped reading, a client that keeps up (its socket
// always has room for what was sent: the packets stay a few events ahead of
// it) receives every event, in order, and none of the answers waits.
TEST(EventStream, a_reader_that_keeps_up_gets_every_event_beside_a_stuck_client) {
  auto s = test::start_test_server();
  StreamClient stuck(s.port, /*rcvbuf=*/4096);
  ASSERT_TRUE(stuck.wait_for("data: ", 1));
  wait_for_clients(s, 1);
  test::StreamRecorder reader(s.port);
  ASSERT_TRUE(reader.wait_for_packets(0, 5000));
  wait_for_clients(s, 2);

  const std::string body = packet(R"(,"pad":")" + std::string(2000, 'x') + "\"");
  constexpr int kPackets = 1000, kAhead = 16;
  std::chrono::milliseconds slowest{0};
  for (int i = 1; i <= kPackets; ++i) {
    if (i > kAhead) { ASSERT_TRUE(reader.wait_for_packets(i - kAhead, 20000)) << "packet " << i; }
    Answer a = timed_post(s.port, body);
    ASSERT_EQ(a.status, 200);
    slowest = std::max(slowest, a.took);
  }
  EXPECT_LT(slowest, kAnswerBound);
  ASSERT_TRUE(reader.wait_for_packets(kPackets, 20000));
  auto events = reader.events();
  ASSERT_EQ(events.size(), size_t{kPackets + 1});
  for (size_t i = 0; i < events.size(); ++i) ASSERT_EQ(events[i].packets, static_cast<long long>(i));
  EXPECT_TRUE(wait_for_clients_down_to(s, 1));
}

// A client that reads, but slowly, is given the newest event instead of a
// queue of old ones: it receives whole events, pings only between them, in
// the order of the packets, ending with the last packet's snapshot.
TEST(EventStream, a_slow_reader_gets_whole_events_ending_with_the_last_packets_snapshot) {
  auto s = test::start_test_server({}, {}, /*keepalive_ms=*/20);
  StreamClient slow(s.port, /*rcvbuf=*/4096);
  ASSERT_TRUE(slow.wait_for("data: ", 1));
  wait_for_clients(s, 1);
  int small = 4096;
  ::setsockopt(s.server->sse_clients.sockets().at(0), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  std::atomic<bool> stop{false};
  std::mutex text_mutex;
  std::thread reader([&] {
    // Some 30 KB a second: a queue of the events below would take 40 s.
    while (!stop.load()) {
      std::this_thread::sleep_for(50ms);
      char buffer[4096];
      ssize_t n = ::recv(slow.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
      std::lock_guard<std::mutex> lock(text_mutex);
      if (n > 0) slow.text.append(buffer, static_cast<size_t>(n));
    }
  });
  auto arrived = [&](const std::string& text) {
    std::lock_guard<std::mutex> lock(text_mutex);
    return slow.text.find(text) != std::string::npos;
  };
  constexpr int kPackets = 40;
  const std::string big = packet(R"(,"pad":")" + std::string(30000, 'x') + "\"");
  for (int i = 0; i < kPackets; ++i) {
    Answer a = timed_post(s.port, big);
    ASSERT_EQ(a.status, 200);
    EXPECT_LT(a.took, kAnswerBound);
  }
  const std::string last = http::sse_event_text(*s.server);
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!arrived(last) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  stop.store(true);
  reader.join();

  ASSERT_TRUE(slow.text.compare(0, http::kEventStreamHead.size(), http::kEventStreamHead) == 0);
  std::string rest = slow.text.substr(http::kEventStreamHead.size());
  size_t last_at = rest.rfind("data: ");
  ASSERT_NE(last_at, std::string::npos);
  int events = 0;
  long long previous = -1;
  for (size_t from = 0, end; (end = rest.find("\n\n", from)) != std::string::npos; from = end + 2) {
    std::string message = rest.substr(from, end - from);
    if (message == ": ping") continue;
    ASSERT_EQ(message.substr(0, 6), "data: ") << message.substr(0, 80);  // whole, never cut by a ping
    auto snapshot = json::parse(message.substr(6));
    ASSERT_TRUE(snapshot) << message.substr(0, 80);
    long long packets = (*snapshot)["packets"].get<long long>();
    EXPECT_GT(packets, previous);
    previous = packets;
    ++events;
  }
  EXPECT_EQ(previous, kPackets);
  EXPECT_TRUE(rest.compare(last_at, last.size(), last) == 0) << "the last event is the last packet's snapshot";
  // Skipped events were never queued: far fewer than one per packet came.
  EXPECT_LT(events, kPackets / 2);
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

TEST(EventStream, a_broadcast_with_no_clients_writes_nothing_and_keeps_running) {
  auto s = test::start_test_server({}, {}, /*keepalive_ms=*/50);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(post(s.port, packet()), 200);
  EXPECT_EQ(clients_of(s), 0u);
}

}  // namespace
}  // namespace skryer
