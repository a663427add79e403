#include "http/descriptor_limit.h"

#include <sys/resource.h>

#include <fstream>

#include "platform/processes.h"

namespace skryer::http {
namespace {

// The kernel's ceiling for any one process, which an unlimited hard limit
// stands for here.
rlim_t system_ceiling() {
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long n = 0;
  return in >> n && n > 0 ? static_cast<rlim_t>(n) : 1048576;
}

}  // namespace

uint64_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  rlim_t target = limit.rlim_max == RLIM_INFINITY ? system_ceiling() : limit.rlim_max;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= target) return limit.rlim_cur;
  // Kept before the raise, so that no child started meanwhile gets more.
  platform::keep_start_descriptor_limit(limit.rlim_cur);
  rlimit raised{target, limit.rlim_max};
  if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return target;
  return limit.rlim_cur;
}

}  // namespace skryer::http
