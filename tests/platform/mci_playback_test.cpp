// SPDX-License-Identifier: MIT
// Files and discs played by the multimedia layer, heard through SDL's disk
// driver: the tone in the captured samples tells what played.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QTemporaryDir>

#include "platform/mci/mci.h"
#include "platform/mci/mci_detail.h"
#include "support/audio_fixtures.h"

namespace {

namespace ts = karumia::testsupport;
namespace platform = karumia::platform;

// Plays generated tones through command strings and PlaySoundA and judges from the captured
// samples what was heard. SDL's disk driver writes the output to a file, heard() turns that file
// into runs of known tones, and total() adds up their seconds, so a test can check both the pitch
// and the duration. Playing goes on after the command returns, so tests poll the mode or the
// capture before they judge a finished play. A failed command gives the text "error" here, which
// matches no expected reply.
std::string reply(const std::string& command)
{
    char buffer[128] = {};
    if (platform::mciSendStringA(command.c_str(), buffer, sizeof buffer, 0) != 0)
        return "error";
    return buffer;
}

// For commands where the code alone matters: no buffer is passed, so a reply is dropped.
std::uint32_t send(const std::string& command)
{
    return platform::mciSendStringA(command.c_str(), nullptr, 0, 0);
}

class MciPlaybackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        out = dir.filePath("out.raw");
        ts::useDiskAudio(out);
        platform::detail::mciReset();
    }
    void TearDown() override { platform::detail::mciReset(); }

    // Looks for the given tones and no others, so a test lists 400, 700 and 1000 even when it
    // expects one of them; a wrong tone would otherwise not be seen. Runs of 0 Hz are windows
    // without a tone and are removed. The runs on either side of such a gap stay separate, which
    // is why durations are summed with total().
    std::vector<ts::ToneRun> heard(const std::vector<double>& tones)
    {
        auto runs = ts::toneRuns(ts::tonesPerWindow(ts::captured(out), tones));
        std::erase_if(runs, [](const ts::ToneRun& r) { return r.hz == 0; });
        return runs;
    }

    static double total(const std::vector<ts::ToneRun>& runs)
    {
        double sum = 0;
        for (const auto& r : runs)
            sum += r.seconds;
        return sum;
    }

    QTemporaryDir dir;
    QString out;
};

// A wrong conversion shows in both measures. Samples of 22050 Hz played as if they were 44100 Hz
// would sound at 1400 Hz and last 0.25 s instead of 0.5 s.
TEST_F(MciPlaybackTest, WavFormatsAreConvertedToTheOutput)
{
    const struct {
        const char* name;
        QStringList format;
    } cases[] = {
        { "8-bit mono 22050 Hz", { "-r", "22050", "-b", "8", "-c", "1" } },
        { "16-bit stereo 48000 Hz", { "-r", "48000", "-b", "16", "-c", "2" } },
        { "float mono 44100 Hz", { "-r", "44100", "-e", "floating-point", "-b", "32", "-c", "1" } },
        { "24-bit six channels 96000 Hz", { "-r", "96000", "-b", "24", "-c", "6" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each format starts with a closed output and so with a new capture. Otherwise the tones
        // of earlier cases would be added to the total of this one.
        platform::detail::mciReset();
        const QString wav = dir.filePath(QString(c.name).replace(' ', '_') + ".wav");
        ASSERT_TRUE(ts::writeToneWav(wav, 700, 0.5, c.format));
        ASSERT_TRUE(
            platform::PlaySoundA(QFile::encodeName(wav).constData(), 0, platform::SND_ASYNC));
        // Played to its end and followed by silence.
        ASSERT_TRUE(ts::pollUntil([&] {
            // Silence in the last window is not enough, since the capture may also begin with
            // silence. More than 0.4 s of the tone must have been heard before it.
            const auto windows = ts::tonesPerWindow(ts::captured(out), { 700 });
            return windows.size() > 20 && windows.back() == 0 && total(heard({ 700 })) > 0.4;
        })) << ts::describe(heard({ 400, 700, 1000 }));
        platform::PlaySoundA(nullptr, 0, 0);
        const auto runs = heard({ 400, 700, 1000 });
        for (const auto& r : runs)
            EXPECT_EQ(r.hz, 700) << ts::describe(runs);
        EXPECT_NEAR(total(runs), 0.5, 0.06) << "played once, at its own speed";
    }
}

// The reply is in milliseconds. An MP3 consists of whole frames and the encoder pads the ends, so
// the length is only near 500. The alias is found whatever its case, as "song" shows.
TEST_F(MciPlaybackTest, MpegDevicePlaysOnceThenRestartsFromZero)
{
    const QString mp3 = dir.filePath("tone.mp3");
    ASSERT_TRUE(ts::writeToneMp3(mp3, 1000, 0.5));
    ASSERT_EQ(send("open \"" + mp3.toStdString() + "\" type MPEGVideo Alias Song"), 0u);
    EXPECT_EQ(reply("status Song mode"), "stopped");
    EXPECT_NEAR(std::stoi(reply("status song length")), 500, 60);
    EXPECT_EQ(reply("status Song position"), "0");
    ASSERT_EQ(send("play Song"), 0u);
    EXPECT_EQ(reply("status Song mode"), "playing");
    ASSERT_EQ(send("pause Song"), 0u);
    EXPECT_EQ(reply("status Song mode"), "paused");
    ASSERT_EQ(send("resume Song"), 0u);
    ASSERT_TRUE(ts::pollUntil([] { return reply("status Song mode") == "stopped"; }));
    // The position stays at the end after playing, which is why the next play without a start has
    // nothing left to play.
    EXPECT_EQ(reply("status Song position"), reply("status Song length"));
    // At its end, play without a start plays nothing; "from 0" plays it again.
    ASSERT_EQ(send("play Song"), 0u);
    EXPECT_EQ(reply("status Song mode"), "stopped");
    ASSERT_EQ(send("play Song from 0"), 0u);
    EXPECT_EQ(reply("status Song mode"), "playing");
    ASSERT_TRUE(ts::pollUntil([] { return reply("status Song mode") == "stopped"; }));
    EXPECT_EQ(send("play Song from 99999"), platform::MCIERR_OUTOFRANGE);
    EXPECT_EQ(send("close Song"), 0u);
    // Closing the one open device also closes the output, without the wait that a pause needs.
    EXPECT_FALSE(platform::detail::audioOutputOpen());
    const auto runs = heard({ 400, 700, 1000 });
    for (const auto& r : runs)
        EXPECT_EQ(r.hz, 1000) << ts::describe(runs);
    // The play at the end of the file must add nothing: had it started again, the total would be
    // about 1.5 s.
    EXPECT_NEAR(total(runs), 1.0, 0.15) << "two plays of half a second: " << ts::describe(runs);
}

// The output closes by itself when nothing sounds for a while, but the device keeps its paused
// mode and its position. Resume has to open the output again before it returns, as the check right
// after it demands.
TEST_F(MciPlaybackTest, ResumeAfterALongPausePlaysOn)
{
    const QString mp3 = dir.filePath("tone.mp3");
    ASSERT_TRUE(ts::writeToneMp3(mp3, 700, 0.5));
    ASSERT_EQ(send("open \"" + mp3.toStdString() + "\" type MPEGVideo Alias Song"), 0u);
    ASSERT_EQ(send("play Song"), 0u);
    ASSERT_EQ(send("pause Song"), 0u);
    // Paused long enough for the idle output to close.
    ASSERT_TRUE(ts::pollUntil([] { return !platform::detail::audioOutputOpen(); }));
    EXPECT_EQ(reply("status Song mode"), "paused");
    ASSERT_EQ(send("resume Song"), 0u);
    EXPECT_TRUE(platform::detail::audioOutputOpen());
    ASSERT_TRUE(ts::pollUntil([] { return reply("status Song mode") == "stopped"; }));
    send("close Song");
    const auto runs = heard({ 400, 700, 1000 });
    for (const auto& r : runs)
        EXPECT_EQ(r.hz, 700) << ts::describe(runs);
    // The reopened output starts a new capture: what follows the pause.
    EXPECT_GT(total(runs), 0.3) << ts::describe(runs);
}

TEST_F(MciPlaybackTest, CdPlaysFromToInTmsf)
{
    qputenv("KARUMIA_CD_DEVICE",
        QFile::encodeName(ts::writeCdImage(dir.path(), { 400, 700, 1000 }, 1.0)));
    ASSERT_EQ(send("open cdaudio"), 0u);
    send("set cdaudio time format tmsf");
    // In tmsf a single number is a track. The play runs from the start of track 2 up to the start
    // of track 3, so the 1000 Hz tone must not be heard, and the position ends at 03:00:00:00.
    ASSERT_EQ(send("play cdaudio from 2 to 3"), 0u);
    EXPECT_EQ(reply("status cdaudio mode"), "playing");
    EXPECT_EQ(reply("status cdaudio current track"), "2");
    ASSERT_TRUE(ts::pollUntil([] { return reply("status cdaudio mode") == "stopped"; }));
    EXPECT_EQ(reply("status cdaudio position"), "03:00:00:00");
    send("close cdaudio");
    const auto runs = heard({ 400, 700, 1000 });
    for (const auto& r : runs)
        EXPECT_EQ(r.hz, 700) << ts::describe(runs);
    EXPECT_NEAR(total(runs), 1.0, 0.06) << ts::describe(runs);
}

// The sources are all 400 Hz, so another tone in the capture would mean that bytes were played
// which are not part of the sound.
TEST_F(MciPlaybackTest, BrokenAndVanishingFilesEndQuietly)
{
    const QString wav = dir.filePath("full.wav");
    ASSERT_TRUE(ts::writeToneWav(wav, 400, 1.0, { "-r", "44100", "-b", "16", "-c", "2" }));
    QFile full(wav);
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    const QByteArray bytes = full.readAll();
    const QString truncated = dir.filePath("truncated.wav");
    // About a quarter of a second of samples under a header that still promises a full second.
    ts::writeBytes(truncated, bytes.constData(), static_cast<std::size_t>(bytes.size() / 4));
    const QString headerOnly = dir.filePath("header.wav");
    // Thirty bytes end before the samples of a WAV file begin, so there is nothing to play and the
    // open itself must fail.
    ts::writeBytes(headerOnly, bytes.constData(), 30);

    // A header that promises more than the file holds plays what is there.
    ASSERT_EQ(send("open \"" + truncated.toStdString() + "\" type MPEGVideo Alias T"), 0u);
    ASSERT_EQ(send("play T"), 0u);
    ASSERT_TRUE(ts::pollUntil([] { return reply("status T mode") == "stopped"; }));
    send("close T");

    // An MP3 cut in the middle of a frame plays its first half and ends.
    const QString mp3 = dir.filePath("whole.mp3");
    ASSERT_TRUE(ts::writeToneMp3(mp3, 400, 1.0));
    QFile whole(mp3);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray mpeg = whole.readAll();
    const QString cut = dir.filePath("cut.mp3");
    ts::writeBytes(cut, mpeg.constData(), static_cast<std::size_t>(mpeg.size() / 2 + 7));
    ASSERT_EQ(send("open \"" + cut.toStdString() + "\" type MPEGVideo Alias C"), 0u);
    ASSERT_EQ(send("play C"), 0u);
    ASSERT_TRUE(ts::pollUntil([] { return reply("status C mode") == "stopped"; }));
    send("close C");

    EXPECT_NE(send("open \"" + headerOnly.toStdString() + "\" type MPEGVideo Alias H"), 0u);
    EXPECT_FALSE(platform::PlaySoundA(
        QFile::encodeName(headerOnly).constData(), 0, platform::SND_ASYNC | platform::SND_LOOP));

    // A file removed while it plays goes on from the open file, then ends.
    ASSERT_EQ(send("open \"" + wav.toStdString() + "\" type MPEGVideo Alias V"), 0u);
    ASSERT_EQ(send("play V"), 0u);
    ASSERT_TRUE(QFile::remove(wav));
    ASSERT_TRUE(ts::pollUntil([] { return reply("status V mode") == "stopped"; }));
    // The name is gone from the folder by now, so playing again from 0 works only on the file that
    // was kept open.
    ASSERT_EQ(send("play V from 0"), 0u);
    send("close V");
    const auto runs = heard({ 400, 700, 1000 });
    for (const auto& r : runs)
        EXPECT_EQ(r.hz, 400) << ts::describe(runs);
}

} // namespace
