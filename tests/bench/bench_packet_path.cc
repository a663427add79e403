// The packet path under the gsi lock: ingestion of a 48 KB in-match packet
// (a real spectator packet with ten players), then the snapshot and its
// compact text; the same for the player's own packet with items, abilities
// and repeated events, and the match recorder's share of it alone; and the
// broadcast of that text to 20 stream clients.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "http/events.h"
#include "json/fast_json.h"
#include "gsi/infer.h"
#include "gsi/slots.h"
#include "http/server.h"
#include "record/match_recorder.h"

using namespace skryer;

namespace {

Json testdata_packet(const char* name) {
  std::ifstream in(std::string(SKRYER_TESTDATA) + "/gsi/mrbean355/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return *json::parse(text.str());
}

Json in_match_packet() {
  Json packet = testdata_packet("samples_spectating.json");
  // Chat events as the game repeats them in every packet of a running match.
  Json events = Json::array();
  for (int i = 0; i < 10; ++i) {
    events.push_back({{"game_time", 600 + i},
                      {"event_type", "generic_event"},
                      {"data", R"({"type":"CHAT_MESSAGE_ITEM_PURCHASE","value":)" + std::to_string(40 + i) +
                                   R"(,"playerid1":)" + std::to_string(i % 5) + "}"}});
  }
  packet["events"] = events;
  return packet;
}

void ingest_and_snapshot(benchmark::State& state) {
  http::Server server({}, {});
  const Json packet = in_match_packet();
  uint64_t now = 1700000000000;
  for (auto _ : state) {
    state.PauseTiming();
    Json copy = packet;
    state.ResumeTiming();
    server.gsi.with([&](GsiState& s) { ingest_packet(s, std::move(copy), now += 180); });
    std::string text = "data: " + json::compact(http::sse_snapshot(server)) + "\n\n";
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(ingest_and_snapshot)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// The player's own packet in a running match: inventory, abilities, talents,
// and the chat and game events the game repeats in every packet.
Json own_playing_packet() {
  Json packet = testdata_packet("samples_playing.json");
  packet["map"]["game_state"] = "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS";
  packet["map"]["clock_time"] = 900;
  packet["player"]["player_slot"] = 2;
  packet.update(testdata_packet("test_items_playing.json"));
  packet.update(testdata_packet("test_abilities_playing.json"));
  Json events = testdata_packet("test_events.json")["events"];
  for (int i = 0; i < 10; ++i) {
    events.push_back({{"game_time", 880 + i},
                      {"event_type", "generic_event"},
                      {"data", R"({"type":"CHAT_MESSAGE_ITEM_PURCHASE","value":)" + std::to_string(40 + i) +
                                   R"(,"playerid1":)" + std::to_string(i % 5) + R"(,"time":)" + std::to_string(880 + i) +
                                   "}"}});
  }
  packet["events"] = events;
  return packet;
}

void own_packet_ingest_and_snapshot(benchmark::State& state) {
  http::Server server({}, {});
  const Json packet = own_playing_packet();
  uint64_t now = 1700000000000;
  for (auto _ : state) {
    state.PauseTiming();
    Json copy = packet;
    state.ResumeTiming();
    SharedJson replaced = server.gsi.with([&](GsiState& s) { return ingest_packet(s, std::move(copy), now += 180); });
    std::string text = "data: " + json::compact(http::sse_snapshot(server)) + "\n\n";
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(own_packet_ingest_and_snapshot)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// The recorder's step alone, in a match it already follows.
void own_packet_recorder_step(benchmark::State& state) {
  MatchRecorder recorder;
  const SharedJson packet(own_playing_packet());
  uint64_t now = 1700000000000;
  for (auto _ : state) record_packet(recorder, packet, now += 180);
  state.counters["record_events"] = static_cast<double>(recorder.events.size());
}
BENCHMARK(own_packet_recorder_step)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// The send to 20 clients alone; readers drain their sockets as pages would.
void send_to_20_clients(benchmark::State& state) {
  http::Server server({}, {});
  server.gsi.with([&](GsiState& s) { ingest_packet(s, in_match_packet(), 1700000000000); });
  std::string text = "data: " + json::compact(http::sse_snapshot(server)) + "\n\n";
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  std::vector<int> peers;
  for (int i = 0; i < 20; ++i) {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    server.sse_clients.join(fds[0], std::make_shared<http::SseMessage>());
    peers.push_back(fds[1]);
    readers.emplace_back([fd = fds[1], &stop] {
      char buffer[65536];
      while (!stop.load() && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    });
  }
  for (auto _ : state) http::sse_send_all(server, text);
  stop.store(true);
  for (int fd : server.sse_clients.sockets()) ::shutdown(fd, SHUT_RDWR);
  for (auto& t : readers) t.join();
  for (int fd : peers) ::close(fd);
  server.sse_clients.close_all();
}
BENCHMARK(send_to_20_clients)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// A player's own packet in a running match with a full minimap: ten heroes
// (two allies dead), forty other units, and allied kills repeated as the game
// repeats them, while the slots of the own half are still unknown.
Json full_minimap_packet(double clock) {
  Json minimap = Json::object();
  const char* allies[] = {"rubick", "lina", "axe", "lion", "juggernaut"};
  const char* enemies[] = {"pudge", "sniper", "zeus", "tiny", "mirana"};
  int n = 0;
  for (int i = 0; i < 5; ++i) {
    std::string image = i == 0 ? "minimap_herocircle_self" : "minimap_herocircle";
    minimap["o" + std::to_string(n++)] = {{"xpos", 100 * i}, {"ypos", 0}, {"image", image}, {"team", 2},
                                          {"unitname", std::string("npc_dota_hero_") + allies[i]},
                                          {"visionrange", i == 1 || i == 2 ? 0 : 1200}};
    minimap["o" + std::to_string(n++)] = {{"xpos", 100 * i}, {"ypos", 900}, {"image", "minimap_enemyicon"}, {"team", 3},
                                          {"unitname", std::string("npc_dota_hero_") + enemies[i]}, {"visionrange", 1200}};
  }
  for (int i = 0; i < 40; ++i) {
    minimap["o" + std::to_string(n++)] = {{"xpos", i}, {"ypos", i}, {"image", "minimap_creep"}, {"team", 2 + i % 2},
                                          {"unitname", "npc_dota_creep_goodguys_melee"}, {"visionrange", 750}};
  }
  Json events = Json::array();
  for (int i = 0; i < 10; ++i) {
    events.push_back({{"game_time", 600 + i},
                      {"event_type", "generic_event"},
                      {"data", R"({"type":"CHAT_MESSAGE_HERO_KILL","playerid1":)" + std::to_string(1 + i % 4) +
                                   R"(,"time":)" + std::to_string(clock - 20 + i) + "}"}});
  }
  Json p = Json::object();
  p["map"] = {{"matchid", "7000000001"},
              {"game_time", clock + 90},
              {"clock_time", clock},
              {"game_state", "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"}};
  p["player"] = {{"steamid", "76561190000000002"}, {"team_name", "radiant"}, {"player_slot", 0}};
  p["hero"] = {{"name", "npc_dota_hero_rubick"}, {"alive", true}};
  p["minimap"] = std::move(minimap);
  p["events"] = std::move(events);
  return p;
}

// Ingestion of that packet, the hero inference included.
void ingest_with_inference(benchmark::State& state) {
  GsiState s;
  const Json packet = full_minimap_packet(600);
  uint64_t now = 1700000000000;
  for (auto _ : state) {
    state.PauseTiming();
    Json copy = packet;
    state.ResumeTiming();
    ingest_packet(s, std::move(copy), now += 100);
  }
}
BENCHMARK(ingest_with_inference)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// The inference alone, its queue and candidate lists as a long match leaves them.
void infer_heroes_alone(benchmark::State& state) {
  GsiState s;
  s.last_packet = full_minimap_packet(600);
  auto minimap = *minimap_heroes(s);
  s.hero_candidates = {{1, {"npc_dota_hero_lina", "npc_dota_hero_axe"}}, {2, {"npc_dota_hero_axe", "npc_dota_hero_lion"}}};
  for (auto _ : state) {
    state.PauseTiming();
    GsiState run = s;
    state.ResumeTiming();
    infer_heroes(run, 0, 600, minimap);
    benchmark::DoNotOptimize(run.inferred_heroes);
  }
}
BENCHMARK(infer_heroes_alone)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);

// The 50 KB body as the route receives it: the spectator packet, tab
// indented as the game writes it, with its token.
std::string spectator_body() {
  Json packet = testdata_packet("samples_spectating.json");
  packet["auth"] = {{"token", "skryer-gsi-7f3c9a21"}};
  return packet.dump(1, '\t');
}

// Reading the body: the library's reader, then the packet document, with
// the packet before freed as the route frees it.
void read_body_library(benchmark::State& state) {
  const std::string body = spectator_body();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(body));
  state.counters["bytes"] = static_cast<double>(body.size());
}
BENCHMARK(read_body_library)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void read_body_packet_reader(benchmark::State& state) {
  const std::string body = spectator_body();
  SharedJson last;
  for (auto _ : state) {
    SharedJson next(std::move(*json::Document::parse(body)));
    last = std::move(next);
  }
}
BENCHMARK(read_body_packet_reader)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The packet's compact text: the library's writer, the fast writer on the
// library's tree, and on the packet document.
void compact_library(benchmark::State& state) {
  const Json packet = *json::parse(spectator_body());
  for (auto _ : state) benchmark::DoNotOptimize(json::compact(packet));
}
BENCHMARK(compact_library)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void compact_packet_writer(benchmark::State& state) {
  const Json packet = *json::parse(spectator_body());
  for (auto _ : state) benchmark::DoNotOptimize(json::compact_fast(packet));
}
BENCHMARK(compact_packet_writer)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void compact_packet_document(benchmark::State& state) {
  const json::Document packet = std::move(*json::Document::parse(spectator_body()));
  for (auto _ : state) benchmark::DoNotOptimize(json::compact(packet));
}
BENCHMARK(compact_packet_document)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The event of a stream client, put together from the stored packet's text.
void event_text_from_parts(benchmark::State& state) {
  http::Server server({}, {});
  server.gsi.with([&](GsiState& s) { ingest_packet(s, std::move(*json::Document::parse(spectator_body())), 1700000000000); });
  for (auto _ : state) benchmark::DoNotOptimize(http::sse_event_text(server));
}
BENCHMARK(event_text_from_parts)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
