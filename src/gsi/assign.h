#pragma once
// Heroes assigned to slots by the user and recognised from the screen.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "gsi/model.h"
#include "util/locked.h"

namespace skryer {

// A hand-picked hero for a slot (no hero: clear the slot's pick), decided
// under the match-model lock (the server record's). True when the pick was taken.
bool assign_request(std::optional<int64_t> slot, std::optional<std::string> hero, Locked<GsiState>& gsi);
// The same decision on a model whose lock the caller holds.
bool assign_request(GsiState& state, std::optional<int64_t> slot, const std::optional<std::string>& hero);

// Heroes recognised on the screen, by slot; the caller holds the model's lock.
// True when at least one was taken.
bool apply_screen_heroes(GsiState& state, const std::map<int64_t, std::string>& heroes);

// The heroes that the map holds in more than one slot.
std::set<std::string> duplicated_heroes(const std::map<int64_t, std::string>& heroes);

}  // namespace skryer
