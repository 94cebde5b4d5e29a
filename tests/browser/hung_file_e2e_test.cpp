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
#include "support/stored_keys.h"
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

// A run that dies while it reads its stored folder (killed here, as a decoder
// fault would kill it) leaves its mark; the next start opens the Pictures
// folder, says why on its error output, and stores Pictures at its end.
TEST(HungFileRun, AStartAfterARunThatDiedReadingTheStoredFolderOpensPictures)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    ProgramCopy copy;
    const QString share = copy.folder() + QStringLiteral("/share");
    const QString pictures = copy.folder() + QStringLiteral("/home/Pictures");
    ASSERT_TRUE(QDir().mkpath(share));
    ASSERT_TRUE(QDir().mkpath(pictures));
    QImage red(40, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    for (const char* name : { "a.bmp", "b.bmp", "c.bmp" })
        ASSERT_TRUE(red.save(share + u'/' + QLatin1String(name), "BMP"));
    ASSERT_TRUE(red.save(pictures + QStringLiteral("/d.bmp"), "BMP"));
    karumia::testing::FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, share, .hang = { QStringLiteral("b.bmp") });
    {
        QFile ini(copy.settingsFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Section]\r\n" + kKeys[1] + "*.bmp\r\n" + kKeys[0]
            + QFile::encodeName(mount.path()) + "\r\n");
    }
    const QString mark = copy.folder() + QStringLiteral("/かるみあ.rebuilding");
    {
        // Killed while the waiting window stands over the read that hangs.
        auto program = copy.start();
        ASSERT_TRUE(waitUntil([&] {
            return x.windowsNamed(QStringLiteral("かるみあ"), program->processId()).size() == 2;
        })) << "no waiting window";
        EXPECT_TRUE(QFile::exists(mark));
        program->kill();
        program->waitForFinished();
    }
    ASSERT_TRUE(QFile::exists(mark)) << "the run that died left no mark";

    QProcess second;
    second.setProcessEnvironment(copy.environment());
    second.setWorkingDirectory(copy.folder());
    second.start(copy.folder() + QStringLiteral("/karumia"), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    std::vector<XWindow> windows;
    ASSERT_TRUE(waitUntil([&] {
        windows = x.windowsNamed(QStringLiteral("かるみあ"), second.processId());
        return windows.size() == 1;
    })) << "the second start shows no browser alone";
    x.requestClose(windows[0].id);
    const bool ended = second.waitForFinished(10000);
    if (!ended) {
        second.kill();
        second.waitForFinished();
    }
    ASSERT_TRUE(ended);
    const QString errors = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_TRUE(errors.contains(QStringLiteral("the last run ended while it read"))
        && errors.contains(pictures))
        << errors.toStdString();
    EXPECT_TRUE(
        readAll(copy.settingsFile()).contains(kKeys[0] + QFile::encodeName(pictures) + "\r\n"));
    EXPECT_FALSE(QFile::exists(mark));
}
