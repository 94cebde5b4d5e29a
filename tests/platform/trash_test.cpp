// SPDX-License-Identifier: MIT
// The freedesktop trash: where a file goes and the info file that takes it
// back, for names as their bytes stand and names already in the trash; a link
// goes as itself; a file on another file system goes to that one's own trash;
// and the refusals (gone, a folder that may not be changed, a read-only
// mount) leave the file and the trash as they were.
#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include "platform/files/file_names.h"
#include "platform/files/trash.h"
#include "support/fuse_mount.h"
#include "support/ordinary_user.h"

namespace kp = karumia::platform;

namespace {

// By the name's bytes: QFile would write a stray byte's stand-in as UTF-8.
bool touch(const QString& path)
{
    const int fd = ::open(kp::encodeFileName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    return fd >= 0 && ::close(fd) == 0;
}

bool there(const QString& path)
{
    struct stat st { };
    return ::lstat(kp::encodeFileName(path).constData(), &st) == 0;
}

QByteArray infoPath(const QString& trashedPath)
{
    const QByteArray bytes = kp::encodeFileName(trashedPath);
    const qsizetype slash = bytes.lastIndexOf('/');
    return bytes.left(slash) + "/../info/" + bytes.mid(slash + 1) + ".trashinfo";
}

QByteArray infoOf(const QString& trashedPath)
{
    QByteArray info(4096, '\0');
    const int fd = ::open(infoPath(trashedPath).constData(), O_RDONLY);
    const ssize_t n = fd < 0 ? 0 : ::read(fd, info.data(), size_t(info.size()));
    if (fd >= 0)
        ::close(fd);
    info.resize(std::max<ssize_t>(n, 0));
    return info;
}

QByteArray pathKey(const QByteArray& info)
{
    for (const QByteArray& line : info.split('\n'))
        if (line.startsWith("Path="))
            return line.mid(5);
    return {};
}

class Trash : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        m_dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
        pictures = dir.filePath(QStringLiteral("pictures"));
        ASSERT_TRUE(QDir().mkpath(pictures));
    }
    void TearDown() override
    {
        if (m_dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_dataHome);
    }
    QString trash() const { return dir.filePath(QStringLiteral("data/Trash")); }
    QStringList inTrash(const char* part) const
    {
        return QDir(trash() + u'/' + QLatin1String(part)).entryList(QDir::Files | QDir::Hidden);
    }

    QTemporaryDir dir;
    QString pictures;
    QByteArray m_dataHome;
};

} // namespace

// Each name goes to the home trash under a name of its own there, which keeps
// its extension; the Path key holds the name's bytes escaped as in URLs.
TEST_F(Trash, NamesGoAsTheirBytesAndTakeFreeNamesInTheTrash)
{
    const QString odd = kp::decodeFileName(QByteArray("caf\xe9 .jpg"));
    const struct {
        QString name;
        const char* trashedAs;
    } cases[] = {
        { QStringLiteral("a.jpg"), "a.jpg" },
        { QStringLiteral("a.jpg"), "a.2.jpg" },
        { QStringLiteral("a.jpg"), "a.3.jpg" },
        { QStringLiteral("README"), "README" },
        { QStringLiteral("README"), "README.2" },
        { QStringLiteral(".hidden"), ".hidden" },
        { QStringLiteral(".hidden"), ".hidden.2" },
        { QStringLiteral("写真 100%.jpg"), "写真 100%.jpg" },
        { odd, "caf\xe9 .jpg" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString path = pictures + u'/' + c.name;
        ASSERT_TRUE(touch(path));
        const kp::TrashResult r = kp::moveToTrash(path);
        ASSERT_EQ(r.outcome, kp::TrashOutcome::Moved);
        EXPECT_FALSE(there(path));
        EXPECT_EQ(kp::encodeFileName(r.trashedPath),
            kp::encodeFileName(trash()) + "/files/" + QByteArray(c.trashedAs));
        const QByteArray info = infoOf(r.trashedPath);
        EXPECT_TRUE(info.startsWith("[Trash Info]\nPath=")) << info.toStdString();
        EXPECT_EQ(pathKey(info), QUrl::toPercentEncoding(kp::encodeFileName(path), "/"));
        EXPECT_TRUE(info.contains("\nDeletionDate=")) << info.toStdString();
        // QTemporaryDir cannot take away a name that is not UTF-8.
        if (c.name == odd) {
            ::unlink(infoPath(r.trashedPath).constData());
            ::unlink(kp::encodeFileName(r.trashedPath).constData());
        }
    }
    EXPECT_EQ(inTrash("files").size(), 8);
    EXPECT_EQ(inTrash("info").size(), 8);
}

// A link goes to the trash as itself; its target stays where it is.
TEST_F(Trash, ALinkGoesAsItself)
{
    const QString target = pictures + QStringLiteral("/target.jpg");
    ASSERT_TRUE(touch(target));
    const QString link = pictures + QStringLiteral("/link.jpg");
    ASSERT_TRUE(QFile::link(target, link));
    const kp::TrashResult r = kp::moveToTrash(link);
    ASSERT_EQ(r.outcome, kp::TrashOutcome::Moved);
    EXPECT_TRUE(QFileInfo(r.trashedPath).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
}

// A file on another file system goes to the trash at that one's top folder,
// .Trash-UID, its Path key relative to the top (here the tmpfs of /dev/shm,
// where it is one of its own).
TEST_F(Trash, AFileOfAnotherFileSystemGoesToItsOwnTrash)
{
    struct stat shm { };
    struct stat data { };
    if (::stat("/dev/shm", &shm) != 0
        || ::stat(QFile::encodeName(dir.path()).constData(), &data) != 0
        || shm.st_dev == data.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable file system of its own at /dev/shm";
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/karumia-trash-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    const QString path = elsewhere.filePath(QStringLiteral("a.jpg"));
    ASSERT_TRUE(touch(path));
    const QString own = QStringLiteral("/dev/shm/.Trash-%1").arg(::geteuid());
    const bool ownThere = QFileInfo::exists(own);

    const kp::TrashResult r = kp::moveToTrash(path);
    ASSERT_EQ(r.outcome, kp::TrashOutcome::Moved);
    EXPECT_TRUE(r.trashedPath.startsWith(own + QStringLiteral("/files/a")));
    struct stat made { };
    ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, ownThere ? made.st_mode & 0777 : 0700u);
    EXPECT_EQ(pathKey(infoOf(r.trashedPath)),
        QUrl::toPercentEncoding(
            QFile::encodeName(path.mid(QStringLiteral("/dev/shm/").size())), "/"));
    EXPECT_TRUE(inTrash("files").isEmpty()) << "the home trash is on another file system";

    // Only what the test put there goes again.
    const QFileInfo trashed(r.trashedPath);
    QFile::remove(own + QStringLiteral("/info/") + trashed.fileName() + ".trashinfo");
    QFile::remove(r.trashedPath);
    if (!ownThere)
        for (const char* sub : { "/files", "/info", "" })
            QDir().rmdir(own + QLatin1String(sub));
}

// A file that cannot go stays, and the trash keeps nothing of it: one gone
// already, one in a folder the user may not change, one on a read-only mount
// (whose own trash cannot be made).
TEST_F(Trash, ARefusalLeavesTheFileAndTheTrashAsTheyWere)
{
    EXPECT_EQ(
        kp::moveToTrash(pictures + QStringLiteral("/gone.jpg")).outcome, kp::TrashOutcome::Gone);

    const QString locked = dir.filePath(QStringLiteral("locked"));
    ASSERT_TRUE(QDir().mkpath(locked));
    ASSERT_TRUE(touch(locked + QStringLiteral("/a.jpg")));
    // The ordinary user reaches the folders and may write in the trash's.
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
    ::chmod(QFile::encodeName(dir.filePath(QStringLiteral("data"))).constData(), 0777);
    ::chmod(QFile::encodeName(locked).constData(), 0555);
    {
        karumia::testing::AsOrdinaryUser user;
        const kp::TrashResult r = kp::moveToTrash(locked + QStringLiteral("/a.jpg"));
        EXPECT_EQ(r.outcome, kp::TrashOutcome::NotPermitted);
        EXPECT_EQ(r.error, EACCES);
    }
    ::chmod(QFile::encodeName(locked).constData(), 0755);
    EXPECT_TRUE(QFileInfo::exists(locked + QStringLiteral("/a.jpg")));
    EXPECT_TRUE(inTrash("info").isEmpty());
    EXPECT_TRUE(inTrash("files").isEmpty());

    karumia::testing::FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, locked);
    const kp::TrashResult r = kp::moveToTrash(mount.path() + QStringLiteral("/a.jpg"));
    EXPECT_EQ(r.outcome, kp::TrashOutcome::ReadOnly);
    EXPECT_TRUE(QFileInfo::exists(mount.path() + QStringLiteral("/a.jpg")));
}
