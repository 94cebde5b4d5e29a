// SPDX-License-Identifier: MIT
// The profile rules of the Windows calls that values and keys keep (quotes
// taken off on reading, a replaced key's spelling), and the batch that puts
// many writes into a file as one replace.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/files/profile.h"
#include "platform/text/ansi_text.h"
#include "support/profile_file.h"

using namespace karumia::platform;

namespace {

// Checks how profile values are read and written, and how a ProfileBatch gathers writes and puts
// them into the file at its commit. A test puts known bytes into test.ini, works on it through
// set() and get(), and compares the whole file byte for byte. A batch is not handed to those
// calls: while it is alive, they reach it through the name of the file, so its scope decides where
// a write goes. Folder listings show whether a temporary file was left behind.
class ProfileRules : public karumia::testsupport::ProfileFile {
protected:
    QByteArray get(const char* section, const char* key)
    {
        // The buffer starts full of a filler byte and the result is cut by the returned count, so
        // a count that is too large brings filler into the comparison. The default text tells a
        // missing key from one whose value is empty.
        std::string buffer(256, '\x7f');
        const std::uint32_t n = GetPrivateProfileStringA(
            section, key, "<default>", buffer.data(), 256, file().constData());
        return QByteArray(buffer.data(), n);
    }
    QStringList entries() const
    {
        // Hidden names are included because the file being written has a name that starts with a
        // dot.
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

} // namespace

TEST_F(ProfileRules, OnePairOfMatchingQuotesIsTakenOff)
{
    const QByteArray photos = toAnsi(QStringLiteral("C:\\写真"));
    // The rule behind the cases: trim blanks, then drop the first and last character if both are
    // the same quote and there are at least two characters. In "a" ; note the last character is an
    // e, so nothing is taken off and the note stays part of the value.
    const struct {
        QByteArray stored;
        QByteArray read;
    } cases[] = {
        { '"' + photos + '"', photos },
        { "\"3\"", "3" },
        { "'3'", "3" },
        { "  \"a b\"  ", "a b" }, // blanks outside the quotes go first
        { "\" x \"", " x " }, // blanks inside stay
        { "\"\"", "" },
        { "''x''", "'x'" }, // only one pair
        { "\"a\"b\"", "a\"b" },
        { "\"a'", "\"a'" }, // quotes that do not match
        { "'a\"", "'a\"" },
        { "\"", "\"" }, // one quote is no pair
        { "a\"b\"", "a\"b\"" },
        { "\"a\" ; note", "\"a\" ; note" },
        { "3", "3" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        put("[Section]\r\nk=" + c.stored + "\r\n");
        EXPECT_EQ(get("Section", "k"), c.read);
    }
}

TEST_F(ProfileRules, ReplacedKeyKeepsItsStoredSpellingAndPlace)
{
    // The two spellings differ only in their Latin letters; the lookup must match them and still
    // leave the stored bytes of the key alone.
    const QByteArray repeat = toAnsi(QStringLiteral("BGMﾘﾋﾟｰﾄ"));
    const QByteArray repeatLower = toAnsi(QStringLiteral("bgmﾘﾋﾟｰﾄ"));
    // The stored key is written back without the blanks around it, and everything after the =
    // gives way to the new value, a trailing note included. The file's line ends stay as they are:
    // the last line of the case with bare line feeds does not gain one.
    const struct {
        QByteArray stored;
        const char* key;
        QByteArray expected;
    } cases[] = {
        { "[S]\r\nKey=1\r\n", "KEY", "[S]\r\nKey=2\r\n" },
        { "[s]\r\na=1\r\nMiddLE=old\r\nz=3\r\n", "middle", "[s]\r\na=1\r\nMiddLE=2\r\nz=3\r\n" },
        { "[s]\r\n  KeY  = old ; note\r\n", "key", "[s]\r\nKeY=2\r\n" },
        { "[s]\r\n" + repeat + "=0\r\n", repeatLower.constData(), "[s]\r\n" + repeat + "=2\r\n" },
        { "[s]\nlast=1", "LAST", "[s]\nlast=2" },
        // A key that is not there yet is added as the caller spells it.
        { "[s]\r\na=1\r\n", "New", "[s]\r\na=1\r\nNew=2\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        put(c.stored);
        ASSERT_TRUE(set("s", c.key, "2"));
        EXPECT_EQ(bytes(), c.expected);
    }
}

TEST_F(ProfileRules, BatchReachesTheFileOnlyAtItsCommit)
{
    const QByteArray before = "; mine\r\n[Section]\r\nb=old\r\nkeep=me\r\n[Other]\r\nx=1\r\n";
    put(before);
    struct stat st { };
    ASSERT_EQ(::stat(file().constData(), &st), 0);
    // A commit replaces the file, which would show as a new inode. An unchanged number inside the
    // batch proves that no replacement has happened yet, even one with equal bytes.
    const ino_t inode = st.st_ino;
    {
        ProfileBatch batch(file().constData());
        EXPECT_TRUE(set("Section", "a", "1"));
        EXPECT_TRUE(set("SECTION", "B", "2"));
        // Without a key the whole section goes, which is why x reads as missing below.
        EXPECT_TRUE(set("Other", nullptr, nullptr));
        EXPECT_FALSE(set("Section", "c", "line\nbreak")); // refused, the rest goes on
        // Reads inside the batch see it; the file itself is untouched so far.
        EXPECT_EQ(get("Section", "a"), "1");
        EXPECT_EQ(get("Other", "x"), "<default>");
        EXPECT_EQ(bytes(), before);
        ASSERT_EQ(::stat(file().constData(), &st), 0);
        EXPECT_EQ(st.st_ino, inode);
        EXPECT_TRUE(batch.commit());
    }
    // b changes in its place although it was set after a, while a, being new, goes to the end of
    // its section, behind keep.
    EXPECT_EQ(bytes(), "; mine\r\n[Section]\r\nb=2\r\nkeep=me\r\na=1\r\n");
    EXPECT_EQ(entries(), QStringList { QStringLiteral("test.ini") });
    // After the batch, writes go to the file again.
    EXPECT_TRUE(set("Section", "a", "3"));
    EXPECT_EQ(get("Section", "a"), "3");
}

TEST_F(ProfileRules, UncommittedOrRefusedBatchLeavesTheFileAsItWas)
{
    put("[s]\r\nk=1\r\n");
    {
        ProfileBatch batch(file().constData());
        // Accepted, but the scope ends without a commit, so the write is dropped.
        EXPECT_TRUE(set("s", "k", "2"));
    }
    EXPECT_EQ(bytes(), "[s]\r\nk=1\r\n");

    ::chmod(file().constData(), 0444);
    {
        ProfileBatch batch(file().constData());
        // Replacing a file needs write access only to its folder, which is still there; the
        // refusal has to come from the mode of the file itself, at the write and again at the
        // commit.
        EXPECT_FALSE(set("s", "k", "2"));
        EXPECT_FALSE(batch.commit());
    }
    EXPECT_EQ(bytes(), "[s]\r\nk=1\r\n");
    ::chmod(file().constData(), 0644);

    // A batch on another file leaves this one to direct writes.
    const QByteArray other = QFile::encodeName(m_dir.filePath(QStringLiteral("other.ini")));
    ProfileBatch batch(other.constData());
    // The open batch belongs to other.ini, so this write is in test.ini at once, while the one to
    // other.ini waits for the commit, which also creates that file.
    EXPECT_TRUE(set("s", "k", "3"));
    EXPECT_EQ(bytes(), "[s]\r\nk=3\r\n");
    EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "4", other.constData()));
    EXPECT_TRUE(batch.commit());
    QFile f(m_dir.filePath(QStringLiteral("other.ini")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "[s]\r\nk=4\r\n");
}

TEST_F(ProfileRules, CommitCreatesAMissingFileKeepsModeAndWritesThroughALink)
{
    {
        ProfileBatch batch(file().constData());
        EXPECT_TRUE(set("Section", "a", "1"));
        EXPECT_TRUE(set("Section", "b", "2"));
        EXPECT_TRUE(batch.commit());
    }
    EXPECT_EQ(bytes(), "[Section]\r\na=1\r\nb=2\r\n");

    ::chmod(file().constData(), 0600);
    // The link takes over the name test.ini, so the batch is given the link's path while the data
    // lives in real.ini.
    const QString target = m_dir.filePath(QStringLiteral("real.ini"));
    ASSERT_TRUE(QFile::rename(path(), target));
    ASSERT_TRUE(QFile::link(target, path()));
    {
        ProfileBatch batch(file().constData());
        EXPECT_TRUE(set("Section", "a", "9"));
        EXPECT_TRUE(batch.commit());
    }
    // Renaming a new file onto the link's own name would turn it into a plain file and leave
    // real.ini with the old values.
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    EXPECT_EQ(bytes(), "[Section]\r\na=9\r\nb=2\r\n");
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mode set before the move must pass to the replaced contents; a newly made file would
    // otherwise take its mode from the process.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(entries(), (QStringList { QStringLiteral("real.ini"), QStringLiteral("test.ini") }));
}

TEST_F(ProfileRules, HiddenNameLeftByAnEarlierKillIsCleared)
{
    put("[s]\r\nk=1\r\n");
    QFile stale(m_dir.filePath(QStringLiteral(".test.ini.new")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // Half a line, as an interrupted write would leave it. The next write must neither fail on the
    // taken name nor let this text into the result, and the name must be gone afterwards.
    stale.write("[s]\r\nk=half");
    stale.close();
    EXPECT_TRUE(set("s", "k", "2"));
    EXPECT_EQ(bytes(), "[s]\r\nk=2\r\n");
    EXPECT_EQ(entries(), QStringList { QStringLiteral("test.ini") });
}
