// SPDX-License-Identifier: MIT
// The real program started beside a mount whose server is gone (every
// request to it, statfs included, waits): the window shows all the same, and
// the close box ends it with the settings written.
#include <gtest/gtest.h>

#include <iostream>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include "support/fuse_mount.h"
#include "support/x_session.h"

using namespace karumia::e2e;
using karumia::testing::FuseMount;

TEST(DeadMountRun, WindowShowsBesideADeadMountAndTheCloseBoxEndsIt)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    QTemporaryDir share;
    ASSERT_TRUE(QDir(share.path()).mkdir(QStringLiteral("photos")));
    ProgramCopy copy;
    std::unique_ptr<QProcess> program; // ends after the mount is taken away, below
    FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, share.path());
    ASSERT_TRUE(mount.kill());

    QElapsedTimer clock;
    clock.start();
    program = copy.start();
    const QString title = QStringLiteral("かるみあ");
    std::vector<XWindow> windows;
    ASSERT_TRUE(waitUntil([&] {
        windows = x.windowsNamed(title, program->processId());
        return windows.size() == 1 && windows[0].geometry.size() == x.screenSize();
    })) << "no window beside the dead mount";
    std::cout << "window shown " << clock.elapsed() << " ms after the start\n";

    x.requestClose(windows[0].id);
    EXPECT_TRUE(waitUntil([&] {
        return x.windowsNamed(title, program->processId()).empty()
            && QFile::exists(copy.settingsFile());
    })) << "the close box did not end it";
    // A thread that asked the dead mount waits in the kernel until the mount's
    // server has ended; the process is gone only then.
    mount.unmount();
    EXPECT_TRUE(program->waitForFinished(10000));
    EXPECT_EQ(program->exitCode(), 0);
}

TEST(DeadMountRun, WindowShowsWithTheStoredFolderOnADeadMount)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    QTemporaryDir share;
    ASSERT_TRUE(QDir(share.path()).mkdir(QStringLiteral("photos")));
    ProgramCopy copy;
    std::unique_ptr<QProcess> program; // ends after the mount is taken away, below
    FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, share.path());
    {
        // ﾌｫﾙﾀﾞ= in CP932, then the folder on the mount.
        QFile ini(copy.settingsFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(
            "[Section]\r\n\xcc\xab\xd9\xc0\xde=" + QFile::encodeName(mount.path()) + "/photos\r\n");
    }
    ASSERT_TRUE(mount.kill());

    QElapsedTimer clock;
    clock.start();
    program = copy.start();
    const QString title = QStringLiteral("かるみあ");
    std::vector<XWindow> windows;
    ASSERT_TRUE(waitUntil([&] {
        windows = x.windowsNamed(title, program->processId());
        return windows.size() == 1 && windows[0].geometry.size() == x.screenSize();
    })) << "no window with the stored folder on the dead mount";
    const qint64 shown = clock.elapsed();
    std::cout << "window shown " << shown << " ms after the start\n";
    EXPECT_LT(shown, 3000) << "the start waited for the dead mount";

    x.requestClose(windows[0].id);
    EXPECT_TRUE(waitUntil([&] {
        return x.windowsNamed(title, program->processId()).empty()
            && QFile::exists(copy.settingsFile());
    })) << "the close box did not end it";
    mount.unmount();
    EXPECT_TRUE(program->waitForFinished(10000));
    EXPECT_EQ(program->exitCode(), 0);
}
