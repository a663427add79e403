#pragma once
// Allocator settings for a process that receives a 50 KB packet several times
// a second on reused threads.

namespace skryer {

// Keeps freed memory of up to a few MiB per allocator arena for reuse instead
// of handing it back to the system at every free: each packet allocates and
// frees a few hundred KB, and returning it made every next packet fault its
// pages in again. Larger blocks (a body of several MiB) still come from and go
// back to the system directly.
void keep_freed_memory_for_reuse();

}  // namespace skryer
