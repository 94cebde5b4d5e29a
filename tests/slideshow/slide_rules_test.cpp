// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "slideshow/slide_rules.h"

namespace ks = karumia::slideshow;

namespace {

// Checks the slideshow's rules against tables of inputs and expected results: where a picture goes
// on the screen, how long a step lasts, which music plays and how file names become the play list.
// The first three are judged by what placePicture, stepInterval and musicFor return.
// FillSlideFiles also writes the globals SlideFiles and SlideLastIndex and can fill in the
// caller's path. Those globals are not reset between tests, so each list test makes its own
// successful call before reading them.
struct PlaceCase {
    int W, H;
    double PicW, PicH;
    ks::Placement expected;
};

TEST(Placement, CentresAndScalesByTheLongerSide)
{
    // The position comes from the unrounded size. For 14 x 7 on 7 x 5 the height is 3.5, rounded
    // to 4, and y is (5 - 3.5) / 2 = 0.75, rounded to 1; starting from the rounded 4 it would be
    // 0.5, which goes to 0. Scaling can also enlarge: 1000 x 900 is too high for 768, so it grows
    // to 1024 wide and 921.6 high, with y at -76.8. Unscaled, 641 x 481 leaves 383 and 287 over,
    // halved to 191 and 143.
    const PlaceCase cases[] = {
        // landscape too wide: full width, 651.6 rounds to 652, (768 - 651.6) / 2 to 58
        { 1024, 768, 1100, 700, { true, 0, 58, 1024, 652 } },
        // portrait too high: full height, 614.4 -> 614 at 204.8 -> 205
        { 1024, 768, 800, 1000, { true, 205, 0, 614, 768 } },
        // fits the width but not the height: still full width, cut at top and bottom
        { 1024, 768, 1000, 900, { true, 0, -77, 1024, 922 } },
        { 1024, 768, 640, 480, { false, 192, 144, 640, 480 } },
        { 1024, 768, 1024, 768, { false, 0, 0, 1024, 768 } },
        // odd differences drop the remainder when unscaled
        { 1024, 768, 641, 481, { false, 191, 143, 641, 481 } },
        // a square picture goes by the height
        { 1024, 768, 1000, 1000, { true, 128, 0, 768, 768 } },
        // a landscape picture on a portrait screen still takes the full width
        { 768, 1024, 1000, 2000, { true, 128, 0, 512, 1024 } },
        { 768, 1024, 2000, 1000, { true, 0, 320, 768, 384 } },
        // ties go to the even integer: y 58.5 -> 58, 59.5 -> 60, height 2.5 -> 2, 3.5 -> 4
        { 1024, 768, 2048, 1302, { true, 0, 58, 1024, 651 } },
        { 1024, 768, 2048, 1298, { true, 0, 60, 1024, 649 } },
        { 7, 5, 14, 5, { true, 0, 1, 7, 2 } }, { 7, 5, 14, 7, { true, 0, 1, 7, 4 } },
        { 0, 0, 0, 0, { false, 0, 0, 0, 0 } }, // an empty picture is a copy of nothing
    };
    for (const auto& c : cases) {
        // Names the failing row, since the five checks below look alike for every case.
        SCOPED_TRACE(testing::Message() << c.PicW << "x" << c.PicH << " on " << c.W << "x" << c.H);
        const ks::Placement p = ks::placePicture(c.W, c.H, c.PicW, c.PicH);
        EXPECT_EQ(p.scaled, c.expected.scaled);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.w, c.expected.w);
        EXPECT_EQ(p.h, c.expected.h);
    }
}

TEST(StepInterval, SecondsWithOneSecondForZeroOrLess)
{
    using std::chrono::milliseconds;
    // The ends of the 16-bit range are included: 32767 seconds is 32767000 ms, which no longer
    // fits 16 bits, so the product needs a wider type.
    const std::pair<std::int16_t, milliseconds> cases[] = {
        { 0, milliseconds(1000) },
        { 1, milliseconds(1000) },
        { 5, milliseconds(5000) },
        { 10, milliseconds(10000) },
        { 40, milliseconds(40000) },
        { 32767, milliseconds(32767000) },
        { -3, milliseconds(1000) },
        { -32768, milliseconds(1000) },
    };
    for (const auto& [seconds, expected] : cases)
        EXPECT_EQ(ks::stepInterval(seconds), expected) << seconds;
    // The delay before the first step is a constant of its own, shorter than the smallest
    // interval.
    EXPECT_EQ(ks::FirstStepDelay, milliseconds(500));
}

TEST(MusicChoice, ByKindAndTheLastThreeLettersInAnyCase)
{
    using M = ks::Music;
    // The kind decides first: 1 means the CD even with no file, and 0 stays silent even with an
    // mp3. Only kind 2 looks at the name, and it compares three letters without a dot, so "amp3"
    // counts as mp3 while "p3" is too short to match.
    const struct {
        std::int16_t kind;
        const char* file;
        M expected;
    } cases[] = {
        { 0, "/m/a.mp3", M::None },
        { 1, "", M::Cd },
        { 1, "/m/a.mp3", M::Cd },
        { 2, "/m/a.mp3", M::Mp3 },
        { 2, "/m/a.mP3", M::Mp3 },
        { 2, "/m/A.MP3", M::Mp3 },
        { 2, "/m/a.wav", M::Wav },
        { 2, "/m/a.Wav", M::Wav },
        { 2, "/m/a.wma", M::None },
        { 2, "", M::None },
        { 2, "p3", M::None },
        { 2, "/m/amp3", M::Mp3 },
        { 3, "/m/a.wav", M::None },
        { -1, "/m/a.wav", M::None },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ks::musicFor(c.kind, QString::fromUtf8(c.file)), c.expected)
            << c.kind << " " << c.file;
}

TEST(SlideList, FullPathsInListOrder)
{
    QString filePath = QStringLiteral("/pics/");
    // A path that is already set wins; the folder argument is ignored.
    ASSERT_TRUE(ks::FillSlideFiles(filePath, QStringLiteral("/elsewhere"),
        { QStringLiteral("a.jpg"), QStringLiteral("b.bmp"), QStringLiteral("c.gif") }));
    EXPECT_EQ(ks::SlideLastIndex, 2);
    EXPECT_EQ(ks::SlideFiles, QStringList({ "/pics/a.jpg", "/pics/b.bmp", "/pics/c.gif" }));
    EXPECT_EQ(filePath, QStringLiteral("/pics/"));
}

TEST(SlideList, EmptyFilePathComesFromTheFolder)
{
    // A slash is added only where one is missing, so the root stays "/" and does not become "//".
    const std::pair<const char*, const char*> cases[]
        = { { "/pics", "/pics/" }, { "/pics/", "/pics/" }, { "/", "/" } };
    for (const auto& [dir, expected] : cases) {
        QString filePath;
        ASSERT_TRUE(
            ks::FillSlideFiles(filePath, QString::fromUtf8(dir), { QStringLiteral("x.jpg") }));
        EXPECT_EQ(filePath, QString::fromUtf8(expected));
        // One entry in every round: a new call replaces the old list and does not append to it.
        EXPECT_EQ(ks::SlideFiles, QStringList(QString::fromUtf8(expected) + "x.jpg"));
        EXPECT_EQ(ks::SlideLastIndex, 0);
    }
}

TEST(SlideList, NoFileLeavesEverythingAlone)
{
    QString filePath = QStringLiteral("/pics/");
    // Puts a known list in place, so the refused call below can be seen to leave it untouched.
    ks::FillSlideFiles(filePath, QStringLiteral("/pics"), { QStringLiteral("only.jpg") });
    QString empty;
    EXPECT_FALSE(ks::FillSlideFiles(empty, QStringLiteral("/other"), {}));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(ks::SlideFiles, QStringList("/pics/only.jpg"));
    EXPECT_EQ(ks::SlideLastIndex, 0);
}

TEST(SlideList, MoreFilesThanTheIndexHoldsPlaysTheFirst32768)
{
    QStringList names;
    for (int i = 0; i < 40000; ++i)
        names.append(QString::number(i) + ".bmp");
    QString filePath = QStringLiteral("/p/");
    ASSERT_TRUE(ks::FillSlideFiles(filePath, {}, names));
    // The last index stops at the 16-bit maximum. Counting from 0 that is 32768 entries, so the
    // final 7232 of the 40000 names are dropped.
    EXPECT_EQ(ks::SlideLastIndex, 32767);
    EXPECT_EQ(ks::SlideFiles.size(), 32768);
    EXPECT_EQ(ks::SlideFiles.last(), QStringLiteral("/p/32767.bmp"));
}

} // namespace
