// SPDX-License-Identifier: MIT
// This process's memory as the kernel counts it, for the memory lines.
#pragma once

namespace karumia::bench {

// A line of /proc/self/status ("VmRSS:", "VmHWM:"), in megabytes; 0 without one.
double statusMb(const char* key);

// The high-water mark (VmHWM) set back to the memory held now.
void resetPeak();

} // namespace karumia::bench
