#pragma once
// The new-match detector: each consumer of the packets keeps its own.
#include <optional>

#include "json/document.h"
#include "json/json.h"

namespace skryer {

struct MatchTracker {
  bool has_clock = false;
  double last_game_time = 0;
  std::optional<Json> last_matchid;
  bool in_game = false;
};

// True when `packet` begins a new match; updates the tracker.
bool match_phase(MatchTracker& tracker, const json::Value& packet);

}  // namespace skryer
