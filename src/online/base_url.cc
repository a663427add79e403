/*
 * Chooses the configured or built-in address and trims trailing slashes, so callers can append
 * "/api/..." paths directly.
 */
#include "online/base_url.h"

namespace skryer {

std::string online_base_url(std::string_view server) {
  std::string_view base = server.empty() ? kBuiltinServiceUrl : server;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base);
}

}  // namespace skryer
