#pragma once
// Whether the game is the program in front.
#include <string_view>

namespace skryer {

// Whether a program image path names the game: its file name (after the last
// "/" or "\") is "dota2" (the Linux build) or "dota2.exe" (the game through a
// compatibility layer), in any ASCII letter case.
bool is_game_image(std::string_view path);

// Whether the window in front runs the game. Any thread.
bool foreground_is_game();

}  // namespace skryer
