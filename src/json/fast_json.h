#pragma once
// A reader and a compact writer for the game's packets, which arrive several
// times a second at about 50 KB each. They give the very trees and texts of
// json::parse and json::compact (same acceptance, same key order, duplicate
// keys resolved the same way, positive integers unsigned, negative ones
// signed, integers beyond 64 bits as floats, the same shortest float form),
// at a fraction of the cost: the library's reader grows every object one
// member at a time, and its members cannot be moved (their keys are const), so
// each growth copies the subtrees read so far.
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace skryer::json {

// Deeper nesting than this is refused: the library's writer and copies
// recurse once per level, and a packet nested a few million levels deep would
// end the process on the stack.
inline constexpr size_t kMaxParseDepth = 1000;

// As parse, with nesting limited to kMaxParseDepth levels.
std::optional<Json> parse_fast(std::string_view text);

// Appends the compact form of `value` (byte for byte what compact gives).
void append_compact(const Json& value, std::string& out);
std::string compact_fast(const Json& value);

// Takes a tree apart (leaving null) and keeps its emptied strings and
// containers, with their buffers, for parse_fast to fill again. Levels below
// kMaxParseDepth are left to the library's own teardown.
void dismantle(Json& value);

}  // namespace skryer::json
