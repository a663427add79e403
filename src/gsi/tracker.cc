/*
 * Finds the start of a new match by comparing a packet's id, clock and state with those kept from
 * earlier packets. The comparisons run before the tracker takes the new values, or each packet
 * would be compared with itself.
 */
#include "gsi/tracker.h"

#include "gsi/readers.h"

namespace skryer {
namespace {

bool is_pick_state(std::string_view s) {
  return s == "DOTA_GAMERULES_STATE_HERO_SELECTION" || s == "DOTA_GAMERULES_STATE_STRATEGY_TIME";
}

bool is_playing_state(std::string_view s) {
  return s == "DOTA_GAMERULES_STATE_PRE_GAME" || s == "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS" ||
         s == "DOTA_GAMERULES_STATE_POST_GAME";
}

}  // namespace

bool match_phase(MatchTracker& tracker, const json::Value& packet) {
  const json::Value* map = json::member(packet, "map");
  if (!map) return false;
  const json::Value* matchid = json::member(*map, "matchid");
  std::optional<double> game_time = json_number(json::member(*map, "game_time"));
  auto state = json_text(json::member(*map, "game_state"));

  bool id_changed = matchid && tracker.last_matchid && !json::equal(*matchid, *tracker.last_matchid);
  // A step back of up to 30 is tolerated: after 600, a clock of 575 continues the match and 569
  // begins another.
  bool clock_back = tracker.has_clock && game_time && *game_time < tracker.last_game_time - 30;

  if (matchid) tracker.last_matchid = json::to_json(*matchid);
  if (game_time) {
    tracker.has_clock = true;
    tracker.last_game_time = *game_time;
  }

  bool new_match = false;
  if (id_changed || clock_back) {
    tracker.in_game = false;
    new_match = true;
  } else if (state && is_pick_state(*state)) {
    // A pick screen after a played game: the id may not have changed yet.
    new_match = tracker.in_game;
    tracker.in_game = false;
  }
  // Runs after the resets above, so a new match that is already being played still sets the flag.
  if (state && is_playing_state(*state)) tracker.in_game = true;
  return new_match;
}

}  // namespace skryer
