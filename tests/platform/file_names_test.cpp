// SPDX-License-Identifier: MIT
// File names as bytes: every name comes back exactly, and opens its own file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "platform/files/file_names.h"
#include "platform/files/file_system.h"
#include "platform/files/regular_file.h"

using namespace karumia::platform;

namespace {

// Checks that decodeFileName and encodeFileName undo each other for names of arbitrary bytes.
// Valid UTF-8 decodes as usual, and a byte that fits no valid sequence becomes the code point
// U+F700 plus its value, so E9 reads as U+F7E9; this helper spells such strings for the expected
// values. A table covers the decoding rules, and a second test holds ordinary names to Qt's UTF-8.
// The last one takes a listed name back to the file on disk through the folder and file functions.
QString escapes(std::initializer_list<int> bytes)
{
    QString s;
    for (int b : bytes)
        s += QChar(char16_t(0xF700 + b));
    return s;
}

} // namespace

TEST(FileNames, EveryNameComesBackByteForByte)
{
    // The first field labels a failure, the second is the name on disk, the third the string it
    // must decode to.
    struct Case {
        const char* what;
        QByteArray bytes;
        QString decoded;
    };
    // Only the bytes that fail are escaped, one code point each, and valid neighbours stay as they
    // are. Overlong forms, surrogates and values above U+10FFFF have the shape of UTF-8 but are
    // not valid, so each of their bytes is escaped. Accepting C0 AF as a slash, for one, would
    // encode back as the single byte 2F.
    const Case cases[] = {
        { "ASCII", "photo 01.jpg", QStringLiteral("photo 01.jpg") },
        { "quotes and spaces", "a 'b' \"c\".jpg", QStringLiteral("a 'b' \"c\".jpg") },
        { "Japanese", "写真.jpg", QStringLiteral("写真.jpg") },
        { "four-byte UTF-8", "\xF0\x9F\x93\xB7.png", QString::fromUtf8("\xF0\x9F\x93\xB7.png") },
        { "Latin-1 bytes", "\xE9t\xE9.jpg", escapes({ 0xE9 }) + u't' + escapes({ 0xE9 }) + ".jpg" },
        { "bytes FF FE", "bad\xFF\xFE.jpg", "bad" + escapes({ 0xFF, 0xFE }) + ".jpg" },
        // CA 90 happens to be valid UTF-8 (U+0290) and reads as such.
        { "CP932", "\x8e\xca\x90\x5e", escapes({ 0x8E }) + QChar(char16_t(0x0290)) + u'^' },
        { "mixed valid and invalid", "写\xFF真",
            QStringLiteral("写") + escapes({ 0xFF }) + QStringLiteral("真") },
        { "cut sequence at the end", "a\xE5\x86", u'a' + escapes({ 0xE5, 0x86 }) },
        { "lone continuation", "\x80x", escapes({ 0x80 }) + u'x' },
        { "overlong slash", "\xC0\xAF", escapes({ 0xC0, 0xAF }) },
        { "overlong three bytes", "\xE0\x80\xAF", escapes({ 0xE0, 0x80, 0xAF }) },
        { "surrogate", "\xED\xA0\x80", escapes({ 0xED, 0xA0, 0x80 }) },
        { "above U+10FFFF", "\xF4\x90\x80\x80", escapes({ 0xF4, 0x90, 0x80, 0x80 }) },
        // A name really holding an escape code point keeps its three bytes apart,
        // or it would encode as the single byte it stands for.
        { "escape code point itself", "\xEF\x9F\xBF", escapes({ 0xEF, 0x9F, 0xBF }) },
        { "private use outside the escapes", "\xEF\x9C\x80", QString(QChar(char16_t(0xF700))) },
        { "empty", "", QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = decodeFileName(c.bytes);
        EXPECT_EQ(name, c.decoded);
        // The round trip is what lets a decoded name open its file; one changed byte would name
        // another.
        EXPECT_EQ(encodeFileName(name), c.bytes);
        // The overload taking a pointer and a length must agree with the one taking an array.
        EXPECT_EQ(decodeFileName(c.bytes.constData(), c.bytes.size()), name);
    }
}

// Names without bad bytes need no escapes, so both directions must equal plain UTF-8. Half-width
// katakana must stay half-width: a normalised name would be a different file.
TEST(FileNames, OrdinaryNamesAreQtsOwn)
{
    for (const QString& name : { QStringLiteral("/home/ユーザー/Été/Фото 1.jpg"),
             QStringLiteral("ﾌｫﾙﾀﾞ/かるみあ.ini"), QStringLiteral("plain.bmp") }) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(encodeFileName(name), name.toUtf8());
        EXPECT_EQ(decodeFileName(name.toUtf8()), name);
    }
}

TEST(FileNames, AListedNameOpensItsOwnFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder and a file in it, both named with bytes that are not UTF-8.
    const QByteArray folder = encodeFileName(dir.path()) + "/\xC4\xEA\xE9";
    // Made with system calls on raw bytes, so the setup does not depend on the conversion under
    // test.
    ASSERT_EQ(::mkdir(folder.constData(), 0700), 0);
    const QByteArray file = folder + "/p\xFF\xFE.jpg";
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);

    const QStringList folders = listFolder(dir.path(), EntryKind::Folders);
    ASSERT_EQ(folders.size(), 1);
    // Listed names are relative to the folder, so the path is joined here, escapes in both parts.
    const QString folderPath = dir.path() + u'/' + folders[0];
    EXPECT_TRUE(isListableFolder(folderPath));
    const QStringList files = listFolder(folderPath, EntryKind::Files);
    ASSERT_EQ(files.size(), 1);
    const QString path = folderPath + u'/' + files[0];
    EXPECT_EQ(encodeFileName(path), file);
    EXPECT_TRUE(isReadableFile(path));
    EXPECT_EQ(regularFileSize(path), 3);
    RegularFile opened;
    ASSERT_TRUE(opened.open(path));
    // Zeroed and one byte longer than the file: the read asks for 4, gets 3, and the last zero
    // ends the string for the comparison.
    char got[4] {};
    EXPECT_EQ(opened.read(got, 4), 3);
    EXPECT_STREQ(got, "abc");

    ::unlink(file.constData());
    ::rmdir(folder.constData());
}
