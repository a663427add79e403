#include "gsi/readers.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "util/text.h"

namespace skryer {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Digits with an optional fraction and exponent, after an optional sign; or
// inf, infinity, nan in any letter case. ".5" and "5." count.
bool is_decimal_float(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (iequals_ascii(s, "inf") || iequals_ascii(s, "infinity") || iequals_ascii(s, "nan")) return true;
  size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::optional<double> read_decimal_float(std::string_view s) {
  if (!is_decimal_float(s)) return std::nullopt;
  bool negative = s[0] == '-';
  if (s[0] == '+' || s[0] == '-') s.remove_prefix(1);
  if (iequals_ascii(s, "inf") || iequals_ascii(s, "infinity")) return negative ? -INFINITY : INFINITY;
  if (iequals_ascii(s, "nan")) return negative ? -NAN : NAN;
  double x = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
  // Past the float range: too large reads as infinity, too small as zero.
  if (ec == std::errc::result_out_of_range) {
    size_t e = s.find_first_of("eE");
    x = e != std::string_view::npos && s[e + 1] == '-' ? 0.0 : INFINITY;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -x : x;
}

}  // namespace

std::optional<double> json_number(const Json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

const std::string* json_text(const Json* value) {
  if (!value || !value->is_string()) return nullptr;
  return &value->get_ref<const std::string&>();
}

bool is_hero_unit(const std::string* name) {
  constexpr std::string_view kPrefix = "npc_dota_hero_";
  return name && std::string_view(*name).substr(0, kPrefix.size()) == kPrefix;
}

std::string value_as_text(const Json* value) {
  if (!value) return "undefined";
  return json::compact(*value);
}

WholeNumber value_as_whole(const Json* value) {
  auto x = json_number(value);
  if (!x) return {};
  double t = std::trunc(*x);
  WholeNumber out;
  out.whole = *x - t == 0.0;
  if (std::isnan(t)) {
    out.value = 0;
  } else if (t >= 9223372036854775807.0) {
    out.value = INT64_MAX;
  } else if (t <= -9223372036854775808.0) {
    out.value = INT64_MIN;
  } else {
    out.value = static_cast<int64_t>(t);
  }
  return out;
}

std::optional<double> value_as_number(const Json* value) {
  if (auto x = json_number(value)) return x;
  const std::string* text = json_text(value);
  if (!text) return std::nullopt;
  return read_decimal_float(trim_unicode_whitespace(*text));
}

bool is_team_keyed(const Json* value) {
  if (!value || !value->is_object() || value->empty()) return false;
  for (auto it = value->begin(); it != value->end(); ++it) {
    std::string_view key = it.key();
    if (key.size() < 5 || key.substr(0, 4) != "team") return false;
    for (char c : key.substr(4))
      if (!is_digit(c)) return false;
  }
  return true;
}

std::optional<int64_t> team_base_slot(const Json& player) {
  const std::string* team = json_text(json::member(player, "team_name"));
  if (!team) return std::nullopt;
  // Full lower-casing maps no non-ASCII letter onto the letters of these two
  // words, so an ASCII comparison gives the same answer.
  if (iequals_ascii(*team, "radiant")) return 0;
  if (iequals_ascii(*team, "dire")) return 5;
  return std::nullopt;
}

std::vector<Json> packet_events(const Json& packet) {
  std::vector<Json> out;
  const Json* events = json::member(packet, "events");
  if (!events || !events->is_array()) return out;
  for (const Json& entry : *events) {
    const std::string* type = json_text(json::member(entry, "event_type"));
    const std::string* data = json_text(json::member(entry, "data"));
    if (!type || *type != "generic_event" || !data) continue;
    if (auto parsed = json::parse(*data)) out.push_back(std::move(*parsed));
  }
  return out;
}

}  // namespace skryer
