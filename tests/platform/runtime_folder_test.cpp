// SPDX-License-Identifier: MIT
// Without XDG_RUNTIME_DIR the single-instance lock lives in a folder only this
// user owns, never in the shared temp folder where another user could plant one.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "platform/desktop/single_instance.h"
#include "platform/files/runtime_folder.h"

using namespace karumia::platform;

namespace {

// The shared temp folder is a folder of the test's own, XDG_RUNTIME_DIR unset.
class NoRuntimeDir : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
        m_tmpdir = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
    }
    void TearDown() override
    {
        qputenv("XDG_RUNTIME_DIR", m_runtime);
        if (m_runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", m_tmpdir);
        if (m_tmpdir.isNull())
            qunsetenv("TMPDIR");
    }
    // Both per-user names a run may use here: Qt's and our own.
    QStringList perUserFolders() const
    {
        const passwd* user = ::getpwuid(::geteuid());
        return { m_temp.filePath(QStringLiteral("runtime-")
                     + QString::fromLocal8Bit(user ? user->pw_name : "")),
            m_temp.filePath(QStringLiteral("karumia-%1").arg(::geteuid())) };
    }
    // A lock that is not stale: its process runs under the name it gives.
    static QByteArray liveLock()
    {
        return QByteArray::number(QCoreApplication::applicationPid()) + '\n'
            + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
            + QSysInfo::machineHostName().toUtf8() + '\n';
    }
    QTemporaryDir m_temp;
    QByteArray m_runtime;
    QByteArray m_tmpdir;
};

} // namespace

TEST_F(NoRuntimeDir, TheLockLivesInAFolderOnlyThisUserOwns)
{
    SingleInstance instance;
    ASSERT_TRUE(instance.acquire());
    const QString folder = QFileInfo(instance.lockPath()).path();
    EXPECT_NE(QDir(folder).canonicalPath(), QDir(m_temp.path()).canonicalPath());
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(NoRuntimeDir, AFolderOfSomeoneElseOrALinkIsRefusedAndTheProgramStillStarts)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "planting another user's folder needs root";
    // Another user (nobody) got there first: a lock in the shared folder, and
    // both per-user names with a lock in each.
    QFile shared(m_temp.filePath(QStringLiteral("karumia.lock")));
    ASSERT_TRUE(shared.open(QIODevice::WriteOnly));
    shared.write(liveLock());
    shared.close();
    for (const QString& folder : perUserFolders()) {
        ASSERT_TRUE(QDir().mkdir(folder));
        QFile planted(folder + QStringLiteral("/karumia.lock"));
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write(liveLock());
        planted.close();
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
    }
    {
        SingleInstance instance;
        EXPECT_TRUE(instance.acquire()) << "a planted lock keeps nobody from starting";
        for (const QString& folder : perUserFolders())
            EXPECT_FALSE(instance.lockPath().startsWith(folder))
                << instance.lockPath().toStdString();
    }
    // A link in place of the folder, even to one of this user's own.
    QTemporaryDir mine;
    const QString ours = perUserFolders().at(1);
    ASSERT_TRUE(QDir(ours).removeRecursively());
    ASSERT_TRUE(QFile::link(mine.path(), ours));
    EXPECT_TRUE(ownedFolder(m_temp.path(), QFileInfo(ours).fileName()).isEmpty());
    // A folder of this user's own that others could reach is closed to them.
    const QString open = m_temp.filePath(QStringLiteral("open"));
    ASSERT_TRUE(QDir().mkdir(open));
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0755), 0);
    EXPECT_EQ(ownedFolder(m_temp.path(), QStringLiteral("open")), open);
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(open).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}
