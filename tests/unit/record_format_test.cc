/*
 * Builds small game packets, runs them through a MatchRecorder and compares the JSON body of the
 * finished record with expected text. A playing packet opens a record, later packets add to it,
 * and a post-game packet, another match id or a return to hero selection closes it into the
 * finished list, unless it is too short or lacks a hero or a start instant. The order of packets
 * therefore matters in these tests: the closing packet supplies the duration and the final
 * numbers. The last test sends a whole scripted match through GsiState instead of a bare recorder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gsi/gsi.h"
#include "gsi_test_packets.h"
#include "record/match_recorder.h"
#include "support/test_support.h"

namespace skryer {
namespace {

using test::chat_entry;
using test::parse_json;

// Arrival time in milliseconds. The start instant is arrival minus clock, so clock -30 arriving at
// kNow gives 1700000030000.
constexpr uint64_t kNow = 1'700'000'000'000;

// A packet of a Radiant player on Lina with the given state and clock; `more`
// is merged into the packet, object members into their objects.
Json packet(const std::string& state, Json clock, const std::string& more = "{}") {
  // These defaults make a packet that can be kept: it has a match id, an own player with team and
  // slot, and a hero name. Tests override just the part they are about.
  Json p = parse_json(R"({
      "map": {"matchid": "7100000001", "game_state": ""},
      "player": {"steamid": "76561190000000002", "name": "Bean", "team_name": "radiant", "player_slot": 2,
                 "kills": 1, "deaths": 0, "gold": 600},
      "hero": {"name": "npc_dota_hero_lina", "level": 3, "alive": true}})");
  p["map"]["game_state"] = "DOTA_GAMERULES_STATE_" + state;
  // A null clock leaves the key out altogether, while a text such as "300" is passed through as a
  // text.
  if (!clock.is_null()) p["map"]["clock_time"] = clock;
  // In a merge patch a null deletes the key and an array replaces the old value whole. So {"hero":
  // {"name": null}} yields a hero without a name, not one whose name is null.
  p.merge_patch(parse_json(more));
  return p;
}

void feed(MatchRecorder& r, Json p, uint64_t now = kNow) { record_packet(r, SharedJson(std::move(p)), now); }

// The single record a short match leaves, or null.
Json finished_one(MatchRecorder& r) {
  // With no record, or more than one, the caller gets null and its comparison fails, instead of an
  // index outside the vector.
  if (r.finished.size() != 1) return Json();
  return r.finished[0].body;
}

// The length limit is inclusive and is taken from the clock of the closing packet: 119 is dropped,
// 120 is kept.
TEST(MatchRecordFormat, only_matches_of_two_minutes_with_a_hero_and_a_start_are_kept) {
  struct Case {
    const char* name;
    std::function<void(MatchRecorder&)> play;
    bool kept;
  };
  const Case cases[] = {
      {"clock 119 at the end",
       [](MatchRecorder& r) {
         feed(r, packet("PRE_GAME", -30));
         feed(r, packet("POST_GAME", 119));
       },
       false},
      {"clock 120 at the end",
       [](MatchRecorder& r) {
         feed(r, packet("PRE_GAME", -30));
         feed(r, packet("POST_GAME", 120));
       },
       true},
      {"clock of the last packet not a number",
       [](MatchRecorder& r) {
         // The earlier clock of 300 does not stand in for the unreadable one, so this match has no
         // usable duration.
         feed(r, packet("GAME_IN_PROGRESS", 300));
         feed(r, packet("POST_GAME", "300"));
       },
       false},
      {"no hero ever",
       [](MatchRecorder& r) {
         // An empty name and a missing name both leave the hero unset, although the match lasts
         // 900 seconds.
         feed(r, packet("PRE_GAME", -30, R"({"hero": {"name": ""}})"));
         feed(r, packet("POST_GAME", 900, R"({"hero": {"name": null}})"));
       },
       false},
      {"no clock in any playing packet, so no start instant",
       [](MatchRecorder& r) {
         // The clock of 900 in the post-game packet gives the duration but does not supply the
         // missing start instant.
         feed(r, packet("PRE_GAME", Json()));
         feed(r, packet("POST_GAME", 900));
       },
       false},
      {"no playing packet seen",
       [](MatchRecorder& r) {
         feed(r, packet("PRE_GAME", -30));
         // The flag is cleared by hand because the packet that starts a record also sets it, so
         // packets alone would not lead to this state.
         r.seen_live = false;
         feed(r, packet("POST_GAME", 900));
       },
       false},
  };
  for (const auto& c : cases) {
    MatchRecorder r;
    c.play(r);
    // A record that is not worth keeping is still closed, so the recorder is free for the next
    // match.
    EXPECT_FALSE(r.active) << c.name;
    EXPECT_EQ(r.finished.size(), c.kept ? 1u : 0u) << c.name;
    if (c.kept) {
      // The one kept case ends at clock 120. A further kept case with another clock would need its
      // own expected duration. The integer clock comes out as a floating-point number.
      EXPECT_EQ(json::compact(r.finished[0].body["duration"]), "120.0") << c.name;
    }
  }
}

TEST(MatchRecordFormat, a_post_game_record_has_every_key_in_order_with_the_post_game_numbers) {
  MatchRecorder r;
  // The facet appears in this packet alone, yet it has to reach the finished record. All three
  // packets agree on the start: kNow + 30000, then the same at clock 0, then 1550000 - 1520000 =
  // 30000 again.
  feed(r, packet("PRE_GAME", -30, R"({"hero": {"facet": 2}})"), kNow);
  feed(r, packet("GAME_IN_PROGRESS", 0), kNow + 30000);
  // The item slots cover the edge cases of the final list: "empty" stays, the number 5 is copied
  // as it is, slot3 has no name and is skipped, and slot9 lies past the last slot read.
  feed(r, packet("POST_GAME", 1520,
                 R"({"map": {"win_team": "radiant"},
                     "player": {"kills": 9, "deaths": 4, "assists": 12, "last_hits": 210, "denies": 8, "gpm": 512,
                                "xpm": 640, "gold_from_hero_kills": 1200, "gold_from_creep_kills": 5400,
                                "gold_from_income": 2000, "gold_from_shared": 300, "commands_issued": 4000,
                                "kill_list": {"victimid_7": 3}, "kill_streak": 2},
                     "hero": {"level": 21, "aghanims_scepter": true, "aghanims_shard": false},
                     "items": {"slot0": {"name": "item_bfury"}, "slot1": {"name": "empty"},
                               "slot2": {"name": 5}, "slot3": {"x": 1}, "slot9": {"name": "item_gem"},
                               "neutral0": {"name": "item_keen_optic"}}})"),
       kNow + 1'550'000);
  // Comparing text rather than JSON values also pins the key order and the difference between 1520
  // and 1520.0. The single series sample comes from the packet at clock 0, so it shows 1 kill
  // while the final block shows 9, and numbers that packet lacked are null.
  EXPECT_EQ(json::compact(finished_one(r)),
            R"({"v":2,"matchid":"7100000001","steamid":"76561190000000002","name":"Bean","team":"radiant","slot":2,)"
            R"("hero":"npc_dota_hero_lina","facet":2,"started_at":1700000030000,"duration":1520.0,"win":true,)"
            R"("final":{"level":21,"kills":9,"deaths":4,"assists":12,"last_hits":210,"denies":8,"gpm":512,"xpm":640,)"
            R"("gold_from_hero_kills":1200,"gold_from_creep_kills":5400,"gold_from_income":2000,"gold_from_shared":300,)"
            R"("commands_issued":4000,"kill_list":{"victimid_7":3},"kill_streak":2,"talents":[],)"
            R"("items":["item_bfury","empty",5],"neutral":"item_keen_optic","scepter":true,"shard":false,)"
            R"("buybacks":0,"time_dead":0.0},)"
            R"("series":[{"t":0.0,"gold":600,"gpm":null,"xpm":null,"lh":null,"dn":null,"k":1,"d":0,"a":null,)"
            R"("cmds":null,"lvl":3,"xp":null}],"items":[],"abilities":[],"talents":[],"events":[]})");
}

TEST(MatchRecordFormat, the_winner_named_by_the_game_decides_the_result) {
  struct Case {
    const char* map;
    const char* win;
  };
  // The player is on "radiant". An exact match is a win and any other non-empty text is a loss,
  // even "Radiant" or "none". An empty text, a number or a missing key leaves the result unknown.
  const Case cases[] = {
      {R"({"map": {"win_team": "radiant"}})", "true"},
      {R"({"map": {"win_team": "dire"}})", "false"},
      {R"({"map": {"win_team": "Radiant"}})", "false"},
      {R"({"map": {"win_team": "none"}})", "false"},
      {R"({"map": {"win_team": ""}})", "null"},
      {R"({"map": {"win_team": 2}})", "null"},
      {"{}", "null"},
  };
  for (const auto& c : cases) {
    MatchRecorder r;
    feed(r, packet("GAME_IN_PROGRESS", 100));
    feed(r, packet("POST_GAME", 130, c.map));
    EXPECT_EQ(json::compact(finished_one(r)["win"]), c.win) << c.map;
  }
}

TEST(MatchRecordFormat, a_record_ended_by_the_next_match_carries_the_old_match_last_packet) {
  MatchRecorder r;
  feed(r, packet("GAME_IN_PROGRESS", 600, R"({"player": {"kills": 3}})"));
  feed(r, packet("GAME_IN_PROGRESS", 601, R"({"player": {"kills": 4}})"));
  feed(r, parse_json(R"({"player": {"kills": 99}})"));  // no map: not the record's
  // The new id closes the old record before this packet is taken in, so the duration stays 601 and
  // the kills stay 4, not 10 and 0.
  feed(r, packet("GAME_IN_PROGRESS", 10, R"({"map": {"matchid": "7100000002"}, "player": {"kills": 0}})"));
  Json record = finished_one(r);
  EXPECT_EQ(json::compact(record["win"]), "null");
  EXPECT_EQ(json::compact(record["duration"]), "601.0");
  EXPECT_EQ(record["final"]["kills"], 4);
  EXPECT_EQ(record["matchid"], "7100000001");
  EXPECT_TRUE(r.active) << "the new match's packet starts the next record";
  EXPECT_EQ(r.matchid, "7100000002");

  // Hero selection after a played game is a new match too.
  MatchRecorder picks;
  feed(picks, packet("GAME_IN_PROGRESS", 700));
  // The id is the same as before, so it is the state that closes the record here. The duration
  // must come from clock 700, since -90 would be under the limit and the record would be dropped.
  feed(picks, packet("HERO_SELECTION", -90, R"({"map": {"matchid": "7100000001"}})"));
  EXPECT_EQ(picks.finished.size(), 1u);
  EXPECT_FALSE(picks.active);
}

TEST(MatchRecordFormat, dead_time_rounds_to_whole_seconds_and_talents_list_ascending) {
  struct Case {
    std::vector<double> dead_clocks;  // consecutive dead packets
    const char* time_dead;
  };
  // Halves round up: 2.5 gives 3 and 0.5 gives 1, where rounding to the even number would give 2
  // and 0.
  const Case cases[] = {{{}, "0.0"}, {{200, 202.5}, "3.0"}, {{200, 202.4}, "2.0"}, {{200, 200.5}, "1.0"}};
  for (const auto& c : cases) {
    MatchRecorder r;
    feed(r, packet("GAME_IN_PROGRESS", 150, R"({"hero": {"talent_7": true}})"));
    feed(r, packet("GAME_IN_PROGRESS", 160, R"({"hero": {"talent_2": true, "talent_7": true}})"));
    // These packets carry no talent flags, and the talents taken earlier must survive that. The 40
    // seconds between the last living packet at 160 and the first dead one at 200 add no dead
    // time.
    for (double clock : c.dead_clocks) feed(r, packet("GAME_IN_PROGRESS", clock, R"({"hero": {"alive": false}})"));
    feed(r, packet("POST_GAME", 300));
    Json final = finished_one(r)["final"];
    EXPECT_EQ(json::compact(final["time_dead"]), c.time_dead);
    EXPECT_EQ(json::compact(final["talents"]), "[2,7]");
    EXPECT_EQ(json::compact(finished_one(r)["talents"]), R"([{"n":7,"t":150.0},{"n":2,"t":160.0}])");
  }
}

TEST(MatchRecordFormat, buybacks_count_the_player_slot_or_without_a_slot_the_unnumbered_ones) {
  // Each event has a value of its own, so none repeats another's key.
  auto events = [](std::initializer_list<const char*> ids) {
    Json list = Json::array();
    int n = 0;
    for (const char* id : ids) {
      Json data = {{"type", "CHAT_MESSAGE_BUYBACK"}, {"value", 400 + n++}, {"time", 1}};
      // The id is parsed from text so that 2, 2.0 and "2" keep their different JSON types. A null
      // pointer leaves the key out.
      if (id) data["playerid1"] = parse_json(id);
      list.push_back(chat_entry(data));
    }
    return list;
  };
  Json all = events({"2", "2", "2.0", "7", "\"2\"", nullptr, "18446744073709551615"});
  struct Case {
    const char* player;
    uint64_t buybacks;
  };
  // Slot 2 on radiant matches the two integer 2 events. On dire it becomes slot 7 and matches the
  // single 7. Without a slot, the four events whose id is not a usable integer are counted
  // instead.
  const Case cases[] = {
      {R"({"team_name": "radiant", "player_slot": 2})", 2},
      {R"({"team_name": "dire", "player_slot": 2})", 1},
      {R"({"team_name": "radiant", "player_slot": 3})", 0},
      {R"({"team_name": "radiant"})", 4},  // no slot: 2.0, "2", missing, too large
  };
  for (const auto& c : cases) {
    MatchRecorder r;
    Json start = packet("GAME_IN_PROGRESS", 150);
    // The whole player object is replaced, because a merge would leave the default slot 2 in the
    // case that needs none. The name makes it count as the own player.
    start["player"] = parse_json(c.player);
    start["player"]["name"] = "Bean";
    start["events"] = all;
    feed(r, start);
    // Removing the slot here keeps the closing packet's default of 2 from replacing the slot under
    // test.
    feed(r, packet("POST_GAME", 300, R"({"player": {"player_slot": null}})"));
    EXPECT_EQ(finished_one(r)["final"]["buybacks"], c.buybacks) << c.player;
  }
}

TEST(MatchRecordFormat, final_items_follow_slot0_to_slot8_of_the_last_packet) {
  MatchRecorder r;
  feed(r, packet("GAME_IN_PROGRESS", 150));
  // The slots are written out of order to show that the list follows slot numbers, not packet
  // order. The absent slots 6 to 8 leave no gaps, and the stash is not part of the list.
  feed(r, packet("POST_GAME", 300, R"({"items": {
      "slot5": {"name": "item_e"}, "slot0": {"name": "item_a"}, "slot1": {"name": "empty"}, "slot2": {"name": "item_c"},
      "slot3": {"name": "item_d"}, "slot4": {"name": "item_b"}, "stash0": {"name": "item_s"},
      "neutral0": {"name": null}}})"));
  Json final = finished_one(r)["final"];
  EXPECT_EQ(json::compact(final["items"]), R"(["item_a","empty","item_c","item_d","item_b","item_e"])");
  EXPECT_EQ(json::compact(final["neutral"]), "null");
  EXPECT_EQ(json::compact(final["scepter"]), "null");

  MatchRecorder bare;
  feed(bare, packet("GAME_IN_PROGRESS", 150));
  feed(bare, packet("POST_GAME", 300, R"({"items": ["item_a"], "hero": {"level": "9"}})"));
  EXPECT_EQ(json::compact(finished_one(bare)["final"]["items"]), "[]");
  EXPECT_EQ(json::compact(finished_one(bare)["final"]["level"]), "\"9\"") << "copied as the game sent it";
}

TEST(MatchRecordFormat, finishing_without_a_running_record_changes_nothing) {
  MatchRecorder r;
  finish_match_record(r, true);
  EXPECT_TRUE(r.finished.empty());
  feed(r, packet("GAME_IN_PROGRESS", 150));
  feed(r, packet("POST_GAME", 300));
  // Neither a second finish nor another post-game packet may add the same match again.
  finish_match_record(r, false);
  feed(r, packet("POST_GAME", 301));
  EXPECT_EQ(r.finished.size(), 1u) << "closed once";
}

// The scripted match of tests/fixtures/gsi/match_dire_slot7.json through the
// whole match model: the record as the route takes it, byte for byte.
TEST(MatchRecordFormat, the_fixture_match_gives_the_golden_record) {
  Json packets = parse_json(test::read_text(std::string(SKRYER_FIXTURES) + "/gsi/match_dire_slot7.json"));
  GsiState state;
  std::vector<MatchRecord> records;
  for (size_t i = 0; i < packets.size(); ++i) {
    // The game's packets arrive a little late, each by its own delay.
    uint64_t now = 1'700'000'000'000 + i * 1000 + (i % 3) * 7;
    ingest_packet(state, packets[i], now);
    // Records are drained after every packet, so one handed out twice would push the count past 1.
    for (auto& r : take_finished_records(state)) records.push_back(std::move(r));
    // The record has to appear with the packet at index 12, neither earlier nor at the end of the
    // run.
    EXPECT_EQ(records.size(), i >= 12 ? 1u : 0u) << "after packet " << i;
  }
  ASSERT_EQ(records.size(), 1u);
  std::string golden = test::read_text(std::string(SKRYER_FIXTURES) + "/records/match_dire_slot7.record.json");
  EXPECT_EQ(json::compact(records[0].body), golden);
}

}  // namespace
}  // namespace skryer
