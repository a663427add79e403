/*
 * Finds the first flag and checks the argument behind it; the end test comes before the
 * dereference, so a flag in last place yields nothing.
 */
#include "online/updated_from.h"

#include <algorithm>

namespace skryer {

std::optional<std::string> updated_from_arg(const std::vector<std::string>& args) {
  auto flag = std::find(args.begin(), args.end(), "--updated-from");
  if (flag == args.end() || flag + 1 == args.end()) return std::nullopt;
  const std::string& v = *(flag + 1);
  if (v.empty() || v.size() > 32) return std::nullopt;
  if (!std::all_of(v.begin(), v.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; })) return std::nullopt;
  return v;
}

}  // namespace skryer
