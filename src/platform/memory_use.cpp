// SPDX-License-Identifier: MIT
#include "memory_use.h"

#include <cstdlib> // names the C library (__GLIBC__)

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace karumia::platform {

void tuneAllocator()
{
#if defined(__GLIBC__)
    // Every mapping, unmapping and heap growth takes the process's memory map
    // for writing, which stalls the page faults of all other threads. With a
    // block above the default 128 KiB mapped by itself, the thumbnail workers'
    // first files each waited tens of milliseconds on one another; taken from
    // heaps grown 64 MiB at a time, the memory is mapped once per worker.
    constexpr int kLargeBlock = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargeBlock);
    mallopt(M_TOP_PAD, kLargeBlock);
#endif
}

} // namespace karumia::platform
