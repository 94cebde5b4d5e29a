// SPDX-License-Identifier: MIT
// How the C library's allocator takes memory from the system, set once at the
// start of the process, before any thread but the first is made.
#pragma once

namespace karumia::platform {

// Large blocks (a picture's bytes, its rows, a decoder's buffers) come from
// the heaps and each heap grows in large steps, rather than each block being
// mapped and unmapped by itself and each heap grown a little at a time.
void tuneAllocator();

} // namespace karumia::platform
