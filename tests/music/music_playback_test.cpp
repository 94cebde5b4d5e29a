// SPDX-License-Identifier: MIT
// Karumia_BGM on the real multimedia layer, heard through SDL's disk driver:
// what played is told by the tone in the captured samples.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sys/stat.h>

#include "common/app_settings.h"
#include "music/karumia_bgm.h"
#include "platform/mci/mci.h"
#include "platform/mci/mci_detail.h"
#include "support/audio_fixtures.h"

namespace {

namespace bgm = karumia::music;
namespace ts = karumia::testsupport;
using karumia::platform::detail::audioOutputOpen;
using karumia::platform::detail::mciReset;

constexpr double kTrack1 = 400, kTrack2 = 700, kTrack3 = 1000;
const std::vector<double> kTones = { kTrack1, kTrack2, kTrack3 };

class MusicPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        out = dir.filePath("out.raw");
        ts::useDiskAudio(out);
        qputenv("KARUMIA_CD_DEVICE", QFile::encodeName(ts::writeCdImage(dir.path(), kTones, 1.0)));
        karumia::AppSettings = karumia::AppSettingsRecord {};
        mciReset();
    }
    void TearDown() override { mciReset(); }

    // Seconds of one tone in all that was heard so far.
    double secondsOf(double hz)
    {
        double total = 0;
        for (const auto& r : heard())
            total += r.hz == hz ? r.seconds : 0;
        return total;
    }

    std::vector<ts::ToneRun> heard(double minSeconds = 0.05)
    {
        return ts::toneRuns(ts::tonesPerWindow(ts::captured(out), kTones), minSeconds);
    }
    // The runs of sound, silence left out. One tone on both sides of a silence
    // is one run: the disk driver plays several times faster than real time,
    // so a decoder held up for a few tens of milliseconds by a busy machine
    // leaves a gap in the capture, which is no change of track.
    static std::vector<ts::ToneRun> withoutSilence(const std::vector<ts::ToneRun>& runs)
    {
        std::vector<ts::ToneRun> out;
        for (const ts::ToneRun& r : runs) {
            if (r.hz == 0)
                continue;
            if (!out.empty() && out.back().hz == r.hz)
                out.back().seconds += r.seconds;
            else
                out.push_back(r);
        }
        return out;
    }

    QTemporaryDir dir;
    QString out;
};

TEST_F(MusicPlaybackTest, CdWithoutRepeatPlaysTheDiscFromTrackOne)
{
    bgm::CdOpen();
    const auto wholeDisc = [&] { return withoutSilence(heard()).size() >= 3; };
    ASSERT_TRUE(ts::pollUntil(wholeDisc, [] { bgm::CdPoll(); })) << ts::describe(heard());
    EXPECT_TRUE(bgm::CdReady);
    bgm::CdStop();
    const auto runs = withoutSilence(heard());
    ASSERT_GE(runs.size(), 3u) << ts::describe(runs);
    EXPECT_EQ(runs[0].hz, kTrack1) << ts::describe(runs);
    EXPECT_EQ(runs[1].hz, kTrack2) << ts::describe(runs);
    EXPECT_EQ(runs[2].hz, kTrack3) << ts::describe(runs);
    EXPECT_NEAR(runs[1].seconds, 1.0, 0.1) << ts::describe(runs);
}

TEST_F(MusicPlaybackTest, CdRepeatThreePlaysTrackThreeAndComesBackToIt)
{
    karumia::AppSettings.BgmRepeat = 3;
    bgm::CdOpen();
    // More than two passes of the one-second track: it came back after its end.
    ASSERT_TRUE(ts::pollUntil([&] { return secondsOf(kTrack3) > 2.2; }, [] { bgm::CdPoll(); }))
        << ts::describe(heard());
    EXPECT_TRUE(bgm::CdReady);
    bgm::CdStop();
    const auto runs = heard();
    for (const auto& r : withoutSilence(runs))
        EXPECT_EQ(r.hz, kTrack3) << ts::describe(runs);
}

TEST_F(MusicPlaybackTest, CdRepeatTwoReturnsWhenTrackThreeBegins)
{
    karumia::AppSettings.BgmRepeat = 2;
    bgm::CdOpen();
    // How much sound went out between two polls at most: a busy machine may
    // hold the test up while the output runs on faster than real time.
    double lastPollAt = 0, widestGap = 0;
    const auto poll = [&] {
        const double now = ts::capturedSeconds(out);
        widestGap = std::max(widestGap, now - lastPollAt);
        lastPollAt = now;
        bgm::CdPoll();
    };
    ASSERT_TRUE(ts::pollUntil([&] { return secondsOf(kTrack2) > 2.2; }, poll))
        << ts::describe(heard());
    bgm::CdStop();
    // The next poll after track 3 begins goes back: track 3 is heard from
    // just after one poll until the end of the next, never for its whole
    // second; track 1 never.
    EXPECT_EQ(secondsOf(kTrack1), 0.0) << ts::describe(heard());
    const auto runs = heard(0.0);
    for (const auto& r : runs) {
        if (r.hz == kTrack3) {
            EXPECT_LT(r.seconds, 2 * widestGap + 0.1)
                << ts::describe(runs) << "; widest gap between polls " << widestGap << " s";
        }
    }
}

TEST_F(MusicPlaybackTest, CdStopSilencesAndReleasesTheDisc)
{
    bgm::CdOpen();
    ASSERT_TRUE(
        ts::pollUntil([&] { return ts::capturedSeconds(out) >= 0.5; }, [] { bgm::CdPoll(); }));
    bgm::CdStop();
    EXPECT_FALSE(audioOutputOpen());
    bgm::CdPoll();
    EXPECT_FALSE(bgm::CdReady);
}

TEST_F(MusicPlaybackTest, NoCdDriveLeavesCdReadyFalse)
{
    qputenv("KARUMIA_CD_DEVICE", QFile::encodeName(dir.filePath("no such disc.cue")));
    bgm::CdOpen();
    bgm::CdPoll();
    EXPECT_FALSE(bgm::CdReady);
    EXPECT_FALSE(audioOutputOpen());
}

TEST_F(MusicPlaybackTest, Mp3WithSpacesInItsPathLoopsThroughReplay)
{
    QDir(dir.path()).mkpath("my music");
    const QString mp3 = dir.filePath("my music/tone a.mp3");
    ASSERT_TRUE(ts::writeToneMp3(mp3, kTrack2, 0.5));
    karumia::AppSettings.BgmFile = mp3;
    bgm::Mp3Play();
    EXPECT_TRUE(bgm::Mp3IsPlaying());
    int restarts = 0;
    bool wasPlaying = true;
    const auto heardTotal = [&] {
        double total = 0;
        for (const auto& r : withoutSilence(heard()))
            total += r.seconds;
        return total;
    };
    ASSERT_TRUE(ts::pollUntil([&] { return restarts >= 2 && heardTotal() > 1.2; },
        [&] {
            const bool playing = bgm::Mp3IsPlaying();
            if (wasPlaying && !playing)
                ++restarts;
            wasPlaying = playing;
            bgm::Mp3Replay();
        }))
        << ts::describe(heard());
    bgm::Mp3Stop();
    for (const auto& r : withoutSilence(heard()))
        EXPECT_EQ(r.hz, kTrack2) << ts::describe(heard());
}

TEST_F(MusicPlaybackTest, Mp3ThatCannotBeOpenedStaysSilent)
{
    const QString corrupt = dir.filePath("corrupt.mp3");
    ts::writeBytes(corrupt, "ID3\x03garbage that is no MPEG audio at all", 40);
    const QString fifo = dir.filePath("fifo.mp3");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& file : { dir.filePath("missing.mp3"), corrupt, fifo }) {
        SCOPED_TRACE(file.toStdString());
        karumia::AppSettings.BgmFile = file;
        bgm::Mp3Play();
        bgm::Mp3Replay();
        EXPECT_FALSE(bgm::Mp3IsPlaying());
        bgm::Mp3Stop();
        EXPECT_FALSE(audioOutputOpen());
    }
}

TEST_F(MusicPlaybackTest, Mp3WhoseNameHoldsQuotesPlays)
{
    // As a WAV of such a name does: the name never acts as command words.
    const QString mp3 = dir.filePath("say \"hi\" type waveaudio alias x \".mp3");
    ASSERT_TRUE(ts::writeToneMp3(mp3, kTrack2, 0.5));
    karumia::AppSettings.BgmFile = mp3;
    bgm::Mp3Play();
    EXPECT_TRUE(bgm::Mp3IsPlaying());
    const auto heardTotal = [&] {
        double total = 0;
        for (const auto& r : withoutSilence(heard()))
            total += r.seconds;
        return total;
    };
    ASSERT_TRUE(ts::pollUntil([&] { return heardTotal() > 0.3; })) << ts::describe(heard());
    bgm::Mp3Stop();
    for (const auto& r : withoutSilence(heard()))
        EXPECT_EQ(r.hz, kTrack2) << ts::describe(heard());
}

TEST_F(MusicPlaybackTest, WavLoopsUntilWavStop)
{
    const QString wav = dir.filePath("loop.wav");
    ASSERT_TRUE(ts::writeToneWav(wav, kTrack1, 0.3, { "-r", "44100", "-b", "16", "-c", "2" }));
    karumia::AppSettings.BgmFile = wav;
    ASSERT_GE(karumia::platform::waveOutGetNumDevs(), 1u);
    bgm::WavPlay();
    EXPECT_TRUE(audioOutputOpen());
    const auto heardTotal = [&] {
        double total = 0;
        for (const auto& r : withoutSilence(heard()))
            total += r.seconds;
        return total;
    };
    ASSERT_TRUE(ts::pollUntil([&] { return heardTotal() > 1.3; })) << ts::describe(heard());
    bgm::WavStop();
    EXPECT_FALSE(audioOutputOpen());
    const double stoppedAt = ts::capturedSeconds(out);
    for (const auto& r : withoutSilence(heard()))
        EXPECT_EQ(r.hz, kTrack1) << ts::describe(heard());
    EXPECT_EQ(ts::capturedSeconds(out), stoppedAt);
}

} // namespace
