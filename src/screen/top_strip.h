#pragma once
// The picture of the screen's top strip.
#include <optional>
#include <string>

namespace skryer {

// The top strip of the primary screen (6 % of its height, at least 16 rows)
// as an uncompressed 32-bit top-down BMP file; nothing when the capture
// delivers nothing. Any thread.
std::optional<std::string> capture_top_strip();

}  // namespace skryer
