// SPDX-License-Identifier: MIT
// The real program on a real X server: start-up, a second start, the end.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

const QString kTitle = QStringLiteral("かるみあ");

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class BrowserRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.ok())
            GTEST_SKIP() << "no X server";
    }
    // Waits for the one browser window of the run.
    XWindow waitForWindow(const QProcess& program)
    {
        std::vector<XWindow> windows;
        EXPECT_TRUE(waitUntil([&] {
            windows = x.windowsNamed(kTitle, program.processId());
            return windows.size() == 1 && windows[0].geometry.size() == x.screenSize();
        })) << "no full-screen window";
        return windows.empty() ? XWindow {} : windows[0];
    }
    bool ends(QProcess& p) { return p.waitForFinished(20000); }

    XSession x;
    ProgramCopy copy;
};

// The eight keys in CP932, as the file holds them.
const QByteArray kKeys[] = {
    "\xcc\xab\xd9\xc0\xde=",
    "\x8a\x67\x92\xa3\x8e\x71=",
    "\xb2\xdd\xc0\xb0\xca\xde\xd9=",
    "\x94\x77\x8c\x69\x90\x46=",
    "\x89\xf1\x93\x5d\x91\xac\x93\x78=",
    "BGM\x8b\xe6\x95\xaa=",
    "BGM\xd8\xcb\xdf\xb0\xc4=",
    "BGM\xcc\xa7\xb2\xd9=",
};

} // namespace

TEST_F(BrowserRun, StartsFullScreenOnItsBandAndTheCloseBoxWritesAllEightKeys)
{
    auto program = copy.start();
    const XWindow window = waitForWindow(*program);
    EXPECT_EQ(window.geometry.topLeft(), QPoint(0, 0));

    // The band, right of the thumbnail list: dark teal at the top, pale cyan
    // in the middle.
    const QSize screen = x.screenSize();
    QImage column;
    EXPECT_TRUE(waitUntil([&] {
        column = x.grab(QRect(screen.width() - 2, 0, 1, screen.height()));
        return !column.isNull() && column.pixel(0, 0) == qRgb(0, 30, 30);
    }));
    ASSERT_FALSE(column.isNull());
    EXPECT_EQ(column.pixel(0, 0), qRgb(0, 30, 30));
    EXPECT_EQ(column.pixel(0, screen.height() / 2), qRgb(220, 250, 250));

    EXPECT_FALSE(QFile::exists(copy.settingsFile()));
    x.requestClose(window.id);
    ASSERT_TRUE(ends(*program));
    EXPECT_EQ(program->exitCode(), 0);
    const QByteArray ini = readAll(copy.settingsFile());
    ASSERT_TRUE(ini.startsWith("[Section]\r\n")) << ini.toStdString();
    qsizetype at = 0;
    for (const QByteArray& key : kKeys) {
        const qsizetype found = ini.indexOf("\r\n" + key, at);
        EXPECT_GT(found, 0) << key.toHex().toStdString();
        at = found;
    }
    EXPECT_TRUE(
        ini.contains("\r\n\xcc\xab\xd9\xc0\xde=" + QFile::encodeName(copy.folder()) + "\r\n"));
}

TEST_F(BrowserRun, SecondStartShowsNothingAndLeavesTheSettingsFileUntouched)
{
    {
        QFile f(copy.settingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Section]\r\nBGM\xd8\xcb\xdf\xb0\xc4= 3\r\nmine=kept\r\n");
    }
    const QByteArray before = readAll(copy.settingsFile());
    const QDateTime modified = QFileInfo(copy.settingsFile()).lastModified();

    auto first = copy.start();
    const XWindow window = waitForWindow(*first);

    auto second = copy.start();
    ASSERT_TRUE(second->waitForFinished(10000)) << "the second start keeps running";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(x.windowsNamed(kTitle, first->processId()).size(), 1u);
    EXPECT_EQ(readAll(copy.settingsFile()), before);
    EXPECT_EQ(QFileInfo(copy.settingsFile()).lastModified(), modified);

    x.requestClose(window.id);
    ASSERT_TRUE(ends(*first));
    const QByteArray after = readAll(copy.settingsFile());
    EXPECT_TRUE(after.contains("BGM\xd8\xcb\xdf\xb0\xc4= 3\r\nmine=kept\r\n"));
}

TEST_F(BrowserRun, EndButtonWritesTheFileAndEndsTheProgram)
{
    auto program = copy.start();
    const XWindow window = waitForWindow(*program);
    ASSERT_NE(window.id, 0u);
    // 終了 at 164, 344, 141 x 25 in the client area, which starts at 0, 0.
    QProcess::execute(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("230"), QStringLiteral("356"),
            QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"),
            QStringLiteral("232"), QStringLiteral("357"), QStringLiteral("click"),
            QStringLiteral("1") });
    ASSERT_TRUE(ends(*program));
    EXPECT_EQ(program->exitCode(), 0);
    const QByteArray ini = readAll(copy.settingsFile());
    for (const QByteArray& key : kKeys)
        EXPECT_TRUE(ini.contains("\r\n" + key)) << key.toHex().toStdString();
}
