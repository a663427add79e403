#pragma once
// The picture of the screen's top strip, and whether the game is in front.
#include <optional>
#include <string>

namespace skryer {

// The top strip of the primary screen as a BMP file; nothing when the
// capture delivers nothing.
std::optional<std::string> capture_top_strip();

// Whether the foreground window belongs to the game.
bool foreground_is_game();

}  // namespace skryer
