/*
 * Only the first flag counts: once it is found, a missing or unfit value ends the search with
 * nothing, even if a later flag has a good one.
 */
#include "online/update_args.h"

namespace skryer {

std::optional<std::string> updated_from_arg(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--updated-from") continue;
    if (i + 1 >= args.size()) return std::nullopt;
    const std::string& v = args[i + 1];
    if (v.empty() || v.size() > 32) return std::nullopt;
    for (char c : v)
      if (!((c >= '0' && c <= '9') || c == '.')) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

}  // namespace skryer
