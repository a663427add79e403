#pragma once
// The version a start was updated from, as the update passes it.
#include <optional>
#include <string>
#include <vector>

namespace skryer {

// The argument after the first "--updated-from" when it is 1 to 32 bytes of
// ASCII digits and "."; nothing otherwise.
std::optional<std::string> updated_from_arg(const std::vector<std::string>& args);

}  // namespace skryer
