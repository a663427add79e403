#pragma once
// The JSON forms every subsystem shares. Objects keep insertion order; the
// pretty form is two-space indented, the compact form has no white space;
// whole floats are written with ".0" and non-ASCII text stays UTF-8.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace skryer {

using Json = nlohmann::ordered_json;

namespace json {

std::string pretty(const Json& value);
std::string compact(const Json& value);

// The whole text must be one JSON value (white space around it allowed);
// anything else, including trailing text, gives nothing. Duplicate keys: the
// last value wins, at the first key's place.
std::optional<Json> parse(std::string_view text);

// As parse, but a value that nests lists and objects deeper than
// kMaxParseDepth gives nothing: text from outside, whose copies and writers
// recurse once per level, cannot end the process on the stack.
std::optional<Json> parse_bounded(std::string_view text);

// As parse_bounded, but a document in which any object repeats a key gives
// nothing as well.
std::optional<Json> parse_unique(std::string_view text);

// JSON equality in which an integer never equals a fraction (1 != 1.0);
// signed and unsigned integers compare by value; objects compare in order.
bool equal(const Json& a, const Json& b);

// Removes `key` from an object; the object's last member moves into the
// removed member's place. Returns whether a member was removed.
bool remove_key(Json& object, std::string_view key);

// Member lookups that never throw: nothing when `value` is not an object or
// lacks the key.
const Json* member(const Json& value, std::string_view key);

}  // namespace json
}  // namespace skryer
