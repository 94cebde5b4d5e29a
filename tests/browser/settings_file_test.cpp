// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "browser/settings_file.h"
#include "common/karumia_api.h"
#include "platform/text/ansi_text.h"
#include "support/ordinary_user.h"

using namespace karumia;
using namespace karumia::Karumia_Api;
namespace sf = karumia::settings_file;

namespace {

// A file that cannot be opened gives the marker "<missing>" instead of an empty array, so a
// comparison can tell it from a file that exists and is empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE returns from the function it stands in, which is why this one returns void. A failed
// open ends the helper but not the calling test, which goes on without the file. The bytes reach
// the disk when f is closed by its destructor.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives the bytes a key or value has in the settings file. Tests that build or check raw file
// content go through this, because the literals in this source are Unicode.
QByteArray cp932(const QString& text)
{
    return platform::toAnsi(text);
}

// A temporary folder of the test's own, removed with everything in it when the object goes. Tests
// that declare one inside a loop therefore start each case without a settings file; tests that
// declare it outside carry the file from case to case.
struct Folder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    // The name is not ASCII on purpose to the tests' benefit: reading and writing are exercised
    // through a path that needs encoding.
    QString ini() const { return path(QStringLiteral("かるみあ.ini")); }
    // The same folder that holds the settings file also plays the program folder, the fall-back
    // that sf::read is given in many tests.
    QString program() const { return dir.path(); }
};

} // namespace

TEST(NumberRules, FloorAndRoundHalfEven)
{
    // The two expectations are separate because the functions differ in rounding and in range.
    // nullopt stands both for text that is no number and for a result that does not fit the type.
    struct Case {
        const char* text;
        std::optional<std::int16_t> floor;
        std::optional<std::int32_t> round;
    };
    // The range is checked on the result, not on the text: 32767.99 floors to 32767 and fits,
    // while -32768.5 floors to -32769 and does not. In the same way 2147483647.5 is a tie that
    // goes to the even 2147483648, one past the 32-bit maximum. Exponents and trailing letters are
    // refused outright, but a bare point as in ".5" or "7." is accepted.
    const Case cases[] = {
        { "3", 3, 3 },
        { " 3", 3, 3 },
        { "3 ", 3, 3 },
        { "3.9", 3, 4 },
        { "2.7", 2, 3 },
        { "-1.5", -2, -2 },
        { "-1", -1, -1 },
        { "+4", 4, 4 },
        { "2.5", 2, 2 },
        { "3.5", 3, 4 },
        { "-2.5", -3, -2 },
        { "0.5", 0, 0 },
        { "2.50001", 2, 3 },
        { ".5", 0, 0 },
        { "7.", 7, 7 },
        { "abc", std::nullopt, std::nullopt },
        { "3abc", std::nullopt, std::nullopt },
        { "1e3", std::nullopt, std::nullopt },
        { "-", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
        { "32767", 32767, 32767 },
        { "32767.99", 32767, 32768 },
        { "32768", std::nullopt, 32768 },
        { "-32768", -32768, -32768 },
        { "-32767.5", -32768, -32768 },
        { "-32768.5", std::nullopt, -32768 },
        { "16777215", std::nullopt, 16777215 },
        { "2147483647", std::nullopt, 2147483647 },
        { "2147483647.5", std::nullopt, std::nullopt },
        { "-2147483648", std::nullopt, std::numeric_limits<std::int32_t>::min() },
        { "99999999999999999999999", std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sf::floorInt16(QString::fromLatin1(c.text)), c.floor);
        EXPECT_EQ(sf::roundEvenInt32(QString::fromLatin1(c.text)), c.round);
    }
}

// A number that is not negative gets a space where the minus sign would stand. The number readers
// accept that leading space (" 3" gives 3 above), so a written number can be read again.
TEST(NumberRules, WrittenWithSignPosition)
{
    EXPECT_EQ(sf::formatNumber(1), QStringLiteral(" 1"));
    EXPECT_EQ(sf::formatNumber(0), QStringLiteral(" 0"));
    EXPECT_EQ(sf::formatNumber(-1), QStringLiteral("-1"));
    EXPECT_EQ(sf::formatNumber(16777215), QStringLiteral(" 16777215"));
}

TEST(PathFunctions, AppendBackslashAndFolderOfPath)
{
    struct Case {
        const char* in;
        const char* appended;
        const char* folder;
    };
    // A separator already at the end is not doubled, and trailing spaces do not count: "/music   "
    // becomes "/music/", and its folder is "/". The folder of "/music/" is "/music", since the
    // part after the last separator is empty. The root stays "/" instead of becoming empty, while
    // a bare file name has no folder at all.
    const Case cases[] = {
        { "/music/a.mp3", "/music/a.mp3/", "/music" },
        { "/a.mp3", "/a.mp3/", "/" },
        { "a.mp3", "a.mp3/", "" },
        { "/music/", "/music/", "/music" },
        { "/", "/", "/" },
        { "/music   ", "/music/", "/" },
        { "", "/", "" },
        { "/a/b:c.mp3", "/a/b:c.mp3/", "/a" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(AppendBackslash(QString::fromUtf8(c.in)), QString::fromUtf8(c.appended));
        EXPECT_EQ(FolderOfPath(QString::fromUtf8(c.in)), QString::fromUtf8(c.folder));
    }
}

TEST(PathFunctions, FileAndFolderExist)
{
    Folder f;
    const QString file = f.path(QStringLiteral("a.mp3"));
    writeAll(file, "x");
    const QString sub = f.path(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkdir(sub));
    const QString locked = f.path(QStringLiteral("locked.mp3"));
    writeAll(locked, "x");
    // Leaves the owner the right to write but not to read, so the file exists and yet cannot be
    // opened for reading.
    QFile::setPermissions(locked, QFileDevice::WriteOwner);

    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(FileExists(file + u'/'));
    EXPECT_FALSE(FileExists(sub));
    EXPECT_FALSE(FileExists(f.path(QStringLiteral("gone.mp3"))));
    EXPECT_FALSE(FileExists(QString()));
    // This folder loses all its mode bits below, so it exists but cannot be listed.
    const QString closed = f.path(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkdir(closed));
    ::chmod(QFile::encodeName(closed).constData(), 0);
    {
        ::chmod(QFile::encodeName(f.program()).constData(), 0755);
        // Root is not held back by mode bits, so the locked file and the closed folder can be
        // checked only as an ordinary user. The program folder is opened to 0755 first, because a
        // temporary folder is private to its owner and nothing inside could be reached otherwise.
        // The inner block ends the guard before the remaining checks.
        karumia::testing::AsOrdinaryUser user;
        EXPECT_TRUE(FileExists(file));
        EXPECT_FALSE(FileExists(locked)) << "a file that cannot be opened for reading";
        EXPECT_TRUE(FolderExists(sub));
        EXPECT_FALSE(FolderExists(closed)) << "a folder the user may not list";
    }

    EXPECT_TRUE(FolderExists(sub));
    EXPECT_TRUE(FolderExists(sub + u'/'));
    EXPECT_TRUE(FolderExists(QStringLiteral("/")));
    EXPECT_FALSE(FolderExists(file));
    EXPECT_FALSE(FolderExists(f.path(QStringLiteral("gone"))));
}

TEST(IniValue, CutAt255Bytes)
{
    Folder f;
    // 300 bytes are more than the limit of 255, so the last 45 must be missing from what is read.
    const QByteArray value(300, 'v');
    writeAll(f.ini(), "[Section]\r\nk=" + value + "\r\n");
    EXPECT_EQ(
        ReadIniValue(QStringLiteral("Section"), QStringLiteral("k"), f.ini()), QString(255, u'v'));
}

TEST(IniValue, CutInsideAWideCharacterDropsThatCharacter)
{
    Folder f;
    // 254 ASCII bytes, then a two-byte CP932 character: the cut falls inside it.
    writeAll(
        f.ini(), "[Section]\r\nk=" + QByteArray(254, 'a') + cp932(QStringLiteral("写真")) + "\r\n");
    // The limit counts bytes: 254 letters and half of the next character make 255. The half is
    // dropped, which leaves 254 characters and no replacement character at the end.
    EXPECT_EQ(
        ReadIniValue(QStringLiteral("Section"), QStringLiteral("k"), f.ini()), QString(254, u'a'));
}

TEST(IniValue, TextThatCp932CannotHoldRoundTripsAsUtf8)
{
    Folder f;
    // The order matters. Each turn writes the same key, so the check after the loop sees the last
    // name, which has to be one that CP932 can hold.
    const QString names[] = { QStringLiteral("/photos/Été"), QStringLiteral("/photos/Фото"),
        QStringLiteral("/写真/かるみあ"), QStringLiteral("/ﾌｫﾙﾀﾞ") };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        WriteIniValue(QStringLiteral("Section"), QStringLiteral("ﾌｫﾙﾀﾞ"), name, f.ini());
        EXPECT_EQ(ReadIniValue(QStringLiteral("Section"), QStringLiteral("ﾌｫﾙﾀﾞ"), f.ini()), name);
    }
    // Japanese text stays CP932 in the file, as the Windows program wrote it.
    EXPECT_TRUE(readAll(f.ini()).contains(cp932(QStringLiteral("/ﾌｫﾙﾀﾞ"))));
}

TEST(IniValue, TextWhoseCp932BytesReadBackOtherwiseRoundTripsAsUtf8)
{
    // CP932 holds these only one way: 〜 (wave dash), ‖ and − come back as ～,
    // ∥ and －; the bytes of ﾃｽ are also valid UTF-8 (ý). Stored as CP932, a
    // folder of such a name would be lost at every start.
    Folder f;
    const QString names[] = { QStringLiteral("/写真/2020〜2021"), QStringLiteral("/a‖b"),
        QStringLiteral("/x−1"), QStringLiteral("/ﾃｽ") };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        WriteIniValue(QStringLiteral("Section"), QStringLiteral("ﾌｫﾙﾀﾞ"), name, f.ini());
        EXPECT_EQ(ReadIniValue(QStringLiteral("Section"), QStringLiteral("ﾌｫﾙﾀﾞ"), f.ini()), name);
    }
    // The folder really exists, so sf::read can accept it. If the wave dash came back as another
    // character, the name would match no folder and the start folder would fall back to "/".
    const QString sub = f.path(QStringLiteral("旅行〜京都"));
    ASSERT_TRUE(QDir().mkdir(sub));
    WriteIniValue(sf::kSection, sf::kKeyFolder, sub, f.ini());
    AppSettingsRecord s;
    sf::read(s, f.ini(), QStringLiteral("/"));
    EXPECT_EQ(s.StartFolder, sub);
    // Names that CP932 holds both ways stay CP932, as the Windows program wrote them.
    EXPECT_EQ(platform::toAnsi(QStringLiteral("旅行～京都")),
        QByteArray("\x97\xb7\x8d\x73\x81\x60\x8b\x9e\x93\x73"));
}

TEST(ReadSettings, NoFileGivesTheDefaults)
{
    Folder f;
    AppSettingsRecord s;
    // The last two arguments are the start folder and the pattern list to use when nothing is
    // stored. The third, the program folder, still supplies the music folder, as the last check
    // shows.
    sf::read(s, f.ini(), f.program(), QStringLiteral("/pictures"), QStringLiteral("*.png;*.heic"));
    EXPECT_EQ(s.StartFolder, QStringLiteral("/pictures"));
    EXPECT_EQ(s.FileFilter, QStringLiteral("*.png;*.heic"));
    EXPECT_EQ(s.SlideInterval, 1);
    EXPECT_EQ(s.SlideBackColor, 16777215);
    EXPECT_EQ(s.RotationSpeed, 1);
    EXPECT_EQ(s.BgmKind, 0);
    EXPECT_EQ(s.BgmRepeat, 0);
    EXPECT_EQ(s.BgmFile, QString());
    EXPECT_EQ(s.BgmFolder, f.program());
}

TEST(ReadSettings, TheStartFilterStandsInOnlyForAMissingOrEmptyPatternList)
{
    const QString start = QStringLiteral("*.bmp;*.png;*.heic");
    // The optional keeps two situations apart that must give the same result: no line for the key,
    // and a line with an empty value. A stored list that is not empty wins over the start filter,
    // even if it names fewer kinds. Spaces at its start are dropped, those inside it stay.
    struct Case {
        const char* what;
        std::optional<QString> stored; // nullopt: no 拡張子 line at all
        QString read;
    } const cases[] = {
        { "missing", std::nullopt, start },
        { "empty", QString(), start },
        { "the Windows program's default", QStringLiteral("*.bmp;*.jpg;*.gif;*.ico"),
            QStringLiteral("*.bmp;*.jpg;*.gif;*.ico") },
        { "one kind", QStringLiteral("*.bmp"), QStringLiteral("*.bmp") },
        { "spaces and no wildcard", QStringLiteral(" a.jpg ; *.PNG"),
            QStringLiteral("a.jpg ; *.PNG") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        // Another key is written first, so the file and its section exist even where the filter is
        // missing. The start filter then comes from the missing key and not from a missing file,
        // and the interval of 2 shows that the file was read.
        WriteIniValue(sf::kSection, sf::kKeyInterval, QStringLiteral(" 2"), f.ini());
        if (c.stored)
            WriteIniValue(sf::kSection, sf::kKeyFilter, *c.stored, f.ini());
        AppSettingsRecord s;
        sf::read(s, f.ini(), f.program(), f.program(), start);
        EXPECT_EQ(s.FileFilter, c.read);
        EXPECT_EQ(s.SlideInterval, 2);
    }
}

TEST(ReadSettings, IntervalValues)
{
    struct Case {
        QByteArray stored; // empty: the key is written with an empty value
        std::int16_t interval;
    };
    // An empty value and a bad one differ: empty gives the default 1, while "abc" gives 0. 40000
    // is a number but does not fit 16 bits, so it gives 0 too. Fractions are floored, so -1.5
    // becomes -2, and 99 passes without being limited.
    const Case cases[] = { { "3", 3 }, { " 3", 3 }, { "3.9", 3 }, { "", 1 }, { "abc", 0 },
        { "-1.5", -2 }, { "99", 99 }, { "0", 0 }, { "40000", 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        Folder f;
        // The line is written as raw bytes, so the stored text reaches the reader exactly as
        // given, without passing through the writing functions.
        writeAll(
            f.ini(), "[Section]\r\n" + cp932(QStringLiteral("ｲﾝﾀｰﾊﾞﾙ")) + '=' + c.stored + "\r\n");
        AppSettingsRecord s;
        sf::read(s, f.ini(), f.program());
        EXPECT_EQ(s.SlideInterval, c.interval);
    }
}

TEST(ReadSettings, ColourRoundsHalvesToEven)
{
    // Unlike the interval, which is floored, the colour is rounded: 3.5 gives 4 here but 3 there.
    // An empty value again means the default and text that is no number means 0.
    const std::pair<QByteArray, std::int32_t> cases[]
        = { { "2.5", 2 }, { "3.5", 4 }, { "255", 255 }, { "", 16777215 }, { "red", 0 } };
    for (const auto& [stored, colour] : cases) {
        SCOPED_TRACE(stored.toStdString());
        Folder f;
        writeAll(
            f.ini(), "[Section]\r\n" + cp932(QStringLiteral("背景色")) + '=' + stored + "\r\n");
        AppSettingsRecord s;
        sf::read(s, f.ini(), f.program());
        EXPECT_EQ(s.SlideBackColor, colour);
    }
}

TEST(ReadSettings, MusicFileAndItsSource)
{
    Folder f;
    const QString music = f.path(QStringLiteral("music"));
    QDir().mkdir(music);
    const QString song = music + QStringLiteral("/a.mp3");
    writeAll(song, "ID3");
    struct Case {
        std::int16_t kind;
        QString file;
        std::int16_t kindAfter;
        QString fileAfter;
        QString folderAfter;
    };
    const QString gone = music + QStringLiteral("/gone.mp3");
    // A file that is gone, empty or really a folder is dropped, and the music folder goes back to
    // the program folder. Kind 2 needs its file and becomes 0 without one; kind 1 does not and
    // stays. With an existing song, the music folder is the one that holds it.
    const Case cases[] = {
        { 2, gone, 0, QString(), f.program() },
        { 1, gone, 1, QString(), f.program() },
        { 2, QString(), 0, QString(), f.program() },
        { 2, song, 2, song, music },
        { 2, music, 0, QString(), f.program() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // The cases share one settings file, so both keys are written in each turn; otherwise a
        // value of the case before would remain.
        WriteIniValue(sf::kSection, sf::kKeyBgmKind, sf::formatNumber(c.kind), f.ini());
        WriteIniValue(sf::kSection, sf::kKeyBgmFile, c.file, f.ini());
        AppSettingsRecord s;
        sf::read(s, f.ini(), f.program());
        EXPECT_EQ(s.BgmKind, c.kindAfter);
        EXPECT_EQ(s.BgmFile, c.fileAfter);
        EXPECT_EQ(s.BgmFolder, c.folderAfter);
    }
}

TEST(ReadSettings, StoredFolderFallsBackToTheProgramFolder)
{
    Folder f;
    const QString file = f.path(QStringLiteral("photo.jpg"));
    writeAll(file, "x");
    const QString sub = f.path(QStringLiteral("写真"));
    QDir().mkdir(sub);
    // A stored folder is taken only if it is there and is a folder. The path of a picture falls
    // back like a path that does not exist, and the root is accepted as it is.
    const std::pair<QString, QString> cases[] = {
        { sub, sub },
        { QStringLiteral("/"), QStringLiteral("/") },
        { file, f.program() },
        { f.path(QStringLiteral("gone")), f.program() },
        { QStringLiteral("/proc/1/fd/../../../nonexistent"), f.program() },
    };
    for (const auto& [stored, start] : cases) {
        SCOPED_TRACE(stored.toStdString());
        WriteIniValue(sf::kSection, sf::kKeyFolder, stored, f.ini());
        AppSettingsRecord s;
        sf::read(s, f.ini(), f.program());
        EXPECT_EQ(s.StartFolder, start);
        // Where the program folder holds no pictures, the fall-back is the
        // start folder given.
        sf::read(s, f.ini(), f.program(), sub, sf::kDefaultFilter);
        // A start equal to the program folder means the fall-back was taken, so this second read
        // must give sub instead. A folder that was accepted stays the same whichever fall-back is
        // offered.
        EXPECT_EQ(s.StartFolder, start == f.program() ? sub : start);
        EXPECT_EQ(s.BgmFolder, f.program());
    }

    // A folder the user may not enter, as on a volume that cannot be read.
    const QString closed = f.path(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkdir(closed));
    ::chmod(QFile::encodeName(closed).constData(), 0);
    ::chmod(QFile::encodeName(f.program()).constData(), 0755);
    WriteIniValue(sf::kSection, sf::kKeyFolder, closed, f.ini());
    // Proof that the settings file itself could be read as the ordinary user. Without it, an
    // unreadable file would give the same start folder and the test would pass for the wrong
    // reason.
    WriteIniValue(sf::kSection, sf::kKeyInterval, QStringLiteral(" 3"), f.ini());
    ::chmod(QFile::encodeName(f.ini()).constData(), 0644);
    AppSettingsRecord s;
    {
        karumia::testing::AsOrdinaryUser user;
        sf::read(s, f.ini(), f.program());
    }
    EXPECT_EQ(s.SlideInterval, 3) << "the file was read";
    EXPECT_EQ(s.StartFolder, f.program());
}

TEST(WriteSettings, BytesOfAFreshFileMatchTheHandWrittenFixture)
{
    Folder f;
    AppSettingsRecord s;
    sf::read(s, f.ini(), f.program());
    // The folder to store is an argument of its own; the StartFolder in the record is not what
    // gets written. With "/tmp" the bytes do not depend on the temporary folder's random name and
    // can be compared with a fixed file.
    sf::write(s, QStringLiteral("/tmp"), f.ini());
    EXPECT_EQ(readAll(f.ini()), readAll(QStringLiteral(KARUMIA_TEST_DATA "/defaults_in_tmp.ini")));
}

TEST(WriteSettings, RoundTripKeepsEveryField)
{
    Folder f;
    const QString song = f.path(QStringLiteral("曲.mp3"));
    writeAll(song, "ID3");
    AppSettingsRecord s;
    s.FileFilter = QStringLiteral("*.png");
    s.SlideInterval = 7;
    s.SlideBackColor = 0x123456;
    s.RotationSpeed = 5;
    s.BgmKind = 2;
    // A negative number takes the sign position that is a space for the others, so this value
    // checks both forms in one file.
    s.BgmRepeat = -1;
    s.BgmFile = song;
    sf::write(s, f.program(), f.ini());
    AppSettingsRecord r;
    // The program folder given here differs from the one written. StartFolder and BgmFolder can
    // then equal f.program() only if they come from the stored folder and from the song's path,
    // not from the fall-back.
    sf::read(r, f.ini(), QStringLiteral("/elsewhere"));
    EXPECT_EQ(r.StartFolder, f.program());
    EXPECT_EQ(r.FileFilter, s.FileFilter);
    EXPECT_EQ(r.SlideInterval, 7);
    EXPECT_EQ(r.SlideBackColor, 0x123456);
    EXPECT_EQ(r.RotationSpeed, 5);
    EXPECT_EQ(r.BgmKind, 2);
    EXPECT_EQ(r.BgmRepeat, -1);
    EXPECT_EQ(r.BgmFile, song);
    EXPECT_EQ(r.BgmFolder, f.program());
}

// A music file whose path holds a line break cannot stand on one line: it is
// dropped, never leaving the one stored before to play at the next start.
TEST(WriteSettings, AMusicFileWithALineBreakIsDroppedNotLeftAsBefore)
{
    Folder f;
    const QString before = f.path(QStringLiteral("before.mp3"));
    const QString broken = f.path(QStringLiteral("two\nlines.mp3"));
    writeAll(before, "ID3");
    writeAll(broken, "ID3");
    AppSettingsRecord s;
    s.BgmKind = 2;
    s.BgmFile = before;
    // The first write puts a good path into the file. The second has to replace it with an empty
    // value, since merely skipping the key would leave this one in place.
    sf::write(s, f.program(), f.ini());
    s.BgmFile = broken;
    sf::write(s, f.program(), f.ini());
    EXPECT_EQ(ReadIniValue(sf::kSection, sf::kKeyBgmFile, f.ini()), QString());
    AppSettingsRecord r;
    sf::read(r, f.ini(), f.program());
    EXPECT_TRUE(r.BgmFile.isEmpty());
    EXPECT_EQ(r.BgmKind, 0) << "no file, no music from a file";
    EXPECT_EQ(sf::storableFile(before), before);
}

TEST(ReadSettings, BadFilesGiveDefaultsOrWhatCanBeRead)
{
    const QByteArray interval = cp932(QStringLiteral("ｲﾝﾀｰﾊﾞﾙ"));
    const QByteArray kind = cp932(QStringLiteral("BGM区分"));
    const QByteArray folder = cp932(QStringLiteral("ﾌｫﾙﾀﾞ"));
    struct Case {
        const char* what;
        QByteArray bytes;
        std::int16_t interval;
        std::int16_t bgmKind;
    };
    // Of two sections with the same name the first counts, so the interval is 5 and not 6. Section
    // and key names match in other letter cases, and a line without "=" is no entry, so its key
    // gets the default. The garbage case gives its length of 13 because the bytes include zeros,
    // at which a plain literal would end.
    const Case cases[] = {
        { "empty file", "", 1, 0 },
        { "LF only, other letter cases", "[section]\n" + interval + "=4\nbgm\x8b\xe6\x95\xaa=1\n",
            4, 1 },
        { "repeated section",
            "[Section]\r\n" + interval + "=5\r\n[Section]\r\n" + interval + "=6\r\n", 5, 0 },
        { "lines without =", "[Section]\r\n" + interval + "\r\n" + kind + " 1\r\n", 1, 0 },
        { "10 MB line first",
            QByteArray(10 * 1024 * 1024, 'z') + "\r\n[Section]\r\n" + interval + "=7\r\n", 7, 0 },
        { "binary garbage", QByteArray("\x00\xff\xfe[\x01=\x02\r\n\x81\x81=\x00", 13), 1, 0 },
        { "invalid CP932 folder",
            "[Section]\r\n" + folder + "=/\x81\xff\x80\r\n" + interval + "=2\r\n", 2, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        writeAll(f.ini(), c.bytes);
        AppSettingsRecord s;
        sf::read(s, f.ini(), f.program());
        EXPECT_EQ(s.SlideInterval, c.interval);
        EXPECT_EQ(s.BgmKind, c.bgmKind);
        // Holds for the invalid folder too: its bytes name no existing folder, so the program
        // folder is used, while the interval on the next line is still read.
        EXPECT_EQ(s.StartFolder, f.program());
        EXPECT_EQ(s.FileFilter, sf::kDefaultFilter);
        // Saving after a poor read must not clear the file. The bytes before the first "[" are
        // compared, which is the whole 10 MB line in one case and three bytes in the garbage case.
        sf::write(s, f.program(), f.ini());
        // What the program does not own is still there.
        EXPECT_TRUE(readAll(f.ini()).startsWith(c.bytes.left(c.bytes.indexOf('['))));
    }
}

TEST(WriteSettings, WritingIntoAReadOnlyFileIsSkipped)
{
    Folder f;
    // The key is one the program does not know. A write that went through would add the program's
    // own keys, and the comparison of the whole file would show it.
    writeAll(f.ini(), "[Section]\r\nmine=1\r\n");
    QFile::setPermissions(f.ini(), QFileDevice::ReadOwner);
    AppSettingsRecord s;
    sf::write(s, f.program(), f.ini());
    QFile::setPermissions(f.ini(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(readAll(f.ini()), "[Section]\r\nmine=1\r\n");
}

TEST(ReadSettings, QuotedValuesReadWithoutTheirQuotes)
{
    Folder f;
    const QString photos = f.path(QStringLiteral("写真"));
    ASSERT_TRUE(QDir().mkpath(photos));
    // Double and single quotes around a value are both removed, before a number is parsed or a
    // folder looked up; with them left on, "3" would be no number and the path would not exist.
    writeAll(f.ini(),
        "[Section]\r\n" + cp932(QStringLiteral("ﾌｫﾙﾀﾞ")) + "=\"" + cp932(photos) + "\"\r\n"
            + cp932(QStringLiteral("ｲﾝﾀｰﾊﾞﾙ")) + "=\"3\"\r\n" + cp932(QStringLiteral("回転速度"))
            + "='2'\r\n");
    AppSettingsRecord s;
    sf::read(s, f.ini(), QStringLiteral("/elsewhere"));
    EXPECT_EQ(s.StartFolder, photos);
    EXPECT_EQ(s.SlideInterval, 3);
    EXPECT_EQ(s.RotationSpeed, 2);
}

TEST(WriteSettings, ValuesInQuotesOfTheirOwnRoundTripAndKeysKeepTheirSpelling)
{
    Folder f;
    // The quotes are in the file name, not around the whole value, which starts with the folder's
    // path. The reader has nothing to strip, so the path is expected in the file without added
    // quotes.
    const QString song = f.path(QStringLiteral("\"曲\""));
    writeAll(song, "ID3");
    // A file of the Windows program may spell the keys in other letter cases.
    const QByteArray file = "bgm" + cp932(QStringLiteral("ﾌｧｲﾙ"));
    // The section and the key are already there in lower case. The writer has to find this line
    // and fill it in, keeping its spelling, instead of adding a second one in its own spelling.
    writeAll(f.ini(), "[section]\r\n" + file + "=\r\n");
    AppSettingsRecord s;
    // This value is itself enclosed in quotes, which the reader would strip. It is stored inside a
    // further pair of double quotes, so that reading removes the outer pair and gives the inner
    // one back.
    s.FileFilter = QStringLiteral("'*.jpg'");
    s.BgmKind = 2;
    s.BgmFile = song;
    sf::write(s, f.program(), f.ini());
    const QByteArray written = readAll(f.ini());
    EXPECT_TRUE(written.startsWith("[section]\r\n" + file + "=" + cp932(song) + "\r\n"));
    EXPECT_TRUE(written.contains(cp932(QStringLiteral("拡張子")) + "=\"'*.jpg'\"\r\n"));
    AppSettingsRecord r;
    sf::read(r, f.ini(), QStringLiteral("/elsewhere"));
    EXPECT_EQ(r.FileFilter, s.FileFilter);
    EXPECT_EQ(r.BgmFile, song);
    EXPECT_EQ(r.BgmKind, 2);
}

TEST(WriteSettings, AnUnchangedValueKeepsItsBytesEvenWhereCp932CannotReadThem)
{
    Folder f;
    // A lead byte with nothing after it, and a trail byte no lead byte goes with.
    const QByteArray filter = cp932(QStringLiteral("拡張子")) + "=*.jpg\x81\r\n";
    const QByteArray interval = cp932(QStringLiteral("ｲﾝﾀｰﾊﾞﾙ")) + "= 4\r\n";
    const QByteArray comment = "; \xa0\xfd\xfe\r\n";
    writeAll(f.ini(), "[Section]\r\n" + filter + interval + comment);
    AppSettingsRecord s;
    sf::read(s, f.ini(), f.program());
    // Nothing was changed since the read. The filter ends in a byte that CP932 cannot decode, so
    // encoding the decoded text again could not be relied on to give the same bytes; the line has
    // to be left alone. Keys that were missing are added after the existing lines, so the old
    // content stays the start of the file.
    sf::write(s, f.program(), f.ini());
    QByteArray written = readAll(f.ini());
    EXPECT_TRUE(written.startsWith("[Section]\r\n" + filter + interval + comment))
        << written.toHex().toStdString();
    EXPECT_TRUE(written.contains(cp932(QStringLiteral("回転速度")) + "= 1\r\n"))
        << "the other keys are written";

    // A value the user changed is written as ever.
    s.FileFilter = QStringLiteral("*.png");
    s.SlideInterval = 9;
    sf::write(s, f.program(), f.ini());
    written = readAll(f.ini());
    // Changed values replace their old lines in place and in the old order. The comment line, with
    // bytes that are no valid text, remains as it was.
    EXPECT_TRUE(written.startsWith("[Section]\r\n" + cp932(QStringLiteral("拡張子")) + "=*.png\r\n"
        + cp932(QStringLiteral("ｲﾝﾀｰﾊﾞﾙ")) + "= 9\r\n" + comment));
}

TEST(WriteSettings, AFolderWithALineBreakIsStoredAsTheNearestFolderTheFileCanHold)
{
    // Folders are dropped from the end until no line break is left in the path. In the first case
    // that takes away both "2024" and the folder above it, although "2024" itself has no break.
    // The root is where this ends.
    const std::pair<QString, QString> cases[] = {
        { QStringLiteral("/home/u/two\nlines/2024"), QStringLiteral("/home/u") },
        { QStringLiteral("/home/u/a\rb"), QStringLiteral("/home/u") },
        { QStringLiteral("/\n"), QStringLiteral("/") },
        { QStringLiteral("/home/u/写真"), QStringLiteral("/home/u/写真") },
    };
    for (const auto& [folder, stored] : cases)
        EXPECT_EQ(sf::storableFolder(folder), stored) << folder.toStdString();

    Folder f;
    AppSettingsRecord s;
    sf::read(s, f.ini(), f.program());
    // The folder with the break is never created; its parent exists, so the stored path is
    // accepted when it is read again. The other fall-back, "/elsewhere", shows that the value came
    // from the file.
    sf::write(s, f.program() + QStringLiteral("/two\nlines"), f.ini());
    AppSettingsRecord r;
    sf::read(r, f.ini(), QStringLiteral("/elsewhere"));
    EXPECT_EQ(r.StartFolder, f.program()) << "stored, not skipped";
    EXPECT_TRUE(readAll(f.ini()).contains(
        cp932(QStringLiteral("ﾌｫﾙﾀﾞ")) + "=" + QFile::encodeName(f.program()) + "\r\n"));
}
