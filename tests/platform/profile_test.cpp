// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/files/profile.h"
#include "platform/text/ansi_text.h"
#include "support/ordinary_user.h"
#include "support/profile_file.h"

using namespace karumia::platform;

namespace {

// Checks how INI-style files are read and rewritten, byte for byte. A test lays down raw bytes
// with put, reads single values through get or changes them through set, then compares bytes()
// with the exact contents expected, line endings included. Later tests take rights away or put a
// folder, a FIFO or a device in the file's place, and use entries() to show that no helper file
// stays behind. The last test covers the text conversion that the CP932 key test builds on.
class Profile : public karumia::testsupport::ProfileFile {
protected:
    std::string get(
        const char* section, const char* key, std::uint32_t size = 256, const char* deflt = "")
    {
        // Filled with 0x7f rather than zeros, so that the zero checked at buffer[n] has to come
        // from the call.
        std::string buffer(size, '\x7f');
        const std::uint32_t n = GetPrivateProfileStringA(
            section, key, deflt, buffer.data(), size, file().constData());
        EXPECT_EQ(buffer[n], '\0');
        return buffer.substr(0, n);
    }
    // Hidden files are listed too, or a leftover temporary file with a leading dot would go
    // unnoticed.
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST_F(Profile, ReadingFindsNamesWithoutRegardToCaseAndTrimsValues)
{
    put("; top\r\n[Other]\r\nk=other\r\n[ SeCTion ]\r\n  KEY  =  some value \t\r\nempty=\r\n"
        "noequals\r\nk2=a=b\r\n");
    EXPECT_EQ(get("Section", "key"), "some value");
    EXPECT_EQ(get("SECTION", "Key"), "some value");
    // An empty value is still a value, so the default is not used; the line without an equals sign
    // further down counts as missing and does get it.
    EXPECT_EQ(get("section", "empty", 256, "dflt"), "");
    EXPECT_EQ(get("Section", "k2"), "a=b");
    EXPECT_EQ(get("Section", "noequals", 256, "dflt"), "dflt");
    EXPECT_EQ(get("Section", "missing", 256, "dflt"), "dflt");
    EXPECT_EQ(get("Missing", "key", 256, "dflt"), "dflt");
    EXPECT_EQ(get("Other", "k"), "other");
}

TEST_F(Profile, MissingFileGivesTheDefault)
{
    EXPECT_EQ(get("Section", "key", 256, "dflt"), "dflt");
    EXPECT_EQ(entries(), QStringList());
}

TEST_F(Profile, ValueIsCutToTheBuffer)
{
    put("[s]\nk=" + QByteArray(10 * 1024 * 1024, 'x') + "\nj=short\n");
    // The size includes the terminator: 256 bytes leave 255 for text, 3 leave "sh" and 1 leaves
    // nothing.
    EXPECT_EQ(get("s", "k", 256), std::string(255, 'x'));
    EXPECT_EQ(get("s", "j", 256), "short");
    EXPECT_EQ(get("s", "j", 3), "sh");
    EXPECT_EQ(get("s", "j", 1), "");
}

TEST_F(Profile, LfOnlyFilesReadTheSame)
{
    put("[s]\nk= v \n");
    EXPECT_EQ(get("s", "k"), "v");
}

TEST_F(Profile, ByteOrderMarkBeforeTheFirstSection)
{
    put("\xEF\xBB\xBF[s]\r\nk=v\r\n");
    // Taken as text, the three mark bytes would stand before the bracket and hide the section.
    EXPECT_EQ(get("s", "k"), "v");
    ASSERT_TRUE(set("s", "k", "w"));
    EXPECT_EQ(bytes(), "\xEF\xBB\xBF[s]\r\nk=w\r\n");
}

TEST_F(Profile, FirstOfARepeatedSectionAndKeyCounts)
{
    put("[s]\r\nk=first\r\nk=second\r\n[s]\r\nk=third\r\nonly=later\r\n");
    EXPECT_EQ(get("s", "k"), "first");
    // Writing must pick the same line as reading, or a value just set would not be the one read
    // next.
    ASSERT_TRUE(set("s", "k", "new"));
    EXPECT_EQ(bytes(), "[s]\r\nk=new\r\nk=second\r\n[s]\r\nk=third\r\nonly=later\r\n");
}

TEST_F(Profile, Cp932NamesAreComparedAsText)
{
    // ア (83 41) and ッ (83 61) differ only in a trail byte that looks like a
    // letter's case: they are different names.
    put("[s]\r\n" + toAnsi(QStringLiteral("ア")) + "=a\r\n");
    EXPECT_EQ(get("s", toAnsi(QStringLiteral("ッ")).constData(), 256, "none"), "none");
    EXPECT_EQ(get("s", toAnsi(QStringLiteral("ア")).constData()), "a");
}

TEST_F(Profile, WriteCreatesFileAndSection)
{
    ASSERT_TRUE(set("Section", "k", "v"));
    EXPECT_EQ(bytes(), "[Section]\r\nk=v\r\n");
    ASSERT_TRUE(set("Section", "j", " 1"));
    EXPECT_EQ(bytes(), "[Section]\r\nk=v\r\nj= 1\r\n");
}

TEST_F(Profile, WriteReplacesInPlaceAndAddsAtTheEndOfItsSection)
{
    put("x=before any section\n[A]\nk = old ; comment\n\n[Section]\nfirst=1\nK=old\nlast=2\n\n\n"
        "[B]\nb=1");
    // Finds K in [Section] without regard to case and swaps only the value, so the line becomes
    // K=new in the file's own spelling. The k in [A] belongs to another section and stays.
    ASSERT_TRUE(set("section", "k", "new"));
    // A new key goes right after last=2, ahead of the blank lines that part the section from [B].
    // It ends in CR LF although its neighbours end in LF.
    ASSERT_TRUE(set("SECTION", "added", "yes"));
    // b=1 ends the file without a line break, so one has to be added first; otherwise the line
    // would read b=1c=2.
    ASSERT_TRUE(set("B", "c", "2"));
    ASSERT_TRUE(set("New", "n", "3"));
    EXPECT_EQ(bytes(),
        "x=before any section\n[A]\nk = old ; comment\n\n[Section]\nfirst=1\n"
        "K=new\nlast=2\nadded=yes\r\n\n\n[B]\nb=1\r\nc=2\r\n[New]\r\nn=3\r\n");
}

TEST_F(Profile, NullValueRemovesTheKeyAndNullKeyTheSection)
{
    put("[a]\r\nk=1\r\nj=2\r\n[b]\r\nm=3\r\n");
    ASSERT_TRUE(set("a", "k", nullptr));
    EXPECT_EQ(bytes(), "[a]\r\nj=2\r\n[b]\r\nm=3\r\n");
    // With a null key the header goes too, along with the keys left under it, up to the next
    // header.
    ASSERT_TRUE(set("a", nullptr, nullptr));
    EXPECT_EQ(bytes(), "[b]\r\nm=3\r\n");
}

TEST_F(Profile, GarbageIsKeptAndStillReadable)
{
    QByteArray garbage;
    // 7919 is odd, so the product modulo 256 runs through all 256 byte values in every 256 steps:
    // zeros, line breaks and brackets turn up sixteen times each.
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 7919) & 0xFF);
    put(garbage);
    EXPECT_EQ(get("Section", "k", 256, "d"), "d");
    ASSERT_TRUE(set("Section", "k", "v"));
    const QByteArray after = bytes();
    EXPECT_TRUE(after.startsWith(garbage));
    EXPECT_EQ(get("Section", "k"), "v");
}

TEST_F(Profile, LineBreaksInNamesOrValuesAreRefused)
{
    put("[s]\r\nk=1\r\n");
    // Written as it stands, this value would end its line and open a second [s] holding a key x.
    EXPECT_FALSE(set("s", "k", "a\r\n[s]\r\nx=y"));
    EXPECT_FALSE(set("s", "k\n", "v"));
    EXPECT_EQ(bytes(), "[s]\r\nk=1\r\n");
}

TEST_F(Profile, ReadOnlyFolderIsLeftAsItIs)
{
    // The file itself may be written; the folder that would take the new file
    // may not, so the file stays whole and nothing is left beside it.
    put("[s]\r\nk=1\r\n");
    ::chmod(file().constData(), 0666);
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0555);
    {
        // Root passes over permission bits, so the refusals show only as another user. The inner
        // block ends that before the folder's mode is set back.
        karumia::testing::AsOrdinaryUser user;
        EXPECT_FALSE(set("s", "k", "3"));
        EXPECT_FALSE(set("s", "added", "4"));
        EXPECT_EQ(get("s", "k"), "1");
    }
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
    EXPECT_EQ(bytes(), "[s]\r\nk=1\r\n");
    EXPECT_EQ(entries(), QStringList { QStringLiteral("test.ini") });
}

TEST_F(Profile, ReadOnlyFileIsLeftAsItIs)
{
    // A rename would replace a read-only file, even for root; the write is refused.
    put("[s]\r\nk=1\r\n");
    ::chmod(file().constData(), 0444);
    EXPECT_FALSE(set("s", "k", "2"));
    EXPECT_EQ(bytes(), "[s]\r\nk=1\r\n");
}

TEST_F(Profile, FileTheUserMayNotReadGivesDefaultsAndIsNotReplaced)
{
    // Written anew from nothing, it would lose every line it holds.
    put("[s]\r\nk=1\r\nmine=kept\r\n");
    ::chmod(file().constData(), 0222);
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777);
    {
        karumia::testing::AsOrdinaryUser user;
        // Mode 0222 allows writing but not reading, and the folder is open to all, so only the
        // unreadable contents stand in the way.
        EXPECT_EQ(get("s", "k", 256, "d"), "d");
        EXPECT_FALSE(set("s", "k", "2"));
    }
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
    ::chmod(file().constData(), 0644);
    EXPECT_EQ(bytes(), "[s]\r\nk=1\r\nmine=kept\r\n");
    EXPECT_EQ(entries(), QStringList { QStringLiteral("test.ini") });
}

TEST_F(Profile, FileTheUserMayNotWriteIsNotReplacedInAWritableFolder)
{
    // The rename would need only the folder; the file is another user's.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a file of another user";
    put("[s]\r\nk=1\r\n");
    ::chmod(file().constData(), 0644);
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777);
    {
        karumia::testing::AsOrdinaryUser user;
        EXPECT_EQ(get("s", "k"), "1");
        // The folder's 0777 would allow a rename, so the refusal has to come from the file's own
        // mode: 0644 lets only its owner write.
        EXPECT_FALSE(set("s", "k", "2"));
    }
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
    EXPECT_EQ(bytes(), "[s]\r\nk=1\r\n");
    EXPECT_EQ(entries(), QStringList { QStringLiteral("test.ini") });
}

TEST_F(Profile, WriteIsAtomicAndKeepsPermissions)
{
    put("[s]\r\nk=1\r\n");
    ::chmod(file().constData(), 0640);
    ASSERT_TRUE(set("s", "k", "2"));
    struct stat st { };
    ASSERT_EQ(::stat(file().constData(), &st), 0);
    // 0640 is neither the 0600 usual for temporary files nor the 0644 of a common umask, so it
    // must come from the old file.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(entries(), QStringList { QStringLiteral("test.ini") }); // no temporary left
}

TEST_F(Profile, FolderInPlaceOfTheFileIsNotTouched)
{
    QDir().mkdir(path());
    EXPECT_EQ(get("s", "k", 256, "d"), "d");
    EXPECT_FALSE(set("s", "k", "v"));
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

TEST_F(Profile, FifoOrDeviceInPlaceOfTheFileIsNeverReadNorReplaced)
{
    // Opening a FIFO would wait for a writer; a device would never end.
    ASSERT_EQ(::mkfifo(file().constData(), 0644), 0);
    // A blocking open of the FIFO would hang the test here instead of failing it.
    EXPECT_EQ(get("s", "k", 256, "d"), "d");
    EXPECT_FALSE(set("s", "k", "v"));
    struct stat st { };
    ASSERT_EQ(::stat(file().constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(::unlink(file().constData()), 0);

    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path()));
    EXPECT_EQ(get("s", "k", 256, "d"), "d");
    EXPECT_FALSE(set("s", "k", "v"));
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
}

TEST(AnsiText, Cp932WhenItFitsUtf8Otherwise)
{
    EXPECT_EQ(toAnsi(QStringLiteral("ﾌｫﾙﾀﾞ")), QByteArray("\xcc\xab\xd9\xc0\xde"));
    EXPECT_EQ(toAnsi(QStringLiteral("拡張子")), QByteArray("\x8a\x67\x92\xa3\x8e\x71"));
    EXPECT_EQ(toAnsi(QStringLiteral("/a\\b~")), QByteArray("/a\\b~"));
    EXPECT_EQ(toAnsi(QStringLiteral("Été")), QByteArray("\xc3\x89t\xc3\xa9"));
    EXPECT_EQ(toAnsi(QStringLiteral("한국")), QStringLiteral("한국").toUtf8());
    // CP932 holds Cyrillic and Greek: such names stay CP932.
    EXPECT_EQ(toAnsi(QStringLiteral("Фото")), QByteArray("\x84\x55\x84\x80\x84\x84\x84\x80"));
    // Decoding has to tell the encodings apart by the bytes alone. c3 89 74 c3 a9 could pass as
    // CP932 too, yet UTF-8 is expected; cc ab d9 c0 de is not valid UTF-8 and is read as CP932.
    // The last literal is split because b is a hex digit and would join the escape before it.
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        { "\xcc\xab\xd9\xc0\xde", QStringLiteral("ﾌｫﾙﾀﾞ") },
        { "\x8e\xca\x90\x5e", QStringLiteral("写真") },
        { "\xc3\x89t\xc3\xa9", QStringLiteral("Été") },
        { "plain", QStringLiteral("plain") },
        { "\x81", QStringLiteral("\uFFFD") },
        { "a\xff"
          "b",
            QStringLiteral("a\uFFFDb") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(fromAnsi(c.bytes), c.text);
    }
}
