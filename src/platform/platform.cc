/*
 * Keeps the process-wide platform pointer in an atomic, with release on install and acquire on
 * read, so that a thread that sees the pointer also sees the object as it was when installed.
 */
#include "platform/platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace skryer::platform {
namespace {
std::atomic<Platform*> g_platform{nullptr};
}

Platform& current() {
  Platform* p = g_platform.load(std::memory_order_acquire);
  if (!p) {
    std::fputs("skryer: no platform installed\n", stderr);
    std::abort();
  }
  return *p;
}

void install(Platform* platform) { g_platform.store(platform, std::memory_order_release); }

}  // namespace skryer::platform
