#pragma once
// Small readers of the game's JSON. An absent value (a missing key, or a
// parent that is not an object) is a null pointer, as json::member gives it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace skryer {

// The value as it goes into an event key: "undefined" when absent, a number
// as the JSON writer writes it (12 and 12.0 differ), anything else as compact
// JSON (texts keep their quotes).
std::string value_as_text(const Json* value);

struct WholeNumber {
  bool whole = false;
  int64_t value = 0;
};

// Numbers only, read as a 64-bit float: whole when it has no fraction; the
// value truncated toward zero and held to the signed 64-bit range.
WholeNumber value_as_whole(const Json* value);

// A number, or a text that is a decimal floating-point number with white
// space around it at most.
std::optional<double> value_as_number(const Json* value);

// An object with at least one key, every key "team" followed by digits.
bool is_team_keyed(const Json* value);

// 0 for "team_name" "radiant", 5 for "dire", in any letter case.
std::optional<int64_t> team_base_slot(const Json& player);

// The parsed "data" of the packet's "generic_event" entries, in order; data
// that does not parse is skipped.
std::vector<Json> packet_events(const Json& packet);

// A number as a 64-bit float; nothing for any other kind.
std::optional<double> json_number(const Json* value);

// The text of a value that is a text, else nothing.
const std::string* json_text(const Json* value);

// A unit name of a hero: "npc_dota_hero_" and what follows.
bool is_hero_unit(const std::string* name);

}  // namespace skryer
