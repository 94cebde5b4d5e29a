// SPDX-License-Identifier: MIT
// The command-string interpreter: replies, result codes and error texts, on a
// generated disc image and generated files. Nothing here needs to be heard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QDir>
#include <QTemporaryDir>
#include <sys/stat.h>

#include "platform/mci/mci.h"
#include "platform/mci/mci_detail.h"
#include "support/audio_fixtures.h"

namespace {

namespace ts = karumia::testsupport;
namespace platform = karumia::platform;

// Sends text commands to the interpreter and compares the numeric code and the reply text with
// what is expected. The fixture generates a disc image of three one-second tracks, names it in
// KARUMIA_CD_DEVICE and resets the multimedia layer, so a test starts with nothing open. Within a
// test the commands share the layer's state: a device stays open and keeps its time format until a
// later command changes it, so the order of the commands is part of what is tested. Tests that
// need another disc or audio driver change the environment variable first and then open the device
// or reset the layer.
struct Answer {
    std::uint32_t code;
    std::string reply;
};

// The capacity is what the interpreter is told; the buffer has one byte more. The 'x' filling
// makes a missing terminator visible as stray letters in the reply. A capacity of 0 passes a null
// pointer, and the reply is then empty whatever the command answered.
Answer send(const std::string& command, std::uint32_t capacity = 512)
{
    std::vector<char> buffer(capacity + 1, 'x');
    const std::uint32_t code = platform::mciSendStringA(
        command.c_str(), capacity ? buffer.data() : nullptr, capacity, 0);
    // Ends the string even if the call left no terminator within the capacity. With capacity 5, an
    // unterminated reply would come back as five characters and fail the comparison instead of
    // being read past the end of the buffer.
    buffer[capacity] = '\0';
    return { code, capacity ? std::string(buffer.data()) : std::string() };
}

class MciCommandsTest : public ::testing::Test {
protected:
    // The audio output and the disc are set before the reset, so the layer starts the test with
    // both in place. The tracks are tones of 400, 700 and 1000 Hz, one second each; the positions
    // and lengths expected below follow from that.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ts::useDiskAudio(dir.filePath("out.raw"));
        cue = ts::writeCdImage(dir.path(), { 400, 700, 1000 }, 1.0);
        qputenv("KARUMIA_CD_DEVICE", QFile::encodeName(cue));
        platform::detail::mciReset();
    }
    void TearDown() override { platform::detail::mciReset(); }

    QTemporaryDir dir;
    QString cue;
};

// One session from open to close, where a row depends on the rows above it. Repeating a query
// after a change of time format shows the same place on the disc written in another way.
TEST_F(MciCommandsTest, CdStatusRepliesInEachTimeFormat)
{
    // An msf position counts from the start of the disc with its two-second lead-in: track 2
    // begins at 2 s + 1 s, hence 00:03:00, or 3000 in milliseconds. A tmsf position starts with
    // the track and counts within it, so the seek to 2:00:00:30 lands 30 frames into track 2. The
    // tmsf format is set again before "play cdaudio from 9", so that the 9 names a track, which a
    // disc of three does not have.
    const struct {
        const char* command;
        Answer expected;
    } steps[] = {
        { "open cdaudio", { 0, "" } },
        { "status cdaudio mode", { 0, "stopped" } },
        { "status cdaudio number of tracks", { 0, "3" } },
        { "status cdaudio current track", { 0, "1" } },
        { "status cdaudio media present", { 0, "true" } },
        { "status cdaudio time format", { 0, "msf" } },
        { "status cdaudio position track 2", { 0, "00:03:00" } },
        { "set cdaudio time format tmsf", { 0, "" } },
        { "status cdaudio position", { 0, "01:00:00:00" } },
        { "status cdaudio position track 3", { 0, "03:00:00:00" } },
        { "status cdaudio length", { 0, "00:03:00" } },
        { "status cdaudio length track 2", { 0, "00:01:00" } },
        { "seek cdaudio to 2:00:00:30", { 0, "" } },
        { "status cdaudio position", { 0, "02:00:00:30" } },
        { "status cdaudio current track", { 0, "2" } },
        { "SET CDAUDIO TIME FORMAT MILLISECONDS", { 0, "" } },
        { "status cdaudio position track 2", { 0, "3000" } },
        { "status cdaudio position track 4", { platform::MCIERR_OUTOFRANGE, "" } },
        { "status cdaudio position track 0", { platform::MCIERR_OUTOFRANGE, "" } },
        { "status cdaudio position track x", { platform::MCIERR_BAD_INTEGER, "" } },
        { "status cdaudio colour", { platform::MCIERR_UNRECOGNIZED_KEYWORD, "" } },
        { "status cdaudio", { platform::MCIERR_MISSING_PARAMETER, "" } },
        { "set cdaudio time format weeks", { platform::MCIERR_BAD_TIME_FORMAT, "" } },
        { "set cdaudio time format tmsf", { 0, "" } },
        { "play cdaudio from 9", { platform::MCIERR_OUTOFRANGE, "" } },
        { "play cdaudio from Error:282", { platform::MCIERR_BAD_INTEGER, "" } },
        { "open cdaudio", { platform::MCIERR_DEVICE_OPEN, "" } },
        { "close cdaudio", { 0, "" } },
        { "close cdaudio", { platform::MCIERR_INVALID_DEVICE_NAME, "" } },
        { "status cdaudio mode", { platform::MCIERR_INVALID_DEVICE_NAME, "" } },
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.command);
        const Answer a = send(s.command);
        EXPECT_EQ(a.code, s.expected.code);
        // The reply is compared only when the command succeeded, so the empty string in a row with
        // an error code is a filler and says nothing about the buffer.
        if (a.code == 0) {
            EXPECT_EQ(a.reply, s.expected.reply);
        }
    }
}

// The capacity includes the terminator: 5 leaves room for four characters, 1 for none, and 8 is
// just enough for the seven letters of "stopped".
TEST_F(MciCommandsTest, RepliesAreCutToTheCallersCapacity)
{
    ASSERT_EQ(send("open cdaudio").code, 0u);
    // Track 3 then answers 03:00:00:00, which is cut to "03:0" below. In the msf format the device
    // opens with, the reply would begin with 00 instead.
    send("set cdaudio time format tmsf");
    EXPECT_EQ(send("status cdaudio position track 3", 5).reply, "03:0");
    EXPECT_EQ(send("status cdaudio mode", 1).reply, "");
    EXPECT_EQ(send("status cdaudio mode", 8).reply, "stopped");
    // With no buffer at all the command still runs and reports success.
    EXPECT_EQ(send("status cdaudio mode", 0).code, 0u);
}

// Two tables, because the state of the device decides which error is found. The first runs with
// cdaudio closed, the second with it open, where the words after the device name are looked at.
TEST_F(MciCommandsTest, BadCommandsGiveTheirCodes)
{
    const QString notes = dir.filePath("notes.txt");
    // The same nine bytes of text fail in two ways: with a type given the content is refused, and
    // without one the unknown extension is.
    ts::writeBytes(notes, "not sound", 9);
    // Named like sound files, but no regular files: nothing may wait on them.
    const QString fifo = dir.filePath("fifo.mp3");
    // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
    // does here. A loader that opened it without looking would hang the test rather than return a
    // wrong code.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder.wav");
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.wav"));
    // Longer than any fixed buffer one might expect for a command. The device is closed at this
    // point, so the answer is about its name and not about the endless keyword.
    const std::string longCommand = "status cdaudio " + std::string(10000, 'a');
    const struct {
        std::string command;
        std::uint32_t code;
    } cases[] = {
        { "", platform::MCIERR_MISSING_COMMAND_STRING },
        { "   ", platform::MCIERR_MISSING_COMMAND_STRING },
        { "fly cdaudio", platform::MCIERR_UNRECOGNIZED_COMMAND },
        { "play", platform::MCIERR_MISSING_DEVICE_NAME },
        { "play nothing", platform::MCIERR_INVALID_DEVICE_NAME },
        { "open \"/tmp/half quoted.mp3 type MPEGVideo Alias A", platform::MCIERR_NO_CLOSING_QUOTE },
        { "open \"" + dir.filePath("missing.mp3").toStdString() + "\" type MPEGVideo Alias A",
            platform::MCIERR_FILE_NOT_FOUND },
        { "open \"" + notes.toStdString() + "\" type MPEGVideo Alias A",
            platform::MCIERR_INVALID_FILE },
        { "open \"" + notes.toStdString() + "\"", platform::MCIERR_EXTENSION_NOT_FOUND },
        { "open \"" + fifo.toStdString() + "\" type MPEGVideo Alias A",
            platform::MCIERR_INVALID_FILE },
        { "open \"" + folder.toStdString() + "\" type MPEGVideo Alias A",
            platform::MCIERR_INVALID_FILE },
        { "open \"/dev/zero\" type MPEGVideo Alias A", platform::MCIERR_INVALID_FILE },
        { "open x.mp3 type videodisc", platform::MCIERR_INVALID_DEVICE_NAME },
        { "open cdaudio alias", platform::MCIERR_MISSING_STRING_ARGUMENT },
        { "open cdaudio sideways", platform::MCIERR_UNRECOGNIZED_KEYWORD },
        { longCommand, platform::MCIERR_INVALID_DEVICE_NAME },
        { "open " + std::string(10000, 'b') + ".mp3", platform::MCIERR_FILE_NOT_FOUND },
    };
    // The opens in this table are expected to fail and to leave nothing behind. That is why alias
    // A can be used row after row, and why cdaudio can still be opened with code 0 after "open
    // cdaudio alias" and "open cdaudio sideways".
    for (const auto& c : cases) {
        // Cuts the trace so that the commands of 10000 letters do not flood the output of a
        // failure.
        SCOPED_TRACE(c.command.substr(0, 80));
        EXPECT_EQ(send(c.command).code, c.code);
    }
    // PlaySoundA has its own way to a file and reports by true or false, so it is tried with the
    // FIFO and the folder as well.
    for (const QString& name : { fifo, folder }) {
        EXPECT_FALSE(platform::PlaySoundA(
            QFile::encodeName(name).constData(), 0, platform::SND_ASYNC | platform::SND_LOOP))
            << name.toStdString();
    }
    ASSERT_EQ(send("open cdaudio").code, 0u);
    const struct {
        const char* command;
        std::uint32_t code;
    } open[] = { { "play cdaudio sideways", platform::MCIERR_UNRECOGNIZED_KEYWORD },
        { "play cdaudio from", platform::MCIERR_MISSING_PARAMETER },
        { "seek cdaudio", platform::MCIERR_MISSING_PARAMETER },
        { "status cdaudio "
          "a",
            platform::MCIERR_UNRECOGNIZED_KEYWORD },
        { "set cdaudio door open", platform::MCIERR_UNRECOGNIZED_KEYWORD } };
    for (const auto& c : open) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(send(c.command).code, c.code);
    }
}

// A text that does not fit is shortened, and the call still succeeds. An unknown code or a buffer
// of size 0 gives false.
TEST_F(MciCommandsTest, ErrorTextsAreJapaneseAndCutAtACharacter)
{
    std::vector<char> text(256, 'x');
    ASSERT_TRUE(
        platform::mciGetErrorStringA(platform::MCIERR_INVALID_DEVICE_NAME, text.data(), 256));
    EXPECT_STREQ(text.data(), "指定されたデバイスは開かれていないか、認識できません。");
    // These characters take three bytes each in UTF-8. Of the 8 bytes one is for the terminator;
    // the third character would end at byte 9, so the text stops after byte 6 and not in the
    // middle of a character.
    ASSERT_TRUE(platform::mciGetErrorStringA(platform::MCIERR_FILE_NOT_FOUND, text.data(), 8));
    EXPECT_STREQ(text.data(), "ファ"); // 7 bytes hold two whole characters
    EXPECT_FALSE(platform::mciGetErrorStringA(9999, text.data(), 256));
    EXPECT_FALSE(platform::mciGetErrorStringA(platform::MCIERR_FILE_NOT_FOUND, text.data(), 0));
    // Not each number in this range needs a text, but one that reports success must give a text
    // that is not empty.
    for (std::uint32_t code = 256; code < 400; ++code)
        if (platform::mciGetErrorStringA(code, text.data(), 256)) {
            EXPECT_GT(std::strlen(text.data()), 0u) << code;
        }
}

// Goes through four states of the disc by changing KARUMIA_CD_DEVICE without a reset. The variable
// is read again at the next open, so the device is closed between the first three states; the last
// one is found by the device that is already open.
TEST_F(MciCommandsTest, NoDriveAndDataDisc)
{
    // No drive: the device opens, is not ready, and answers no track query.
    qputenv("KARUMIA_CD_DEVICE", QFile::encodeName(dir.filePath("none/disc.cue")));
    ASSERT_EQ(send("open cdaudio").code, 0u);
    EXPECT_EQ(send("status cdaudio mode").reply, "not ready");
    EXPECT_EQ(send("status cdaudio media present").reply, "false");
    EXPECT_EQ(send("status cdaudio current track").code, platform::MCIERR_DEVICE_NOT_READY);
    EXPECT_EQ(send("status cdaudio number of tracks").code, platform::MCIERR_DEVICE_NOT_READY);
    EXPECT_EQ(send("play cdaudio").code, platform::MCIERR_DEVICE_NOT_READY);
    EXPECT_EQ(send("close cdaudio").code, 0u);

    // One data track: the queries answer, play does not, nothing sounds.
    std::vector<char> data(2352 * 150, 0);
    // A raw sector has 2352 bytes and 75 of them make a second, so 150 sectors are a data track of
    // two seconds.
    ts::writeBytes(dir.filePath("data.bin"), data.data(), data.size());
    const QByteArray dataCue
        = "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
    ts::writeBytes(
        dir.filePath("data.cue"), dataCue.data(), static_cast<std::size_t>(dataCue.size()));
    qputenv("KARUMIA_CD_DEVICE", QFile::encodeName(dir.filePath("data.cue")));
    ASSERT_EQ(send("open cdaudio").code, 0u);
    EXPECT_EQ(send("status cdaudio number of tracks").reply, "1");
    EXPECT_EQ(send("play cdaudio").code, platform::MCIERR_HARDWARE);
    EXPECT_EQ(send("status cdaudio mode").reply, "stopped");
    // The refusal comes without an audio output being left open.
    EXPECT_FALSE(platform::detail::audioOutputOpen());

    // A CUE sheet whose BIN is missing.
    const QByteArray lost = "FILE \"lost.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    ts::writeBytes(dir.filePath("lost.cue"), lost.data(), static_cast<std::size_t>(lost.size()));
    qputenv("KARUMIA_CD_DEVICE", QFile::encodeName(dir.filePath("lost.cue")));
    // The data disc is still open here. Without this the next open would answer MCIERR_DEVICE_OPEN
    // and the lost image would never be looked at.
    send("close all");
    ASSERT_EQ(send("open cdaudio").code, 0u);
    EXPECT_EQ(send("status cdaudio mode").reply, "not ready");
    EXPECT_EQ(send("status cdaudio current track").code, platform::MCIERR_DEVICE_NOT_READY);

    // The image appears later: the next query finds it.
    ts::writeCdImage(dir.path(), { 400 }, 1.0);
    // The generated BIN takes the name that lost.cue refers to. The device is not reopened in
    // between, so the queries below pass only if the image is looked for again while the device is
    // open.
    QFile::rename(dir.filePath("disc.bin"), dir.filePath("lost.bin"));
    EXPECT_EQ(send("status cdaudio number of tracks").reply, "1");
    EXPECT_EQ(send("status cdaudio mode").reply, "stopped");
}

// Opening a file or a disc needs no audio output; only playing does. A play that fails must leave
// the mode at "stopped", or a caller that waits for the end would wait forever.
TEST_F(MciCommandsTest, NoAudioOutputMeansSilenceByResultCodes)
{
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    // SetUp has reset the layer with the disk driver in place; this starts it again with a driver
    // name SDL does not know.
    platform::detail::mciReset();
    const QString wav = dir.filePath("a.wav");
    ASSERT_TRUE(ts::writeToneWav(wav, 400, 0.2, { "-r", "44100", "-b", "16", "-c", "1" }));
    EXPECT_EQ(platform::waveOutGetNumDevs(), 0u);
    EXPECT_FALSE(platform::PlaySoundA(
        QFile::encodeName(wav).constData(), 0, platform::SND_ASYNC | platform::SND_LOOP));
    // A null name asks to stop the sound, which succeeds even with no output and nothing playing.
    EXPECT_TRUE(platform::PlaySoundA(nullptr, 0, 0));
    ASSERT_EQ(send("open \"" + wav.toStdString() + "\" type MPEGVideo Alias A").code, 0u);
    EXPECT_EQ(send("play A").code, platform::MCIERR_WAVE_OUTPUTSUNSUITABLE);
    EXPECT_EQ(send("status A mode").reply, "stopped");
    ASSERT_EQ(send("open cdaudio").code, 0u);
    EXPECT_EQ(send("play cdaudio").code, platform::MCIERR_WAVE_OUTPUTSUNSUITABLE);
    EXPECT_EQ(send("status cdaudio mode").reply, "stopped");
    EXPECT_FALSE(platform::detail::audioOutputOpen());
}

} // namespace

// Track 3 is data, so the music ends where that track begins and not at the end of the disc. The
// test follows what a play does from there: run into it, start at it without a position, and start
// inside it.
TEST_F(MciCommandsTest, PastTheLastSongOfAnEnhancedCdIsTheEndOfTheDisc)
{
    // Two songs, then a data track (an Enhanced CD).
    const QString enhanced = ts::writeCdImage(dir.path(), { 400, 700 }, 0.5);
    const std::vector<char> data(2352 * 150, 0);
    QFile bin(dir.filePath("disc.bin"));
    ASSERT_TRUE(bin.open(QIODevice::Append));
    bin.write(data.data(), qint64(data.size()));
    bin.close();
    QFile cueFile(enhanced);
    ASSERT_TRUE(cueFile.open(QIODevice::Append));
    // Both songs last half a second, so the data begins one second into the BIN. The sectors
    // appended above are what this entry points to.
    cueFile.write("  TRACK 03 MODE1/2352\n    INDEX 01 00:01:00\n");
    cueFile.close();
    qputenv("KARUMIA_CD_DEVICE", QFile::encodeName(enhanced));
    platform::detail::mciReset();

    ASSERT_EQ(send("open cdaudio").code, 0u);
    ASSERT_EQ(send("set cdaudio time format tmsf").code, 0u);
    EXPECT_EQ(send("status cdaudio number of tracks").reply, "3");
    ASSERT_EQ(send("play cdaudio from 02:00:00:00").code, 0u);
    // The play runs on after its command returns, so the end has to be waited for before the
    // position means anything.
    ASSERT_TRUE(ts::pollUntil([] { return send("status cdaudio mode").reply == "stopped"; }));
    EXPECT_EQ(send("status cdaudio position").reply, "03:00:00:00")
        << "the music stops at the data";
    // A bare play there starts the disc again, as at the end of an audio-only disc.
    EXPECT_EQ(send("play cdaudio").code, 0u);
    EXPECT_EQ(send("status cdaudio mode").reply, "playing");
    EXPECT_EQ(send("status cdaudio current track").reply, "1");
    // A play from a position in the data track still finds nothing to play there.
    EXPECT_EQ(send("play cdaudio from 03:00:00:10").code, platform::MCIERR_HARDWARE);
    send("close cdaudio");
}
