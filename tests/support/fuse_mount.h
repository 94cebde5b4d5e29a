// SPDX-License-Identifier: MIT
// Storage as users have it, for a test: a folder mirrored read-only through
// FUSE (karumia_fuse.py beside this file), slow, with files that hang or fail,
// or a mount whose server stops answering. The mount lives while the object
// does and is taken away even when the test fails: its server ended first,
// then a lazy unmount, since a process waiting on a dead mount ends only then.
//
//   karumia::testing::FuseMount mount;
//   KARUMIA_MOUNT_FUSE(mount, folder, .mbps = 25, .hang = {u"b.jpg"_s});
//   ... mount.path() ...
//   ASSERT_TRUE(mount.kill()); // every later request waits forever
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

extern char** environ;

namespace karumia::testing {

struct FuseOptions {
    double mbps = 0; // reads share one link of this many MB/s; 0: full speed
    std::vector<QString> hang {}; // file names (or paths below the folder) whose reads never answer
    std::vector<QString> eio {}; // ... whose reads fail with EIO
};

class FuseMount {
public:
    FuseMount() = default;
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;
    ~FuseMount() { unmount(); }

    // Why FUSE cannot run here (no /dev/fuse to open, no fusermount3), or empty.
    static QString unavailable()
    {
        const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return QStringLiteral("no usable /dev/fuse here");
        ::close(fd);
        if (findProgram("fusermount3").isEmpty())
            return QStringLiteral("fusermount3 is not installed");
        return {};
    }

    // Mirrors source at a new mount point and waits until it is mounted.
    // False with *why on failure (the mount is then already taken away).
    bool mount(const QString& source, const FuseOptions& options, QString* why)
    {
        unmount();
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return fail(why, QStringLiteral("no temporary folder"));
        m_point = m_dir->path() + QStringLiteral("/mnt");
        m_log = m_dir->path() + QStringLiteral("/server.log");
        if (!QDir().mkdir(m_point))
            return fail(why, QStringLiteral("cannot make the mount point"));

        QString python = QStringLiteral("/usr/bin/python3"); // Debian's, which has fusepy
        if (!QFile::exists(python))
            python = findProgram("python3");
        std::vector<std::string> args { python.toStdString(), KARUMIA_FUSE_SERVER,
            source.toStdString(), m_point.toStdString() };
        if (options.mbps > 0)
            args.insert(args.end(), { "--mbps", std::to_string(options.mbps) });
        for (const QString& name : options.hang)
            args.insert(args.end(), { "--hang", name.toStdString() });
        for (const QString& name : options.eio)
            args.insert(args.end(), { "--eio", name.toStdString() });

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
        const std::string log = m_log.toStdString();
        posix_spawn_file_actions_addopen(
            &files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = ::posix_spawn(&m_server, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (rc != 0) {
            m_server = 0;
            return fail(why, QStringLiteral("cannot start %1").arg(python));
        }

        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!mounted()) {
            int status = 0;
            if (::waitpid(m_server, &status, WNOHANG) == m_server) {
                m_server = 0;
                return fail(why, QStringLiteral("the FUSE server ended: ") + serverLog());
            }
            if (std::chrono::steady_clock::now() > limit)
                return fail(why, QStringLiteral("no mount within 15 s: ") + serverLog());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    QString path() const { return m_point; }

    // The server stops answering: every request after this returns waits
    // until unmount(). False if the server did not confirm it within 5 s.
    bool kill() const
    {
        if (m_server <= 0 || ::kill(m_server, SIGUSR1) != 0)
            return false;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!serverLog().contains(QLatin1String("karumia_fuse: no longer answering"))) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Ends the server, then detaches the mount; safe to call twice.
    void unmount()
    {
        if (m_server > 0) {
            ::kill(m_server, SIGKILL);
            ::waitpid(m_server, nullptr, 0);
            m_server = 0;
        }
        if (!m_point.isEmpty()) {
            if (mounted())
                run({ findProgram("fusermount3").toStdString(), "-uz", m_point.toStdString() });
            ::rmdir(
                QFile::encodeName(m_point).constData()); // never recursive: it may still be a mount
            m_point.clear();
        }
        m_dir.reset();
    }

    QString serverLog() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    // From the mount table alone: the mount point itself may not answer.
    bool mounted() const
    {
        std::ifstream table("/proc/self/mountinfo");
        const std::string point = m_point.toStdString();
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string id, parent, device, root, where;
            fields >> id >> parent >> device >> root >> where;
            if (where == point)
                return true;
        }
        return false;
    }

    static QString findProgram(const char* name)
    {
        for (const QString& dir : qEnvironmentVariable("PATH", "/usr/bin:/bin").split(u':')) {
            const QString candidate = dir + u'/' + QLatin1String(name);
            if (::access(QFile::encodeName(candidate).constData(), X_OK) == 0)
                return candidate;
        }
        return {};
    }

    static void run(std::vector<std::string> args)
    {
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
            ::waitpid(pid, nullptr, 0);
    }

    bool fail(QString* why, const QString& text)
    {
        if (why)
            *why = text;
        unmount();
        return false;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_point;
    QString m_log;
    pid_t m_server = 0;
};

} // namespace karumia::testing

// Mounts or ends the test: skipped where FUSE cannot run, failed where it
// should and does not. The options are FuseOptions' fields, designated.
#define KARUMIA_MOUNT_FUSE(fuse_, source_, ...)                                                    \
    do {                                                                                           \
        if (const QString why_ = ::karumia::testing::FuseMount::unavailable(); !why_.isEmpty())    \
            GTEST_SKIP() << why_.toStdString();                                                    \
        QString error_;                                                                            \
        if (!(fuse_).mount((source_), ::karumia::testing::FuseOptions { __VA_ARGS__ }, &error_))   \
            FAIL() << error_.toStdString();                                                        \
    } while (false)
