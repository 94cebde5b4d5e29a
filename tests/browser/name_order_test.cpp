// SPDX-License-Identifier: MIT
// The folder and file lists show their names in the browser's name order
// (its cases are in name_rules_test.cpp).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "browser/lists.h"

using karumia::browser::FileList;
using karumia::browser::FolderList;

namespace {

TEST(NameOrderOnDisk, FolderAndFileListsUseIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : { "写真10", "写真2", "Album", "album 3", "b" })
        ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8(name)));
    // Made out of order, with numbers and letter cases mixed, so the order of creation can't pass
    // for the sorted one.
    for (const char* name : { "写真10.JPG", "写真2.jpg", "Z.jpg", "a.jpg", "写真1.jpg" }) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    FileList files;
    // The pattern is in lower case, yet 写真10.JPG is expected below: matching ignores letter case
    // as sorting does.
    files.setPattern(QStringLiteral("*.jpg"));
    files.setPath(dir.path());
    EXPECT_EQ(files.fileNames(),
        QStringList({ "a.jpg", "Z.jpg", "写真1.jpg", "写真2.jpg", "写真10.JPG" }));

    FolderList folders;
    ASSERT_TRUE(folders.setPath(dir.path()));
    QStringList shown;
    // Only the last five rows, as many as the folders made here, are compared; rows before them
    // are not this test's concern. The names come from the path stored with each row.
    for (int i = folders.count() - 5; i < folders.count(); ++i)
        shown << QDir(folders.item(i)->data(Qt::UserRole).toString()).dirName();
    EXPECT_EQ(shown, QStringList({ "Album", "album 3", "b", "写真2", "写真10" }));
}

} // namespace
