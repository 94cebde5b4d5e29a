// SPDX-License-Identifier: MIT
// The real program starting in a folder whose middle file never answers a read
// (a share whose server is gone): the rebuild comes to its end, and 終了 ends
// the program within a second while that read still hangs.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>

#include "support/fuse_mount.h"
#include "support/x_session.h"

using namespace karumia::e2e;

TEST(HungFileRun, TheRebuildEndsAndTheEndButtonEndsTheProgramWhileAReadHangs)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    ProgramCopy copy;
    const QString share = copy.folder() + QStringLiteral("/share");
    ASSERT_TRUE(QDir().mkpath(share));
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    for (const char* name : { "a.bmp", "b.bmp", "c.bmp" })
        ASSERT_TRUE(red.save(share + u'/' + QLatin1String(name), "BMP"));
    karumia::testing::FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, share, .hang = { QStringLiteral("b.bmp") });
    {
        // The program starts in the mounted folder, listing BMP files.
        QFile ini(copy.settingsFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Section]\r\n\x8a\x67\x92\xa3\x8e\x71=*.bmp\r\n\xcc\xab\xd9\xc0\xde="
            + QFile::encodeName(mount.path()) + "\r\n");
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
    // The rebuild is over when the first cell is red and the waiting window gone.
    const QPoint firstCell = windows[0].geometry.topLeft() + QPoint(380, 75);
    const auto rebuilt = [&] {
        const QImage pixel = x.grab(QRect(firstCell, QSize(1, 1)));
        return look() && windows.size() == 1 && !pixel.isNull() && pixel.pixel(0, 0) == 0xFFFF0000u;
    };
    ASSERT_TRUE(waitUntil(rebuilt)) << "the rebuild did not come past the file that hangs";

    // 終了 at 164, 344, 141 x 25 in the client area; the button takes a click
    // once it has seen the pointer come in.
    const QPoint end = windows[0].geometry.topLeft() + QPoint(232, 357);
    QProcess::execute(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QString::number(end.x() - 2), QString::number(end.y() - 1),
            QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"),
            QString::number(end.x()), QString::number(end.y()) });
    QElapsedTimer sinceClick;
    sinceClick.start();
    QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("click"), QStringLiteral("1") });
    const bool ended = program->waitForFinished(5000);
    const qint64 ms = sinceClick.elapsed();
    if (program->state() != QProcess::NotRunning) {
        program->kill();
        program->waitForFinished();
    }
    ASSERT_TRUE(ended) << "終了 did not end the program";
    EXPECT_LT(ms, 1000) << "終了 took " << ms << " ms";
    EXPECT_EQ(program->exitCode(), 0);
}
