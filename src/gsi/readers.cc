/*
 * Turns loosely typed game JSON into checked numbers, sides and events. Numeric text is first held
 * against a strict grammar and only then converted, and whole numbers are clamped so that later
 * range tests can work on plain integers. Input that does not fit gives an empty result instead of
 * an error.
 */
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
  // Digits on both sides of the point share one count, so a lone "." fails.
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

// The grammar check must come first: it rules out empty text, which makes reading s[0] valid, and
// from_chars does not accept a leading plus.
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
    // from_chars leaves x unset on this error, so the exponent's sign decides: 1e999 gives
    // infinity, 1e-999 gives 0. A character after the e is certain, since the grammar demands a
    // digit there.
    size_t e = s.find_first_of("eE");
    x = e != std::string_view::npos && s[e + 1] == '-' ? 0.0 : INFINITY;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -x : x;
}

}  // namespace

// True implies that the name is present, so callers may dereference it afterwards.
bool is_hero_unit(std::optional<std::string_view> name) {
  constexpr std::string_view kPrefix = "npc_dota_hero_";
  return name && name->substr(0, kPrefix.size()) == kPrefix;
}

WholeNumber whole_number(double x) {
  double t = std::trunc(x);
  WholeNumber out;
  // For an infinity the difference is NaN, so it does not count as whole.
  out.whole = x - t == 0.0;
  if (std::isnan(t)) {
    out.value = 0;
  } else if (t >= 9223372036854775807.0) {
    // As a double the limit rounds up to 2^63, the first value that does not fit, so the cast
    // below sees only values in range.
    out.value = INT64_MAX;
  } else if (t <= -9223372036854775808.0) {
    out.value = INT64_MIN;
  } else {
    out.value = static_cast<int64_t>(t);
  }
  return out;
}

std::optional<double> decimal_text_number(std::string_view text) {
  return read_decimal_float(trim_unicode_whitespace(text));
}

bool is_team_key(std::string_view key) {
  // Five characters at least, so "team" alone fails and "team2" passes.
  if (key.size() < 5 || key.substr(0, 4) != "team") return false;
  for (char c : key.substr(4))
    if (!is_digit(c)) return false;
  return true;
}

std::optional<int64_t> team_base_slot(const json::Value& player) {
  auto team = json_text(json::member(player, "team_name"));
  if (!team) return std::nullopt;
  // Full lower-casing maps no non-ASCII letter onto the letters of these two
  // words, so an ASCII comparison gives the same answer.
  if (iequals_ascii(*team, "radiant")) return 0;
  if (iequals_ascii(*team, "dire")) return 5;
  return std::nullopt;
}

std::vector<json::Document> packet_events(const json::Value& packet) {
  std::vector<json::Document> out;
  const json::Value* events = json::member(packet, "events");
  if (!events || !events->is_array()) return out;
  for (const json::Value& entry : *events) {
    auto type = json_text(json::member(entry, "event_type"));
    auto data = json_text(json::member(entry, "data"));
    if (!type || *type != "generic_event" || !data) continue;
    // The data is JSON inside a text, hence a second parse for each event.
    if (auto parsed = json::Document::parse(*data)) out.push_back(std::move(*parsed));
  }
  return out;
}

}  // namespace skryer
