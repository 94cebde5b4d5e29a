// SPDX-License-Identifier: MIT
// The median time of one CdPoll while a generated disc image plays (the quiet
// poll: three status commands), of one "status MP3Play mode", and how many
// seconds of sound the decoder turns out per second for an MP3 and a WAV.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "common/app_settings.h"
#include "music/karumia_bgm.h"
#include "platform/mci/mci.h"
#include "platform/mci/mci_detail.h"
#include "platform/mci/mci_sources.h"
#include "support/audio_fixtures.h"

namespace ts = karumia::testsupport;
namespace bgm = karumia::music;
using Clock = std::chrono::steady_clock;

namespace {

double us(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

template <typename F> double medianMicroseconds(int runs, F&& f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        t.push_back(us(Clock::now() - start));
    }
    return median(t);
}

// Seconds of output-format sound decoded per second of work.
double decodeSpeed(const QString& path, double seconds)
{
    std::uint32_t error = 0;
    std::vector<double> speeds;
    for (int run = 0; run < 5; ++run) {
        auto sound = karumia::platform::detail::SoundFile::open(path.toStdString(), error);
        if (!sound)
            return 0;
        std::vector<std::int16_t> out;
        const auto start = Clock::now();
        while (sound->read(out)) { }
        speeds.push_back(seconds / std::chrono::duration<double>(Clock::now() - start).count());
    }
    return median(speeds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("SDL_AUDIODRIVER", "dummy");
    qputenv("KARUMIA_CD_DEVICE",
        QFile::encodeName(ts::writeCdImage(dir.path(), { 400, 700, 1000 }, 20.0)));

    bgm::CdOpen();
    bgm::CdPoll(); // starts the disc
    const double poll = medianMicroseconds(2000, [] { bgm::CdPoll(); });
    std::printf("cd_poll_quiet us=%.1f ready=%d\n", poll, bgm::CdReady ? 1 : 0);
    bgm::CdStop();

    const QString mp3 = dir.filePath("tone.mp3");
    const QString wav = dir.filePath("tone.wav");
    const double seconds = 30;
    if (!ts::writeToneMp3(mp3, 1000, seconds)
        || !ts::writeToneWav(wav, 1000, seconds, { "-r", "48000", "-b", "16", "-c", "2" })) {
        std::printf("music_bench error=fixtures\n");
        return 1;
    }
    karumia::AppSettings.BgmFile = mp3;
    bgm::Mp3Play();
    const double status = medianMicroseconds(2000, [] { bgm::Mp3IsPlaying(); });
    std::printf("mp3_status us=%.1f playing=%d\n", status, bgm::Mp3IsPlaying() ? 1 : 0);
    bgm::Mp3Stop();

    std::printf("decode_mp3 realtime_x=%.0f\n", decodeSpeed(mp3, seconds));
    std::printf("decode_wav_48k realtime_x=%.0f\n", decodeSpeed(wav, seconds));
    karumia::platform::detail::mciReset();
    return 0;
}
