// SPDX-License-Identifier: MIT
// The multimedia calls the music module speaks: MCI command strings with the
// devices "cdaudio" and "mpegvideo", their error texts, the wave-device count
// and the looping sound player. Text is UTF-8 (file paths are bytes here).
#pragma once

#include <cstdint>

namespace karumia::platform {

constexpr std::uint32_t SND_SYNC = 0x0000;
constexpr std::uint32_t SND_ASYNC = 0x0001;
constexpr std::uint32_t SND_NODEFAULT = 0x0002;
constexpr std::uint32_t SND_LOOP = 0x0008;

// Returns the MCI result code, 0 on success; the reply (NUL-terminated) is cut
// to capacity. reply may be nullptr with capacity 0.
std::uint32_t mciSendStringA(const char* command, char* reply, std::uint32_t capacity,
                             std::uintptr_t callback);
bool mciGetErrorStringA(std::uint32_t code, char* text, std::uint32_t capacity);
std::uint32_t waveOutGetNumDevs();
bool PlaySoundA(const char* name, std::uintptr_t module, std::uint32_t flags);

// What stands behind the four calls. Tests put a recording device here.
class MciBackend {
public:
    virtual ~MciBackend() = default;
    virtual std::uint32_t sendString(const char* command, char* reply, std::uint32_t capacity) = 0;
    virtual bool errorString(std::uint32_t code, char* text, std::uint32_t capacity) = 0;
    virtual std::uint32_t waveOutDevices() = 0;
    virtual bool playSound(const char* name, std::uint32_t flags) = 0;
};
// nullptr restores the real layer.
void setMciBackend(MciBackend* backend);

} // namespace karumia::platform
