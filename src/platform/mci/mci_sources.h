// SPDX-License-Identifier: MIT
// What the multimedia devices play: a sound file decoded by libsndfile and
// converted to the output format, and an audio CD read digitally through
// libcdio: from a drive through cdio-paranoia, from a BIN/CUE image directly.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using SNDFILE = struct sf_private_tag;
struct _SDL_AudioStream;
#include "platform/mci/mci_paranoia.h"

using CdIo_t = struct _CdIo;

namespace karumia::platform::detail {

class SoundFile {
public:
    // nullptr with error set to an MCI result code when it cannot be decoded.
    static std::unique_ptr<SoundFile> open(const std::string& path, std::uint32_t& error);
    ~SoundFile();

    std::int64_t frames() const { return m_frames; } // in the file's own rate
    int rate() const { return m_rate; }
    std::int64_t milliseconds() const { return m_frames * 1000 / m_rate; }

    bool seek(std::int64_t frame);
    // Appends about 4096 output frames; false at the end of the file (or a
    // decoding error, which ends it as well).
    bool read(std::vector<std::int16_t>& out);

private:
    SoundFile() = default;

    SNDFILE* m_file = nullptr;
    _SDL_AudioStream* m_convert = nullptr;
    int m_channels = 0;
    int m_rate = 0;
    std::int64_t m_frames = 0;
    bool m_flushed = false;
    std::vector<float> m_in;
    std::vector<float> m_pair;
};

// Sector addresses count from the start of track 1's data (75 sectors a second,
// 588 stereo frames a sector).
struct CdTrack {
    int number = 0;
    std::int32_t start = 0;
    std::int32_t end = 0; // one past its last sector
    bool audio = true;
};

class CdDisc {
public:
    // The drive or image named by KARUMIA_CD_DEVICE, else the default drive.
    static std::string defaultSource();
    // false when no drive or image can be opened.
    bool open(const std::string& source);
    // Reads the table of contents again; false when there is no readable disc.
    bool refresh();
    bool ready() const { return !m_tracks.empty(); }
    bool driveOpen() const { return m_cdio != nullptr; }
    const std::vector<CdTrack>& tracks() const { return m_tracks; }
    std::int32_t leadout() const { return m_leadout; }
    const CdTrack* track(int number) const;
    const CdTrack* trackAt(std::int32_t sector) const;

    // Whether the reads so far went through cdio-paranoia.
    bool readsThroughParanoia() const { return m_paranoia != nullptr; }
    // Any thread: reads count sectors of audio into out (stereo frames).
    bool readAudio(std::int32_t sector, int count, std::vector<std::int16_t>& out);

    CdDisc() = default;
    ~CdDisc();
    CdDisc(const CdDisc&) = delete;
    CdDisc& operator=(const CdDisc&) = delete;

private:
    std::mutex m_mutex;
    CdIo_t* m_cdio = nullptr;
    bool m_image = false;
    bool m_paranoiaWanted = false;
    std::unique_ptr<CdParanoia> m_paranoia; // made at the first read of a disc
    std::vector<CdTrack> m_tracks;
    std::int32_t m_leadout = 0;
};

} // namespace karumia::platform::detail
