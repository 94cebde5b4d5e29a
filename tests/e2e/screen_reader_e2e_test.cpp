// SPDX-License-Identifier: MIT
// The real program under X as a screen reader meets it over AT-SPI
// (screen_reader_run.py, on a session bus of its own): three push buttons
// named 設定, ｽﾗｲﾄﾞｼｮｰ and 終了, the cells named by their files, and 終了
// pressed through its action ends the program as its click does, writing
// the settings file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>

#include "support/stored_keys.h"
#include "support/x_session.h"

using namespace karumia::e2e;

TEST(ScreenReaderRun, PressingTheEndButtonOverAtSpiEndsTheProgram)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    if (session.isEmpty() || !QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "no dbus-run-session or no python3 to ask AT-SPI with";

    ProgramCopy copy;
    const QString pictures = QDir(copy.folder()).filePath(QStringLiteral("写真"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    for (const char* name : { "a.png", "b.png" }) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(pictures + u'/' + QLatin1String(name)));
    }

    QProcess run;
    run.setProcessEnvironment(copy.environment());
    run.setWorkingDirectory(copy.folder());
    run.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    // Debian's python3, which has pyatspi; the session bus starts the
    // accessibility bus when the program asks for it.
    run.start(session,
        { QStringLiteral("--"), QStringLiteral("/usr/bin/python3"),
            QStringLiteral(KARUMIA_SCREEN_READER_RUN),
            QDir(copy.folder()).filePath(QStringLiteral("karumia")),
            pictures + QStringLiteral("/a.png"), QStringLiteral("a.png"),
            QStringLiteral("b.png") });
    ASSERT_TRUE(run.waitForStarted(10000));
    ASSERT_TRUE(run.waitForFinished(90000)) << "the run never ended";
    const QByteArray said = run.readAllStandardError();
    if (run.exitCode() == 77)
        GTEST_SKIP() << said.toStdString();
    EXPECT_EQ(run.exitCode(), 0) << said.toStdString();
    // The click's own work: the settings written as the window unloaded.
    const QByteArray ini = readAll(copy.settingsFile());
    EXPECT_TRUE(ini.startsWith("[Section]\r\n")) << ini.toStdString();
}
