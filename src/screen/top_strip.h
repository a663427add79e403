#pragma once
// The picture of the screen's top strip.
#include <optional>
#include <string>

namespace skryer {

// The top strip of the primary screen as a BMP file; nothing when the
// capture delivers nothing.
std::optional<std::string> capture_top_strip();

}  // namespace skryer
