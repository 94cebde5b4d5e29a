// SPDX-License-Identifier: MIT
// The program's memory as the kernel counts it, for the memory lines: this
// process's and that of its decoder processes (its children), whose pictures
// are the program's too.
#pragma once

#include <atomic>
#include <thread>

namespace karumia::bench {

// A line of /proc/self/status ("VmRSS:", "VmHWM:") of this process alone, in
// megabytes; 0 without one.
double statusMb(const char* key);

// The high-water mark (VmHWM) of this process set back to the memory held now.
void resetPeak();

// What this process and its children hold now, in megabytes: their
// proportional set sizes, so the pages they share (the pixels a decoder
// answers in) count once.
double heldMb();

// The high-water marks (VmHWM) of this process and its children, summed: an
// upper bound of what they held at once.
double familyPeakMb();

// The most heldMb() came to while it watched, looked at every 10 ms on a
// thread of its own, and never below this process's own high-water mark.
class PeakWatch {
public:
    PeakWatch();
    ~PeakWatch();
    PeakWatch(const PeakWatch&) = delete;
    PeakWatch& operator=(const PeakWatch&) = delete;
    double peakMb() const;

private:
    std::atomic<bool> m_stop = false;
    std::atomic<double> m_peak = 0;
    std::thread m_thread;
};

} // namespace karumia::bench
