#pragma once
// Heroes assigned to slots by the user and recognised from the screen.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "gsi/model.h"

namespace skryer {
namespace http {
struct Server;
}

bool assign_request(std::optional<int64_t> slot, std::optional<std::string> hero, http::Server& server);

bool apply_screen_heroes(GsiState& state, const std::map<int64_t, std::string>& heroes);

}  // namespace skryer
