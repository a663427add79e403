#include "gsi/assign.h"

namespace skryer {

// Hero assignment is not built yet: every request is refused.
bool assign_request(std::optional<int64_t>, std::optional<std::string>, http::Server&) { return false; }

bool apply_screen_heroes(GsiState&, const std::map<int64_t, std::string>&) { return false; }

}  // namespace skryer
