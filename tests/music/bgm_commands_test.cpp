// SPDX-License-Identifier: MIT
// The command strings Karumia_BGM sends, and its decisions on the replies,
// against a recording device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/app_settings.h"
#include "music/karumia_bgm.h"
#include "music/karumia_bgm_detail.h"
#include "platform/files/file_names.h"
#include "support/recording_mci.h"

namespace {

using karumia::testsupport::MciCall;
using karumia::testsupport::RecordingMci;
using karumia::testsupport::ScopedMciBackend;
using Commands = std::vector<std::string>;
namespace bgm = karumia::music;

// The poll tests use these three texts both as the keys under which replies are stored and as the
// expected commands, so the wording must match what CdPoll sends to the letter.
const std::string kTrack = "status cdaudio current track";
const std::string kTracks = "status cdaudio number of tracks";
const std::string kMode = "status cdaudio mode";

// The guard is built from mci, so mci has to stay declared above it: members are built in order
// and destroyed in reverse, and the recorder thus outlives the guard that refers to it.
class BgmTest : public ::testing::Test {
protected:
    // A fresh record for each test keeps a BgmRepeat or BgmFile set by one from reaching the next.
    // CdReady is not part of it, so a test that depends on its starting value sets it itself.
    void SetUp() override { karumia::AppSettings = karumia::AppSettingsRecord {}; }
    RecordingMci mci;
    ScopedMciBackend guard { mci };
};

TEST_F(BgmTest, CdOpenAndStopSendTheirPairs)
{
    // With every command failing, the full pairs must still go out: CdOpen sets the time format
    // after a failed open, and CdStop closes after a failed stop.
    mci.setDefaultReply("", 276);
    bgm::CdOpen();
    bgm::CdStop();
    EXPECT_EQ(mci.commands(),
        (Commands {
            "open cdaudio", "set cdaudio time format tmsf", "stop cdaudio", "close cdaudio" }));
    // A capacity of 0 shows that these four commands offer no room for a reply, unlike the status
    // queries.
    for (const MciCall& c : mci.calls())
        EXPECT_EQ(c.capacity, 0u) << c.text;
}

// The code defaults to 0, which is success, so { "10" } in the tables is a good answer and { "",
// 276 } a failed one.
struct Reply {
    std::string text;
    std::uint32_t code = 0;
};

// One poll: the setting, what the device answers to each query, and then the exact commands and
// the CdReady value that must result.
struct PollCase {
    const char* name;
    std::int16_t repeat;
    Reply track;
    Reply tracks;
    Reply mode;
    Reply position; // answer of "status cdaudio position track N"
    Commands expected;
    bool ready;
};

// A poll with nothing to change sends just these, in this order. A failure cuts the list short: a
// failed first query leaves { kTrack }, a failed second one { kTrack, kTracks }.
const Commands kQuiet = { kTrack, kTracks, kMode };

// The base is taken by value, so kQuiet itself stays as it is for the rows that follow.
Commands with(Commands base, const std::vector<std::string>& more)
{
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// With repeat 0 the track is not read as a number, and play is sent only if the mode's first seven
// characters are exactly "stopped". Otherwise the track must be a decimal number; "0x3" or "inf"
// ends the poll as not ready. Repeat 3 with track 4 playing: 4 is not 3, so the position of track
// 3 is asked and its answer, 03:00:00:00, is put after "play cdaudio from". A failed position puts
// its "Error:282" there instead, and the poll still counts as ready.
const PollCase kPollCases[] = {
    { "no repeat, fresh disc stopped: bare play", 0, { "1" }, { "10" }, { "stopped" }, {},
        with(kQuiet, { "play cdaudio" }), true },
    { "no repeat, playing: only the three queries", 0, { "4" }, { "10" }, { "playing" }, {}, kQuiet,
        true },
    { "no repeat, paused: no play", 0, { "4" }, { "10" }, { "paused" }, {}, kQuiet, true },
    { "no repeat, a non-number track is never read as a number", 0, { "x" }, { "10" },
        { "playing" }, {}, kQuiet, true },
    { "repeat 3 on a fresh disc: play from track 3", 3, { "1" }, { "10" }, { "stopped" },
        { "03:00:00:00" },
        with(kQuiet, { "status cdaudio position track 3", "play cdaudio from 03:00:00:00" }),
        true },
    { "repeat 3 when track 4 begins: back to track 3", 3, { "4" }, { "10" }, { "playing" },
        { "03:00:00:00" },
        with(kQuiet, { "status cdaudio position track 3", "play cdaudio from 03:00:00:00" }),
        true },
    { "repeat 3 playing track 3: nothing sent", 3, { "3" }, { "10" }, { "playing" }, {}, kQuiet,
        true },
    { "repeat 3 paused on track 3: nothing sent", 3, { "3" }, { "10" }, { "paused" }, {}, kQuiet,
        true },
    { "repeat 1 on a fresh disc: current is 1 but stopped", 1, { "1" }, { "10" }, { "stopped" },
        { "01:00:00:00" },
        with(kQuiet, { "status cdaudio position track 1", "play cdaudio from 01:00:00:00" }),
        true },
    { "repeat beyond the last track: failed position goes to play, still ready", 12, { "1" },
        { "10" }, { "stopped" }, { "", 282 },
        with(kQuiet, { "status cdaudio position track 12", "play cdaudio from Error:282" }), true },
    { "negative repeat", -2, { "1" }, { "10" }, { "stopped" }, { "", 282 },
        with(kQuiet, { "status cdaudio position track -2", "play cdaudio from Error:282" }), true },
    { "no disc: current track fails", 0, { "", 276 }, { "", 276 }, { "not ready" }, {}, { kTrack },
        false },
    { "number of tracks fails", 3, { "1" }, { "", 276 }, { "stopped" }, {}, { kTrack, kTracks },
        false },
    { "a successful reply containing err counts as a failure", 0, { "Terrible" }, { "10" },
        { "stopped" }, {}, { kTrack }, false },
    { "repeat with a track reply that is no number", 3, { "abc" }, { "10" }, { "stopped" }, {},
        kQuiet, false },
    { "repeat with an empty track reply", 3, { "" }, { "10" }, { "stopped" }, {}, kQuiet, false },
    { "repeat with a track reply of inf", 3, { "inf" }, { "10" }, { "playing" }, {}, kQuiet,
        false },
    { "repeat with a hexadecimal track reply", 3, { "0x3" }, { "10" }, { "playing" }, {}, kQuiet,
        false },
    { "track reply with spaces is a number", 3, { " 3 " }, { "10" }, { "playing" }, {}, kQuiet,
        true },
    { "mode query fails: no mode text, no play", 0, { "1" }, { "10" }, { "", 276 }, {}, kQuiet,
        true },
    { "mode compared exactly: Stopped is not stopped", 0, { "1" }, { "10" }, { "Stopped" }, {},
        kQuiet, true },
    { "mode is its first seven characters", 0, { "1" }, { "10" }, { "stoppedXYZ" }, {},
        with(kQuiet, { "play cdaudio" }), true },
    { "not ready: seven characters are not stopped", 0, { "1" }, { "10" }, { "not ready" }, {},
        kQuiet, true },
};

TEST_F(BgmTest, CdPollSendsTheCommandsOfEachCase)
{
    for (const PollCase& c : kPollCases) {
        SCOPED_TRACE(c.name);
        RecordingMci device;
        // Each row has a recorder of its own, so no reply or call is carried over from the row
        // before. Declared after the device, this guard is also gone before it.
        ScopedMciBackend use(device);
        device.reply(kTrack, c.track.text, c.track.code);
        device.reply(kTracks, c.tracks.text, c.tracks.code);
        device.reply(kMode, c.mode.text, c.mode.code);
        // Matched by prefix because the track number at the end follows the row's repeat value: 1,
        // 3, 12 or -2.
        device.replyPrefix("status cdaudio position track ", c.position.text, c.position.code);
        // The play with an error text as its position fails too, and those rows still expect
        // CdReady to be true: a failed play does not clear it.
        device.replyPrefix("play cdaudio from Error", "", 282);
        karumia::AppSettings.BgmRepeat = c.repeat;
        // Starting from the opposite value means that a poll which forgets to write CdReady fails
        // the row.
        bgm::CdReady = !c.ready;
        bgm::CdPoll();
        EXPECT_EQ(device.commands(), c.expected);
        EXPECT_EQ(bgm::CdReady, c.ready);
        // The mode query offers room for 255 characters, all other commands of a poll for 512.
        for (const MciCall& call : device.calls())
            EXPECT_EQ(call.capacity, call.text == kMode ? 255u : 512u) << call.text;
    }
}

TEST_F(BgmTest, RepeatReturnsToItsTrackAcrossPolls)
{
    karumia::AppSettings.BgmRepeat = 3;
    mci.reply(kTracks, "10");
    mci.reply("status cdaudio position track 3", "03:00:00:00");
    // Five commands are the three queries plus position and play, three are the queries alone. The
    // sequence is start, stay on track 3, return when track 4 begins, and restart when track 3
    // itself has stopped.
    const struct {
        const char* track;
        const char* mode;
        std::size_t commands;
    } polls[] = { { "1", "stopped", 5 }, { "3", "playing", 3 }, { "3", "playing", 3 },
        { "4", "playing", 5 }, { "3", "playing", 3 }, { "3", "stopped", 5 } };
    for (const auto& p : polls) {
        SCOPED_TRACE(std::string(p.track) + " " + p.mode);
        // Only the recorded calls are dropped here; the replies for the track count and position,
        // set once above, are needed in every round.
        mci.clearCalls();
        mci.reply(kTrack, p.track);
        mci.reply(kMode, p.mode);
        bgm::CdPoll();
        EXPECT_EQ(mci.commands().size(), p.commands);
        EXPECT_TRUE(bgm::CdReady);
    }
}

TEST_F(BgmTest, Mp3PlayQuotesThePathAndPlaysOnlyAfterAnOpen)
{
    // The path stands in quotes so that its spaces do not split it, and a quote within it is
    // doubled: a" becomes a"". Without that, the rest of such a name would be read as command
    // words. Play then goes by the alias given in the open.
    const struct {
        const char* name;
        QString file;
        std::uint32_t openCode;
        Commands expected;
    } cases[] = {
        { "path with spaces", "/home/u/my music/a b.mp3", 0,
            { "open \"/home/u/my music/a b.mp3\" type MPEGVideo Alias MP3Play", "play MP3Play" } },
        { "Japanese path", "/home/u/音楽/曲.MP3", 0,
            { "open \"/home/u/音楽/曲.MP3\" type MPEGVideo Alias MP3Play", "play MP3Play" } },
        { "a name that is not UTF-8 keeps its bytes",
            karumia::platform::decodeFileName(QByteArray("/home/u/\xe9t\xe9.mp3")), 0,
            { "open \"/home/u/\xe9t\xe9.mp3\" type MPEGVideo Alias MP3Play", "play MP3Play" } },
        { "open fails: no play", "/missing.mp3", 275,
            { "open \"/missing.mp3\" type MPEGVideo Alias MP3Play" } },
        { "quotes in the name are doubled inside the quotes",
            "/tmp/a\" type waveaudio alias x \".mp3", 0,
            { "open \"/tmp/a\"\" type waveaudio alias x \"\".mp3\" type MPEGVideo Alias MP3Play",
                "play MP3Play" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMci device;
        ScopedMciBackend use(device);
        // Only the open takes the row's code. With 275 the expected list ends after it, since
        // nothing was opened that could be played.
        device.replyPrefix("open ", "", c.openCode);
        karumia::AppSettings.BgmFile = c.file;
        bgm::Mp3Play();
        EXPECT_EQ(device.commands(), c.expected);
    }
}

TEST_F(BgmTest, Mp3IsPlayingReadsSevenCharactersOfAThirtyCharacterReply)
{
    // The first seven characters must equal "playing": trailing spaces do no harm, while "play" is
    // too short and "Playing" differs in case. A failed query counts as not playing.
    const struct {
        Reply mode;
        bool playing;
    } cases[] = { { { "playing" }, true }, { { "playing  " }, true }, { { "stopped" }, false },
        { { "Playing" }, false }, { { "play" }, false }, { { "", 263 }, false },
        { { "paused" }, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode.text);
        mci.clearCalls();
        mci.reply("status MP3Play mode", c.mode.text, c.mode.code);
        EXPECT_EQ(bgm::Mp3IsPlaying(), c.playing);
        // Checked with ASSERT because the next lines index the first call, which must exist.
        ASSERT_EQ(mci.calls().size(), 1u);
        EXPECT_EQ(mci.calls()[0].text, "status MP3Play mode");
        EXPECT_EQ(mci.calls()[0].capacity, 30u);
    }
}

TEST_F(BgmTest, Mp3ReplayRestartsOnlyWhenNotPlaying)
{
    mci.reply("status MP3Play mode", "playing");
    bgm::Mp3Replay();
    EXPECT_EQ(mci.commands(), (Commands { "status MP3Play mode" }));

    mci.clearCalls();
    mci.reply("status MP3Play mode", "stopped");
    bgm::Mp3Replay();
    EXPECT_EQ(mci.commands(),
        (Commands { "status MP3Play mode", "stop MP3Play", "play MP3Play from 0" }));

    mci.clearCalls();
    mci.reply("status MP3Play mode", "", 263); // never opened
    // Now stop and play fail as well, yet both are sent: Mp3Replay takes a failed status as not
    // playing and does not let a failed stop hold back the play.
    mci.setDefaultReply("", 263);
    bgm::Mp3Replay();
    EXPECT_EQ(mci.commands(),
        (Commands { "status MP3Play mode", "stop MP3Play", "play MP3Play from 0" }));

    mci.clearCalls();
    bgm::Mp3Stop();
    EXPECT_EQ(mci.commands(), (Commands { "stop MP3Play", "close MP3Play" }));
}

TEST_F(BgmTest, WavPlaysLoopingOnlyWithAWaveDevice)
{
    karumia::AppSettings.BgmFile = "/tmp/音楽 1.wav";
    bgm::WavPlay();
    bgm::WavStop();
    // Sound calls are compared through log() as they are no command strings; stopping is a call
    // with NULL in place of a path.
    EXPECT_EQ(mci.log(), (Commands { "PlaySound(/tmp/音楽 1.wav, 9)", "PlaySound(NULL, 0)" }));

    mci.clearCalls();
    // The byte E9 followed by "t" is not valid UTF-8, so this passes only if the name reaches
    // PlaySound as its original bytes.
    karumia::AppSettings.BgmFile
        = karumia::platform::decodeFileName(QByteArray("/tmp/\xe9t\xe9.wav"));
    bgm::WavPlay();
    EXPECT_EQ(mci.log(), (Commands { "PlaySound(/tmp/\xe9t\xe9.wav, 9)" }));

    mci.clearCalls();
    mci.setWaveDevices(0);
    bgm::WavPlay();
    // Without a wave device WavPlay returns before any sound call.
    EXPECT_TRUE(mci.calls().empty());
}

TEST_F(BgmTest, MciCommandReplyAndErrorTexts)
{
    // The old text proves that even a command refused before it reaches the device overwrites the
    // reply.
    std::string reply = "old";
    EXPECT_EQ(bgm::detail::MciCommand("", reply), -1);
    EXPECT_EQ(reply, "コマンド文字列が指定されていません");
    EXPECT_TRUE(mci.calls().empty());

    mci.reply("status cdaudio number of tracks", "10");
    EXPECT_EQ(bgm::detail::MciCommand("status cdaudio number of tracks", reply), 0);
    EXPECT_EQ(reply, "10");

    // 600 characters come back as 511: the buffer holds 512 and the last place goes to the
    // terminating zero.
    mci.reply("status x mode", std::string(600, 'a'));
    EXPECT_EQ(bgm::detail::MciCommand("status x mode", reply), 0);
    EXPECT_EQ(reply, std::string(511, 'a'));

    // On failure the device's own text is dropped and the error text for the code takes its place.
    mci.reply("play y", "ignored", 263);
    mci.setErrorText(263, "開かれていません");
    EXPECT_EQ(bgm::detail::MciCommand("play y", reply), 263);
    EXPECT_EQ(reply, "開かれていません");

    // If the error text cannot be had either, a fixed text is given, and the return value is still
    // the command's code.
    mci.setErrorStringFails(true);
    EXPECT_EQ(bgm::detail::MciCommand("play y", reply), 263);
    EXPECT_EQ(reply, "Error (文字列が取れません)");
}

TEST_F(BgmTest, MciQueryGivesErrorAndTheCode)
{
    mci.reply("status a mode", "playing");
    mci.reply("status b mode", "", 276);
    // The code is printed as a signed 32-bit number, so FFFFFFFF reads -1, the same as the result
    // for an empty command.
    mci.reply("status c mode", "", 0xFFFFFFFFu);
    mci.setErrorText(276, "準備ができていません");
    EXPECT_EQ(bgm::detail::MciQuery("status a mode"), "playing");
    EXPECT_EQ(bgm::detail::MciQuery("status b mode"), "Error:276");
    EXPECT_EQ(bgm::detail::MciQuery("status c mode"), "Error:-1");
    EXPECT_EQ(bgm::detail::MciQuery(""), "Error:-1");
}

TEST_F(BgmTest, MciPlayBuildsItsCommand)
{
    // An empty start or end leaves out its word along with the value, so no bare "from" or "to" is
    // sent.
    bgm::detail::MciPlay("cdaudio", "", "");
    bgm::detail::MciPlay("cdaudio", "03:00:00:00", "");
    bgm::detail::MciPlay("MP3Play", "0", "1000");
    bgm::detail::MciPlay("MP3Play", "", "1000");
    EXPECT_EQ(mci.commands(),
        (Commands { "play cdaudio", "play cdaudio from 03:00:00:00", "play MP3Play from 0 to 1000",
            "play MP3Play to 1000" }));
}

} // namespace
