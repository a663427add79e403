#include "platform/processes.h"

#include "util/locked.h"

namespace skryer::platform {
namespace {

Locked<std::optional<uint64_t>>& kept_limit() {
  static Locked<std::optional<uint64_t>> limit;
  return limit;
}

}  // namespace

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
