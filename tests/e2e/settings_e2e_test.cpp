// SPDX-License-Identifier: MIT
// The real program on a real X server: 設定 opens the settings dialog one
// third down the screen, a raised interval and a colour from the real colour
// dialog are accepted, the next show paints that colour, and 終了 writes both.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

const QString kBrowser = QStringLiteral("かるみあ");
const QString kDialog = QStringLiteral("スライドショーの設定");
const QString kColourDialog = QStringLiteral("色の設定");
const QString kShow = QStringLiteral("ｽﾗｲﾄﾞｼｮｰ");

void click(int x, int y)
{
    // Two moves, so the button's pointer tracking sees the pointer arrive.
    QProcess::execute(QStringLiteral("xdotool"),
        { "mousemove", QString::number(x - 2), QString::number(y - 1), "sleep", "0.3", "mousemove",
            QString::number(x), QString::number(y), "click", "1" });
}

void key(const QString& name)
{
    QProcess::execute(QStringLiteral("xdotool"), { "key", name });
}

// The centre of a 6 x 6 block of one colour: a swatch of the colour dialog.
std::optional<QPoint> findSwatch(const QImage& shot, QRgb colour)
{
    for (int y = 0; y + 6 <= shot.height(); ++y)
        for (int x = 0; x + 6 <= shot.width(); ++x) {
            bool all = true;
            for (int dy = 0; dy < 6 && all; ++dy)
                for (int dx = 0; dx < 6 && all; ++dx)
                    all = shot.pixel(x + dx, y + dy) == colour;
            if (all)
                return QPoint(x + 3, y + 3);
        }
    return std::nullopt;
}

TEST(SettingsRun, DialogOpensAcceptsAnIntervalAndAColourTheShowUsesAndTheEndWrites)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    ASSERT_EQ(x.screenSize(), QSize(1024, 768));
    ProgramCopy copy;
    // One small picture in the home folder, where a first start opens when
    // there is no Pictures folder.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(255, 255, 255));
    ASSERT_TRUE(picture.save(copy.folder() + "/home/small.bmp", "BMP"));

    auto program = copy.start();
    ASSERT_TRUE(waitUntil([&] {
        return x.windowsNamed(kBrowser, program->processId()).size() == 1;
    })) << "no browser window";

    // 設定 at 8, 344, 81 x 25.
    click(48, 356);
    std::vector<XWindow> dialog;
    ASSERT_TRUE(waitUntil([&] {
        dialog = x.windowsNamed(kDialog, program->processId());
        return dialog.size() == 1;
    })) << "no settings dialog";
    // (1024 - 394) / 2 across, (768 - 329) / 3 down, the size of its background.
    EXPECT_EQ(dialog[0].geometry, QRect(315, 146, 394, 329));

    const QImage background(QStringLiteral(KARUMIA_ASSETS "/settings/background.png"));
    const QImage texture(QStringLiteral(KARUMIA_ASSETS "/settings/texture.png"));
    ASSERT_FALSE(background.isNull());
    QImage shot;
    const QPoint plain[] = { { 0, 0 }, { 2, 2 }, { 200, 30 }, { 380, 200 }, { 10, 320 } };
    EXPECT_TRUE(waitUntil([&] {
        shot = x.grab(dialog[0].geometry);
        if (shot.isNull())
            return false;
        for (const QPoint& p : plain)
            if (shot.pixel(p) != background.pixel(p))
                return false;
        return true;
    })) << "the background picture is not on the screen";
    ASSERT_FALSE(shot.isNull());
    // The upper panel, tiled from its client area at 25, 45.
    EXPECT_EQ(shot.pixel(325, 115), texture.pixel(300, 70 % 23));
    // 設定 at 220, 272: the dark blue frame of its skin.
    EXPECT_EQ(shot.pixel(220, 284), qRgb(0, 60, 116));

    // The interval bar's up arrow (the bar at 108, 12 in the panel's client area).
    const QPoint origin = dialog[0].geometry.topLeft();
    click(origin.x() + 25 + 108 + 8, origin.y() + 45 + 12 + 3);

    // "..." of the colour at 308, 12 in the panel: the real colour dialog.
    click(origin.x() + 25 + 308 + 10, origin.y() + 45 + 12 + 10);
    std::vector<XWindow> colours;
    ASSERT_TRUE(waitUntil([&] {
        colours = x.windowsNamed(kColourDialog, program->processId());
        return colours.size() == 1;
    })) << "no colour dialog";
    const QRgb brown = qRgb(170, 85, 0); // one of the dialog's basic colours
    std::optional<QPoint> swatch;
    ASSERT_TRUE(waitUntil([&] {
        const QImage colourShot = x.grab(colours[0].geometry);
        swatch = colourShot.isNull() ? std::nullopt : findSwatch(colourShot, brown);
        return swatch.has_value();
    })) << "no swatch of the colour";
    click(colours[0].geometry.x() + swatch->x(), colours[0].geometry.y() + swatch->y());
    key(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] {
        return x.windowsNamed(kColourDialog, program->processId()).empty();
    })) << "the colour dialog stays";
    // lbl_Color at 300, 40 in the panel shows it.
    EXPECT_TRUE(waitUntil([&] {
        const QImage c = x.grab(QRect(origin + QPoint(25 + 314, 45 + 50), QSize(1, 1)));
        return !c.isNull() && c.pixel(0, 0) == brown;
    }));

    // 設定 of the dialog at 220, 272, 73 x 25.
    click(origin.x() + 256, origin.y() + 284);
    ASSERT_TRUE(waitUntil([&] { return x.windowsNamed(kDialog, program->processId()).empty(); }))
        << "the dialog stays";

    // ｽﾗｲﾄﾞｼｮｰ at 88, 344: the picture in the middle, the new colour around it.
    click(126, 356);
    EXPECT_TRUE(waitUntil([&] {
        const QImage corner = x.grab(QRect(10, 10, 1, 1));
        const QImage middle = x.grab(QRect(512, 384, 1, 1));
        return !corner.isNull() && !middle.isNull() && corner.pixel(0, 0) == brown
            && middle.pixel(0, 0) == qRgb(255, 255, 255);
    })) << "the show does not paint the accepted colour";
    click(512, 384);
    ASSERT_TRUE(waitUntil([&] { return x.windowsNamed(kShow, program->processId()).empty(); }))
        << "the show did not end";

    // 終了 at 164, 344, 141 x 25.
    click(232, 357);
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 0);
    QFile ini(copy.settingsFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    EXPECT_TRUE(text.contains("\r\n\xb2\xdd\xc0\xb0\xca\xde\xd9= 2\r\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\r\n\x94\x77\x8c\x69\x90\x46= 21930\r\n")) << text.toStdString();
}

} // namespace
