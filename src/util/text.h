#pragma once
// Small text helpers shared by the server and the readers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skryer {

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates).
bool is_valid_utf8(std::string_view bytes);

// Replaces every ill-formed sequence by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Splits valid UTF-8 at runs of Unicode White_Space characters.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// Trims Unicode White_Space at both ends of valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view text);

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view text);

bool iequals_ascii(std::string_view a, std::string_view b);

// A whole decimal number: optional "+" or "-", then one or more digits, within
// the signed 64-bit range.
std::optional<int64_t> parse_i64(std::string_view text);

// At most `count` Unicode scalar values of valid UTF-8.
std::string_view utf8_prefix(std::string_view text, size_t count);

}  // namespace skryer
