// SPDX-License-Identifier: MIT
// The real program on a real X server: the slideshow button starts a show
// whose first picture is placed on the screen by the placing rule, and a
// mouse click ends it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

void click(int x, int y)
{
    // Two moves, so the button's pointer tracking sees the pointer arrive.
    QProcess::execute(QStringLiteral("xdotool"),
        { "mousemove", QString::number(x - 2), QString::number(y - 1), "sleep", "0.3", "mousemove",
            QString::number(x), QString::number(y), "click", "1" });
}

TEST(SlideShowRun, FirstPictureIsPlacedByTheRuleAndAClickEndsTheShow)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    ASSERT_EQ(x.screenSize(), QSize(1024, 768));
    ProgramCopy copy;
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    // 1100 x 700 on 1024 x 768: 1024 x 652 at 0,58; red above its middle, blue below.
    QImage picture(1100, 700, QImage::Format_RGB32);
    picture.fill(qRgb(255, 0, 0));
    for (int y = 350; y < 700; ++y)
        for (int x = 0; x < 1100; ++x)
            picture.setPixel(x, y, qRgb(0, 0, 255));
    ASSERT_TRUE(picture.save(pictures.filePath("wide.jpg"), "JPG", 95));
    {
        // ﾌｫﾙﾀﾞ, 背景色 (green, 0x00BBGGRR), 回転速度 and ｲﾝﾀｰﾊﾞﾙ in CP932
        QFile ini(copy.settingsFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Section]\r\n\xcc\xab\xd9\xc0\xde=" + QFile::encodeName(pictures.path())
            + "\r\n\x94\x77\x8c\x69\x90\x46= 65280\r\n\x89\xf1\x93\x5d\x91\xac\x93\x78= 5\r\n"
              "\xb2\xdd\xc0\xb0\xca\xde\xd9= 10\r\n");
    }
    auto program = copy.start();
    ASSERT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("かるみあ"), program->processId()).size() == 1;
    })) << "no browser window";
    const QString master = QDir(copy.folder()).filePath("Master.bmp");
    EXPECT_FALSE(QFile::exists(master));

    // ｽﾗｲﾄﾞｼｮｰ at 88, 344, 77 x 25
    click(126, 356);
    QImage strip;
    const auto placed = [&] {
        strip = x.grab(QRect(300, 0, 1, 768));
        return !strip.isNull() && near(strip.pixel(0, 57), qRgb(0, 255, 0), 48)
            && near(strip.pixel(0, 58), qRgb(255, 0, 0), 48)
            && near(strip.pixel(0, 709), qRgb(0, 0, 255), 48)
            && near(strip.pixel(0, 710), qRgb(0, 255, 0), 48);
    };
    EXPECT_TRUE(waitUntil(placed)) << "the first picture did not come in as placed";
    EXPECT_TRUE(QFile::exists(master));
    const QImage row = x.grab(QRect(0, 300, 1024, 1));
    ASSERT_FALSE(row.isNull());
    EXPECT_TRUE(near(row.pixel(0, 0), qRgb(255, 0, 0), 48));
    EXPECT_TRUE(near(row.pixel(1023, 0), qRgb(255, 0, 0), 48));
    ASSERT_EQ(x.windowsNamed(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"), program->processId()).size(), 1u);

    click(512, 384);
    EXPECT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"), program->processId()).empty();
    })) << "the show did not end";
    EXPECT_FALSE(QFile::exists(master));

    const auto browser = x.windowsNamed(QStringLiteral("かるみあ"), program->processId());
    ASSERT_EQ(browser.size(), 1u);
    x.requestClose(browser[0].id);
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 0);
}

} // namespace
