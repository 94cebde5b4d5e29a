// SPDX-License-Identifier: MIT
// The real program on an X server of 2048 x 1536 with its windows scaled by 2
// and by 1.5 (QT_SCALE_FACTOR): a cell's picture and the preview are as many
// of the screen's pixels as their logical sizes give, at their logical places.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QStandardPaths>

#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

bool isRed(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 50 && qBlue(c) < 50;
}

QRect redBox(const QImage& image, QRect area)
{
    QRect box;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isRed(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

TEST(ScaledScreenRun, CellsAndPreviewHaveTheirLogicalSizesInDevicePixels)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool";
    // Worked by hand from the logical geometry, border of 2 device pixels at
    // both: the 800 x 400 picture's cell picture is 86 x 43 logical at 17, 38
    // of its cell, its preview 270 x 135 at 21, 457; the red is what the
    // border leaves inside.
    struct Case {
        const char* factor;
        QSize cellRed;
        QRect previewRed;
    };
    const Case cases[] = {
        { "2", { 168, 82 }, { 44, 916, 536, 266 } },
        { "1.5", { 125, 61 }, { 34, 688, 401, 198 } },
    };
    OwnXServer server(QSize(2048, 1536));
    ASSERT_TRUE(server.ok()) << "Xvfb did not start";
    std::unique_ptr<XSession> session;
    ASSERT_TRUE(waitUntil(
        [&] {
            session = std::make_unique<XSession>(server.display());
            return session->ok();
        },
        std::chrono::seconds(10)))
        << "cannot open " << server.display().toStdString();
    const XSession& x = *session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        ProgramCopy copy;
        // Without a settings file the program starts in its home folder.
        QImage picture(800, 400, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(copy.folder() + QStringLiteral("/home/a.bmp")));
        QProcessEnvironment env = copy.environment();
        env.insert(QStringLiteral("DISPLAY"), server.display());
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.factor));
        auto program = copy.start(env);
        const qreal ratio = QByteArray(c.factor).toDouble();
        const QRect list(int(312 * ratio), 0, 2048 - int(312 * ratio), 1536);
        const QRect frame(0, int(376 * ratio), int(305 * ratio), int(297 * ratio));
        QImage shown;
        EXPECT_TRUE(waitUntil([&] {
            shown = x.grab(QRect(0, 0, 2048, 1536));
            return redBox(shown, list).size() == c.cellRed;
        })) << "cell picture "
            << redBox(shown, list).width() << "x" << redBox(shown, list).height();

        const QPoint cell = redBox(shown, list).center();
        ASSERT_TRUE(runOn(server.display(), QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(cell.x()), QString::number(cell.y()),
                QStringLiteral("click"), QStringLiteral("1") }));
        EXPECT_TRUE(waitUntil([&] {
            shown = x.grab(QRect(0, 0, 2048, 1536));
            return redBox(shown, frame) == c.previewRed;
        })) << "preview "
            << redBox(shown, frame).x() << "," << redBox(shown, frame).y() << " "
            << redBox(shown, frame).width() << "x" << redBox(shown, frame).height();
        program->terminate();
        if (!program->waitForFinished(10000)) {
            program->kill();
            program->waitForFinished();
        }
    }
}
