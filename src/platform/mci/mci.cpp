// SPDX-License-Identifier: MIT
#include "platform/mci/mci.h"

#include <algorithm>

#include "platform/mci/mci_detail.h"

namespace karumia::platform {

namespace {

// Forwards the multimedia calls to a replaceable backend after tidying their arguments. Each call
// looks the backend up afresh, so a change made through setMciBackend applies from the next call.
MciBackend* g_backend = nullptr;

MciBackend& backend()
{
    return g_backend ? *g_backend : detail::realMciBackend();
}

} // namespace

// Keeps a bare pointer: the backend must outlive its use here.
void setMciBackend(MciBackend* b)
{
    g_backend = b;
}

std::uint32_t mciSendStringA(
    const char* command, char* reply, std::uint32_t capacity, std::uintptr_t /*callback*/)
{
    if (reply && capacity > 0)
        reply[0] = '\0';
    // Keeps backends from writing through a null reply.
    if (!reply)
        capacity = 0;
    return backend().sendString(command ? command : "", reply, capacity);
}

bool mciGetErrorStringA(std::uint32_t code, char* text, std::uint32_t capacity)
{
    if (!text || capacity == 0)
        return false;
    return backend().errorString(code, text, capacity);
}

std::uint32_t waveOutGetNumDevs()
{
    return backend().waveOutDevices();
}

bool PlaySoundA(const char* name, std::uintptr_t /*module*/, std::uint32_t flags)
{
    return backend().playSound(name, flags);
}

} // namespace karumia::platform
