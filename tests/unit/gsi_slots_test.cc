/*
 * Pins how the game state is resolved into slots and heroes: first the player's own slot, then the
 * heroes on the minimap, then the ally and foe maps built on both. Slots 0 to 4 are the Radiant
 * half and 5 to 9 the Dire half, and most rules here come down to which half a slot lies in. The
 * tests write the state's fields directly and do not ingest packets, so each source of knowledge
 * can be set alone. Some calls depend on earlier ones, because own_slot also caches the Steam id
 * of a plain packet in the state.
 */
#include <gtest/gtest.h>

#include "gsi/gsi.h"
#include "gsi/slots.h"

namespace skryer {
namespace {

// Takes the parse result without a check, so the text must be valid JSON, also where tests
// assemble it from pieces.
Json parse(const std::string& text) { return *json::parse(text); }

// Sets only the stored packet. The packet time keeps its initial value, so tests of packet age
// have to set it themselves.
GsiState with_packet(const std::string& packet) {
  GsiState state;
  state.last_packet = parse(packet);
  return state;
}

// The team name decides the half; without a known team no number is trusted. A valid team_slot
// goes first, counted from the half's base: Dire with team_slot 1 is 5 + 1 = 6. player_slot may be
// a slot from 0 to 9, an offset inside the half, or a number with 128 added for Dire: 131 is 131 -
// 128 + 5 = 8.
TEST(GsiOwnSlot, picks_the_first_candidate_inside_the_own_half) {
  struct Case {
    const char* player;
    std::optional<int64_t> slot;
  };
  // Candidates outside the half are passed over, not clamped. Dire with team_slot 5 would be 10,
  // so player_slot 9 is used; a fractional team_slot 2.5 likewise falls through to player_slot
  // 1.0. The int64_t maximum guards the arithmetic, since adding a base of 5 to it would overflow.
  const Case cases[] = {
      {R"({"team_name": "radiant", "player_slot": 2})", 2},
      {R"({"team_name": "dire", "team_slot": 1})", 6},
      {R"({"team_name": "dire", "player_slot": 131})", 8},
      {R"({"team_name": "dire", "player_slot": 3})", 8},
      {R"({"team_name": "dire", "player_slot": 7})", 7},
      {R"({"team_name": "radiant", "player_slot": 7})", std::nullopt},
      {R"({"team_name": "radiant", "player_slot": 130})", 2},
      {R"({"team_name": "radiant", "team_slot": 4, "player_slot": 0})", 4},
      {R"({"team_name": "dire", "team_slot": 5, "player_slot": 9})", 9},
      {R"({"team_name": "radiant", "team_slot": 2.5, "player_slot": 1.0})", 1},
      {R"({"team_name": "radiant", "player_slot": "2"})", std::nullopt},
      {R"({"team_name": "radiant"})", std::nullopt},
      {R"({"team_name": "spectator", "player_slot": 2})", std::nullopt},
      {R"({"player_slot": 2})", std::nullopt},
      {R"({"team_name": "dire", "player_slot": 9223372036854775807})", std::nullopt},
      {R"({"team_name": "radiant", "player_slot": -1})", std::nullopt},
  };
  for (const auto& c : cases) {
    GsiState state = with_packet(std::string(R"({"player": )") + c.player + "}");
    EXPECT_EQ(own_slot(state), c.slot) << c.player;
  }
  // Packets of the wrong shape at either level must give no slot instead of throwing.
  for (const char* packet : {"null", "[]", R"({"player": []})", R"({"player": "x"})", "{}"}) {
    GsiState state = with_packet(packet);
    EXPECT_EQ(own_slot(state), std::nullopt) << packet;
  }
}

// With a plain packet, slot 4 learned from a death beats the packet's player_slot 1. In a
// team-keyed packet the entry matching the Steam id wins, even though slot_from_death still holds
// 4.
TEST(GsiOwnSlot, slot_from_death_wins_in_the_plain_shape_only) {
  GsiState state = with_packet(R"({"player": {"team_name": "radiant", "player_slot": 1}})");
  state.slot_from_death = 4;
  EXPECT_EQ(own_slot(state), 4);

  state.steamid = Json("s1");
  state.last_packet = parse(R"({"player": {"team2": {"player0": {"steamid": "s1", "player_slot": 1}}}})");
  EXPECT_EQ(own_slot(state), 1);
}

// A team-keyed packet lists several players and does not say which one is the user, so the Steam
// id from an earlier plain packet has to pick the entry.
TEST(GsiOwnSlot, team_keyed_packets_find_the_player_by_the_cached_steam_id) {
  const std::string team_keyed = R"({"player": {
      "team2": {"player0": {"steamid": "a", "player_slot": 0}, "player1": {"steamid": "b", "player_slot": 1}},
      "team3": {"player5": {"steamid": "c", "player_slot": 5.0}}}})";
  GsiState state = with_packet(team_keyed);
  EXPECT_EQ(own_slot(state), std::nullopt) << "no Steam id seen yet";

  struct Case {
    const char* plain_steamid;  // the Steam id of a plain packet before, as JSON
    std::optional<int64_t> slot;
  };
  const Case cases[] = {{R"("b")", 1}, {R"("c")", 5}, {R"("z")", std::nullopt}};
  for (const auto& c : cases) {
    GsiState s = with_packet(std::string(R"({"player": {"steamid": )") + c.plain_steamid + "}}");
    // Called for its side effect: it stores the plain packet's Steam id in the state. Without it
    // the lookup in the next packet would have nothing to match.
    own_slot(s);
    s.last_packet = parse(team_keyed);
    EXPECT_EQ(own_slot(s), c.slot) << c.plain_steamid;
  }
}

TEST(GsiOwnSlot, steam_id_cache_ignores_empty_and_null_but_takes_any_other_kind) {
  GsiState state;
  struct Step {
    const char* steamid;
    const char* cached;
  };
  // The steps share one state and their order matters: the empty text and null must leave the id
  // of the first step in place, while 0 and [1] replace it.
  const Step steps[] = {
      {R"("76561")", R"("76561")"}, {R"("")", R"("76561")"}, {"null", R"("76561")"}, {"0", "0"}, {"[1]", "[1]"}};
  for (const auto& s : steps) {
    state.last_packet = parse(std::string(R"({"player": {"steamid": )") + s.steamid + "}}");
    own_slot(state);
    ASSERT_TRUE(state.steamid);
    EXPECT_EQ(json::compact(*state.steamid), s.cached) << s.steamid;
  }
  // A team-keyed packet never replaces it.
  state.last_packet = parse(R"({"player": {"team2": {"player0": {"steamid": "other"}}}})");
  own_slot(state);
  EXPECT_EQ(json::compact(*state.steamid), "[1]");
}

// The own team is 2, and each entry tests one rule. Lina appears twice, with only the first marked
// as self; Axe has vision ranges 0, 1200 and 0; Pudge gives team and range as texts, which still
// count. Zuus is on the other team, Sven's image lacks "herocircle", and the creep lacks the hero
// prefix. The bare prefix "npc_dota_hero_" is accepted as a name.
const char* kMinimap = R"({"player": {"team_name": "Radiant"}, "minimap": {
    "o1": {"unitname": "npc_dota_hero_lina", "team": 2, "image": "minimap_herocircle_self", "visionrange": 1800},
    "o2": {"unitname": "npc_dota_hero_axe", "team": 2, "image": "minimap_herocircle", "visionrange": 0},
    "o3": {"unitname": "npc_dota_hero_axe", "team": 2, "image": "minimap_herocircle", "visionrange": 1200},
    "o4": {"unitname": "npc_dota_hero_axe", "team": 2, "image": "minimap_herocircle", "visionrange": 0},
    "o5": {"unitname": "npc_dota_hero_pudge", "team": "2", "image": "minimap_herocircle", "visionrange": "0"},
    "o6": {"unitname": "npc_dota_hero_zuus", "team": 3, "image": "minimap_herocircle", "visionrange": 0},
    "o7": {"unitname": "npc_dota_hero_sven", "team": 2, "image": "minimap_hero", "visionrange": 0},
    "o8": {"unitname": "npc_dota_creep_badguys", "team": 2, "image": "minimap_herocircle"},
    "o9": {"unitname": "npc_dota_hero_", "team": 2, "image": "x_herocircle"},
    "o10": {"unitname": "npc_dota_hero_lina", "team": 2, "image": "minimap_herocircle", "visionrange": 1800},
    "o11": "not an entry",
    "o12": {"unitname": 5, "team": 2, "image": "minimap_herocircle"}}})";

// The entries of one hero collapse into one result at the place of its first entry. The self mark
// sticks once seen, so Lina's later plain entry does not clear it. no_vision needs a range of zero
// throughout; Axe mixes zero and nonzero, so vision_mixed is set instead. A missing range, as in
// the last hero, sets neither flag.
TEST(GsiMinimapHeroes, merges_entries_of_one_hero_and_keeps_minimap_order) {
  GsiState state = with_packet(kMinimap);
  auto heroes = minimap_heroes(state);
  ASSERT_TRUE(heroes);
  struct Expect {
    const char* name;
    bool is_self, no_vision, vision_mixed;
  };
  const Expect expected[] = {{"npc_dota_hero_lina", true, false, false},
                             {"npc_dota_hero_axe", false, false, true},
                             {"npc_dota_hero_pudge", false, true, false},
                             {"npc_dota_hero_", false, false, false}};
  ASSERT_EQ(heroes->size(), std::size(expected));
  for (size_t i = 0; i < heroes->size(); ++i) {
    const auto& h = (*heroes)[i];
    EXPECT_EQ(h.name, expected[i].name);
    EXPECT_EQ(h.is_self, expected[i].is_self) << h.name;
    EXPECT_EQ(h.no_vision, expected[i].no_vision) << h.name;
    EXPECT_EQ(h.vision_mixed, expected[i].vision_mixed) << h.name;
  }

  // The packet has no "hero" section, so the minimap alone decides here.
  EXPECT_TRUE(is_own_hero(state, "npc_dota_hero_axe"));
  EXPECT_FALSE(is_own_hero(state, "npc_dota_hero_zuus"));
  EXPECT_FALSE(is_own_hero(state, "npc_dota_hero_sven"));
}

// The result is absent, not an empty list, in each of these cases. In the last packet Axe is on
// team 2 while the player is Dire, which is team 3.
TEST(GsiMinimapHeroes, nothing_without_an_own_team_or_a_counted_entry) {
  for (const char* packet :
       {R"({"minimap": {"o": {"unitname": "npc_dota_hero_axe", "team": 2,
                                 "image": "herocircle"}}})",
        R"({"player": {"team_name": "spectator"}, "minimap": {}})",
        R"({"player": {"team_name": "dire"}, "minimap": {}})", R"({"player": {"team_name": "dire"}, "minimap": []})",
        R"({"player": {"team_name": "dire"}, "minimap": {"o": {"unitname": "npc_dota_hero_axe",
                                 "team": 2, "image": "herocircle"}}})"}) {
    GsiState state = with_packet(packet);
    EXPECT_FALSE(minimap_heroes(state)) << packet;
  }
}

TEST(GsiIsOwnHero, the_plain_hero_counts_the_team_keyed_one_does_not) {
  struct Case {
    const char* packet;
    bool own;
  };
  const Case cases[] = {
      {R"({"hero": {"name": "npc_dota_hero_lina"}})", true},
      {R"({"hero": {"name": ""}})", false},
      {R"({"hero": {"team2": {"player0": {"name": "npc_dota_hero_lina"}}}})", false},
      {R"({"hero": "npc_dota_hero_lina"})", false},
  };
  for (const auto& c : cases) {
    GsiState state = with_packet(c.packet);
    EXPECT_EQ(is_own_hero(state, "npc_dota_hero_lina"), c.own) << c.packet;
  }
  // An empty name must not match a state that has no hero name either.
  GsiState empty;
  EXPECT_FALSE(is_own_hero(empty, ""));
}

// Writes each pair as "slot=hero" followed by a space, so expected texts end with a space too.
std::string hero_map_text(const HeroMap& m) {
  std::string out;
  for (const auto& [s, h] : m) out += std::to_string(s) + "=" + h + " ";
  return out;
}

TEST(GsiAlliesOf, merges_sources_in_order_of_trust) {
  // Own slot 2 (Radiant), own hero Lina.
  GsiState state = with_packet(R"({"player": {"team_name": "radiant", "player_slot": 2},
                                   "hero": {"name": "npc_dota_hero_lina"}})");
  // Slot 7 here and slot 6 on the screen belong to the other half and drop out. The manual Zuus in
  // slot 2 loses to the own hero, which outranks even a manual pick.
  state.manual_allies = {{1, "npc_dota_hero_axe"}, {2, "npc_dota_hero_zuus"}, {7, "npc_dota_hero_sven"}};
  state.screen_heroes = {
      {1, "npc_dota_hero_tiny"}, {3, "npc_dota_hero_axe"}, {4, "npc_dota_hero_pudge"}, {6, "npc_dota_hero_riki"}};
  state.inferred_heroes = {
      {1, "npc_dota_hero_mirana"}, {2, "npc_dota_hero_bane"}, {0, "npc_dota_hero_pudge"}, {3, "npc_dota_hero_jakiro"}};
  // Manual pick wins slot 1 over screen and inference; the screen's Axe is
  // taken already; Pudge on the screen (slot 4) keeps inference from using it
  // for slot 0; the own hero replaces the inferred Bane in slot 2.
  EXPECT_EQ(hero_map_text(allies_of(state)),
            "1=npc_dota_hero_axe 2=npc_dota_hero_lina 3=npc_dota_hero_jakiro 4=npc_dota_hero_pudge ");

  // Without an own slot there is no map at all, even with a manual pick at hand.
  GsiState no_slot = with_packet(R"({"player": {"team_name": "radiant"}})");
  no_slot.manual_allies = {{1, "npc_dota_hero_axe"}};
  EXPECT_TRUE(allies_of(no_slot).empty());
}

// Heroes named per player outrank manual picks: slot 0 stays Axe although Tiny was picked there.
// That leaves Tiny unused, so the pick for slot 3, whose packet name is empty, can take him. Slot
// 7 is left out because it lies in the other half.
TEST(GsiAlliesOf, team_keyed_packets_give_the_per_player_heroes_of_the_own_half) {
  GsiState state;
  state.steamid = Json("me");
  state.last_packet = parse(R"({
    "player": {"team2": {"player0": {"steamid": "x", "player_slot": 0}, "player1": {"steamid": "me", "player_slot": 1},
                         "player9": {"steamid": "y", "player_slot": 7}, "player3": {"player_slot": 3}}},
    "hero": {"team2": {"player0": {"name": "npc_dota_hero_axe"}, "player1": {"name": "npc_dota_hero_lina"},
                       "player9": {"name": "npc_dota_hero_sven"}, "player3": {"name": ""}}}})");
  state.manual_allies = {{0, "npc_dota_hero_tiny"}, {3, "npc_dota_hero_tiny"}};
  EXPECT_EQ(hero_map_text(allies_of(state)), "0=npc_dota_hero_axe 1=npc_dota_hero_lina 3=npc_dota_hero_tiny ");
}

TEST(GsiAlliesOf, fills_the_last_open_slot_from_five_minimap_heroes) {
  // Builds a Dire packet with the first few of five minimap heroes, Lina being the player's own.
  // player_slot 130 resolves to 130 - 128 + 5 = 7.
  auto packet = [](int heroes) {
    std::string mm;
    const char* names[] = {"lina", "axe", "pudge", "tiny", "zuus"};
    for (int i = 0; i < heroes; ++i) {
      if (i) mm += ",";
      mm += "\"o" + std::to_string(i) + "\": {\"unitname\": \"npc_dota_hero_" + names[i] +
            "\", \"team\": 3, \"image\": \"minimap_herocircle" + (i == 0 ? "_self" : "") + "\"}";
    }
    return R"({"player": {"team_name": "dire", "player_slot": 130}, "hero": {"name": "npc_dota_hero_lina"},
               "minimap": {)" +
           mm + "}}";
  };
  GsiState state = with_packet(packet(5));
  // With Lina in slot 7, four of the five heroes are placed. Only Zuus and slot 9 remain, so the
  // pairing is certain.
  state.manual_allies = {{5, "npc_dota_hero_axe"}, {6, "npc_dota_hero_pudge"}, {8, "npc_dota_hero_tiny"}};
  EXPECT_EQ(
      hero_map_text(allies_of(state)),
      "5=npc_dota_hero_axe 6=npc_dota_hero_pudge 7=npc_dota_hero_lina 8=npc_dota_hero_tiny 9=npc_dota_hero_zuus ");

  // Tiny and Zuus could now go in slots 8 and 9 either way round. Zuus is gone from slot 9 as
  // well, so the earlier fill was not kept in the state.
  state.manual_allies.erase(8);  // two open slots: nothing filled
  EXPECT_EQ(hero_map_text(allies_of(state)), "5=npc_dota_hero_axe 6=npc_dota_hero_pudge 7=npc_dota_hero_lina ");

  GsiState four = with_packet(packet(4));
  four.manual_allies = {{5, "npc_dota_hero_axe"}, {6, "npc_dota_hero_pudge"}, {8, "npc_dota_hero_tiny"}};
  EXPECT_EQ(allies_of(four).count(9), 0u) << "four heroes on the minimap fill nothing";
}

// A manual pick wins both by slot and by hero. Axe picked for slot 7 removes the screen's Axe from
// slot 5, and Zuus picked for slot 6 replaces the screen's Pudge there. The screen's slot 1 is in
// the own half and never counts as a foe.
TEST(GsiFoesOf, screen_heroes_of_the_other_half_then_manual_picks) {
  GsiState state = with_packet(R"({"player": {"team_name": "radiant"}})");
  state.screen_heroes = {{1, "npc_dota_hero_lina"}, {5, "npc_dota_hero_axe"}, {6, "npc_dota_hero_pudge"}};
  state.manual_foes = {{7, "npc_dota_hero_axe"}};
  EXPECT_EQ(hero_map_text(foes_of(state)), "6=npc_dota_hero_pudge 7=npc_dota_hero_axe ");

  state.manual_foes = {{6, "npc_dota_hero_zuus"}};
  EXPECT_EQ(hero_map_text(foes_of(state)), "5=npc_dota_hero_axe 6=npc_dota_hero_zuus ");

  // With no team the other half is unknown, so screen heroes are left out while manual picks still
  // stand.
  GsiState no_team = with_packet(R"({"player": {}})");
  no_team.screen_heroes = state.screen_heroes;
  no_team.manual_foes = {{8, "npc_dota_hero_riki"}};
  EXPECT_EQ(hero_map_text(foes_of(no_team)), "8=npc_dota_hero_riki ");
}

// A packet stays fresh up to and including 15000 after its arrival; 15001 is too old. Hero
// selection and the time after the game do not count as running, however fresh the packet.
TEST(GsiInGameNow, fresh_packet_of_a_running_game_only) {
  struct Case {
    const char* state;
    uint64_t age;
    bool in_game;
  };
  const Case cases[] = {
      {"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS", 15000, true},
      {"DOTA_GAMERULES_STATE_GAME_IN_PROGRESS", 15001, false},
      {"DOTA_GAMERULES_STATE_PRE_GAME", 0, true},
      {"DOTA_GAMERULES_STATE_POST_GAME", 0, false},
      {"DOTA_GAMERULES_STATE_HERO_SELECTION", 0, false},
  };
  for (const auto& c : cases) {
    GsiState state = with_packet(std::string(R"({"map": {"game_state": ")") + c.state + "\"}}");
    state.last_packet_at = 1'000'000;
    EXPECT_EQ(in_game_now(state, 1'000'000 + c.age), c.in_game) << c.state << " " << c.age;
  }
  GsiState state = with_packet(R"({"map": {"game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"}})");
  // The clock reads 5, which would look fresh if an unset packet time were taken as a real time of
  // 0.
  EXPECT_FALSE(in_game_now(state, 5)) << "no packet time yet";
  state.last_packet_at = 1'000'000;
  // Subtracting the later packet time from 10 in unsigned arithmetic would wrap to a huge age and
  // make the game look stale.
  EXPECT_TRUE(in_game_now(state, 10)) << "a clock behind the packet counts as age 0";
}

}  // namespace
}  // namespace skryer
