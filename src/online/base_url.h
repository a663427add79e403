#pragma once
// The online service's base address.
#include <string>
#include <string_view>

namespace skryer {

// The built-in address, a setting of the build.
inline constexpr std::string_view kBuiltinServiceUrl = SKRYER_SERVICE_URL;

// `server` when it is not empty, else the built-in address; every trailing
// "/" removed, nothing else changed.
std::string online_base_url(std::string_view server);

}  // namespace skryer
