/*
 * Fixes glibc's mmap threshold at 1 MiB and its trim threshold at 4 MiB.
 */
#include "util/allocator.h"

#include <malloc.h>

namespace skryer {

void keep_freed_memory_for_reuse() {
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

}  // namespace skryer
