// SPDX-License-Identifier: MIT
// The multimedia calls the music module speaks: MCI command strings with the
// devices "cdaudio" and "mpegvideo", their error texts, the wave-device count
// and the looping sound player. Text is UTF-8 (file paths are bytes here).
#pragma once

#include <cstdint>
#include <string>

namespace karumia::platform {

constexpr std::uint32_t SND_SYNC = 0x0000;
constexpr std::uint32_t SND_ASYNC = 0x0001;
constexpr std::uint32_t SND_NODEFAULT = 0x0002;
constexpr std::uint32_t SND_LOOP = 0x0008;

// MCI result codes the layer reports.
constexpr std::uint32_t MCIERR_INVALID_DEVICE_ID = 257;
constexpr std::uint32_t MCIERR_UNRECOGNIZED_KEYWORD = 259;
constexpr std::uint32_t MCIERR_UNRECOGNIZED_COMMAND = 261;
constexpr std::uint32_t MCIERR_HARDWARE = 262;
constexpr std::uint32_t MCIERR_INVALID_DEVICE_NAME = 263;
constexpr std::uint32_t MCIERR_DEVICE_OPEN = 265;
constexpr std::uint32_t MCIERR_CANNOT_LOAD_DRIVER = 266;
constexpr std::uint32_t MCIERR_MISSING_COMMAND_STRING = 267;
constexpr std::uint32_t MCIERR_PARAM_OVERFLOW = 268;
constexpr std::uint32_t MCIERR_MISSING_STRING_ARGUMENT = 269;
constexpr std::uint32_t MCIERR_BAD_INTEGER = 270;
constexpr std::uint32_t MCIERR_MISSING_PARAMETER = 273;
constexpr std::uint32_t MCIERR_UNSUPPORTED_FUNCTION = 274;
constexpr std::uint32_t MCIERR_FILE_NOT_FOUND = 275;
constexpr std::uint32_t MCIERR_DEVICE_NOT_READY = 276;
constexpr std::uint32_t MCIERR_EXTENSION_NOT_FOUND = 281;
constexpr std::uint32_t MCIERR_OUTOFRANGE = 282;
constexpr std::uint32_t MCIERR_DEVICE_TYPE_REQUIRED = 287;
constexpr std::uint32_t MCIERR_DUPLICATE_ALIAS = 289;
constexpr std::uint32_t MCIERR_BAD_CONSTANT = 290;
constexpr std::uint32_t MCIERR_MISSING_DEVICE_NAME = 292;
constexpr std::uint32_t MCIERR_BAD_TIME_FORMAT = 293;
constexpr std::uint32_t MCIERR_NO_CLOSING_QUOTE = 294;
constexpr std::uint32_t MCIERR_INVALID_FILE = 296;
constexpr std::uint32_t MCIERR_EXTRA_CHARACTERS = 305;
constexpr std::uint32_t MCIERR_DEVICE_NOT_INSTALLED = 306;
constexpr std::uint32_t MCIERR_WAVE_OUTPUTSUNSUITABLE = 322;

// Returns the MCI result code, 0 on success; the reply (NUL-terminated) is cut
// to capacity. reply may be nullptr with capacity 0.
std::uint32_t mciSendStringA(
    const char* command, char* reply, std::uint32_t capacity, std::uintptr_t callback);
bool mciGetErrorStringA(std::uint32_t code, char* text, std::uint32_t capacity);
std::uint32_t waveOutGetNumDevs();
bool PlaySoundA(const char* name, std::uintptr_t module, std::uint32_t flags);
// text as one double-quoted word of a command string, each quote in it
// doubled, so that a file name never ends the word early.
std::string mciQuoted(const std::string& text);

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
