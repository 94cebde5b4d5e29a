// SPDX-License-Identifier: MIT
// The settings written at exit survive a crash whole: a real process writing a
// 30 MB settings file is killed at random moments, and each time the file is
// the old one or the new one byte for byte, with nothing left beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/text/ansi_text.h"

extern char** environ;

namespace {

QByteArray key(const char* utf8)
{
    return karumia::platform::toAnsi(QString::fromUtf8(utf8));
}

// The file with the eight keys holding the given values, inside 30 MB of
// lines the program does not own, one of them between its own keys.
QByteArray settingsFile(const QList<QByteArray>& values)
{
    const char* const keys[]
        = { "ﾌｫﾙﾀﾞ", "拡張子", "ｲﾝﾀｰﾊﾞﾙ", "背景色", "回転速度", "BGM区分", "BGMﾘﾋﾟｰﾄ", "BGMﾌｧｲﾙ" };
    QByteArray out = "; written by hand\r\n[Before]\r\n";
    const QByteArray filler(40, 'x');
    out.reserve(31 * 1024 * 1024);
    for (int i = 0; out.size() < 30 * 1024 * 1024; ++i)
        out += "line" + QByteArray::number(i) + '=' + filler + "\r\n";
    out += "[Section]\r\n";
    for (int i = 0; i < 8; ++i) {
        out += key(keys[i]) + '=' + values[i] + "\r\n";
        if (i == 3)
            out += "mine=kept\r\n";
    }
    out += "[After]\r\nz=1\r\n";
    return out;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

pid_t startWriter(const QString& ini)
{
    const QByteArray program = KARUMIA_SETTINGS_WRITER;
    const QByteArray file = QFile::encodeName(ini);
    char* argv[]
        = { const_cast<char*>(program.constData()), const_cast<char*>(file.constData()), nullptr };
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.constData(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

} // namespace

TEST(SettingsCrash, KillDuringTheExitWriteLeavesTheOldOrTheNewFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ini = dir.filePath(QStringLiteral("かるみあ.ini"));
    const QByteArray before
        = settingsFile({ "/photos/old", "*.bmp", " 1", " 16777215", " 1", " 0", " 0", "" });
    const QByteArray after = settingsFile(
        { "/photos/new", "*.png;*.jpg", " 7", " 255", " 3", " 1", " 4", "/music/new.mp3" });
    const QStringList alone { QStringLiteral("かるみあ.ini") };
    auto entries = [&] {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    // A run left alone writes the new file, and shows how long a run takes.
    writeAll(ini, before);
    const auto start = std::chrono::steady_clock::now();
    const pid_t whole = startWriter(ini);
    ASSERT_GT(whole, 0);
    const int status = waitFor(whole);
    const auto run = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(readAll(ini) == after);
    ASSERT_EQ(entries(), alone);

    std::random_device seed;
    const unsigned s = seed();
    RecordProperty("seed", int(s & 0x7FFFFFFF));
    std::mt19937 random(s);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(run).count();
    std::uniform_int_distribution<long> moment(0, span + span / 5);
    int old = 0, fresh = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        writeAll(ini, before);
        const pid_t pid = startWriter(ini);
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
        ::kill(pid, SIGKILL);
        waitFor(pid);
        const QByteArray now = readAll(ini);
        const bool isOld = now == before;
        const bool isNew = now == after;
        ASSERT_TRUE(isOld || isNew) << "a mix of " << now.size() << " bytes";
        ASSERT_EQ(entries(), alone);
        (isOld ? old : fresh)++;
    }
    RecordProperty("old", old);
    RecordProperty("new", fresh);
}
