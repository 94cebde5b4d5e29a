// SPDX-License-Identifier: MIT
// The real program on a real X server: a moving GIF of three colours keeps its
// first frame in the cell and the preview, and the full-size viewer shows its
// frames in turn, each for its own delay, until a key closes it.
#include <gtest/gtest.h>

#include <optional>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/picture_encoders.h"
#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

QImage solid(QRgb colour)
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

struct ColourRun {
    QRgb colour;
    qint64 ms; // how long the screen showed it
};

TEST(MovingPictureRun, TheViewerShowsTheFramesInTurnForTheirDelays)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    ASSERT_EQ(x.screenSize(), QSize(1024, 768));
    ProgramCopy copy;
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255),
               black = qRgb(0, 0, 0);
    // 0.4 s, 0.7 s and 1 s, played for ever.
    const QByteArray gif = karumia::test::encodeGif(
        QSize(300, 200), { { solid(red), 400 }, { solid(green), 700 }, { solid(blue), 1000 } }, 0);
    {
        QFile file(pictures.filePath(QStringLiteral("moving.gif")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(gif), gif.size());
    }
    {
        // ﾌｫﾙﾀﾞ and 背景色 (black) in CP932
        QFile ini(copy.settingsFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Section]\r\n\xcc\xab\xd9\xc0\xde=" + QFile::encodeName(pictures.path())
            + "\r\n\x94\x77\x8c\x69\x90\x46= 0\r\n");
    }
    auto program = copy.start();
    ASSERT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("かるみあ"), program->processId()).size() == 1;
    })) << "no browser window";

    // The cell shows the first frame, red, and keeps it.
    const QRect list(312, 8, 1024 - 312 - 5, 768 - 8 - 15);
    std::optional<QPoint> cell;
    ASSERT_TRUE(waitUntil([&] {
        cell = centreOf(x.grab(list), red);
        return cell.has_value();
    })) << "no thumbnail of the first frame";
    const QPoint at = list.topLeft() + *cell;
    QElapsedTimer idle;
    idle.start();
    waitUntil([&] { return idle.elapsed() > 1500; }, std::chrono::seconds(5));
    EXPECT_EQ(x.grab(QRect(at, QSize(1, 1))).pixel(0, 0), red) << "the cell left its first frame";
    xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1" });
    // The preview of the click is drawn, and stays as it is: the browser to come back to.
    QImage before;
    ASSERT_TRUE(waitUntil([&] {
        const QImage a = x.grab(QRect(0, 0, 1024, 768));
        QProcess::execute(QStringLiteral("sleep"), { "0.3" });
        before = x.grab(QRect(0, 0, 1024, 768));
        return !before.isNull() && a == before;
    }));
    QProcess::execute(QStringLiteral("sleep"), { "1.5" });
    EXPECT_EQ(x.grab(QRect(0, 0, 1024, 768)), before)
        << "the cell or the preview left the first frame";
    EXPECT_FALSE(centreOf(before, green) || centreOf(before, blue))
        << "the cell or the preview shows a later frame";

    xdotool({ "click", "--repeat", "2", "--delay", "60", "1" });
    // The viewer's first frame, then what the middle of the screen shows in turn.
    const QRect middle(512, 384, 1, 1);
    ASSERT_TRUE(waitUntil([&] { return near(x.grab(middle).pixel(0, 0), red); }))
        << "the viewer does not open on the first frame";
    std::vector<ColourRun> runs { { red, 0 } };
    QElapsedTimer since;
    since.start();
    QElapsedTimer watching;
    watching.start();
    while (runs.size() < 6 && watching.elapsed() < 15000) {
        const QRgb now = x.grab(middle).pixel(0, 0);
        if (!near(now, runs.back().colour)) {
            runs.back().ms = since.restart();
            runs.push_back({ now, 0 });
        }
    }
    ASSERT_EQ(runs.size(), 6u) << "the frames did not follow one another";
    const QRgb order[] = { red, green, blue, red, green, blue };
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(near(runs[i].colour, order[i])) << i << " " << std::hex << runs[i].colour;
    // Each frame after the first stood its own delay (sampling costs a few ms).
    const qint64 delays[] = { 400, 700, 1000, 400, 700 };
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_GT(runs[i].ms, delays[i] - 60) << i;
        EXPECT_LT(runs[i].ms, delays[i] + 400) << i;
    }
    // Placed as the still picture is: 300 x 200 unscaled at 362, 284, on black.
    const QImage shown = x.grab(QRect(0, 0, 1024, 768));
    const QRgb frame = shown.pixel(512, 384);
    EXPECT_TRUE(near(shown.pixel(362, 284), frame) && near(shown.pixel(661, 483), frame));
    EXPECT_TRUE(near(shown.pixel(361, 284), black) && near(shown.pixel(662, 483), black));
    EXPECT_TRUE(near(shown.pixel(0, 0), black) && near(shown.pixel(1023, 767), black));

    // Any key still closes it, between two frames: the browser comes back as it was.
    xdotool({ "key", "shift" });
    EXPECT_TRUE(waitUntil([&] {
        const QImage now = x.grab(QRect(0, 0, 1024, 768));
        return !now.isNull() && now == before;
    })) << "the browser did not come back";

    const auto windows = x.windowsNamed(QStringLiteral("かるみあ"), program->processId());
    ASSERT_EQ(windows.size(), 1u);
    x.requestClose(windows[0].id);
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 0);
}

} // namespace
