#pragma once
// Version texts of releases, read as lists of numbers and compared.
#include <cstdint>
#include <string_view>
#include <vector>

namespace skryer {

// White space trimmed, every leading "v" removed, one number per dotted part.
std::vector<uint64_t> parse_version(std::string_view text);

// The part's leading ASCII digits as a number; 0 without digits or when they
// overflow 64 bits.
uint64_t parse_version_part(std::string_view part);

// True when `candidate` reads greater than `current`, the shorter list padded
// with zeros.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace skryer
