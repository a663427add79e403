#pragma once
// The compact writer of the event stream, which writes a snapshot for every
// packet: byte for byte what json::compact gives (the same escapes, the
// library's own shortest float form, invalid UTF-8 replaced), at a fraction
// of the library's cost. It writes the library's trees and documents alike.
#include <string>

#include "json/document.h"
#include "json/json.h"

namespace skryer::json {

// Appends the compact form of `value` (byte for byte what compact gives).
void append_compact(const Json& value, std::string& out);
std::string compact_fast(const Json& value);

}  // namespace skryer::json
