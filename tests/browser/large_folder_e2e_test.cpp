// SPDX-License-Identifier: MIT
// The real program reading a large folder: a click on 終了 during the
// thumbnail pass ends it within a second.
#include <gtest/gtest.h>

#include <algorithm>

#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include "support/x_session.h"

using namespace karumia::e2e;

TEST(LargeFolderRun, TheEndButtonDuringTheThumbnailPassEndsTheProgram)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    ProgramCopy copy;
    // Big solid pictures take a while each to decode and little room on disk:
    // the pass runs long enough to be caught. The program starts in its own folder.
    QImage red(2000, 2000, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString first = copy.folder() + QStringLiteral("/00000.jpg");
    ASSERT_TRUE(red.save(first, "PNG"));
    for (int i = 1; i < 3000; ++i)
        ASSERT_TRUE(QFile::copy(first, copy.folder() + QStringLiteral("/%1.jpg").arg(i, 5, 10, QLatin1Char('0'))));

    auto program = copy.start();
    // The browser window, and while a folder is read also the waiting window,
    // both named かるみあ; the browser is the larger.
    std::vector<XWindow> windows;
    const auto look = [&] {
        windows = x.windowsNamed(QStringLiteral("かるみあ"), program->processId());
        std::sort(windows.begin(), windows.end(), [](const XWindow& a, const XWindow& b) {
            return a.geometry.width() * a.geometry.height() > b.geometry.width() * b.geometry.height();
        });
        return !windows.empty();
    };
    ASSERT_TRUE(waitUntil(look));
    // The thumbnail pass has begun when the first cell of the list (its picture
    // near 380, 75 of the client area) is red, and runs while the waiting window stands.
    const QPoint firstCell = windows[0].geometry.topLeft() + QPoint(380, 75);
    const auto inThePass = [&] {
        const QImage pixel = x.grab(QRect(firstCell, QSize(1, 1)));
        return look() && windows.size() == 2 && !pixel.isNull() && pixel.pixel(0, 0) == 0xFFFF0000u;
    };
    ASSERT_TRUE(waitUntil(inThePass)) << "the thumbnail pass was not seen";

    // 終了 at 164, 344, 141 x 25 in the client area; the button takes a click
    // once it has seen the pointer come in.
    const QPoint end = windows[0].geometry.topLeft() + QPoint(232, 357);
    QProcess::execute(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(end.x() - 2), QString::number(end.y() - 1),
          QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"), QString::number(end.x()),
          QString::number(end.y()) });
    const bool stillInThePass = inThePass();
    QElapsedTimer sinceClick;
    sinceClick.start();
    QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("click"), QStringLiteral("1") });
    const bool ended = program->waitForFinished(5000);
    const qint64 ms = sinceClick.elapsed();
    if (program->state() != QProcess::NotRunning) {
        program->kill();
        program->waitForFinished();
    }
    ASSERT_TRUE(stillInThePass) << "the pass ended before the click";
    ASSERT_TRUE(ended) << "終了 did not end the program";
    EXPECT_LT(ms, 1000) << "終了 took " << ms << " ms";
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_TRUE(QFile::exists(copy.settingsFile()));
}
