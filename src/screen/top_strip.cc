#include "screen/top_strip.h"

namespace skryer {

// The capture does not exist yet.
std::optional<std::string> capture_top_strip() { return std::nullopt; }

}  // namespace skryer
