#pragma once
// Small readers of the game's JSON, for a packet's document and for the
// library's trees alike. An absent value (a missing key, or a parent that is
// not an object) is a null pointer, as json::member gives it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/document.h"
#include "json/json.h"

namespace skryer {

// A number as a 64-bit float; nothing for any other kind.
template <typename V>
std::optional<double> json_number(const V* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->template get<double>();
}

// The text of a value that is a text, else nothing.
template <typename V>
std::optional<std::string_view> json_text(const V* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return json::text(*value);
}

// The value as it goes into an event key: "undefined" when absent, a number
// as the JSON writer writes it (12 and 12.0 differ), anything else as compact
// JSON (texts keep their quotes).
template <typename V>
std::string value_as_text(const V* value) {
  if (!value) return "undefined";
  return json::compact(*value);
}

struct WholeNumber {
  bool whole = false;
  int64_t value = 0;
};

// Whole when it has no fraction; the value truncated toward zero and held to
// the signed 64-bit range (NaN as 0).
WholeNumber whole_number(double x);

// Numbers only, read as a 64-bit float, as whole_number gives them.
template <typename V>
WholeNumber value_as_whole(const V* value) {
  auto x = json_number(value);
  return x ? whole_number(*x) : WholeNumber{};
}

// A text that is a decimal floating-point number with white space around it
// at most.
std::optional<double> decimal_text_number(std::string_view text);

// A number, or a text that decimal_text_number reads.
template <typename V>
std::optional<double> value_as_number(const V* value) {
  if (auto x = json_number(value)) return x;
  auto text = json_text(value);
  if (!text) return std::nullopt;
  return decimal_text_number(*text);
}

// "team" followed by at least one digit and nothing else.
bool is_team_key(std::string_view key);

// An object with at least one key, every key "team" followed by digits.
template <typename V>
bool is_team_keyed(const V* value) {
  if (!value || !value->is_object() || value->empty()) return false;
  for (auto it = value->begin(); it != value->end(); ++it)
    if (!is_team_key(it.key())) return false;
  return true;
}

// 0 for "team_name" "radiant", 5 for "dire", in any letter case.
std::optional<int64_t> team_base_slot(const json::Value& player);

// The parsed "data" of the packet's "generic_event" entries, in order; data
// that does not parse is skipped.
std::vector<json::Document> packet_events(const json::Value& packet);

// A unit name of a hero: "npc_dota_hero_" and what follows.
bool is_hero_unit(std::optional<std::string_view> name);

}  // namespace skryer
