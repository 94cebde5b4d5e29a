// SPDX-License-Identifier: MIT
// Inside the multimedia layer: the real device behind the four calls, and what
// tests need to start each case from a quiet machine.
#pragma once

#include "platform/mci/mci.h"

namespace karumia::platform::detail {

MciBackend& realMciBackend();

// Stops every sound, closes every device and the audio output, so the next
// sound opens the output afresh (reading SDL's environment again).
void mciReset();
// Whether the audio output device is open right now.
bool audioOutputOpen();

// The output format every source is converted to.
constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2; // signed 16-bit samples, interleaved

} // namespace karumia::platform::detail
