#pragma once
// The match model kept from the game's packets, and the memory behind the
// connection status lines. Slots are 0-4 Radiant, 5-9 Dire.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "gsi/tracker.h"
#include "json/json.h"
#include "json/shared_json.h"
#include "record/match_recorder.h"

namespace skryer {

// A hero-kill seen for a slot at a game time.
struct SlotTime {
  int64_t slot = 0;
  double t = 0;
};

struct GsiState {
  // Guards the own-death fields.
  MatchTracker death_tracker;
  // Guards the chat-event fields.
  MatchTracker event_tracker;
  // Guards the hero fields.
  MatchTracker hero_tracker;

  // Own-death group.
  std::optional<int64_t> slot_from_death;
  std::optional<double> pending_own_death;  // clock of the own death awaiting its kill event
  bool own_dead = false;
  std::vector<SlotTime> own_team_kills;  // last 30 s of clock only
  std::unordered_set<std::string> own_kill_keys;

  MatchRecorder recorder;

  // Never cleared.
  SharedJson last_packet;  // null before the first packet; the recorder shares it
  std::optional<Json> steamid;
  uint64_t packets = 0;
  uint64_t last_packet_at = 0;  // ms since the Unix epoch; 0 = no packet yet

  // Chat-event group.
  std::unordered_set<std::string> event_keys;
  std::deque<std::string> event_key_order;  // oldest first, to drop past the bound
  std::map<int64_t, std::vector<Json>> by_slot;  // {"item", "t"} in arrival order
  std::map<int64_t, std::vector<Json>> glyphs;
  std::map<int64_t, uint64_t> deaths;

  // Hero group.
  std::map<std::string, double> dead_since;
  std::vector<SlotTime> ally_deaths;
  std::unordered_set<std::string> ally_death_keys;
  std::map<int64_t, std::vector<std::string>> hero_candidates;
  std::map<int64_t, std::string> inferred_heroes;
  std::set<int64_t> unresolved_slots;
  std::map<int64_t, std::string> manual_allies;
  std::map<int64_t, std::string> manual_foes;
  std::map<int64_t, std::string> screen_heroes;
  std::set<std::string> enemies_seen;
};

// Memory behind the connection status lines.
struct GsiStatus {
  std::string game_state;  // "DOTA_GAMERULES_STATE_" removed
  std::string matchid;
  uint64_t friends_logged = 0;
  bool first_packet_logged = false;
  bool wrong_token_warned = false;
};

}  // namespace skryer
