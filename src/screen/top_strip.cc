#include "screen/top_strip.h"

namespace skryer {

// Neither the capture nor the foreground query exists yet.
std::optional<std::string> capture_top_strip() { return std::nullopt; }

bool foreground_is_game() { return false; }

}  // namespace skryer
