/*
 * Reads a release from JSON of either shape and gives nothing at the first part that does not fit,
 * so callers never get a record with a required text missing. read_release parses the body and
 * picks the reader by the outer type.
 */
#include "online/release.h"

#include <array>

#include "json/json.h"

namespace skryer {
namespace {

std::optional<Release> from_object(const Json& value) {
  Release r;
  // Ties each required key to the member it fills; the pointers lead into `r`.
  const std::array<std::pair<const char*, std::string*>, 3> required = {
      {{"version", &r.version}, {"url", &r.url}, {"sha256", &r.sha256}}};
  for (const auto& [key, field] : required) {
    const Json* v = json::member(value, key);
    if (!v || !v->is_string()) return std::nullopt;
    *field = v->get<std::string>();
  }
  // Absent notes stay empty, but notes of another type, null included, reject the whole release.
  if (const Json* notes = json::member(value, "notes")) {
    if (!notes->is_string()) return std::nullopt;
    r.notes = notes->get<std::string>();
  }
  return r;
}

std::optional<Release> from_array(const Json& value) {
  if (value.size() < 3 || value.size() > 4) return std::nullopt;
  for (const Json& v : value)
    if (!v.is_string()) return std::nullopt;
  Release r{value[0].get<std::string>(), value[1].get<std::string>(), value[2].get<std::string>(), ""};
  if (value.size() == 4) r.notes = value[3].get<std::string>();
  return r;
}

}  // namespace

std::optional<Release> read_release(std::string_view body) {
  std::optional<Json> value = json::parse_unique(body);
  if (!value) return std::nullopt;
  if (value->is_object()) return from_object(*value);
  if (value->is_array()) return from_array(*value);
  return std::nullopt;
}

}  // namespace skryer
