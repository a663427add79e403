#pragma once
// The own hero's live state as party sharing sends it (`LiveSnapshot`), and
// the change signature that decides whether a new one is worth sending.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/document.h"
#include "json/json.h"

namespace skryer {

struct GsiState;

// A new object with those of `keys` that `object` has, in the order of `keys`.
Json pick_json_keys(const json::Value& object, const std::vector<std::string_view>& keys);

// One numbered entry: `key` is `prefix` followed by a whole number and `value`
// an object named (not "" or "empty"); the entry holds its `keys`, then
// "slot" set to the number.
std::optional<Json> numbered_key(std::string_view key, const json::Value& value, std::string_view prefix,
                                 const std::vector<std::string_view>& keys);

// The numbered entries of an object, ascending by number (a stable sort);
// none for a value that is absent, not an object or keyed by team.
Json sorted_entries(const json::Value* value, std::string_view prefix, const std::vector<std::string_view>& keys);

// The snapshot of the state's last packet: nothing unless it shows a named
// hero of a player (not a spectator) in the pre-game or the running match.
std::optional<Json> build_live_snapshot(GsiState& state);

// The signature of the list under `key` of the snapshot: its entries' texts
// joined by "|"; empty when it is not a list.
std::string ability_signature(const Json& snapshot, std::string_view key);

// "{hero}/{level}/{alive}/{abilities}/{items}".
std::string change_signature(const Json& snapshot);

}  // namespace skryer
