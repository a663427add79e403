/*
 * Checks what a MatchRecorder holds while a match is still running: identity, start instant, dead
 * time, items, abilities, talents, series and events. Each test feeds packets in clock order,
 * mostly into a fresh recorder, and then reads its fields directly instead of the finished record.
 * State carries over from packet to packet, which is what lets the recorder drop repeats, measure
 * time between two packets and keep values that a later packet omits. Much of the input is
 * deliberately of the wrong JSON kind, which has to be ignored without stopping the record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gsi_test_packets.h"
#include "record/match_recorder.h"

namespace skryer {
namespace {

using test::chat_entry;
using test::parse_json;

constexpr uint64_t kNow = 1'700'000'000'000;
// The first two states open a record when none is running. The third does not.
constexpr const char* kPre = "DOTA_GAMERULES_STATE_PRE_GAME";
constexpr const char* kLive = "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS";
constexpr const char* kPost = "DOTA_GAMERULES_STATE_POST_GAME";

// A packet of the own player: the map with state and clock, then `rest`
// merged in at the top level.
Json packet(const std::string& state, Json clock, Json rest = Json::object()) {
  // Keys in `rest` replace whole top-level values and are not merged into them. Without `rest` the
  // packet holds just the map, so it has no player, hero or items.
  Json p = Json::object();
  p["map"] = {{"matchid", "7100000001"}, {"game_state", state}};
  // A null clock means that the key is missing, not that it is present with a null.
  if (!clock.is_null()) p["map"]["clock_time"] = clock;
  for (auto it = rest.begin(); it != rest.end(); ++it) p[it.key()] = it.value();
  return p;
}

void feed(MatchRecorder& r, Json p, uint64_t now = kNow) { record_packet(r, SharedJson(std::move(p)), now); }

// Lists are compared as text because JSON equality would treat 30 and 30.0 as the same and would
// not show the order of keys as plainly.
std::string compact(const std::vector<Json>& list) { return json::compact(Json(list)); }

TEST(MatchRecorder, only_a_pre_game_or_running_game_starts_a_record) {
  struct Case {
    const char* name;
    Json packet;
    bool starts;
  };
  // The state has to be an exact text inside a map object: other letter case does not match, nor
  // does a map that is itself the state's name. A post-game packet with no running record leaves
  // nothing behind.
  const Case cases[] = {
      {"no map (main menu)", parse_json(R"({"player": {}, "provider": {"name": "Dota 2"}})"), false},
      {"map not an object", parse_json(R"({"map": "DOTA_GAMERULES_STATE_PRE_GAME"})"), false},
      {"no game state", parse_json(R"({"map": {"clock_time": 5}})"), false},
      {"init", packet("DOTA_GAMERULES_STATE_INIT", 0), false},
      {"hero selection", packet("DOTA_GAMERULES_STATE_HERO_SELECTION", -90), false},
      {"strategy time", packet("DOTA_GAMERULES_STATE_STRATEGY_TIME", -60), false},
      {"post-game", packet(kPost, 2000), false},
      {"state in other letter case", packet("dota_gamerules_state_pre_game", -50), false},
      {"pre-game", packet(kPre, -50), true},
      {"running game", packet(kLive, 600), true},
  };
  for (const auto& c : cases) {
    MatchRecorder r;
    feed(r, c.packet);
    EXPECT_EQ(r.active, c.starts) << c.name;
    // The same packet that opens the record also marks it as seen live, so both fields must agree
    // in every case.
    EXPECT_EQ(r.seen_live, c.starts) << c.name;
    EXPECT_TRUE(r.finished.empty()) << c.name;
  }
}

TEST(MatchRecorder, match_id_comes_from_the_packet_that_started_the_record) {
  MatchRecorder r;
  Json first = packet(kPre, -50);
  // The id is missing from the opening packet alone. The null that remains also shows that the
  // second packet continued the record, since a new one would have taken over its id.
  first["map"].erase("matchid");
  feed(r, first);
  feed(r, packet(kLive, 10));
  EXPECT_TRUE(r.matchid.is_null()) << "a later id does not fill a record started without one";

  MatchRecorder numeric;
  Json p = packet(kPre, -50);
  p["map"]["matchid"] = 5;
  feed(numeric, p);
  EXPECT_EQ(json::compact(numeric.matchid), "5") << "kept with the game's type";

  // Another known id is another match: the old record closes (too short to
  // keep) and the packet, being a playing one, starts the next at once.
  MatchRecorder r2;
  feed(r2, packet(kLive, 10));
  Json next = packet(kLive, 20);
  next["map"]["matchid"] = "7100000002";
  feed(r2, next);
  EXPECT_TRUE(r2.active);
  EXPECT_EQ(r2.matchid, "7100000002");
  EXPECT_TRUE(r2.finished.empty());
}

TEST(MatchRecorder, slot_is_the_team_half_plus_the_slot_number_within_five) {
  struct Case {
    const char* player;
    std::optional<int64_t> slot;
  };
  // The number is team_slot if that is numeric, otherwise player_slot, reduced to its remainder by
  // 5, plus 5 for the exact team "dire". So dire with 7 gives 2 + 5 = 7, radiant with 8 gives 3,
  // and "Dire" with 7 gives just 2. The remainder keeps its sign: -7 gives -2, and -1 on dire
  // gives 4. Fractions are cut, and 1e300 gives 2, the remainder of the largest int64,
  // 9223372036854775807.
  const Case cases[] = {
      {R"({"name": "a", "team_name": "dire", "player_slot": 7})", 7},
      {R"({"name": "a", "team_name": "dire", "team_slot": 2})", 7},
      {R"({"name": "a", "team_name": "dire", "team_slot": 2, "player_slot": 9})", 7},
      {R"({"name": "a", "team_name": "radiant", "player_slot": 3})", 3},
      {R"({"name": "a", "team_name": "radiant", "player_slot": 8})", 3},
      {R"({"name": "a", "team_name": "Dire", "player_slot": 7})", 2},
      {R"({"name": "a", "player_slot": -7})", -2},
      {R"({"name": "a", "team_name": "dire", "player_slot": -1})", 4},
      {R"({"name": "a", "player_slot": 2.9})", 2},
      {R"({"name": "a", "player_slot": 1e300})", 2},
      {R"({"name": "a", "team_slot": "3", "player_slot": 4})", 4},
      {R"({"name": "a", "team_slot": "3"})", std::nullopt},
      {R"({"steamid": "1", "player_slot": 1})", 1},
      {R"({"team_name": "dire", "player_slot": 7})", std::nullopt},  // not the own player's shape
      {R"({"team2": {"player0": {"name": "a", "player_slot": 0}}})", std::nullopt},
  };
  for (const auto& c : cases) {
    // A recorder per case is needed because a slot stays set when a later player object has none.
    MatchRecorder r;
    feed(r, packet(kPre, -50, {{"player", parse_json(c.player)}}));
    EXPECT_EQ(r.slot, c.slot) << c.player;
  }

  MatchRecorder r;
  feed(r, packet(kPre, -50, {{"player", parse_json(R"({"name": "a", "team_name": "dire", "player_slot": 7})")}}));
  // The "name" key is present, so this still counts as the own player although its value is empty.
  // Its fields are read, and none of them may erase what is stored.
  feed(r, packet(kLive, 1, {{"player", parse_json(R"({"name": "", "team_name": "", "gold": 5})")}}));
  EXPECT_EQ(r.slot, 7) << "a player without slot numbers keeps the slot";
  EXPECT_EQ(r.name, "a") << "empty texts replace nothing";
  EXPECT_EQ(r.team, "dire");
}

TEST(MatchRecorder, player_and_hero_fields_follow_the_latest_packet) {
  MatchRecorder r;
  feed(r, packet(kPre, -50,
                 {{"player", parse_json(R"({"steamid": "765", "name": "Bean", "team_name": "radiant"})")},
                  {"hero", parse_json(R"({"name": "npc_dota_hero_lina", "facet": 2})")}}));
  EXPECT_EQ(r.steamid, "765");
  EXPECT_EQ(r.hero, "npc_dota_hero_lina");
  EXPECT_EQ(json::compact(r.facet), "2");
  // The values are treated differently on purpose: a steamid that is not a text is ignored, while
  // a null facet does overwrite the stored 2.
  feed(r, packet(kLive, 5,
                 {{"player", parse_json(R"({"steamid": 12, "name": "Bean2"})")},
                  {"hero", parse_json(R"({"name": "npc_dota_hero_axe", "facet": null})")}}));
  EXPECT_EQ(r.steamid, "765") << "only a text is a Steam id";
  EXPECT_EQ(r.name, "Bean2");
  EXPECT_EQ(r.hero, "npc_dota_hero_axe");
  EXPECT_TRUE(r.facet.is_null()) << "any facet value replaces the stored one";
  // The whole hero object is passed over, so its facet 3 must not show up either.
  feed(r, packet(kLive, 6, {{"hero", parse_json(R"({"id": 2, "facet": 3})")}}));
  EXPECT_EQ(json::compact(r.facet), "null") << "a hero object without name or steamid is not the own hero";
}

TEST(MatchRecorder, start_instant_is_the_earliest_estimate_of_clock_zero) {
  MatchRecorder r;
  // The estimate is arrival minus clock in milliseconds: kNow - (-30 * 1000) = kNow + 30000.
  feed(r, packet(kPre, -30), kNow);
  EXPECT_EQ(r.started_at, kNow + 30000);
  // This gives 39750 - 10000 = 29750, which is earlier than 30000 and replaces it.
  feed(r, packet(kLive, 10), kNow + 40000 - 250);  // arrived early: an earlier estimate
  EXPECT_EQ(r.started_at, kNow + 30000 - 250);
  // This gives 45000 - 11000 = 34000. A late arrival can only push the estimate back, so the
  // smallest one is the closest to the truth.
  feed(r, packet(kLive, 11), kNow + 45000);  // delayed in transit: later, ignored
  EXPECT_EQ(r.started_at, kNow + 30000 - 250);
  // This gives 49000 - 20000.5 = 28999.5. The cut applies to the result, since cutting the clock
  // first would give 29000.
  feed(r, packet(kLive, 20.0005), kNow + 49000);
  EXPECT_EQ(r.started_at, kNow + 28999) << "fractions of a millisecond are cut";

  // Zero stands for an unknown start, which is why a real estimate is held at 1 or more: clock
  // 1e300 would otherwise fall far below zero. At the other end the value stops at the largest
  // uint64 instead of wrapping round.
  MatchRecorder no_clock;
  feed(no_clock, packet(kPre, Json()));
  EXPECT_EQ(no_clock.started_at, 0u);
  MatchRecorder far;
  feed(far, packet(kLive, 1e300));
  EXPECT_EQ(far.started_at, 1u) << "at least 1";
  MatchRecorder huge;
  feed(huge, packet(kPre, -1e300));
  EXPECT_EQ(huge.started_at, UINT64_MAX) << "saturated";
}

TEST(MatchRecorder, dead_time_counts_only_between_two_dead_playing_packets) {
  struct Step {
    Json clock;
    Json alive;  // null: no "alive" key
    const char* state = kLive;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    double dead;
  };
  // A span counts if the packets at both of its ends are dead and the clock moved forward. In the
  // first case 1.5 + 1.5 = 3.0. One packet that is not plainly dead breaks the chain on both
  // sides, so 100, 101.5 and 103 then give 0.
  const Case cases[] = {
      {"dead at 100, 101.5 and 103", {{100, false}, {101.5, false}, {103, false}}, 3.0},
      {"dead then alive", {{100, false}, {101.5, true}}, 0.0},
      {"alive then dead", {{100, true}, {101.5, false}}, 0.0},
      {"no alive key counts as alive", {{100, false}, {101.5, Json()}, {103, false}}, 0.0},
      {"alive as a text counts as alive", {{100, false}, {101.5, "false"}}, 0.0},
      {"clock standing still", {{100, false}, {100, false}}, 0.0},
      {"clock going back", {{100, false}, {90, false}, {91, false}}, 1.0},
      {"a post-game packet between adds nothing", {{100, false}, {110, false, kPost}}, 0.0},
  };
  for (const auto& c : cases) {
    MatchRecorder r;
    for (const Step& s : c.steps) {
      Json hero = parse_json(R"({"name": "npc_dota_hero_lina"})");
      // The key is left out for a null, so the case tests a missing "alive" and not one set to
      // null.
      if (!s.alive.is_null()) hero["alive"] = s.alive;
      feed(r, packet(s.state, s.clock, {{"hero", hero}}));
    }
    EXPECT_DOUBLE_EQ(r.time_dead, c.dead) << c.name;
  }
}

TEST(MatchRecorder, items_are_recorded_once_at_their_first_sighting_outside_the_stash) {
  MatchRecorder r;
  // Three of these entries count: slot0, neutral0 and teleport0. The stash and the preserved
  // neutral are not read, and an empty name, "empty", a bare text and a numeric name are no items.
  feed(r, packet(kPre, -60, {{"items", parse_json(R"({
      "slot0": {"name": "item_tango"}, "slot1": {"name": "empty"}, "slot2": {"name": ""},
      "stash0": {"name": "item_ward_observer"}, "slot3": "item_clarity", "slot4": {"name": 5},
      "neutral0": {"name": "item_keen_optic"}, "teleport0": {"name": "item_tpscroll"},
      "preserved_neutral6": {"name": "item_trickster_cloak"}})")}}));
  // The ward is still in the stash and stays unrecorded. The branches are new and get this
  // packet's clock, 12.
  feed(r, packet(kLive, 12, {{"items", parse_json(R"({"slot0": {"name": "empty"}, "slot5": {"name": "item_branches"},
      "stash0": {"name": "item_ward_observer"}})")}}));
  // Sold and bought again: already recorded.
  feed(r, packet(kLive, 40, {{"items", parse_json(R"({"slot2": {"name": "item_tango"}, "slot8": {"name": "item_branches"}})")}}));
  feed(r, packet(kLive, 41, {{"items", parse_json(R"(["item_gem"])")}}));
  EXPECT_EQ(compact(r.items),
            R"([{"name":"item_tango","t":-60.0},{"name":"item_keen_optic","t":-60.0},)"
            R"({"name":"item_tpscroll","t":-60.0},{"name":"item_branches","t":12.0}])");
}

TEST(MatchRecorder, ability_levels_are_recorded_when_they_rise) {
  MatchRecorder r;
  // Levels are passed as raw JSON text so that a test can hand over a quoted "3", a fraction or
  // null as well as a plain number.
  auto abilities = [](const char* level_of_fury, const char* level_of_ward) {
    return Json{{"abilities", parse_json(std::string(R"({"ability0": {"name": "juggernaut_blade_fury", "level": )") +
                                         level_of_fury + R"(}, "ability1": {"name": "juggernaut_healing_ward", "level": )" +
                                         level_of_ward + "}}")}};
  };
  feed(r, packet(kPre, -60, abilities("0", "0")));
  feed(r, packet(kLive, 5, abilities("1", "0")));
  // The quoted "3" is not a level. If it counted, the ward's rise to 1 at clock 30 would not be
  // recorded.
  feed(r, packet(kLive, 6, abilities("1", "\"3\"")));
  // The level 1.7 is cut to 1, and that is why the next packet's plain 1 is no rise.
  feed(r, packet(kLive, 30, abilities("2", "1.7")));
  feed(r, packet(kLive, 31, abilities("3", "1")));
  feed(r, packet(kLive, 32, abilities("2", "-1")));  // falls: nothing
  // Fury is back at 3 after the 2 before it, but no second entry appears: a level is compared with
  // the highest one seen, not with the previous packet.
  feed(r, packet(kLive, 33, abilities("3", "null")));
  feed(r, packet(kLive, 34, {{"abilities", parse_json(R"([{"name": "x", "level": 1}])")}}));
  feed(r, packet(kLive, 35, {{"abilities", parse_json(R"({"a": {"name": "", "level": 1}, "b": 4})")}}));
  EXPECT_EQ(compact(r.abilities),
            R"([{"name":"juggernaut_blade_fury","level":1,"t":5.0},{"name":"juggernaut_blade_fury","level":2,"t":30.0},)"
            R"({"name":"juggernaut_healing_ward","level":1,"t":30.0},{"name":"juggernaut_blade_fury","level":3,"t":31.0}])");
}

TEST(MatchRecorder, talents_are_recorded_once_in_the_order_taken) {
  MatchRecorder r;
  // Just the boolean true marks a talent as taken, so the text "true" and the number 1 are passed
  // over. These hero objects have no name or steamid, and their talents are read all the same.
  feed(r, packet(kLive, 100, {{"hero", parse_json(R"({"talent_7": true, "talent_1": "true", "talent_2": 1})")}}));
  // Talent 2 is now a real true and is recorded with this clock. Talent 7 is already known, and
  // number 9 is not one that is recorded.
  feed(r, packet(kLive, 101, {{"hero", parse_json(R"({"talent_7": true, "talent_2": true, "talent_9": true})")}}));
  // A talent that turns false again keeps its entry, and a post-game packet adds no talent.
  feed(r, packet(kLive, 102, {{"hero", parse_json(R"({"talent_7": false, "talent_2": true})")}}));
  feed(r, packet(kPost, 103, {{"hero", parse_json(R"({"talent_8": true})")}}));
  EXPECT_EQ(compact(r.talents), R"([{"n":7,"t":100.0},{"n":2,"t":101.0}])");
}

TEST(MatchRecorder, a_series_sample_is_taken_at_each_multiple_of_thirty_seconds) {
  MatchRecorder r;
  Json numbers = parse_json(R"({
      "player": {"name": "a", "gold": 600, "gpm": 300, "xpm": 400, "last_hits": 20, "denies": 3,
                 "kills": 1, "deaths": 2, "assists": 4, "commands_issued": 900},
      "hero": {"name": "npc_dota_hero_lina", "level": 7, "xp": 2000}})");
  // The packet at clock -10 gives no sample, so the series begins at 0.
  feed(r, packet(kPre, -10, numbers));
  // After a sample the next one is due at the following multiple of 30, not 30 seconds later. The
  // sample at 151.5 stands for the missed 60 to 150 and sets the next to 180, so 155 gives none
  // and 180 does. Counting from 151.5 would have skipped 180.
  for (double clock : {0.0, 10.0, 29.9, 30.0, 59.0, 151.5, 155.0, 180.0}) feed(r, packet(kLive, clock, numbers));
  std::vector<double> at;
  for (const Json& s : r.series) at.push_back(s["t"].get<double>());
  EXPECT_EQ(at, (std::vector<double>{0.0, 30.0, 151.5, 180.0})) << "a gap over 60, 90, 120 and 150 gives one sample";
  // The sample keeps the game's integers as they came but stores its clock as a floating-point
  // number, and it uses short keys, such as "lh" for last_hits.
  EXPECT_EQ(json::compact(r.series[0]),
            R"({"t":0.0,"gold":600,"gpm":300,"xpm":400,"lh":20,"dn":3,"k":1,"d":2,"a":4,"cmds":900,"lvl":7,"xp":2000})");

  MatchRecorder bare;
  // A clock this large still gives one sample, and finding the next due multiple must neither loop
  // through the steps between nor overflow. Missing numbers become null so that each sample has
  // the same keys.
  feed(bare, packet(kLive, 1e300, {{"player", Json::array()}}));
  EXPECT_EQ(json::compact(bare.series.at(0)),
            R"({"t":1e+300,"gold":null,"gpm":null,"xpm":null,"lh":null,"dn":null,"k":null,"d":null,"a":null,)"
            R"("cmds":null,"lvl":null,"xp":null})");
}

TEST(MatchRecorder, chat_events_are_recorded_once_by_their_type_time_players_and_value) {
  auto event = [](Json data) { return chat_entry(data); };
  Json buy = {{"type", "CHAT_MESSAGE_ITEM_PURCHASE"}, {"value", 44}, {"playerid1", 7}, {"time", 30}};
  Json buy_text = buy;
  // The copies below each change one field of the purchase. JSON kind counts as a difference, so
  // "44" is not 44 and 30.0 is not 30, and both become events of their own.
  buy_text["value"] = "44";
  Json buy_later = buy;
  buy_later["time"] = 31;
  Json buy_float_time = buy;
  buy_float_time["time"] = 30.0;
  Json kill = parse_json(R"({"type": "CHAT_MESSAGE_HERO_KILL", "playerid1": 3, "playerid2": 7, "playerid3": 1,
                             "value": 150, "time": 32, "extra": true})");
  Json kill_other_third = kill;
  kill_other_third["playerid3"] = 2;  // not part of the key
  // This type is not among the recorded ones, so it appears nowhere in the result.
  Json glyph = parse_json(R"({"type": "CHAT_MESSAGE_GLYPH_USED", "playerid1": 5, "time": 32})");
  Json bare = parse_json(R"({"type": "CHAT_MESSAGE_RUNE_BOTTLE"})");

  MatchRecorder r;
  // The purchase is repeated within one packet here and again in the next packet, and both repeats
  // must be dropped.
  Json first = Json::array({event(buy), event(buy), event(kill), event(glyph)});
  feed(r, packet(kPre, -20, {{"events", first}}));
  // Of these seven, four are new: the text value, the later time, the float time and the first
  // bare event. The second bare event shows that missing fields still form a key that can repeat.
  Json second = Json::array({event(buy), event(buy_text), event(buy_later), event(buy_float_time), event(kill_other_third),
                             event(bare), event(bare)});
  feed(r, packet(kLive, 40, {{"events", second}}));
  // Events still count after the game, while the record runs.
  Json late = parse_json(R"({"type": "CHAT_MESSAGE_TOWER_KILL", "playerid1": 2, "value": 1, "time": 50})");
  feed(r, packet("DOTA_GAMERULES_STATE_DISCONNECT", 45, {{"events", Json::array({event(late)})}}));
  // The CHAT_MESSAGE_ prefix is removed, unknown keys such as "extra" are dropped, and a field the
  // event lacked is left out instead of written as null.
  EXPECT_EQ(compact(r.events),
            R"([{"type":"ITEM_PURCHASE","time":30,"value":44,"playerid1":7},)"
            R"({"type":"HERO_KILL","time":32,"value":150,"playerid1":3,"playerid2":7,"playerid3":1},)"
            R"({"type":"ITEM_PURCHASE","time":30,"value":"44","playerid1":7},)"
            R"({"type":"ITEM_PURCHASE","time":31,"value":44,"playerid1":7},)"
            R"({"type":"ITEM_PURCHASE","time":30.0,"value":44,"playerid1":7},)"
            R"({"type":"RUNE_BOTTLE"},)"
            R"({"type":"TOWER_KILL","time":50,"value":1,"playerid1":2}])");
}

TEST(MatchRecorder, roshan_aegis_and_bounty_events_are_recorded_once_with_their_keys) {
  Json roshan = parse_json(R"({"game_time": 2333, "event_type": "roshan_killed", "killed_by_team": "dire",
                               "killer_player_id": 1})");
  Json aegis = parse_json(R"({"game_time": 2334, "event_type": "aegis_picked_up", "player_id": 1, "snatched": false})");
  // A tip has the same outer shape as the recorded events but is not of a recorded type.
  Json tip = parse_json(R"({"game_time": 2542, "event_type": "tip", "sender_player_id": 3, "tip_amount": 50})");
  // Without a game_time the event is still recorded, and the key is missing from the result too.
  Json bounty = parse_json(R"({"event_type": "bounty_rune_pickup", "player_id": 2, "bounty_value": 40, "team_gold": 200})");
  Json roshan_again = roshan;
  // The time alone tells this second kill from the first, so it must be part of what identifies an
  // event.
  roshan_again["game_time"] = 2900;

  MatchRecorder r;
  feed(r, packet(kLive, 2330, {{"events", Json::array({roshan, tip})}}));
  // The game sends events again in later packets, so roshan is repeated here. The number 5 and the
  // empty object must be skipped without losing the valid events beside them.
  feed(r, packet(kLive, 2335, {{"events", Json::array({roshan, aegis, tip, bounty, 5, Json::object()})}}));
  feed(r, packet(kLive, 2900, {{"events", Json::array({roshan, aegis, roshan_again})}}));
  // An object in place of the event array is ignored, even though the value inside it is a valid
  // event.
  feed(r, packet(kLive, 2901, {{"events", Json::object({{"a", roshan_again}})}}));
  EXPECT_EQ(compact(r.events),
            R"([{"type":"roshan_killed","game_time":2333,"killed_by_team":"dire","killer_player_id":1},)"
            R"({"type":"aegis_picked_up","game_time":2334,"player_id":1,"snatched":false},)"
            R"({"type":"bounty_rune_pickup","player_id":2,"bounty_value":40,"team_gold":200},)"
            R"({"type":"roshan_killed","game_time":2900,"killed_by_team":"dire","killer_player_id":1}])");
}

TEST(MatchRecorder, values_of_the_wrong_kind_record_nothing) {
  // The first packet puts arrays and objects in each other's place, and its clock is a text. The
  // second has the right containers with wrong values, among them chat data given as an object
  // where a JSON text is expected. In the third, the player has the right keys but no usable
  // value.
  const char* packets[] = {
      R"({"map": {"game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS", "clock_time": "100"},
          "player": [{"name": "a", "player_slot": 1}], "hero": ["npc_dota_hero_lina"],
          "items": {"slot0": "item_tango", "slot1": ["item_tango"], "slot2": {"name": ["x"]}},
          "abilities": {"ability0": {"name": "x", "level": "3"}, "ability1": {"name": 4, "level": 1}},
          "events": {"0": {"event_type": "roshan_killed"}}})",
      R"({"map": {"game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS", "clock_time": 101},
          "player": "me", "hero": {"name": 5, "talent_1": "true", "talent_2": 1, "alive": "no"},
          "items": [], "abilities": [],
          "events": [5, "x", null, {"event_type": 5}, {"event_type": "generic_event", "data": "not json"},
                     {"event_type": "generic_event", "data": {"type": "CHAT_MESSAGE_ITEM_PURCHASE"}},
                     {"event_type": "generic_event", "data": "[1,2]"},
                     {"event_type": "generic_event", "data": "{\"type\": 5}"},
                     {"event_type": "generic_event", "data": "{\"type\": \"\"}"}]})",
      R"({"map": {"game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS", "clock_time": 102},
          "player": {"name": 7, "steamid": ["x"], "team_name": 5, "player_slot": "3"}, "hero": 5, "items": 5,
          "abilities": null, "events": "roshan_killed"})",
  };
  // One recorder takes all three packets, so anything wrongly accepted from one of them would
  // still be there at the end.
  MatchRecorder r;
  for (const char* p : packets) feed(r, parse_json(p));
  // The state alone keeps the record running, so the empty lists below come from rejected values
  // and not from a recorder that never started.
  EXPECT_TRUE(r.active);
  EXPECT_EQ(compact(r.items), "[]");
  EXPECT_EQ(compact(r.abilities), "[]");
  EXPECT_EQ(compact(r.talents), "[]");
  EXPECT_EQ(compact(r.events), "[]");
  EXPECT_EQ(r.name, "");
  EXPECT_EQ(r.team, "");
  EXPECT_EQ(r.hero, "");
  // The player_slot "3" is a text, and no slot is better than one guessed from it.
  EXPECT_FALSE(r.slot.has_value());
  EXPECT_TRUE(r.steamid.is_null());
  EXPECT_DOUBLE_EQ(r.time_dead, 0.0);

  // Packets that are no objects at all only go through the tracker.
  for (const char* p : {"null", "5", R"("text")", "[1, 2]"}) feed(r, parse_json(p));
  // The clock 102 belongs to the third packet above, so none of the four values replaced the
  // stored packet.
  EXPECT_EQ(map_clock_time(r.last_packet), 102.0);
}

TEST(MatchRecorder, last_packet_shares_every_packet_with_a_map_and_no_other) {
  MatchRecorder r;
  SharedJson first(packet(kPre, -10));
  // Called directly and not through feed, which wraps the packet itself and would leave the test
  // no handle to compare with.
  record_packet(r, first, kNow);
  EXPECT_TRUE(r.last_packet.shares(first)) << "the packet is shared, not copied";
  SharedJson menu(parse_json(R"({"player": {}})"));
  record_packet(r, menu, kNow);
  EXPECT_TRUE(r.last_packet.shares(first)) << "a packet without a map leaves it";
  // This state neither opens nor closes a record, so it shows that storing the packet depends on
  // the map and not on a playing state.
  SharedJson after(packet("DOTA_GAMERULES_STATE_DISCONNECT", 20));
  record_packet(r, after, kNow);
  EXPECT_TRUE(r.last_packet.shares(after)) << "any state while the record runs";
}

TEST(MatchRecorder, readers_of_the_clock_and_the_own_shapes) {
  // The reader accepts signed, unsigned and floating-point numbers and returns them as a double,
  // or nothing for any other kind. The largest uint64 is rounded by that conversion, and the
  // literal it is compared with is rounded in the same way.
  EXPECT_EQ(map_clock_time(json::Document::from_json(parse_json(R"({"map": {"clock_time": 5}})"))), 5.0);
  EXPECT_EQ(map_clock_time(json::Document::from_json(parse_json(R"({"map": {"clock_time": -5}})"))), -5.0);
  EXPECT_EQ(map_clock_time(json::Document::from_json(parse_json(R"({"map": {"clock_time": 18446744073709551615}})"))), 18446744073709551615.0);
  EXPECT_EQ(map_clock_time(json::Document::from_json(parse_json(R"({"map": {"clock_time": 2.5}})"))), 2.5);
  EXPECT_FALSE(map_clock_time(json::Document::from_json(parse_json(R"({"map": {"clock_time": "5"}})"))));
  EXPECT_FALSE(map_clock_time(json::Document::from_json(parse_json(R"({"map": [5]})"))));
  EXPECT_FALSE(map_clock_time(json::Document::from_json(parse_json(R"([{"map": {"clock_time": 5}}])"))));

  // Having the key is enough, whatever its value: a null name and a numeric steamid both pass.
  // Names nested deeper do not count, which keeps a packet listing players under teams from being
  // taken for the own player. An array holding the text "name" has no such key.
  EXPECT_TRUE(is_player_object(json::Document::from_json(parse_json(R"({"name": null})"))));
  EXPECT_TRUE(is_player_object(json::Document::from_json(parse_json(R"({"steamid": 5})"))));
  EXPECT_FALSE(is_player_object(json::Document::from_json(parse_json(R"({"team2": {"player0": {"name": "a"}}})"))));
  EXPECT_FALSE(is_player_object(json::Document::from_json(parse_json(R"({})"))));
  EXPECT_FALSE(is_player_object(json::Document::from_json(parse_json(R"(["name"])"))));
}

}  // namespace
}  // namespace skryer
