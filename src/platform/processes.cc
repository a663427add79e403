/*
 * Holds two pieces of process-wide state behind locks: the first descriptor limit reported, and
 * the names of the environment variables set here. Both are function-local statics, built at first
 * use, so they do not depend on the order in which other globals are initialised.
 */
#include "platform/processes.h"

#include <cstdlib>

#include "util/locked.h"

namespace skryer::platform {
namespace {

Locked<std::optional<uint64_t>>& kept_limit() {
  static Locked<std::optional<uint64_t>> limit;
  return limit;
}

Locked<std::vector<std::string>>& own_names() {
  static Locked<std::vector<std::string>> names;
  return names;
}

}  // namespace

void set_own_variable(const std::string& name, const std::string& value) {
  own_names().with([&](std::vector<std::string>& names) {
    // The check, the setting and the listing share one lock. A name set by an earlier call is
    // found here, so it is not listed twice.
    if (std::getenv(name.c_str())) return;
    if (::setenv(name.c_str(), value.c_str(), 0) == 0) names.push_back(name);
  });
}

std::vector<std::string> own_variables() { return own_names().copy(); }

void forget_own_variables_for_tests() {
  own_names().with([](std::vector<std::string>& names) {
    for (const std::string& name : names) ::unsetenv(name.c_str());
    names.clear();
  });
}

void keep_start_descriptor_limit(uint64_t soft) {
  // The first raise saw the limit the program was started with; a later one
  // sees the raised one.
  kept_limit().with([&](std::optional<uint64_t>& kept) {
    if (!kept) kept = soft;
  });
}

std::optional<uint64_t> start_descriptor_limit() { return kept_limit().copy(); }

void forget_start_descriptor_limit_for_tests() { kept_limit().set(std::nullopt); }

}  // namespace skryer::platform
