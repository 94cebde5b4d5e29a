// SPDX-License-Identifier: MIT
// The audio CD read through cdio-paranoia, the path of a disc in a drive,
// tried on a generated BIN/CUE image: every sample as the image holds it, in
// order and after a jump, and heard through the CD device.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/mci/mci.h"
#include "platform/mci/mci_detail.h"
#include "platform/mci/mci_paranoia.h"
#include "platform/mci/mci_sources.h"
#include "support/audio_fixtures.h"

namespace {

namespace mci = karumia::platform;
namespace pd = karumia::platform::detail;
namespace ts = karumia::testsupport;

const std::vector<double> kTones = { 400, 700, 1000 };

class CdParanoiaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_cue = ts::writeCdImage(m_dir.path(), kTones, 1.0);
        pd::setCdImagesReadThroughParanoia(true);
    }
    void TearDown() override { pd::setCdImagesReadThroughParanoia(false); }

    // The samples of track n (from 1) as the fixture wrote them.
    static std::vector<std::int16_t> written(int n)
    {
        auto pcm = ts::tone(kTones[std::size_t(n - 1)], 1.0);
        pcm.resize(75 * 588 * 2, 0);
        return pcm;
    }

    QTemporaryDir m_dir;
    QString m_cue;
};

} // namespace

TEST_F(CdParanoiaTest, ReadsEverySampleAsTheImageHoldsIt)
{
    pd::CdDisc disc;
    ASSERT_TRUE(disc.open(m_cue.toStdString()));
    ASSERT_TRUE(disc.refresh());
    ASSERT_EQ(disc.tracks().size(), 3u);
    const pd::CdTrack* second = disc.track(2);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->end - second->start, 75);

    // In the player's steps of 14 sectors, the last one short.
    std::vector<std::int16_t> heard;
    for (std::int32_t s = second->start; s < second->end; s += 14)
        EXPECT_TRUE(disc.readAudio(s, std::min(14, second->end - s), heard));
    EXPECT_TRUE(disc.readsThroughParanoia());
    EXPECT_TRUE(heard == written(2));

    // A jump back and one forward, as a seek or the repeat track makes them.
    std::vector<std::int16_t> again;
    EXPECT_TRUE(disc.readAudio(disc.track(3)->start + 10, 5, again));
    EXPECT_TRUE(disc.readAudio(disc.track(1)->start, 3, again));
    const auto third = written(3), first = written(1);
    std::vector<std::int16_t> expected(third.begin() + 10 * 1176, third.begin() + 15 * 1176);
    expected.insert(expected.end(), first.begin(), first.begin() + 3 * 1176);
    EXPECT_TRUE(again == expected);
}

TEST_F(CdParanoiaTest, PastTheEndOfTheDiscIsSilenceAndEnds)
{
    pd::CdDisc disc;
    ASSERT_TRUE(disc.open(m_cue.toStdString()));
    ASSERT_TRUE(disc.refresh());
    std::vector<std::int16_t> pcm;
    disc.readAudio(disc.leadout() + 100, 4, pcm);
    EXPECT_TRUE(disc.readsThroughParanoia());
    ASSERT_EQ(pcm.size(), 4u * 1176);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](std::int16_t v) { return v == 0; }));
}

TEST_F(CdParanoiaTest, TrackPlaysThroughTheCdDevice)
{
    const QString out = m_dir.filePath("out.raw");
    ts::useDiskAudio(out);
    mci::detail::mciReset();
    qputenv("KARUMIA_CD_DEVICE", QFile::encodeName(m_cue));
    ASSERT_EQ(mci::mciSendStringA("open cdaudio", nullptr, 0, 0), 0u);
    mci::mciSendStringA("set cdaudio time format tmsf", nullptr, 0, 0);
    ASSERT_EQ(mci::mciSendStringA("play cdaudio from 2 to 3", nullptr, 0, 0), 0u);
    ASSERT_TRUE(ts::pollUntil([] {
        char mode[32] = {};
        mci::mciSendStringA("status cdaudio mode", mode, sizeof mode, 0);
        return std::string(mode) == "stopped";
    }));
    mci::mciSendStringA("close cdaudio", nullptr, 0, 0);
    mci::detail::mciReset();
    auto runs = ts::toneRuns(ts::tonesPerWindow(ts::captured(out), kTones));
    std::erase_if(runs, [](const ts::ToneRun& r) { return r.hz == 0; });
    double total = 0;
    for (const auto& r : runs) {
        EXPECT_EQ(r.hz, 700) << ts::describe(runs);
        total += r.seconds;
    }
    EXPECT_NEAR(total, 1.0, 0.06) << ts::describe(runs);
}
