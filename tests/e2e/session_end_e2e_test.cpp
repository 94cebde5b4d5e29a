// SPDX-License-Identifier: MIT
// The desktop's session manager, on the real program: a session manager of the
// test's own asks it to save itself during a show. A checkpoint writes the
// settings and leaves the show running; at logout the save writes them and the
// session's die ends the program as the end button does (the show closed,
// Master.bmp gone, all eight keys written in one replace, the lock let go).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/session_manager.h"
#include "support/stored_keys.h"
#include "support/x_session.h"

using namespace karumia::e2e;

TEST(SessionEndRun, ACheckpointSavesAndALogoutEndsItAsTheEndButtonDoes)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    SessionManager manager;
    ASSERT_TRUE(manager.error().isEmpty()) << manager.error().toStdString();
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 40));
    ASSERT_TRUE(picture.save(pictures.filePath(QStringLiteral("a.bmp"))));
    ProgramCopy copy;
    {
        QFile ini(copy.settingsFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Section]\r\n" + kKeys[0] + QFile::encodeName(pictures.path()) + "\r\n"
            + kKeys[2] + " 10\r\n");
    }
    QProcessEnvironment env = copy.environment();
    env.insert(QStringLiteral("SESSION_MANAGER"), manager.address());
    auto program = copy.start(env);
    const QString lock = QDir(copy.folder()).filePath(QStringLiteral("run/karumia.lock"));
    ASSERT_TRUE(waitUntil([&] {
        manager.poll();
        return manager.hasClient()
            && !x.windowsNamed(QStringLiteral("かるみあ"), program->processId()).empty();
    })) << "no browser window registered with the session manager";
    EXPECT_TRUE(QFile::exists(lock));

    // ｽﾗｲﾄﾞｼｮｰ, with two moves so the button's pointer tracking sees it arrive.
    QProcess::execute(QStringLiteral("xdotool"),
        { "mousemove", "124", "355", "sleep", "0.3", "mousemove", "126", "356", "click", "1" });
    const QString master = QDir(copy.folder()).filePath(QStringLiteral("Master.bmp"));
    ASSERT_TRUE(waitUntil([&] {
        manager.poll();
        return !x.windowsNamed(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"), program->processId()).empty()
            && QFile::exists(master);
    })) << "no show";

    // A checkpoint: saved, and the user's show goes on.
    ASSERT_TRUE(manager.requestSave(false));
    EXPECT_TRUE(waitUntil([&] {
        manager.poll();
        return manager.saveDone();
    })) << "no SaveYourselfDone at the checkpoint";
    EXPECT_TRUE(manager.saveSucceeded());
    const QByteArray checkpoint = readAll(copy.settingsFile());
    for (const QByteArray& key : kKeys)
        EXPECT_TRUE(checkpoint.contains("\r\n" + key)) << key.toHex().toStdString();
    EXPECT_FALSE(program->waitForFinished(1000)) << "a checkpoint ended the program";
    EXPECT_FALSE(x.windowsNamed(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"), program->processId()).empty());

    // The logout: the save, then the end of the session.
    QFile::remove(copy.settingsFile());
    ASSERT_TRUE(manager.requestSave(true));
    EXPECT_TRUE(waitUntil([&] {
        manager.poll();
        return manager.saveDone();
    })) << "no SaveYourselfDone";
    EXPECT_TRUE(manager.saveSucceeded());
    EXPECT_TRUE(QFile::exists(copy.settingsFile())) << "the logout's save wrote no settings";
    ASSERT_TRUE(manager.die());
    EXPECT_TRUE(waitUntil([&] {
        manager.poll();
        return program->state() == QProcess::NotRunning;
    })) << "the program did not end with the session";
    program->waitForFinished(1000);
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_FALSE(QFile::exists(master));
    EXPECT_FALSE(QFile::exists(lock));
    const QByteArray written = readAll(copy.settingsFile());
    for (const QByteArray& key : kKeys)
        EXPECT_TRUE(written.contains("\r\n" + key)) << key.toHex().toStdString();
    EXPECT_TRUE(written.contains(kKeys[0] + QFile::encodeName(pictures.path()) + "\r\n"));
    EXPECT_TRUE(written.contains(kKeys[2] + " 10\r\n"));
    const QStringList left = QDir(copy.folder()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList({ QStringLiteral("karumia"), QStringLiteral("かるみあ.ini") }))
        << "no temporary file of the write is left";
}
