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
    // the pass runs long enough to be caught. A byte of its own after each
    // file's end makes every file's content another, so no cell is the one
    // of a file before it. With no settings file the program starts in the
    // home folder.
    QImage red(2000, 2000, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString home = copy.folder() + QStringLiteral("/home");
    const QString first = home + QStringLiteral("/00000.png");
    ASSERT_TRUE(red.save(first, "PNG"));
    QFile png(first);
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    const QByteArray bytes = png.readAll();
    for (int i = 1; i < 3000; ++i) {
        QFile other(home + QStringLiteral("/%1.png").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        ASSERT_EQ(other.write(bytes + QByteArray::number(i)),
            bytes.size() + QByteArray::number(i).size());
    }
    {
        // PNG files are listed with a pattern of their own.
        QFile ini(copy.settingsFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Section]\r\n\x8a\x67\x92\xa3\x8e\x71=*.png\r\n\xcc\xab\xd9\xc0\xde="
            + QFile::encodeName(home) + "\r\n");
    }

    auto program = copy.start();
    // The browser window, and while a folder is read also the waiting window,
    // both named かるみあ; the browser is the larger.
    std::vector<XWindow> windows;
    const auto look = [&] {
        windows = x.windowsNamed(QStringLiteral("かるみあ"), program->processId());
        std::sort(windows.begin(), windows.end(), [](const XWindow& a, const XWindow& b) {
            return a.geometry.width() * a.geometry.height()
                > b.geometry.width() * b.geometry.height();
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
            QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"),
            QString::number(end.x()), QString::number(end.y()) });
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
    // The settings were written at the end: all eight keys, where two were.
    QFile ini(copy.settingsFile());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ini.readAll().contains("\r\nBGM\x8b\xe6\x95\xaa="));
}
