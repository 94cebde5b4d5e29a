// SPDX-License-Identifier: MIT
// The real program closed while it reads its first folder still ends.
#include <gtest/gtest.h>

#include <QFile>

#include "support/x_session.h"

using namespace karumia::e2e;

TEST(ThumbnailRun, TheCloseBoxDuringTheFirstRebuildEndsTheProgram)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    ProgramCopy copy;
    // With no settings file the program starts in the home folder (there is no
    // Pictures folder): enough files there that the close arrives while they
    // are read.
    for (int i = 0; i < 20000; ++i) {
        QFile f(copy.folder() + QStringLiteral("/home/%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::number(i));
    }
    auto program = copy.start();
    std::vector<XWindow> windows;
    ASSERT_TRUE(waitUntil([&] {
        windows = x.windowsNamed(QStringLiteral("かるみあ"), program->processId());
        return !windows.empty();
    }));
    x.requestClose(windows[0].id);
    EXPECT_TRUE(program->waitForFinished(20000)) << "the program stays on without a window";
    if (program->state() != QProcess::NotRunning) {
        program->kill();
        program->waitForFinished();
    }
    EXPECT_TRUE(QFile::exists(copy.settingsFile()));
}
