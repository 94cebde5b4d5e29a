// SPDX-License-Identifier: MIT
// What a path given to the program opens: a folder itself, a file its folder
// with the file, anything that cannot be opened nothing, with the reason.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "browser/open_target.h"
#include "platform/files/file_names.h"
#include "support/ordinary_user.h"

using namespace karumia::browser;
using karumia::platform::decodeFileName;
using karumia::platform::encodeFileName;

namespace {

// Creates or empties the file, writes one byte and sets exactly the given mode. The umask can take
// bits away from the mode passed to open(), so fchmod() sets it again afterwards.
void touch(const QString& path, mode_t mode = 0644)
{
    // Mode 0000 works here too: the permissions of a newly created file do not limit the
    // descriptor that created it.
    const int fd = ::open(encodeFileName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_GE(fd, 0) << path.toStdString();
    ASSERT_EQ(::write(fd, "x", 1), 1);
    ::fchmod(fd, mode);
    ::close(fd);
}

} // namespace

TEST(OpenTarget, FoldersOpenThemselvesAndFilesTheirFolderWithTheFile)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    QDir(base).mkpath(QStringLiteral("写真/2024"));
    touch(base + QStringLiteral("/写真/a b.jpg"));
    // A name that is not UTF-8 comes back as the very bytes.
    const QString odd = base + decodeFileName(QByteArray("/\xff.bmp"));
    touch(odd);
    ::symlink(QFile::encodeName(base + QStringLiteral("/写真")).constData(),
        QFile::encodeName(base + QStringLiteral("/link")).constData());

    // An empty file means that the path names a folder. The cases also show that a trailing slash
    // is dropped and that ".." is resolved: 写真/2024/../a b.jpg opens 写真.
    struct Case {
        QString path;
        QString folder;
        QString file;
    } cases[] = {
        { base + QStringLiteral("/写真"), base + QStringLiteral("/写真"), {} },
        { base + QStringLiteral("/写真/2024/"), base + QStringLiteral("/写真/2024"), {} },
        { base + QStringLiteral("/写真/2024/../a b.jpg"), base + QStringLiteral("/写真"),
            base + QStringLiteral("/写真/a b.jpg") },
        { odd, base, odd },
        // A link's own folder, not the one it points into.
        { base + QStringLiteral("/link/a b.jpg"), base + QStringLiteral("/link"),
            base + QStringLiteral("/link/a b.jpg") },
        { QStringLiteral("/"), QStringLiteral("/"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QString why;
        const std::optional<OpenTarget> target = openTargetOf(c.path, &why);
        // This has to be an ASSERT, since the next lines dereference the target.
        ASSERT_TRUE(target) << why.toStdString();
        EXPECT_EQ(target->folder, c.folder);
        // Compared as encoded bytes, so that the name that is not UTF-8 is checked byte for byte.
        EXPECT_EQ(encodeFileName(target->file), encodeFileName(c.file));
    }
    // The temporary folder's removal cannot name it.
    ::unlink(encodeFileName(odd).constData());
}

TEST(OpenTarget, WhatCannotBeOpenedOpensNothingAndSaysWhy)
{
    // QTemporaryDir creates its folder for the owner alone. It is opened to 0755 so that the
    // checks made as an ordinary user can get to the entries inside.
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString base = dir.path();
    touch(base + QStringLiteral("/locked.jpg"), 0000);
    QDir(base).mkdir(QStringLiteral("closed"));
    QDir(base).mkdir(QStringLiteral("passage"));
    // Mode 0311, set below, lets a user pass through the folder to a known name but not read its
    // list.
    touch(base + QStringLiteral("/passage/seen.jpg"));
    ::chmod(QFile::encodeName(base + QStringLiteral("/closed")).constData(), 0000);
    // Its files can be opened, but the folder cannot be listed.
    ::chmod(QFile::encodeName(base + QStringLiteral("/passage")).constData(), 0311);
    // An ordinary file, used below as if it were a folder: a path leading through it counts as not
    // existing.
    touch(base + QStringLiteral("/file.jpg"));

    const struct {
        QString path;
        const char* why;
    } cases[] = {
        { base + QStringLiteral("/gone.jpg"), "does not exist" },
        { base + QStringLiteral("/gone/a.jpg"), "does not exist" },
        { base + QStringLiteral("/file.jpg/a.jpg"), "does not exist" },
        { base + QStringLiteral("/locked.jpg"), "cannot be read" },
        { base + QStringLiteral("/closed"), "cannot be read" },
        { base + QStringLiteral("/passage/seen.jpg"), "its folder cannot be listed" },
        { QStringLiteral("relative/a.jpg"), "not an absolute path" },
        { QString(), "not an absolute path" },
    };
    {
        // Permission bits do not hold back root, so the refusals can only be seen as an ordinary
        // user. The inner block ends this object's lifetime before the modes are restored.
        karumia::testing::AsOrdinaryUser user;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.path.toStdString());
            // A fresh string for each case, so a reason left from the one before cannot satisfy
            // the comparison.
            QString why;
            EXPECT_FALSE(openTargetOf(c.path, &why));
            EXPECT_EQ(why, QString::fromLatin1(c.why));
        }
    }
    // With their old modes the folders could not be listed, and the temporary folder's removal has
    // to empty them.
    for (const char* folder : { "/closed", "/passage" })
        ::chmod(QFile::encodeName(base + QLatin1String(folder)).constData(), 0755);
}

TEST(OpenTarget, PathsAreMadeAbsoluteWhereTheyWereGiven)
{
    // The expected path is held as bytes because %FF in a file URL decodes to a byte that is not
    // UTF-8. An absolute path or file URL ignores the base, while another scheme or an empty path
    // gives an empty result.
    const struct {
        const char* path;
        const char* base;
        QByteArray absolute;
    } cases[] = {
        { "a.jpg", "/home/u/写真", "/home/u/\xe5\x86\x99\xe7\x9c\x9f/a.jpg" },
        { "../b/./c.jpg", "/home/u/a", "/home/u/b/c.jpg" },
        { "/srv/x.jpg", "/home/u", "/srv/x.jpg" },
        { "file:///srv/a%20b.jpg", "/home/u", "/srv/a b.jpg" },
        { "file:///srv/%FF.jpg", "/home/u", "/srv/\xff.jpg" },
        { "https://example.org/a.jpg", "/home/u", "" },
        { "", "/home/u", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(
            encodeFileName(absoluteOpenPath(QString::fromUtf8(c.path), QString::fromUtf8(c.base))),
            c.absolute);
    }
}

// The program's own name is skipped, the first path is taken byte for byte and the second is
// ignored. With no path given the result is empty.
TEST(OpenTarget, TheCommandLineOpensItsFirstPath)
{
    char program[] = "karumia";
    char first[] = "/srv/\xff.jpg";
    char second[] = "/srv/b.jpg";
    // As in main(), the array ends in a null pointer that the count leaves out: three arguments,
    // four elements.
    char* several[] = { program, first, second, nullptr };
    EXPECT_EQ(encodeFileName(commandLinePath(3, several)), QByteArray(first));
    char* none[] = { program, nullptr };
    EXPECT_TRUE(commandLinePath(1, none).isEmpty());
}
