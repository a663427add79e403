#include <malloc.h>

#include "platform/linux/linux_platform.h"

namespace skryer::platform {

void keep_large_blocks_apart() {
  // glibc raises its threshold to the largest block freed so far, so after
  // one 8 MiB request body every later one comes from a thread's arena, and
  // a burst of them stays in the arenas for good once freed. A fixed
  // threshold (which also fixes the trim threshold) gives each block of a
  // mebibyte or more its own mapping, returned to the system on free; the
  // packets' blocks, a few hundred kilobytes, stay in the arenas.
  (void)::mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

}  // namespace skryer::platform
