// SPDX-License-Identifier: MIT
#include "platform/mci_detail.h"

namespace karumia::platform::detail {

// Answers as a machine with no sound devices: command strings fail, sounds are refused and no wave
// output is counted, while error texts still come from realErrorString.
bool realErrorString(std::uint32_t code, char* text, std::uint32_t capacity);

namespace {

class RealMci : public MciBackend {
public:
    std::uint32_t sendString(const char*, char*, std::uint32_t) override
    {
        // The reply buffer is left unwritten.
        return MCIERR_DEVICE_NOT_INSTALLED;
    }
    bool errorString(std::uint32_t code, char* text, std::uint32_t capacity) override
    {
        return realErrorString(code, text, capacity);
    }
    std::uint32_t waveOutDevices() override { return 0; }
    bool playSound(const char*, std::uint32_t) override { return false; }
};

} // namespace

MciBackend& realMciBackend()
{
    // Built on the first call; every caller shares this one object.
    static RealMci real;
    return real;
}

// RealMci keeps no state to clear.
void mciReset() {}
bool audioOutputOpen() { return false; }

} // namespace karumia::platform::detail
