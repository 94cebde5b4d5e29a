// SPDX-License-Identifier: MIT
#include "music/karumia_bgm.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "common/app_settings.h"
#include "music/karumia_bgm_detail.h"
#include "platform/files/file_names.h"
#include "platform/logging.h"
#include "platform/mci/mci.h"

namespace karumia::music {

// Drives the music by sending MCI command strings for the CD and MP3 devices and by calling
// PlaySoundA for WAV files. The CD polling goes through MciCommand, with MciQuery folding a
// failure into the returned text so that CdPoll can test for it. Apart from CdReady no playback
// state is kept: each check asks the device again. CdOpen must therefore come before CdPoll, and
// Mp3Play before Mp3Replay and Mp3Stop, which address the alias it opens.
bool CdReady = false;

namespace {

constexpr std::uint32_t kCommandReplyCapacity = 512;
constexpr std::uint32_t kErrorTextCapacity = 256;
constexpr std::uint32_t kCdModeCapacity = 255;
constexpr std::uint32_t kMp3ModeCapacity = 30;

// Sends a command whose reply is not read.
void send(const char* command)
{
    platform::mciSendStringA(command, nullptr, 0, 0);
}

// The first seven characters of a mode reply; a failed query leaves the fresh
// buffer empty and so gives no text.
std::string modeText(const char* command, std::uint32_t capacity)
{
    std::vector<char> buffer(capacity, '\0');
    platform::mciSendStringA(command, buffer.data(), capacity, 0);
    buffer.back() = '\0';
    // The words callers compare with, "stopped" and "playing", are exactly seven characters long,
    // so the cut keeps them whole and drops whatever follows.
    return std::string(buffer.data()).substr(0, 7);
}

// Recognises the failure text of MciQuery: "Error:-1" becomes "ERROR:-1", which contains "ERR".
// Only ASCII letters are folded, so the locale has no influence.
bool containsErr(const std::string& text)
{
    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper.find("ERR") != std::string::npos;
}

// A reply read as a number: surrounding spaces allowed, nothing else.
std::optional<double> asNumber(const std::string& text)
{
    // For " 3 " both searches stop at index 1 and "3" is converted; an empty or all-blank reply
    // has no first character and gives no number.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(' ');
    const std::string digits = text.substr(first, last - first + 1);
    // Decimal notation only: strtod would also take "inf", "nan" and hex.
    if (digits.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    // The end check refuses text such as "1-2", which passes the character filter but stops strtod
    // after the 1. errno is cleared first because strtod does not reset it, and an old ERANGE
    // would reject a good number.
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(digits.c_str(), &end);
    if (end != digits.c_str() + digits.size() || errno == ERANGE)
        return std::nullopt;
    return value;
}

} // namespace

namespace detail {

std::int32_t MciCommand(const std::string& command, std::string& reply)
{
    // An empty command never reaches the device; -1 is this function's own code for it.
    if (command.empty()) {
        reply = "コマンド文字列が指定されていません";
        return -1;
    }
    std::vector<char> buffer(kCommandReplyCapacity, '\0');
    const auto code = static_cast<std::int32_t>(
        platform::mciSendStringA(command.c_str(), buffer.data(), kCommandReplyCapacity, 0));
    // The last byte is forced to NUL so that reading the buffer as a C string ends inside it even
    // when the reply fills it.
    buffer.back() = '\0';
    if (code == 0) {
        reply = buffer.data();
        return 0;
    }
    std::vector<char> text(kErrorTextCapacity, '\0');
    if (platform::mciGetErrorStringA(
            static_cast<std::uint32_t>(code), text.data(), kErrorTextCapacity)) {
        text.back() = '\0';
        reply = text.data();
    } else {
        reply = "Error (文字列が取れません)";
    }
    qCDebug(lcMusic) << "command" << command.c_str() << "failed:" << code << reply.c_str();
    return code;
}

// The error description is dropped here: code 263 returns as "Error:263", the form containsErr
// looks for.
std::string MciQuery(const std::string& command)
{
    std::string reply;
    const std::int32_t code = MciCommand(command, reply);
    if (code != 0)
        return "Error:" + std::to_string(code);
    return reply;
}

// Empty bounds are left out of the command, so device "cdaudio" with from "5:0:0:0" and no to
// gives "play cdaudio from 5:0:0:0".
std::int32_t MciPlay(const std::string& device, const std::string& from, const std::string& to)
{
    std::string command = "play " + device;
    if (!from.empty())
        command += " from " + from;
    if (!to.empty())
        command += " to " + to;
    std::string reply;
    return MciCommand(command, reply);
}

} // namespace detail

void CdOpen()
{
    send("open cdaudio");
    // In tmsf, positions are track, minute, second and frame. CdPoll passes the position it reads
    // back as the start of play, so both must use one format.
    send("set cdaudio time format tmsf");
}

void CdPoll()
{
    CdReady = true;
    const std::string currentTrack = detail::MciQuery("status cdaudio current track");
    if (containsErr(currentTrack)) {
        qCDebug(lcMusic) << "CD not answering:" << currentTrack.c_str();
        CdReady = false;
        return;
    }
    // Serves as a readability check: only the success of this query counts, not the number.
    const std::string tracks = detail::MciQuery("status cdaudio number of tracks");
    if (containsErr(tracks)) {
        qCDebug(lcMusic) << "CD cannot be read:" << tracks.c_str();
        CdReady = false;
        return;
    }
    const std::string mode = modeText("status cdaudio mode", kCdModeCapacity);

    const std::int16_t repeat = karumia::AppSettings.BgmRepeat;
    if (repeat != 0) {
        const std::optional<double> track = asNumber(currentTrack);
        if (!track) {
            qCDebug(lcMusic) << "current track is not a number:" << currentTrack.c_str();
            CdReady = false;
            return;
        }
        // With BgmRepeat 3, a CD that has run on to track 4 or stopped is sent back to the start
        // of track 3; one still playing track 3 is left alone. Play gets no end position, so the
        // repeat depends on CdPoll being called regularly.
        if (*track != repeat || mode == "stopped") {
            const std::string position
                = detail::MciQuery("status cdaudio position track " + std::to_string(repeat));
            detail::MciPlay("cdaudio", position, "");
        }
        return;
    }
    // A failed mode query gives empty text, which is not "stopped", so the device is left as it
    // is.
    if (mode == "stopped")
        detail::MciPlay("cdaudio", "", "");
}

void CdStop()
{
    send("stop cdaudio");
    send("close cdaudio");
}

void Mp3Play()
{
    const QByteArray path = karumia::platform::encodeFileName(karumia::AppSettings.BgmFile);
    // Quoted with its own quotes doubled: no part of the name acts as a command word.
    const std::string command
        = "open " + platform::mciQuoted(path.toStdString()) + " type MPEGVideo Alias MP3Play";
    const std::uint32_t code = platform::mciSendStringA(command.c_str(), nullptr, 0, 0);
    if (code != 0) {
        qCDebug(lcMusic) << "music file not opened:" << path << "code" << code;
        return;
    }
    send("play MP3Play");
}

bool Mp3IsPlaying()
{
    return modeText("status MP3Play mode", kMp3ModeCapacity) == "playing";
}

void Mp3Replay()
{
    // Any other mode, including the empty text of a failed query, leads to a restart from the
    // beginning.
    if (Mp3IsPlaying())
        return;
    send("stop MP3Play");
    send("play MP3Play from 0");
}

void Mp3Stop()
{
    send("stop MP3Play");
    send("close MP3Play");
}

void WavPlay()
{
    if (platform::waveOutGetNumDevs() < 1) {
        qCDebug(lcMusic) << "no wave output device";
        return;
    }
    const QByteArray path = karumia::platform::encodeFileName(karumia::AppSettings.BgmFile);
    platform::PlaySoundA(path.constData(), 0, platform::SND_ASYNC | platform::SND_LOOP);
}

void WavStop()
{
    // A null name stops the current sound; WavPlay's SND_LOOP would otherwise repeat it
    // indefinitely.
    platform::PlaySoundA(nullptr, 0, 0);
}

} // namespace karumia::music
