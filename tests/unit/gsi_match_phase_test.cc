/*
 * Tests two functions that compare each packet with what earlier packets left behind: match_phase
 * says whether a packet starts a new match, and gsi_status_lines gives the log lines for a change
 * of state or match. Their memory lives in a MatchTracker and a GsiStatus passed in by the caller,
 * so a result depends on the packets before it and their order. Packets are written as JSON text,
 * which keeps differences such as 5 and 5.0 that the verdicts depend on.
 */
#include <gtest/gtest.h>

#include "gsi/gsi.h"
#include "gsi/tracker.h"

namespace skryer {
namespace {

// A packet as the match model reads it.
json::Document json_of(const std::string& text) { return *json::Document::parse(text); }

TEST(GsiMatchPhase, reports_new_matches_by_id_clock_and_pick_screen) {
  // Each case feeds packets to one fresh tracker and lists the verdicts.
  struct Case {
    const char* name;
    std::vector<std::string> packets;
    // One verdict per packet, in the same order.
    std::vector<bool> verdicts;
  };
  // The clock rule needs a step back of more than 30 s: 131 to 100 is 31 and reports, 131 to 101
  // is exactly 30 and does not, 130.5 to 100.49 is 30.01 and does. The text "1" would be a step of
  // 130 s if it were read as a number. Ids are compared as written, so the number 5, the text "5"
  // and 5.0 are three different ids. The pick screen reports only after a playing or post game
  // state, and that report uses the state up, so a second pick packet stays silent.
  const Case cases[] = {
      {"first id reports nothing, another id does, a missing id keeps the stored one",
       {R"({"map": {"matchid": "1"}})", R"({"map": {"matchid": "2"}})", R"({"map": {}})",
        R"({"map": {"matchid": "2"}})"},
       {false, true, false, false}},
      {"text 5 after number 5 is a change",
       {R"({"map": {"matchid": 5}})", R"({"map": {"matchid": "5"}})"},
       {false, true}},
      {"5 after 5.0 is a change", {R"({"map": {"matchid": 5.0}})", R"({"map": {"matchid": 5}})"}, {false, true}},
      {"equal ids are no change", {R"({"map": {"matchid": 5}})", R"({"map": {"matchid": 5}})"}, {false, false}},
      {"100 after 131 goes back more than 30 s",
       {R"({"map": {"game_time": 131}})", R"({"map": {"game_time": 100}})"},
       {false, true}},
      {"101 after 131 is exactly 30 s back",
       {R"({"map": {"game_time": 131}})", R"({"map": {"game_time": 101}})"},
       {false, false}},
      {"fractions count", {R"({"map": {"game_time": 130.5}})", R"({"map": {"game_time": 100.49}})"}, {false, true}},
      {"a game time that is not a number is ignored",
       {R"({"map": {"game_time": 131}})", R"({"map": {"game_time": "1"}})", R"({"map": {"game_time": 102}})"},
       {false, false, false}},
      {"hero selection after a playing state, then again",
       {R"({"map": {"game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"}})",
        R"({"map": {"game_state": "DOTA_GAMERULES_STATE_HERO_SELECTION"}})",
        R"({"map": {"game_state": "DOTA_GAMERULES_STATE_HERO_SELECTION"}})"},
       {false, true, false}},
      {"strategy time after post game",
       {R"({"map": {"game_state": "DOTA_GAMERULES_STATE_POST_GAME"}})",
        R"({"map": {"game_state": "DOTA_GAMERULES_STATE_STRATEGY_TIME"}})"},
       {false, true}},
      {"hero selection at start is no new match",
       {R"({"map": {"game_state": "DOTA_GAMERULES_STATE_HERO_SELECTION"}})",
        R"({"map": {"game_state": "DOTA_GAMERULES_STATE_STRATEGY_TIME"}})"},
       {false, false}},
      {"an id change clears the playing state, so the pick screen after it is no second report",
       {R"({"map": {"matchid": "1", "game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"}})",
        R"({"map": {"matchid": "2", "game_state": "DOTA_GAMERULES_STATE_HERO_SELECTION"}})",
        R"({"map": {"matchid": "2", "game_state": "DOTA_GAMERULES_STATE_STRATEGY_TIME"}})"},
       {false, true, false}},
      {"packets without a map, or with a map that is no object, change nothing",
       {R"({"map": {"matchid": "1", "game_time": 500, "game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"}})",
        R"({})", R"([])", R"({"map": 3})", R"({"map": {"game_state": "DOTA_GAMERULES_STATE_HERO_SELECTION"}})"},
       {false, false, false, false, true}},
  };
  for (const auto& c : cases) {
    // A fresh tracker per case, so no id, clock or playing state leaks into the next one.
    MatchTracker tracker;
    std::vector<bool> got;
    for (const auto& p : c.packets) got.push_back(match_phase(tracker, json_of(p)));
    EXPECT_EQ(got, c.verdicts) << c.name;
  }
}

TEST(GsiMatchPhase, packet_without_map_leaves_the_tracker_untouched) {
  MatchTracker tracker;
  // Fills the id, the clock and the playing state at once, so that losing any of them in the loop
  // below would show.
  match_phase(tracker, json_of(R"({"map": {"matchid": 7, "game_time": 40.5,
                                         "game_state": "DOTA_GAMERULES_STATE_PRE_GAME"}})"));
  for (const char* p : {"{}", "null", "[1]", R"({"player": {}})"}) {
    EXPECT_FALSE(match_phase(tracker, json_of(p)));
    EXPECT_TRUE(tracker.has_clock);
    EXPECT_EQ(tracker.last_game_time, 40.5);
    ASSERT_TRUE(tracker.last_matchid);
    // The id is stored as the JSON value it came as: the number prints as 7, where a text would
    // print with quotes.
    EXPECT_EQ(json::compact(*tracker.last_matchid), "7");
    // PRE_GAME already counts as being in a game.
    EXPECT_TRUE(tracker.in_game);
  }
}

TEST(GsiStatusLines, logs_the_first_packet_and_each_change_of_state_or_match) {
  // An empty list of lines means that the packet changed nothing worth logging.
  struct Step {
    std::string packet;
    std::vector<std::string> lines;
  };
  // The steps share one status, so each expectation builds on the step before. The ids -4 and 4.0
  // both print as ?, so going from one to the other in the same state logs nothing. The largest
  // 64-bit unsigned number must print digit for digit, which a double could not hold. The state
  // prefix is removed even when it appears twice, and a state that is nothing but the prefix ends
  // up empty and reads as the menu.
  const std::vector<Step> steps = {
      {R"({"map": {"matchid": 123, "game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"}})",
       {"first GSI packet from Dota: integration works", "match 123: GAME_IN_PROGRESS"}},
      {R"({"map": {"matchid": 123, "game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"}})", {}},
      {R"({"provider": {}})", {"Dota: not in a match (menu)"}},
      {R"({})", {}},
      {R"({"map": {"matchid": "6671869265", "game_state": "DOTA_GAMERULES_STATE_PRE_GAME"}})",
       {"match 6671869265: PRE_GAME"}},
      {R"({"map": {"matchid": -4, "game_state": "DOTA_GAMERULES_STATE_PRE_GAME"}})", {"match ?: PRE_GAME"}},
      {R"({"map": {"matchid": 4.0, "game_state": "DOTA_GAMERULES_STATE_PRE_GAME"}})", {}},
      {R"({"map": {"matchid": 18446744073709551615, "game_state": "POST"}})", {"match 18446744073709551615: POST"}},
      {R"({"map": {"game_state": "DOTA_GAMERULES_STATE_DOTA_GAMERULES_STATE_INIT"}})", {"match ?: INIT"}},
      {R"({"map": {"game_state": 7}})", {"Dota: not in a match (menu)"}},
      {R"({"map": {"game_state": "DOTA_GAMERULES_STATE_", "matchid": "9"}})", {"Dota: not in a match (menu)"}},
      {R"({"map": {"game_state": "DOTA_GAMERULES_STATE_", "matchid": "9"}})", {}},
  };
  GsiStatus status;
  for (const auto& s : steps) EXPECT_EQ(gsi_status_lines(status, json_of(s.packet)), s.lines) << s.packet;
  // The id is kept in its printed form, and the state without its prefix, which leaves an empty
  // text here.
  EXPECT_EQ(status.matchid, "9");
  EXPECT_EQ(status.game_state, "");
}

TEST(GsiStatusLines, a_first_packet_from_the_menu_gives_only_the_first_line) {
  GsiStatus status;
  // A fresh status already stands for the menu, so a first packet from there is no change and the
  // line about not being in a match is not added.
  EXPECT_EQ(gsi_status_lines(status, json_of(R"({"provider": {}})")),
            std::vector<std::string>{"first GSI packet from Dota: integration works"});
  EXPECT_TRUE(status.first_packet_logged);
  // An array holds no map and reads as the menu too, and the first-packet line has already been
  // given.
  EXPECT_EQ(gsi_status_lines(status, json_of("[1, 2]")), std::vector<std::string>{});
}

}  // namespace
}  // namespace skryer
