#pragma once
// One finished match record, as the recorder hands it over: a JSON object
// whose keys, order and number types are what the online service reads.
#include "json/document.h"
#include "json/json.h"

namespace skryer {

struct MatchRecord {
  Json body;
};

// One 30-second sample of the player's numbers from a packet's "player" and
// "hero" (either may be absent) at game clock t.
Json series_sample(const json::Value* player, const json::Value* hero, double t);

}  // namespace skryer
