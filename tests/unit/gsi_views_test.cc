/*
 * Pins the JSON the state is shown as: the raw state, the ally list, the purchases view and the
 * finished match records. Packets go in through ingest_packet, or fields are set directly where a
 * test needs knowledge from another source, and the views are then compared as exact text, so key
 * order is part of what is checked. The views work out the own slot and the heroes at the time of
 * the call, so a field changed after a packet shows up in the next view. Taking finished records
 * is the exception to plain reading, because it empties the recorder's list.
 */
#include <gtest/gtest.h>

#include "gsi/gsi.h"
#include "gsi_test_packets.h"

namespace skryer {
namespace {

using test::parse_json;

// The keys are all present from the start, with null or empty values, so a reader of the views
// need not handle missing keys.
TEST(GsiViews, before_the_first_packet) {
  GsiState state;
  EXPECT_EQ(json::compact(state_json(state)), R"({"state":null,"packets":0,"lastPacketAt":0})");
  EXPECT_EQ(json::compact(allies_json(state)), R"({"list":null})");
  EXPECT_EQ(json::compact(purchases_json(state)),
            R"({"matchid":null,"bySlot":{},"glyphs":{},"deaths":{},"mySlot":null,"heroes":{},"team":[],)"
            R"("manual":[],"conflicts":[],"enemies":[],"foes":{},"foesManual":[],"screen":[]})");
  EXPECT_TRUE(take_finished_records(state).empty());
}

// A team-keyed packet; the cached Steam id "me" makes slot 2 the own slot.
GsiState team_keyed_state(const std::string& packet) {
  // The id is set before ingesting because a team-keyed packet does not supply it, and without it
  // no entry could be recognised as the player's own.
  GsiState state;
  state.steamid = Json("me");
  ingest_packet(state, parse_json(packet), 1);
  return state;
}

// Slot 2 is the player and is left out; slot 5 is in the other half, the text "0" is not taken as
// a slot number, and "x" is not a player object. Empty or non-text names become null, but level
// and gold pass through as they came, so "9" stays a text and 5.5 a fraction. Of the items, only
// named ones in the main slots are listed, without their "item_" prefix: "empty", the neutral
// slot, slot6 and the stash are skipped.
TEST(GsiViews, allies_list_the_own_half_sorted_by_slot_with_their_items) {
  GsiState state = team_keyed_state(R"({
    "player": {"team2": {
        "player4": {"player_slot": 4, "name": "four", "gold": 10, "net_worth": 900},
        "player1": {"player_slot": 1, "name": "", "gold": 5.5},
        "player2": {"player_slot": 2, "steamid": "me"},
        "player3": {"player_slot": 3},
        "player5": {"player_slot": 5},
        "player6": {"player_slot": "0"},
        "player7": "x"}},
    "hero": {"team2": {"player4": {"name": "npc_dota_hero_axe", "level": 7}, "player3": {"name": 5, "level": "9"}}},
    "items": {"team2": {"player4": {"slot0": {"name": "item_tpscroll"}, "slot1": {"name": "empty"},
                                    "slot2": {"name": "clarity"}, "neutral0": {"name": ""},
                                    "slot6": {"name": "item_boots"}, "stash0": {"name": "item_branches"},
                                    "slot3": "item_tango", "slot4": {"name": 3}}}}})");
  EXPECT_EQ(json::pretty(allies_json(state)), R"({
  "list": [
    {
      "slot": 1,
      "name": null,
      "heroName": null,
      "level": null,
      "gold": 5.5,
      "netWorth": null,
      "itemKeys": []
    },
    {
      "slot": 3,
      "name": null,
      "heroName": null,
      "level": "9",
      "gold": null,
      "netWorth": null,
      "itemKeys": []
    },
    {
      "slot": 4,
      "name": "four",
      "heroName": "npc_dota_hero_axe",
      "level": 7,
      "gold": 10,
      "netWorth": 900,
      "itemKeys": [
        "tpscroll",
        "clarity"
      ]
    }
  ]
})");
}

// A list with nobody in it is given as null, not as an empty array. In the first row the heroes
// are team-keyed but the player section is plain, so there is no per-player data to list even
// though the own slot is known.
TEST(GsiViews, allies_list_is_null_without_per_player_data_or_own_slot) {
  struct Case {
    const char* name;
    const char* packet;
  };
  const Case cases[] = {
      {"plain shape", R"({"player": {"team_name": "radiant", "player_slot": 2, "steamid": "me"},
                          "hero": {"team2": {"player1": {"name": "npc_dota_hero_axe"}}}})"},
      {"no own slot", R"({"player": {"team2": {"player1": {"player_slot": 1}}}})"},
      {"only the own player", R"({"player": {"team2": {"player2": {"player_slot": 2, "steamid": "me"}}}})"},
      {"no other player of the half",
       R"({"player": {"team2": {"p2": {"player_slot": 2, "steamid": "me"}, "p7": {"player_slot": 7}}}})"},
  };
  for (const auto& c : cases) {
    GsiState state = team_keyed_state(c.packet);
    EXPECT_EQ(json::compact(allies_json(state)), R"({"list":null})") << c.name;
  }
}

TEST(GsiViews, purchases_of_a_slot_that_turns_out_to_be_own_leave_the_view_only) {
  GsiState state;
  // At this point the own slot is 2, so the events of slot 3 are stored as those of another
  // player.
  ingest_packet(state,
                test::playing_packet(2, 100,
                                     Json::array({test::purchase(3, 44, 50), test::glyph(3, 51), test::hero_kill(3, 52),
                                                  test::purchase(1, 45, 53)})),
                1);
  state.manual_allies[3] = "npc_dota_hero_axe";
  EXPECT_EQ(json::compact(purchases_json(state)["bySlot"]), R"({"1":[{"item":45,"t":53}],"3":[{"item":44,"t":50}]})");
  // Moves the own slot from 2 to 3 without a new packet, since a slot learned from a death beats
  // the one in a plain packet. The next view must drop the purchase, glyph, death and manual pick
  // of slot 3, while slot 1 keeps its purchase.
  state.slot_from_death = 3;
  Json view = purchases_json(state);
  EXPECT_EQ(json::compact(view["bySlot"]), R"({"1":[{"item":45,"t":53}]})");
  EXPECT_EQ(json::compact(view["glyphs"]), "{}");
  EXPECT_EQ(json::compact(view["deaths"]), "{}");
  EXPECT_EQ(json::compact(view["manual"]), "[]");
  EXPECT_EQ(view["mySlot"], 3);
  // The filter belongs to the view: stored purchases must survive, or they would be lost if the
  // own slot changed again.
  EXPECT_EQ(state.by_slot.count(3), 1u) << "the model keeps them";
}

// A slot conflicts when its assigned hero is inferred for another slot, or when another hero is
// inferred for it. A manual pick hides the screen hero of the same slot from this check. An
// unresolved slot counts only if it has an inferred hero and no manual pick, so {0, 2} with a hero
// inferred for 0 gives [0].
TEST(GsiViews, conflicts_name_assignments_that_disagree_with_the_inference) {
  struct Case {
    const char* name;
    std::map<int64_t, std::string> manual, screen, inferred;
    std::set<int64_t> unresolved;
    const char* conflicts;
  };
  const std::string axe = "npc_dota_hero_axe", lina = "npc_dota_hero_lina";
  // In the last row slot 4 is reached by more than one source, yet it is listed once: the manual
  // Lina disagrees with the inferred Axe there, and the screen's Axe in slot 0 disagrees with the
  // inferred Lina. No packet is set in any row, so conflicts do not depend on the own slot.
  const Case cases[] = {
      {"manual Axe in 3 while inference holds Axe in 4", {{3, axe}}, {}, {{4, axe}}, {}, "[3]"},
      {"manual Axe in 3 while inference holds Lina in 3", {{3, axe}}, {}, {{3, lina}}, {}, "[3]"},
      {"manual pick equal to the inference", {{3, axe}}, {}, {{3, axe}}, {}, "[]"},
      {"screen hero disagreeing", {}, {{1, axe}}, {{4, axe}}, {}, "[1]"},
      {"screen hero in a manually picked slot never counts", {{1, lina}}, {{1, axe}}, {{1, lina}}, {}, "[]"},
      {"unresolved slot with an inferred hero", {}, {}, {{0, lina}}, {0, 2}, "[0]"},
      {"unresolved slot picked by hand", {{0, lina}}, {}, {{0, lina}}, {0}, "[]"},
      {"each slot once, ascending", {{4, lina}}, {{4, axe}, {0, axe}}, {{0, lina}, {4, axe}}, {4}, "[0,4]"},
  };
  for (const auto& c : cases) {
    GsiState state;
    state.manual_allies = c.manual;
    state.screen_heroes = c.screen;
    state.inferred_heroes = c.inferred;
    state.unresolved_slots = c.unresolved;
    EXPECT_EQ(json::compact(purchases_json(state)["conflicts"]), c.conflicts) << c.name;
  }
}

// The player's own hero is left out and the rest keep minimap order. Pudge has a null slot because
// nothing places him, while the manual pick gives Axe slot 4. "heroes" is keyed by slot, so Pudge
// cannot appear there yet.
TEST(GsiViews, team_lists_ally_minimap_heroes_with_the_slot_once_known) {
  GsiState state;
  Json packet = test::playing_packet(2, 100);
  packet["minimap"] = parse_json(R"({
      "a": {"unitname": "npc_dota_hero_pudge", "team": 2, "image": "minimap_herocircle"},
      "b": {"unitname": "npc_dota_hero_lina", "team": 2, "image": "minimap_herocircle_self"},
      "c": {"unitname": "npc_dota_hero_axe", "team": 2, "image": "minimap_herocircle"}})");
  ingest_packet(state, packet, 1);
  state.manual_allies[4] = "npc_dota_hero_axe";
  Json view = purchases_json(state);
  EXPECT_EQ(json::compact(view["team"]),
            R"([{"slot":null,"heroName":"npc_dota_hero_pudge"},{"slot":4,"heroName":"npc_dota_hero_axe"}])");
  EXPECT_EQ(json::compact(view["heroes"]), R"({"2":"npc_dota_hero_lina","4":"npc_dota_hero_axe"})");
  EXPECT_EQ(json::compact(view["manual"]), "[4]");
}

// "screen" lists each slot read from the screen, in both halves, even where the hero itself was
// overruled: slot 5 is in it although Axe moved to slot 7 by manual pick and is gone from "foes".
// The hero in slot 1 belongs to the own half and so goes to "heroes".
TEST(GsiViews, foes_and_screen_lists) {
  GsiState state;
  ingest_packet(state, test::playing_packet(2, 100), 1);
  state.screen_heroes = {{1, "npc_dota_hero_tiny"}, {5, "npc_dota_hero_axe"}, {6, "npc_dota_hero_pudge"}};
  state.manual_foes = {{7, "npc_dota_hero_axe"}};
  Json view = purchases_json(state);
  EXPECT_EQ(json::compact(view["foes"]), R"({"6":"npc_dota_hero_pudge","7":"npc_dota_hero_axe"})");
  EXPECT_EQ(json::compact(view["foesManual"]), "[7]");
  EXPECT_EQ(json::compact(view["screen"]), "[1,5,6]");
  EXPECT_EQ(json::compact(view["heroes"]), R"({"1":"npc_dota_hero_tiny","2":"npc_dota_hero_lina"})");
}

// Both maps are computed when the records are taken, not when the match ended, so both records get
// the same allies and foes.
TEST(GsiViews, finished_records_leave_with_allies_and_foes_as_their_last_keys) {
  GsiState state;
  ingest_packet(state, test::playing_packet(2, 100), 1);
  state.manual_allies[3] = "npc_dota_hero_axe";
  state.manual_foes[8] = "npc_dota_hero_zuus";
  // This body already has a "foes" key. Its value 0 is replaced but the key keeps its place before
  // "hero", and only "allies" is appended. The second body has neither key, so both are added at
  // the end, allies first.
  state.recorder.finished.push_back(MatchRecord{parse_json(R"({"matchid": "1", "foes": 0, "hero": "x"})")});
  state.recorder.finished.push_back(MatchRecord{parse_json(R"({"matchid": "2"})")});
  auto records = take_finished_records(state);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(json::compact(records[0].body), R"({"matchid":"1","foes":{"8":"npc_dota_hero_zuus"},"hero":"x",)"
                                            R"("allies":{"2":"npc_dota_hero_lina","3":"npc_dota_hero_axe"}})");
  EXPECT_EQ(json::compact(records[1].body),
            R"({"matchid":"2","allies":{"2":"npc_dota_hero_lina","3":"npc_dota_hero_axe"},)"
            R"("foes":{"8":"npc_dota_hero_zuus"}})");
  EXPECT_TRUE(state.recorder.finished.empty());
  EXPECT_TRUE(take_finished_records(state).empty()) << "each record is handed over once";
}

}  // namespace
}  // namespace skryer
