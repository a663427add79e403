#include <gtest/gtest.h>

#include <filesystem>

#include "gsi/gsi.h"
#include "gsi/slots.h"
#include "gsi_test_packets.h"
#include "support/test_support.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;
using test::parse_json;

const fs::path kDir = fs::path(SKRYER_FIXTURES) / "gsi";

// Every public packet, by its path under tests/fixtures/gsi.
std::vector<std::pair<std::string, Json>> public_packets() {
  std::vector<std::pair<std::string, Json>> out;
  std::vector<fs::path> files;
  for (const char* folder : {"mrbean355", "tomasfarias", "lexogrine"})
    for (const auto& e : fs::directory_iterator(kDir / folder)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    auto parsed = json::parse(test::read_text(f));
    EXPECT_TRUE(parsed) << f;
    if (parsed) out.emplace_back(fs::relative(f, kDir).string(), std::move(*parsed));
  }
  // The raw request's body: everything after the blank line.
  std::string raw = test::read_text(kDir / "http/post_request_raw.http");
  auto body = json::parse(raw.substr(raw.find("\r\n\r\n") + 4));
  EXPECT_TRUE(body);
  if (body) out.emplace_back("http/post_request_raw.http", std::move(*body));
  return out;
}

TEST(GsiRealPackets, every_public_packet_is_taken_and_viewed_as_the_model_knows_it) {
  struct Known {
    const char* matchid;  // as the purchases view writes it
    const char* state_line;
    bool in_game;
  };
  const std::map<std::string, Known> known = {
      {"mrbean355/samples_playing.json", {R"("0")", "match 0: PRE_GAME", true}},
      {"mrbean355/samples_spectating.json", {R"("5690607091")", "match 5690607091: GAME_IN_PROGRESS", true}},
      {"mrbean355/test_map_invalid.json", {R"("6671869265")", "match 6671869265: GAME_IN_PROGRESS", true}},
      {"mrbean355/test_map_playing.json", {R"("6671869265")", "match 6671869265: GAME_IN_PROGRESS", true}},
      {"mrbean355/test_map_spectating.json", {R"("6671869265")", "match 6671869265: GAME_IN_PROGRESS", true}},
      {"tomasfarias/in_progress_game_state.json", {R"("0")", "match 0: GAME_IN_PROGRESS", true}},
      {"tomasfarias/initializing_game_state.json", {R"("0")", "match 0: INIT", false}},
      {"tomasfarias/strategy_time_game_state.json", {R"("0")", "match 0: STRATEGY_TIME", false}},
  };
  auto packets = public_packets();
  ASSERT_EQ(packets.size(), 38u);

  GsiState session;  // all of them in a row, as one long connection would
  for (const auto& [name, packet] : packets) {
    SCOPED_TRACE(name);
    auto it = known.find(name);
    GsiStatus status;
    std::vector<std::string> lines = {"first GSI packet from Dota: integration works"};
    if (it != known.end()) lines.push_back(it->second.state_line);
    EXPECT_EQ(gsi_status_lines(status, json::Document::from_json(packet)), lines);

    GsiState state;
    ingest_packet(state, packet, 5000);
    ingest_packet(session, packet, 5000);

    // The stored packet is the game's less its echo and token sections; in
    // these packets they come last, so the order stays.
    Json expected = packet;
    for (const char* key : {"previously", "added", "auth"}) expected.erase(key);
    EXPECT_EQ(json::compact(state_json(state)),
              R"({"state":)" + json::compact(expected) + R"(,"packets":1,"lastPacketAt":5000})");

    // None of them says which slot is the player's.
    EXPECT_EQ(own_slot(state), std::nullopt);
    EXPECT_EQ(json::compact(allies_json(state)), R"({"list":null})");
    std::string matchid = it != known.end() ? it->second.matchid : "null";
    EXPECT_EQ(json::compact(purchases_json(state)),
              R"({"matchid":)" + matchid +
                  R"(,"bySlot":{},"glyphs":{},"deaths":{},"mySlot":null,"heroes":{},"team":[],)"
                  R"("manual":[],"conflicts":[],"enemies":[],"foes":{},"foesManual":[],"screen":[]})");
    EXPECT_EQ(in_game_now(state, 5000 + 15000), it != known.end() && it->second.in_game);
    EXPECT_TRUE(take_finished_records(state).empty());
  }
  EXPECT_EQ(session.packets, packets.size());
}

// The spectating sections of one match put together, after a plain packet
// of the player "9 subhumans ^_^" (player_slot 3) told the Steam id.
TEST(GsiRealPackets, spectating_sections_give_the_allies_of_the_cached_player) {
  Json packet = Json::object();
  packet["player"] = parse_json(test::read_text(kDir / "mrbean355/test_player_spectating.json"))["player"];
  packet["hero"] = parse_json(test::read_text(kDir / "mrbean355/test_hero_spectating.json"))["hero"];
  packet["items"] = parse_json(test::read_text(kDir / "mrbean355/test_items_spectating.json"))["items"];

  GsiState state;
  ingest_packet(state, parse_json(R"({"player": {"steamid": "0524429230", "team_name": "radiant"}})"), 1);
  ingest_packet(state, packet, 2);
  EXPECT_EQ(own_slot(state), 3);

  Json allies = allies_json(state);
  ASSERT_TRUE(allies["list"].is_array());
  std::vector<int64_t> slots;
  for (const auto& a : allies["list"]) slots.push_back(a["slot"].get<int64_t>());
  // player_slot 5 (the fifth Radiant player in this sample) lies in the other half.
  EXPECT_EQ(slots, (std::vector<int64_t>{1, 2, 4}));
  const Json& first = allies["list"][0];
  EXPECT_EQ(first["name"], "I just love dota 1");
  EXPECT_EQ(first["heroName"], "npc_dota_hero_mirana");
  EXPECT_EQ(first["level"], 6);
  EXPECT_EQ(first["gold"], 391);
  EXPECT_EQ(first["netWorth"], 2321);
  // "neutral1" and the slots from "slot6" on are not listed.
  EXPECT_EQ(json::compact(first["itemKeys"]),
            R"(["urn_of_shadows","branches","boots","magic_stick","branches","wind_lace"])");

  Json view = purchases_json(state);
  EXPECT_EQ(view["mySlot"], 3);
  EXPECT_EQ(json::compact(view["heroes"]),
            R"({"1":"npc_dota_hero_mirana","2":"npc_dota_hero_rattletrap","3":"npc_dota_hero_chaos_knight",)"
            R"("4":"npc_dota_hero_shredder"})");
}

TEST(GsiRealPackets, a_team_keyed_player_value_alone_gives_no_slot) {
  Json packet = Json::object();
  packet["player"] = parse_json(test::read_text(kDir / "tomasfarias/players_team_keyed.json"));
  GsiState state;
  state.steamid = Json("76561198259369550");  // its "day": present, but with no "player_slot"
  ingest_packet(state, packet, 1);
  EXPECT_EQ(own_slot(state), std::nullopt);
  EXPECT_EQ(json::compact(allies_json(state)), R"({"list":null})");
}

}  // namespace
}  // namespace skryer
