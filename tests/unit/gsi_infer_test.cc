/*
 * Names the heroes of allied slots by matching allied deaths from chat events with minimap heroes
 * that have lost vision. The first group of tests calls run once per moment, which swaps in a new
 * packet and then calls infer_heroes. The GsiState carries pending deaths, candidate lists and
 * first moments without vision from one call to the next, so the order of clocks is part of each
 * test. The second group sends whole packets through ingest_packet to reach the same inference.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gsi/gsi.h"
#include "gsi/infer.h"
#include "gsi/slots.h"
#include "gsi_test_packets.h"

namespace skryer {
namespace {

using test::hero_kill;
using Names = std::vector<std::string>;

// The default own slot in run is 2, so kOwn belongs there and the other four heroes stand for
// slots 0, 1, 3 and 4.
const std::string kOwn = "npc_dota_hero_rubick";
const std::string kLina = "npc_dota_hero_lina";
const std::string kAxe = "npc_dota_hero_axe";
const std::string kLion = "npc_dota_hero_lion";
const std::string kJugg = "npc_dota_hero_juggernaut";

// The allied heroes on the minimap: the own hero, then the others, the dead
// ones without vision.
std::vector<MinimapHero> minimap(const Names& others, const Names& dead = {}) {
  // The own hero takes index 0, so others[i] lands at index i + 1. Tests that edit an entry by
  // index rely on this.
  std::vector<MinimapHero> out{{kOwn, true, false, false}};
  for (const auto& name : others) {
    bool is_dead = std::find(dead.begin(), dead.end(), name) != dead.end();
    out.push_back({name, false, is_dead, false});
  }
  return out;
}

// One run as ingestion makes it: the packet's events, then the inference.
void run(GsiState& state, double clock, const std::vector<MinimapHero>& heroes, Json events = Json::array(),
         int64_t own = 2) {
  // The events of the call before are replaced, not added to. A test that wants the game's
  // repetition of a chat event must pass the same kill again.
  state.last_packet = Json{{"events", std::move(events)}};
  infer_heroes(state, own, clock, heroes);
}

Json kill_of(int64_t slot, double time) { return Json::array({hero_kill(slot, time)}); }

TEST(GsiInfer, a_death_that_one_dead_minimap_hero_explains_settles_the_slot) {
  GsiState state;
  run(state, 299.5, minimap({kLina, kAxe}, {kLina}));
  EXPECT_EQ(state.dead_since.at(kLina), 299.5);
  // Lina is without vision and Axe is not, so slot 3 gets a single candidate and settles at once.
  // Slot 2 is named without any death, from the own flag of the minimap entry.
  run(state, 300.0, minimap({kLina, kAxe}, {kLina}), kill_of(3, 300.0));
  EXPECT_EQ(state.hero_candidates, (std::map<int64_t, Names>{{3, {kLina}}}));
  EXPECT_EQ(state.inferred_heroes, (HeroMap{{2, kOwn}, {3, kLina}}));
  EXPECT_TRUE(state.ally_deaths.empty());
  EXPECT_TRUE(state.unresolved_slots.empty());
  // The first moment without vision counts; vision again forgets it.
  run(state, 301.0, minimap({kLina, kAxe}, {kLina}));
  EXPECT_EQ(state.dead_since.at(kLina), 299.5);
  run(state, 330.0, minimap({kLina, kAxe}));
  EXPECT_FALSE(state.dead_since.count(kLina));
}

TEST(GsiInfer, a_death_waits_five_seconds_for_its_hero_to_show_dead) {
  struct Case {
    double dead_from;
    bool settled;
  };
  // The kill is at 300, so the wait ends at 305. A hero dark from 302 is in time; one dark from
  // 306 comes after the death was dropped, and slot 3 stays unnamed.
  for (const Case c : {Case{302.0, true}, Case{306.0, false}}) {
    GsiState state;
    run(state, 300.0, minimap({kLina}), kill_of(3, 300.0));
    ASSERT_EQ(state.ally_deaths.size(), 1u) << "requeued";
    // Steps of 0.5 are exact in binary floating point, so the comparison with 305.5 below is
    // reliable. A step such as 0.1 could miss it.
    for (double clock = 300.5; clock <= 307.0; clock += 0.5) {
      auto heroes = clock >= c.dead_from ? minimap({kLina}, {kLina}) : minimap({kLina});
      // The same kill comes with each run. Once the death has been settled or given up, the repeat
      // must not queue it again, which the final check on ally_deaths confirms.
      run(state, clock, heroes, kill_of(3, 300.0));
      if (clock == 305.5 && !c.settled) {
        EXPECT_TRUE(state.ally_deaths.empty()) << "given up at the first run past 305.0";
        EXPECT_EQ(state.unresolved_slots, std::set<int64_t>{3});
      }
    }
    EXPECT_EQ(state.inferred_heroes.count(3), c.settled ? 1u : 0u) << c.dead_from;
    EXPECT_EQ(state.unresolved_slots.count(3), c.settled ? 0u : 1u) << c.dead_from;
    EXPECT_TRUE(state.ally_deaths.empty());
  }
}

TEST(GsiInfer, two_candidates_narrow_to_the_one_a_later_death_explains) {
  GsiState state;
  run(state, 299.0, minimap({kLina, kAxe}, {kLina, kAxe}));
  run(state, 300.0, minimap({kLina, kAxe}, {kLina, kAxe}), kill_of(3, 300.0));
  // Names is a vector, so order counts in this comparison: the candidates come in minimap order,
  // Lina before Axe.
  EXPECT_EQ(state.hero_candidates.at(3), (Names{kLina, kAxe}));
  EXPECT_EQ(state.inferred_heroes, (HeroMap{{2, kOwn}}));

  // Seeing both heroes alive ends their first deaths. Without this run Axe would still carry 299
  // as the start of being dead instead of 400.
  run(state, 350.0, minimap({kLina, kAxe}));
  run(state, 400.0, minimap({kLina, kAxe}, {kAxe}), kill_of(3, 400.0));
  // The second death allows Axe alone, and {Lina, Axe} cut down to what both deaths allow leaves
  // {Axe}.
  EXPECT_EQ(state.hero_candidates.at(3), Names{kAxe});
  EXPECT_EQ(state.inferred_heroes, (HeroMap{{2, kOwn}, {3, kAxe}}));
}

TEST(GsiInfer, a_later_death_nobody_explains_leaves_the_candidates_and_marks_the_slot) {
  GsiState state;
  // Set by hand, as if an earlier death had left two possible heroes.
  state.hero_candidates[3] = {kLina, kAxe};
  run(state, 400.0, minimap({kLina, kAxe}), kill_of(3, 400.0));
  // Six seconds after the kill the wait is over. Finding nobody must not be treated as an empty
  // candidate list to intersect with, or the knowledge from earlier deaths would be lost.
  run(state, 406.0, minimap({kLina, kAxe}), kill_of(3, 400.0));
  EXPECT_EQ(state.hero_candidates.at(3), (Names{kLina, kAxe}));
  EXPECT_EQ(state.unresolved_slots, std::set<int64_t>{3});
  // A later death that finds candidates clears the mark.
  run(state, 500.0, minimap({kLina, kAxe}, {kLina}), kill_of(3, 500.0));
  EXPECT_TRUE(state.unresolved_slots.empty());
  EXPECT_EQ(state.inferred_heroes.at(3), kLina);
}

TEST(GsiInfer, resolution_strikes_settled_heroes_and_fills_the_last_slot) {
  // The field work is the expected hero_candidates after the run, and inferred the expected final
  // names. They differ where a name has no list behind it, as for the own slot.
  struct Case {
    const char* name;
    std::map<int64_t, Names> candidates;
    std::vector<MinimapHero> heroes;
    std::map<int64_t, Names> work;
    HeroMap inferred;
  };
  // Striking can chain into filling. In the case with a list of two, slot 1 settles Lina, which
  // cuts slot 0 from {Juggernaut, Lina} to {Juggernaut}, the same hero that is left over once the
  // other four slots are named. With slots 0 and 4 both open, Lion and Juggernaut could go either
  // way, so neither is placed.
  const Case cases[] = {
      {"a hero settled for slot 1 is struck from slot 4",
       {{1, {kLina}}, {4, {kLina, kAxe}}},
       minimap({kLina, kAxe}),
       {{1, {kLina}}, {4, {kAxe}}},
       {{1, kLina}, {2, kOwn}, {4, kAxe}}},
      {"a list left empty is removed",
       {{1, {kLina}}, {4, {kLina}}},
       minimap({kLina, kAxe}),
       {{1, {kLina}}},
       {{1, kLina}, {2, kOwn}}},
      {"the own hero is struck from the others",
       {{1, {kOwn, kAxe}}},
       minimap({kAxe}),
       {{1, {kAxe}}},
       {{1, kAxe}, {2, kOwn}}},
      {"the last one left, without a death",
       {{1, {kLina}}, {3, {kAxe}}, {4, {kLion}}},
       minimap({kLina, kAxe, kLion, kJugg}),
       {{1, {kLina}}, {3, {kAxe}}, {4, {kLion}}},
       {{0, kJugg}, {1, kLina}, {2, kOwn}, {3, kAxe}, {4, kLion}}},
      {"the last one left agrees with a list of two",
       {{0, {kJugg, kLina}}, {3, {kAxe}}, {4, {kLion}}, {1, {kLina}}},
       minimap({kLina, kAxe, kLion, kJugg}),
       {{0, {kJugg}}, {1, {kLina}}, {3, {kAxe}}, {4, {kLion}}},
       {{0, kJugg}, {1, kLina}, {2, kOwn}, {3, kAxe}, {4, kLion}}},
      {"two slots open: nothing filled",
       {{1, {kLina}}, {3, {kAxe}}},
       minimap({kLina, kAxe, kLion, kJugg}),
       {{1, {kLina}}, {3, {kAxe}}},
       {{1, kLina}, {2, kOwn}, {3, kAxe}}},
      {"no own hero on the minimap",
       {{1, {kLina}}},
       {{kLina, false, false, false}},
       {{1, {kLina}}},
       {{1, kLina}}},
  };
  for (const auto& c : cases) {
    GsiState state;
    state.hero_candidates = c.candidates;
    // No events are passed, so the results come from the prepared lists and the minimap alone.
    run(state, 600.0, c.heroes);
    EXPECT_EQ(state.hero_candidates, c.work) << c.name;
    EXPECT_EQ(state.inferred_heroes, c.inferred) << c.name;
  }
}

TEST(GsiInfer, heroes_with_mixed_vision_or_picked_elsewhere_are_never_candidates) {
  GsiState state;
  state.dead_since[kAxe] = 299.0;
  // Lion is as dark as Lina here, but the manual pick for slot 1 below takes him out of the
  // candidates for slot 3.
  auto heroes = minimap({kLina, kAxe, kLion}, {kLina, kLion});
  heroes[2].vision_mixed = true;  // Axe
  heroes[2].no_vision = false;
  state.manual_allies[1] = kLion;
  run(state, 300.0, heroes, kill_of(3, 300.0));
  EXPECT_EQ(state.hero_candidates.at(3), Names{kLina});
  EXPECT_EQ(state.dead_since.at(kAxe), 299.0) << "mixed vision neither enters nor leaves";

  // Without an earlier dead_since, mixed vision must not start one even though no_vision is set as
  // well: the mixed flag wins.
  GsiState fresh;
  auto mixed = minimap({kAxe});
  mixed[1].vision_mixed = true;
  mixed[1].no_vision = true;
  run(fresh, 300.0, mixed, kill_of(3, 300.0));
  EXPECT_FALSE(fresh.dead_since.count(kAxe));
  EXPECT_FALSE(fresh.hero_candidates.count(3));
}

TEST(GsiInfer, queues_each_allied_death_once_and_ignores_other_kills) {
  GsiState state;
  // The clocks run from 300.0 to 300.9, inside the five second wait, and no hero is dark. The
  // death is therefore still queued at the end, and a repeat counted twice would show in the size.
  for (int i = 0; i < 10; ++i) run(state, 300.0 + i * 0.1, minimap({kLina}), kill_of(3, 300.0));
  EXPECT_EQ(state.ally_deaths.size(), 1u);
  EXPECT_EQ(state.ally_death_keys.size(), 1u);

  struct Case {
    const char* name;
    Json events;
  };
  Json as_text = hero_kill(3, 300.0);
  const Case ignored[] = {
      {"the own slot", kill_of(2, 300.0)},
      {"the other half", kill_of(7, 300.0)},
      {"playerid1 as a text", Json::array({hero_kill("3", 300.0)})},
      {"playerid1 with a fraction", Json::array({hero_kill(3.5, 300.0)})},
      {"time as a text", Json::array({hero_kill(3, "300")})},
      {"no time", Json::array({test::chat("CHAT_MESSAGE_HERO_KILL", 3, Json())})},
      {"a purchase", Json::array({test::purchase(3, 42, 300.0)})},
      {"not an event list", Json("kills")},
  };
  for (const auto& c : ignored) {
    GsiState s;
    // Lina is dark in each case, so a kill wrongly accepted for slot 3 would find her and leave a
    // candidate list behind.
    run(s, 300.0, minimap({kLina}, {kLina}), c.events);
    EXPECT_TRUE(s.ally_deaths.empty()) << c.name;
    EXPECT_TRUE(s.hero_candidates.empty()) << c.name;
  }
}

TEST(GsiInfer, odd_clocks_end_without_a_guess) {
  // Huge, negative, not-a-number and stepping-back clocks: each run ends, and
  // a death far from every clock is given up.
  GsiState state;
  // The order matters: 1e300 comes first and becomes Lina's first moment without vision. The
  // later, smaller clocks do not replace it, so she never lies near the kill at 300.
  for (double clock : {1e300, std::nan(""), -1e300, 300.0, 120.0, 1e18, 0.0}) {
    run(state, clock, minimap({kLina, kAxe}, {kLina}), kill_of(3, 300.0));
  }
  EXPECT_FALSE(state.inferred_heroes.count(3));
  EXPECT_EQ(state.unresolved_slots, std::set<int64_t>{3});
  EXPECT_TRUE(state.ally_deaths.empty());
  EXPECT_EQ(state.dead_since.at(kLina), 1e300);
}

// Through ingestion, as packets arrive.
Json match_packet(double clock, Json minimap_entries, Json events = Json::array()) {
  Json p = test::playing_packet(2, clock, std::move(events));
  p["hero"]["name"] = kOwn;
  p["minimap"] = std::move(minimap_entries);
  return p;
}

// The team is a Json value so that a test can pass it as text as well as a number. A vision of 0
// makes the hero look dead.
Json entry(const std::string& name, double vision, const char* image = "minimap_herocircle", Json team = 2) {
  return {{"image", image}, {"team", team}, {"unitname", name}, {"visionrange", vision}};
}

TEST(GsiInferIngest, settles_from_packets_and_stops_once_the_half_is_known) {
  GsiState state;
  auto map_with = [](double lina_vision) {
    Json m = Json::object();
    m["o0"] = entry(kOwn, 1200, "minimap_herocircle_self");
    m["o1"] = entry(kLina, lina_vision);
    m["o2"] = entry(kAxe, 1200);
    return m;
  };
  ingest_packet(state, match_packet(299.5, map_with(0)), 1);
  ingest_packet(state, match_packet(300.0, map_with(0), kill_of(3, 300.0)), 2);
  EXPECT_EQ(state.inferred_heroes, (HeroMap{{2, kOwn}, {3, kLina}}));
  EXPECT_EQ(allies_of(state).at(3), kLina);

  // The rest of the half picked by hand: dead heroes are no longer followed.
  for (int64_t s : {0, 1, 4}) state.manual_allies[s] = "npc_dota_hero_x" + std::to_string(s);
  // Emptied by hand so that anything found after the next packet must have been added by it. With
  // 2 and 3 known and 0, 1 and 4 picked, the five slots are complete and the kill of slot 4 is not
  // queued either.
  state.dead_since.clear();
  ingest_packet(state, match_packet(310.0, map_with(0), kill_of(4, 310.0)), 3);
  EXPECT_TRUE(state.dead_since.empty());
  EXPECT_TRUE(state.ally_deaths.empty());
}

TEST(GsiInferIngest, odd_minimap_entries_and_values_pass_without_harm) {
  GsiState state;
  Json m = Json::object();
  m["a"] = 5;
  m["b"] = Json::array({1, 2});
  m["c"] = entry(kLina, 0);
  m["c"]["visionrange"] = "0";  // a text that reads as a number
  // The team written as the text "2" still counts as the own team, just as the vision "0" above
  // still counts as none.
  m["d"] = entry(kAxe, 0, "minimap_herocircle", "2");
  m["e"] = {{"unitname", 7}, {"image", "minimap_herocircle"}, {"team", 2}};
  m["f"] = entry(kLion, 0, "minimap_enemyicon", 3);
  Json events = Json::array({hero_kill("3", 300.0), hero_kill(3, "300"), hero_kill(3, 300.0), 5, "x"});
  // 290 steps back within the match; the huge clock comes last.
  for (double clock : {300.0, 290.0, 301.0, 1e300}) ingest_packet(state, match_packet(clock, m, events), 1);
  // Lina and Axe are both dark, so the one well-formed kill leaves two candidates and slot 3 stays
  // unsettled. Lion has an enemy icon and is left out.
  EXPECT_EQ(state.hero_candidates.at(3), (Names{kLina, kAxe}));
  EXPECT_FALSE(state.inferred_heroes.count(3));
}

}  // namespace
}  // namespace skryer
