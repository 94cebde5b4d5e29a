// SPDX-License-Identifier: MIT
// Folder and file names in the order a person expects: numbers by value,
// letter case ignored, in the user's locale.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "browser/lists.h"

using karumia::browser::FileList;
using karumia::browser::FolderList;
using karumia::browser::sortNames;

namespace {

QStringList shuffled(QStringList names)
{
    std::mt19937 random(3);
    std::shuffle(names.begin(), names.end(), random);
    return names;
}

class NameOrder : public ::testing::TestWithParam<QLocale> {
protected:
    void SetUp() override { QLocale::setDefault(GetParam()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_P(NameOrder, NumbersByValueAndLetterCaseIgnored)
{
    const QStringList cases[] = {
        { "写真1.jpg", "写真2.jpg", "写真10.jpg", "写真100.jpg" },
        { "IMG_9.JPG", "img_10.jpg", "IMG_0011.jpg", "img_200.JPG" },
        { "apple.bmp", "Banana.bmp", "cherry.bmp", "Date.bmp" },
        // Names equal but for letter case stand in a fixed order.
        { "A.jpg", "a.jpg", "b.jpg" },
        { "2020-1-5.gif", "2020-1-12.gif", "2020-2-1.gif", "2021.gif" },
        { "x", "x1", "x2", "x10", "xa" },
    };
    for (const QStringList& expected : cases) {
        SCOPED_TRACE(expected.join(u' ').toStdString());
        QStringList names = shuffled(expected);
        sortNames(names);
        EXPECT_EQ(names, expected);
        std::reverse(names.begin(), names.end());
        sortNames(names);
        EXPECT_EQ(names, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, NameOrder,
    ::testing::Values(QLocale::c(), QLocale(QLocale::Japanese, QLocale::Japan),
        QLocale(QLocale::German, QLocale::Germany)),
    [](const auto& info) { return info.param.name().replace(u'_', QString()).toStdString(); });

TEST(NameOrderOnDisk, FolderAndFileListsUseIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : { "写真10", "写真2", "Album", "album 3", "b" })
        ASSERT_TRUE(QDir(dir.path()).mkdir(QString::fromUtf8(name)));
    for (const char* name : { "写真10.JPG", "写真2.jpg", "Z.jpg", "a.jpg", "写真1.jpg" }) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    FileList files;
    files.setPattern(QStringLiteral("*.jpg"));
    files.setPath(dir.path());
    EXPECT_EQ(files.fileNames(),
        QStringList({ "a.jpg", "Z.jpg", "写真1.jpg", "写真2.jpg", "写真10.JPG" }));

    FolderList folders;
    ASSERT_TRUE(folders.setPath(dir.path()));
    QStringList shown;
    for (int i = folders.count() - 5; i < folders.count(); ++i)
        shown << QDir(folders.item(i)->data(Qt::UserRole).toString()).dirName();
    EXPECT_EQ(shown, QStringList({ "Album", "album 3", "b", "写真2", "写真10" }));
}

} // namespace
