// SPDX-License-Identifier: MIT
// Ends the user did not choose, on the real program: SIGTERM, SIGHUP and
// SIGINT during a show end it as the end button does (the show closed,
// Master.bmp gone, all eight keys written, the lock let go); SIGTERM while the
// viewer opens ends it with no viewer shown; and a settings write past the
// file-size limit leaves the old file as it was.
#include <gtest/gtest.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/fuse_mount.h"
#include "support/stored_keys.h"
#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

const QString kTitle = QStringLiteral("かるみあ");
const QString kShowTitle = QStringLiteral("ｽﾗｲﾄﾞｼｮｰ");

void click(int x, int y)
{
    // Two moves, so the button's pointer tracking sees the pointer arrive.
    QProcess::execute(QStringLiteral("xdotool"),
        { "mousemove", QString::number(x - 2), QString::number(y - 1), "sleep", "0.3", "mousemove",
            QString::number(x), QString::number(y), "click", "1" });
}

class EndSignalRun : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!x.ok())
            GTEST_SKIP() << "no X server";
        ASSERT_TRUE(pictures.isValid());
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(qRgb(200, 40, 40));
        ASSERT_TRUE(picture.save(pictures.filePath(QStringLiteral("a.bmp"))));
    }
    // Settings with the pictures' folder (or folder) and a long interval, and more lines.
    void writeSettings(const QByteArray& more = {}, const QString& folder = {})
    {
        QFile ini(copy.settingsFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(more + "[Section]\r\n" + kKeys[0]
            + QFile::encodeName(folder.isEmpty() ? pictures.path() : folder) + "\r\n" + kKeys[2]
            + " 10\r\n");
    }
    std::vector<XWindow> waitForWindows(const QProcess& program, const QString& title)
    {
        std::vector<XWindow> windows;
        waitUntil([&] {
            windows = x.windowsNamed(title, program.processId());
            return !windows.empty();
        });
        return windows;
    }
    QString lockFile() const
    {
        return QDir(copy.folder()).filePath(QStringLiteral("run/karumia.lock"));
    }

    XSession x;
    ProgramCopy copy;
    QTemporaryDir pictures;
};

} // namespace

TEST_P(EndSignalRun, DuringAShowEndsAsTheEndButtonDoes)
{
    writeSettings();
    auto program = copy.start();
    ASSERT_FALSE(waitForWindows(*program, kTitle).empty()) << "no browser window";
    EXPECT_TRUE(QFile::exists(lockFile()));
    click(126, 356); // ｽﾗｲﾄﾞｼｮｰ
    ASSERT_FALSE(waitForWindows(*program, kShowTitle).empty()) << "no show";
    const QString master = QDir(copy.folder()).filePath(QStringLiteral("Master.bmp"));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(master); }));

    ::kill(pid_t(program->processId()), GetParam());
    ASSERT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(master));
    EXPECT_FALSE(QFile::exists(lockFile()));
    const QByteArray written = readAll(copy.settingsFile());
    for (const QByteArray& key : kKeys)
        EXPECT_TRUE(written.contains("\r\n" + key)) << key.toHex().toStdString();
    EXPECT_TRUE(written.contains(kKeys[0] + QFile::encodeName(pictures.path()) + "\r\n"));
    EXPECT_TRUE(written.contains(kKeys[2] + " 10\r\n"));
    const QStringList left = QDir(copy.folder()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList({ QStringLiteral("karumia"), QStringLiteral("かるみあ.ini") }))
        << "no temporary file of the write is left";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndSignalRun, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
    [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "TERM" : info.param == SIGHUP ? "HUP" : "INT");
    });

TEST_F(EndSignalRun, AWritePastTheFileSizeLimitLeavesTheOldFile)
{
    // Comment lines the write keeps make the new file larger than 2 KiB.
    QByteArray comments;
    for (int i = 0; i < 40; ++i)
        comments += "; a line the settings file keeps as it is, number " + QByteArray::number(i)
            + "\r\n";
    writeSettings(comments);
    const QByteArray before = readAll(copy.settingsFile());
    ASSERT_GT(before.size(), 2048);

    QProcess program;
    program.setProcessEnvironment(copy.environment());
    program.setWorkingDirectory(copy.folder());
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QStringLiteral("/bin/sh"),
        { QStringLiteral("-c"), QStringLiteral("ulimit -f 2 && exec \"$0\""),
            QDir(copy.folder()).filePath(QStringLiteral("karumia")) });
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_FALSE(waitForWindows(program, kTitle).empty()) << "no browser window";
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "not ended by SIGXFSZ";
    EXPECT_EQ(readAll(copy.settingsFile()), before);
    EXPECT_FALSE(QFile::exists(lockFile()));
}

// The viewer opens on a picture whose storage does not answer, so it waits for
// it behind the zoom; SIGTERM then ends the program at once with the settings
// written, and no window of it comes up after the signal.
TEST_F(EndSignalRun, DuringTheViewersOpeningEndsWithNoViewerShown)
{
    QImage hung(64, 48, QImage::Format_RGB32);
    hung.fill(qRgb(40, 40, 200));
    ASSERT_TRUE(hung.save(pictures.filePath(QStringLiteral("b.bmp"))));
    karumia::testing::FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, pictures.path(), .hang = { QStringLiteral("b.bmp") });
    const QString folder = mount.path();
    writeSettings({}, folder);
    auto program = copy.start();
    std::vector<XWindow> windows = waitForWindows(*program, kTitle);
    ASSERT_FALSE(windows.empty()) << "no browser window";
    // The rebuild is over when a.bmp's cell is red and the waiting window gone.
    const QPoint firstCell = windows[0].geometry.topLeft() + QPoint(380, 75);
    ASSERT_TRUE(waitUntil([&] {
        const QImage pixel = x.grab(QRect(firstCell, QSize(1, 1)));
        return x.windowsNamed(kTitle, program->processId()).size() == 1 && !pixel.isNull()
            && pixel.pixel(0, 0) == qRgb(200, 40, 40);
    })) << "the rebuild did not come past the file that hangs";

    // a.bmp clicked, b.bmp chosen by the Right arrow and opened by Enter; the
    // signal comes while the viewer waits for b.bmp.
    QProcess::execute(QStringLiteral("xdotool"),
        { "mousemove", QString::number(firstCell.x()), QString::number(firstCell.y()), "click", "1",
            "sleep", "0.5", "key", "Right", "sleep", "0.3", "key", "Return", "sleep", "0.3" });
    x.watchMaps();
    QFile::remove(copy.settingsFile());
    ::kill(pid_t(program->processId()), SIGTERM);
    // Its windows go and the settings are written at once; the process itself
    // is gone only once the read that hangs has been answered (a thread asking
    // a mount that does not answer waits in the kernel), here when the mount goes.
    EXPECT_TRUE(waitUntil(
        [&] {
            return x.windowsNamed(kTitle, program->processId()).empty()
                && QFile::exists(copy.settingsFile());
        },
        std::chrono::seconds(3)))
        << "SIGTERM did not end the program";
    // The viewer waits half a second for its picture before it shows without it.
    EXPECT_FALSE(waitUntil([&] { return x.mapsSinceWatch() > 0; }, std::chrono::milliseconds(1500)))
        << "a window came up after the signal";
    mount.unmount();
    ASSERT_TRUE(program->waitForFinished(10000));
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_EQ(x.mapsSinceWatch(), 0) << "a window came up after the signal";
    const QByteArray written = readAll(copy.settingsFile());
    for (const QByteArray& key : kKeys)
        EXPECT_TRUE(written.contains("\r\n" + key)) << key.toHex().toStdString();
    EXPECT_TRUE(written.contains(kKeys[0] + QFile::encodeName(folder) + "\r\n"));
    EXPECT_FALSE(QFile::exists(lockFile()));
}
