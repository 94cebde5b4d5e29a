// SPDX-License-Identifier: MIT
// The real program on a real X server: a JPEG storing (255,128,0) under a
// profile that swaps red and green shows (128,255,0) in its cell, its
// preview, the full-size viewer and the slideshow; a camera RAW (a DNG made
// here) shows its developed colours in each of them too.
#include <gtest/gtest.h>

#include <optional>

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/dng_fixture.h"
#include "support/icc_fixtures.h"
#include "support/x_session.h"

using namespace karumia::e2e;
using karumia::testing::nearColour;

namespace {

const QRgb kStored = qRgb(255, 128, 0);
const QRgb kShown = qRgb(128, 255, 0);

// Two moves, so a skinned button's pointer tracking sees the pointer arrive.
void clickButton(int x, int y)
{
    xdotool({ "mousemove", QString::number(x - 2), QString::number(y - 1), "sleep", "0.3",
        "mousemove", QString::number(x), QString::number(y), "click", "1" });
}

std::optional<QPoint> centreOfColour(const QImage& shot, QRgb colour, int tolerance)
{
    QRect found;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            if (nearColour(shot.pixel(x, y), colour, tolerance))
                found = found.united(QRect(x, y, 1, 1));
    if (found.isEmpty())
        return std::nullopt;
    return found.center();
}

// One picture of 300 x 200 in a folder of its own, its file named name: the
// colour it must show (shown) in the cell, the preview, the viewer and the
// show, and a colour the cell must not show (absent), if any.
void expectEveryWindowShows(
    const char* name, const QByteArray& bytes, QRgb shown, std::optional<QRgb> absent = {})
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    ASSERT_EQ(x.screenSize(), QSize(1024, 768));
    ProgramCopy copy;
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    ASSERT_TRUE(karumia::testing::writeFile(pictures.filePath(name), bytes));
    {
        // ﾌｫﾙﾀﾞ, 背景色 (black), ｲﾝﾀｰﾊﾞﾙ (10 s) and 拡張子 (the file's own) in CP932
        QFile ini(copy.settingsFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Section]\r\n\xcc\xab\xd9\xc0\xde=" + QFile::encodeName(pictures.path())
            + "\r\n\x94\x77\x8c\x69\x90\x46= 0\r\n\xb2\xdd\xc0\xb0\xca\xde\xd9= 10\r\n"
              "\x8a\x67\x92\xa3\x8e\x71=*."
            + QFileInfo(QString::fromLatin1(name)).suffix().toLatin1() + "\r\n");
    }
    auto program = copy.start();
    ASSERT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("かるみあ"), program->processId()).size() == 1;
    })) << "no browser window";

    // The cell: the picture's colour is the profile's, and the stored one is nowhere.
    const QRect list(312, 8, 1024 - 312 - 5, 768 - 8 - 15);
    std::optional<QPoint> cell;
    ASSERT_TRUE(waitUntil([&] {
        cell = centreOfColour(x.grab(list), shown, 24);
        return cell.has_value();
    })) << "no cell in the profile's colours";
    if (absent)
        EXPECT_FALSE(centreOfColour(x.grab(list), *absent, 60))
            << "the cell shows the stored numbers";

    // The preview, fitted into the frame of 297 x 297 at 8, 376.
    const QPoint at = list.topLeft() + *cell;
    xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1" });
    EXPECT_TRUE(waitUntil([&] {
        const QImage s = x.grab(QRect(8 + 148, 376 + 148, 1, 1));
        return !s.isNull() && nearColour(s.pixel(0, 0), shown, 24);
    })) << "the preview does not show the profile's colours";

    // The viewer: 300 x 200 unscaled at 362, 284.
    xdotool({ "click", "--repeat", "2", "--delay", "60", "1" });
    EXPECT_TRUE(waitUntil([&] {
        const QImage s = x.grab(QRect(0, 0, 1024, 768));
        return !s.isNull() && nearColour(s.pixel(512, 384), shown, 24)
            && nearColour(s.pixel(10, 10), qRgb(0, 0, 0), 24);
    })) << "the viewer does not show the profile's colours";
    xdotool({ "mousemove", "900", "700" });
    xdotool({ "key", "shift" });
    ASSERT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("かるみあ"), program->processId()).size() == 1
            && !nearColour(x.grab(QRect(10, 10, 1, 1)).pixel(0, 0), qRgb(0, 0, 0), 8);
    })) << "the viewer did not close";

    // The show (ｽﾗｲﾄﾞｼｮｰ at 88, 344, 77 x 25): the same picture centred on black.
    clickButton(126, 356);
    EXPECT_TRUE(waitUntil([&] {
        const QImage s = x.grab(QRect(0, 0, 1024, 768));
        return !s.isNull() && nearColour(s.pixel(512, 384), shown, 24)
            && nearColour(s.pixel(370, 290), shown, 24)
            && nearColour(s.pixel(10, 10), qRgb(0, 0, 0), 24);
    })) << "the show does not show the profile's colours";
    clickButton(512, 384);
    EXPECT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"), program->processId()).empty();
    })) << "the show did not end";

    const auto browser = x.windowsNamed(QStringLiteral("かるみあ"), program->processId());
    ASSERT_EQ(browser.size(), 1u);
    x.requestClose(browser[0].id);
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 0);
}

TEST(PictureColoursRun, AJpegUnderAColourProfileShowsTheProfilesColoursEverywhere)
{
    const QByteArray swapped
        = karumia::testing::colordProfile(QStringLiteral("SwappedRedAndGreen.icc"));
    if (swapped.isEmpty())
        GTEST_SKIP() << "colord-data is not installed";
    QImage stored(300, 200, QImage::Format_RGB32);
    stored.fill(kStored);
    expectEveryWindowShows(
        "p.jpg", karumia::testing::jpegWithProfile(stored, swapped), kShown, kStored);
}

// Without a preview the sensor's data is developed: linear (0.05, 0.8, 0.05)
// is sRGB (63, 231, 63).
TEST(PictureColoursRun, ACameraRawShowsItsDevelopedColoursEverywhere)
{
    karumia::testing::DngSpec spec;
    spec.size = QSize(300, 200);
    spec.scene = [](int, int, double rgb[3]) {
        rgb[0] = rgb[2] = 0.05;
        rgb[1] = 0.8;
    };
    expectEveryWindowShows("p.dng", karumia::testing::makeDng(spec), qRgb(63, 231, 63));
}

} // namespace
