/*
 * Turns version texts into lists of numbers and compares them part by part, so 1.10 is newer than
 * 1.9, which a plain text comparison would deny.
 */
#include "online/update_version.h"

#include <algorithm>

#include "util/text.h"

namespace skryer {

std::vector<uint64_t> parse_version(std::string_view text) {
  std::string_view rest = is_valid_utf8(text) ? trim_unicode_whitespace(text) : text;
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  std::vector<uint64_t> parts;
  while (true) {
    size_t dot = rest.find('.');
    parts.push_back(parse_version_part(rest.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts;
}

uint64_t parse_version_part(std::string_view part) {
  uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') break;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tested before the multiplication, which would wrap around silently.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

bool is_newer_version(std::string_view candidate, std::string_view current) {
  std::vector<uint64_t> a = parse_version(candidate);
  std::vector<uint64_t> b = parse_version(current);
  const size_t n = std::max(a.size(), b.size());
  // Without the padding the longer list would win between equal versions: 1.2.0 would count as
  // newer than 1.2.
  a.resize(n, 0);
  b.resize(n, 0);
  return a > b;
}

}  // namespace skryer
