/*
 * Takes the file name from the image path of the window in front and compares it with the game's
 * two names; with no such window or no path for it, the answer is no.
 */
#include "screen/foreground.h"

#include <string>

#include "platform/desktop.h"

namespace skryer {
namespace {

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_game_image(std::string_view path) {
  size_t cut = path.find_last_of("\\/");
  // A path without a separator is taken as the name itself.
  std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  return equal_ascii_nocase(name, "dota2") || equal_ascii_nocase(name, "dota2.exe");
}

bool foreground_is_game() {
  platform::Desktop& d = platform::desktop();
  if (!d.foreground_window()) return false;
  auto image = d.foreground_image_path();
  return image && is_game_image(*image);
}

}  // namespace skryer
