// SPDX-License-Identifier: MIT
// The program as a user gets it: installed by `cmake --install` into a prefix
// of the test's choosing, and as the .deb package. The installed copies run
// as an ordinary user, for whom the install folder is read-only.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

// Drives an installed copy of the program the way a person at an X desktop would, then looks at
// what it left on disk. run() calls the outside tools (cmake, cpack, dpkg-deb and the checkers)
// and gives back their exit code and text. UserHome builds a scratch home and starts the program
// in it without root rights; InstalledRun waits for the program's windows and clicks at fixed
// screen positions. InstallTree needs no display: it reads the files of one shared install. In the
// running tests the order matters: the program must have ended before its settings are read.
const QString kAppId = QStringLiteral(KARUMIA_APP_ID);
// Joined to two folders: configFile() expects the file under the home, and
// expectSettingsInTheUsersFolder() expects none of this name beside the program.
const QString kIniName = QStringLiteral("かるみあ.ini");
// Used both as user and as group number, in chownTree() and in the child that start() forks, so
// the files and the process that uses them match.
constexpr uid_t kNobody = 65534;
const int kIconSizes[] = { 16, 24, 32, 48, 64, 128, 256 };

// The code stays -1 unless the program ended by itself, so comparing it with 0 also catches a
// timeout or a crash.
struct Result {
    int code = -1;
    QByteArray output;
};

// Blocks until the program ends or timeoutMs has passed. A program that cannot be started takes
// the timeout branch as well, because waitForFinished() returns false for it too; its output then
// reads "timed out: " with nothing after it.
Result run(const QString& program, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    // Error text lands in the same buffer as normal output, so a failed check can print what the
    // tool complained about, and a check for empty output covers both streams.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        // The second wait lets the killed child end before its last output is read and the
        // QProcess is destroyed.
        p.kill();
        p.waitForFinished();
        r.output = "timed out: " + p.readAll();
        return r;
    }
    r.output = p.readAll();
    // An exit code means something only after a normal exit; after a crash it is replaced by -1.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// A missing file and an empty one both come back as empty bytes, so a caller that needs the file
// must check for that before it looks for text in it.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The value of key in a desktop entry's text, empty when it has none.
QString desktopKey(const QString& entry, const QString& key)
{
    // The "=" belongs to the match, so "Name" does not pick up a "Name[ja]=" line. For "Icon=abc"
    // and the key "Icon", mid(5) returns "abc". The first matching line wins, whatever group of
    // the entry it stands in.
    for (const QString& line : entry.split(u'\n'))
        if (line.startsWith(key + u'='))
            return line.mid(key.size() + 1);
    return QString();
}

// The class of an X window, as a launcher pairs it with its desktop entry.
QString windowClass(unsigned long window)
{
    // A connection of its own, opened and closed in this call, so it can be used without the
    // fixture's session. When no display opens the result is empty, which callers must tell apart
    // from a real class.
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return QString();
    XClassHint hint {};
    QString result;
    // On success Xlib allocates both strings of the hint, so both are freed though just the class
    // is used; fromLatin1() has copied it by then.
    if (XGetClassHint(display, window, &hint)) {
        result = QString::fromLatin1(hint.res_class);
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XCloseDisplay(display);
    return result;
}

// Decides between two ways to get an unprivileged run: as root the files are handed to nobody and
// the child drops its rights; otherwise the test's own user plays that part.
bool asRoot()
{
    return ::geteuid() == 0;
}

// Does nothing for an ordinary user, who owns the files already. The folder itself is changed
// first, because the iterator yields what is inside it and not the folder.
void chownTree(const QString& folder)
{
    if (!asRoot())
        return;
    ::chown(QFile::encodeName(folder).constData(), kNobody, kNobody);
    // Hidden entries are included so that dot files change owner too, and "." and ".." are left
    // out so that the walk cannot touch the parent folder.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        ::chown(QFile::encodeName(it.next()).constData(), kNobody, kNobody);
}

// Takes screen coordinates and returns when xdotool has finished. click(232, 357) moves to 230,
// 356, rests 0.3 seconds, moves to 232, 357 and presses button 1. What the click causes comes
// later, so callers wait for it with waitUntil() or waitForFinished().
void click(int x, int y)
{
    // Two moves, so the buttons' pointer tracking sees the pointer arrive.
    QProcess::execute(QStringLiteral("xdotool"),
        { "mousemove", QString::number(x - 2), QString::number(y - 1), "sleep", "0.3", "mousemove",
            QString::number(x), QString::number(y), "click", "1" });
}

// True when the pointer's current image has no visible pixel.
bool pointerIsBlank(Display* display)
{
    // Without an image the answer is false, which counts as a visible pointer; a caller waiting
    // for a blank one simply asks again.
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (!image)
        return false;
    bool blank = true;
    // Each pixel is an unsigned long holding 32 bits of ARGB, so alpha is in bits 24 to 31 and the
    // mask drops whatever a 64-bit long has above them. One pixel with alpha above 0 makes the
    // result false for good.
    for (int i = 0; i < image->width * image->height; ++i)
        blank = blank && ((image->pixels[i] >> 24) & 0xFF) == 0;
    XFree(image);
    return blank;
}

// A user's home with a Pictures folder holding one picture, and a runtime
// folder, in a scratch folder that the ordinary user may enter.
class UserHome {
public:
    UserHome()
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        // mkpath() creates the missing parents as well, so this line also makes the home folder
        // that the next steps rely on.
        QDir(m_dir.path()).mkpath(QStringLiteral("home/Pictures"));
        QDir(m_dir.path()).mkpath(QStringLiteral("run"));
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        red.save(pictures() + QStringLiteral("/red.bmp"));
        // Comes after the picture is saved, so that the picture changes owner together with the
        // folders. As nobody, the program must be able to create .config and .cache in here.
        chownTree(home());
        chownTree(m_dir.filePath(QStringLiteral("run")));
        ::chmod(QFile::encodeName(m_dir.filePath(QStringLiteral("run"))).constData(), 0700);
    }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString pictures() const { return home() + QStringLiteral("/Pictures"); }
    // Holds only because start() removes XDG_CONFIG_HOME and sets HOME; with that variable left in
    // place the program could write elsewhere. The same goes for XDG_CACHE_HOME and
    // cachedMaster().
    QString configFile() const { return home() + QStringLiteral("/.config/karumia/") + kIniName; }
    QString cachedMaster() const { return home() + QStringLiteral("/.cache/karumia/Master.bmp"); }

    // Starts program as the ordinary user (nobody, when the test runs as root).
    // Programs in pathFirst are found before the system's, or alone.
    enum class Path { First, Alone };
    // The caller owns the returned process. If a test returns early, destroying the QProcess kills
    // a program that still runs. A failed start is not reported here; it shows up as a missing
    // window in waitForBrowser().
    std::unique_ptr<QProcess> start(
        const QString& program, const QString& pathFirst = {}, Path path = Path::First) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // With Alone, pathFirst becomes the whole PATH, so the program itself must be given by its
        // full path. With First it goes in front, as in "/x/tools:/usr/bin", and an empty
        // pathFirst leaves PATH as it was.
        if (path == Path::Alone)
            env.insert(QStringLiteral("PATH"), pathFirst);
        else if (!pathFirst.isEmpty())
            env.insert(
                QStringLiteral("PATH"), pathFirst + u':' + env.value(QStringLiteral("PATH")));
        // The XDG variables would lead the program out of the scratch home, and LD_LIBRARY_PATH
        // could lend the installed program libraries that it would not find by itself.
        for (const char* name : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                 "XDG_CONFIG_DIRS", "QT_LOGGING_RULES", "LD_LIBRARY_PATH" })
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
        // The tests find windows and send clicks through X, so Qt must not choose another
        // platform, such as Wayland, from the surrounding session.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(home());
        // The program's error output goes straight to the test's own, where it can be read beside
        // a failure.
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (asRoot()) {
            // Runs in the child between fork and exec, so the test process keeps its root rights.
            process->setChildProcessModifier([] {
                ::setgroups(0, nullptr);
                // The group must change before the user: after setuid() the process has no right
                // left to change its group. If either call fails the child leaves with _exit(), so
                // the program does not run as root and the parent's exit handlers do not run in
                // the child.
                if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                    ::_exit(127);
            });
        }
        process->start(program, {});
        process->waitForStarted(10000);
        return process;
    }

private:
    // The folder and what is in it are deleted with this object, so a program started from here
    // must have ended before the UserHome goes. The tests hold the process in a local variable,
    // which is destroyed before the fixture.
    QTemporaryDir m_dir;
};

// googletest builds a new fixture object for each test, so each one gets a fresh home with no
// settings left over from an earlier run.
class InstalledRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp() also keeps the test body from running, so the bodies can count on a
        // display and on xdotool.
        if (!x.ok())
            GTEST_SKIP() << "no X server";
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "no xdotool";
    }

    // Waits for exactly one window of that title from this process, as large as the screen. The
    // size matters because the tests use positions in the client area as screen positions. A
    // failure here does not stop the test, so callers check the returned id themselves.
    XWindow waitForBrowser(const QProcess& program)
    {
        std::vector<XWindow> windows;
        EXPECT_TRUE(waitUntil([&] {
            windows = x.windowsNamed(QStringLiteral("かるみあ"), program.processId());
            return windows.size() == 1 && windows[0].geometry.size() == x.screenSize();
        })) << "no full-screen browser window";
        // After a timeout this may still be a window, of the wrong size, that the last poll found.
        return windows.empty() ? XWindow {} : windows[0];
    }

    // 終了 at 164, 344, 141 x 25 in the client area, which starts at 0, 0.
    void pressEnd(QProcess& program)
    {
        // The point lies inside the button, which covers 164 to 304 across and 344 to 368 down.
        click(232, 357);
        EXPECT_TRUE(program.waitForFinished(20000)) << "終了 did not end the program";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    // The settings of a run from a read-only install folder go to the user's
    // configuration folder, none beside the program; the start folder was the
    // user's Pictures folder.
    void expectSettingsInTheUsersFolder(const QString& binFolder)
    {
        // Read once, without polling, so both callers come here after pressEnd() has seen the
        // program exit.
        const QByteArray ini = readAll(user.configFile());
        ASSERT_TRUE(ini.startsWith("[Section]\r\n")) << user.configFile().toStdString();
        // Compared as raw bytes. The line break in front ties the key to the start of a line, and
        // the one behind ties the path to its end, so a longer path that merely begins with the
        // Pictures folder does not match.
        EXPECT_TRUE(
            ini.contains("\r\n\xcc\xab\xd9\xc0\xde=" + QFile::encodeName(user.pictures()) + "\r\n"))
            << ini.toStdString();
        EXPECT_FALSE(QFile::exists(QDir(binFolder).filePath(kIniName)));
        EXPECT_FALSE(QFile::exists(QDir(binFolder).filePath(QStringLiteral("Master.bmp"))));
    }

    XSession x;
    UserHome user;
};

// One `cmake --install` for the whole suite.
class InstallTree : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The result is stored rather than checked here;
    // SetUp() checks it, so after a failed install each test fails with cmake's own output.
    static void SetUpTestSuite()
    {
        // Held by pointer so that the folder is made when the suite starts and deleted when it
        // ends, not with the program's other static objects.
        s_prefix = new QTemporaryDir;
        ::chmod(QFile::encodeName(s_prefix->path()).constData(), 0755);
        s_install = run(QStringLiteral(KARUMIA_CMAKE),
            { QStringLiteral("--install"), QStringLiteral(KARUMIA_BUILD_DIR),
                QStringLiteral("--prefix"), s_prefix->path() });
    }
    static void TearDownTestSuite()
    {
        delete s_prefix;
        s_prefix = nullptr;
    }
    void SetUp() override { ASSERT_EQ(s_install.code, 0) << s_install.output.toStdString(); }
    // Valid only between SetUpTestSuite() and TearDownTestSuite(), because s_prefix is null
    // outside them.
    static QString file(const QString& relative) { return s_prefix->filePath(relative); }

    static QTemporaryDir* s_prefix;
    static Result s_install;
};

QTemporaryDir* InstallTree::s_prefix = nullptr;
Result InstallTree::s_install;

} // namespace

TEST_F(InstallTree, ProgramAndADesktopEntryThatValidates)
{
    const QFileInfo program(file(QStringLiteral("bin/karumia")));
    EXPECT_TRUE(program.isExecutable());

    const QString desktop = file(QStringLiteral("share/applications/") + kAppId + ".desktop");
    const QString entry = QString::fromUtf8(readAll(desktop));
    ASSERT_FALSE(entry.isEmpty()) << desktop.toStdString();
    // It takes files (so it shows under "Open with" for the picture types it
    // names), and its windows carry the class it names.
    for (const char* line : { "\nName=かるみあ\n", "\nName[ja]=かるみあ\n", "\nExec=karumia %F\n",
             "\nType=Application\n", "\nStartupWMClass=" KARUMIA_WM_CLASS "\n" })
        EXPECT_TRUE(entry.contains(QString::fromUtf8(line))) << line;
    EXPECT_TRUE(entry.contains(QStringLiteral("\nIcon=") + kAppId + u'\n'));
    EXPECT_TRUE(entry.contains(QStringLiteral("\nComment[ja]=フォルダの画像")));
    // Whole list entries are compared, so a type that merely contains another one's name does not
    // count. A closing ";" just adds an empty last entry, which does no harm.
    const QStringList types = desktopKey(entry, QStringLiteral("MimeType")).split(u';');
    for (const char* type : { "image/jpeg", "image/bmp", "image/gif", "image/vnd.microsoft.icon",
             "image/png", "image/heif", "image/avif", "image/jxl", "image/x-adobe-dng",
             "image/x-canon-cr2", "image/x-nikon-nef" })
        EXPECT_TRUE(types.contains(QString::fromLatin1(type))) << type;

    // Stands after the checks that need no tool, so those count on a machine without it: a skip
    // does not undo failures already recorded.
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        GTEST_SKIP() << "no desktop-file-validate (desktop-file-utils)";
    const Result validated = run(QStringLiteral("desktop-file-validate"), { desktop });
    EXPECT_EQ(validated.code, 0) << validated.output.toStdString();
    // The output must be empty as well, so a remark that leaves the exit code at 0 still fails the
    // test.
    EXPECT_TRUE(validated.output.trimmed().isEmpty()) << validated.output.toStdString();
}

TEST_F(InstallTree, ManualPagesInBothLanguagesAndTheCopyright)
{
    // Compressed, each from the one source in its own language.
    const struct {
        const char* path;
        const char* name;
    } pages[] = {
        { "share/man/man1/karumia.1.gz", ".SH NAME\nkarumia \\- picture browser" },
        { "share/man/ja/man1/karumia.1.gz", ".SH 名前\nkarumia \\- 全画面スライドショー" },
    };
    for (const auto& p : pages) {
        SCOPED_TRACE(p.path);
        // Unpacks to standard output and leaves the installed file as it is; a missing or damaged
        // file gives a code other than 0.
        const Result text = run(
            QStringLiteral("gzip"), { QStringLiteral("-dc"), file(QString::fromLatin1(p.path)) });
        ASSERT_EQ(text.code, 0) << text.output.toStdString();
        EXPECT_TRUE(text.output.contains(p.name)) << text.output.left(400).toStdString();
        EXPECT_FALSE(text.output.contains("\nen:") || text.output.contains("\nja:"));
        // The help page where this install put it, not where the build was
        // configured to go; a path's "-" is written "\-" in roff.
        const QString page = file(QStringLiteral("share/karumia/help/index.html"));
        EXPECT_TRUE(QFileInfo(page).isFile());
        // Builds the line as it stands in the roff text: "/tmp/a-b/index.html" becomes ".I
        // /tmp/a\-b/index.html" with a line break. The hyphens are replaced before ".I " is added,
        // and a random name of the scratch folder needs no special care.
        const QByteArray named
            = QFile::encodeName(page).replace("-", "\\-").prepend(".I ").append('\n');
        EXPECT_TRUE(text.output.contains(named)) << named.toStdString();
        // /usr/local is CMake's default prefix on Unix, so finding it here would mean that the
        // page was written at configure time and not for this prefix.
        EXPECT_FALSE(text.output.contains("/usr/local/")) << text.output.toStdString();
    }
    const QByteArray copyright = readAll(file(QStringLiteral("share/doc/karumia/copyright")));
    EXPECT_TRUE(copyright.startsWith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
    EXPECT_TRUE(copyright.contains("\nLicense: Expat\n"));
}

TEST_F(InstallTree, IconInTheHicolorThemeAtEverySize)
{
    for (int size : kIconSizes) {
        SCOPED_TRACE(size);
        // arg() replaces both places marked %1, so 48 gives "48x48/apps/".
        const QString path = file(QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size)
            + kAppId + QStringLiteral(".png"));
        const QImage icon(path);
        ASSERT_FALSE(icon.isNull()) << path.toStdString();
        EXPECT_EQ(icon.size(), QSize(size, size));
        // Rounded corners on a drawn face: the corner is clear, the middle is not.
        EXPECT_LT(qAlpha(icon.pixel(0, 0)), 32);
        EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    }
    const QString svg = file(
        QStringLiteral("share/icons/hicolor/scalable/apps/") + kAppId + QStringLiteral(".svg"));
    QXmlStreamReader xml(readAll(svg));
    QString root;
    QString viewBox;
    // Reads on to the end after the root element is found, so that an error anywhere in the file
    // reaches hasError(). atEnd() is also true after an error, which ends the loop.
    while (!xml.atEnd()) {
        // Only the first start element is kept, which in XML is the root; later ones find root
        // already filled.
        if (xml.readNext() == QXmlStreamReader::StartElement && root.isEmpty()) {
            root = xml.name().toString();
            viewBox = xml.attributes().value(QStringLiteral("viewBox")).toString();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(root, QStringLiteral("svg"));
    EXPECT_EQ(viewBox, QStringLiteral("0 0 128 128"));
}

TEST_F(InstallTree, MetainfoThatAppstreamAccepts)
{
    const QString metainfo
        = file(QStringLiteral("share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"));
    const QString text = QString::fromUtf8(readAll(metainfo));
    ASSERT_FALSE(text.isEmpty()) << metainfo.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<id>") + kAppId + QStringLiteral("</id>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<name xml:lang=\"ja\">かるみあ</name>")));
    // Ties the metainfo to the version being built: a new version without a release entry of its
    // own fails here.
    EXPECT_TRUE(text.contains(QStringLiteral("<release version=\"" KARUMIA_VERSION "\"")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("<launchable type=\"desktop-id\">") + kAppId + QStringLiteral(".desktop")));

    if (QStandardPaths::findExecutable(QStringLiteral("appstreamcli")).isEmpty())
        GTEST_SKIP() << "no appstreamcli (appstream)";
    // The check stays off the network, so its result does not depend on a connection.
    const Result validated = run(QStringLiteral("appstreamcli"),
        { QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--strict"),
            metainfo });
    EXPECT_EQ(validated.code, 0) << validated.output.toStdString();
}

// Adds nothing but a name for the group. Unlike InstallTree, each test here makes an install of
// its own, since the program runs from it and folder modes are changed.
class InstalledCopy : public InstalledRun { };

TEST_F(InstalledCopy, SettingsAndTheShowsPictureLiveInTheUsersFoldersAndThePointerHides)
{
    // Declared before the process, so on an early return the program is killed before its install
    // folder is deleted.
    QTemporaryDir prefix;
    ::chmod(QFile::encodeName(prefix.path()).constData(), 0755);
    const Result installed = run(QStringLiteral(KARUMIA_CMAKE),
        { QStringLiteral("--install"), QStringLiteral(KARUMIA_BUILD_DIR),
            QStringLiteral("--prefix"), prefix.path() });
    ASSERT_EQ(installed.code, 0) << installed.output.toStdString();
    // An ordinary user cannot delete files from a folder of mode 0555, so the mode set for the run
    // is put back at the end, before prefix removes the tree.
    const QString bin = prefix.filePath(QStringLiteral("bin"));
    // As a user the folder must be made read-only; root's nobody cannot write it anyway.
    if (!asRoot())
        ::chmod(QFile::encodeName(bin).constData(), 0555);

    auto program = user.start(bin + QStringLiteral("/karumia"));
    const XWindow browser = waitForBrowser(*program);
    ASSERT_NE(browser.id, 0u);
    // The window pairs with the launcher that started it.
    const QString entry = QString::fromUtf8(
        readAll(prefix.filePath(QStringLiteral("share/applications/") + kAppId + ".desktop")));
    EXPECT_EQ(windowClass(browser.id), desktopKey(entry, QStringLiteral("StartupWMClass")));
    // Needed beside the comparison above, because two empty strings would be equal too.
    EXPECT_FALSE(windowClass(browser.id).isEmpty());

    // ｽﾗｲﾄﾞｼｮｰ at 88, 344, 77 x 25: the show's picture goes to the cache folder.
    click(126, 356);
    // Both conditions are polled together, since the window and the file need not appear at the
    // same moment. The click at 126, 356 is 38 across and 12 down from the button's corner.
    EXPECT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"), program->processId()).size() == 1
            && QFile::exists(user.cachedMaster());
    })) << "no show, or no Master.bmp in the cache folder";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // Polled, because the pointer may be hidden some time after the show's window appears.
    EXPECT_TRUE(waitUntil([&] { return pointerIsBlank(display); })) << "the pointer shows";

    // A click ends the show; its picture goes, the pointer comes back.
    QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("click"), QStringLiteral("1") });
    EXPECT_TRUE(waitUntil(
        [&] { return x.windowsNamed(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"), program->processId()).empty(); }));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(user.cachedMaster()); }));
    // Brings the pointer to a place away from the buttons clicked so far, so that a new pointer
    // image can take effect before the check.
    QProcess::execute(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("600"), QStringLiteral("500") });
    EXPECT_TRUE(waitUntil([&] { return !pointerIsBlank(display); })) << "the pointer stays hidden";
    XCloseDisplay(display);

    pressEnd(*program);
    expectSettingsInTheUsersFolder(bin);
    ::chmod(QFile::encodeName(bin).constData(), 0755);
}

TEST_F(InstalledCopy, TheSettingsLinkOpensTheInstalledHelpPage)
{
    QTemporaryDir prefix;
    ::chmod(QFile::encodeName(prefix.path()).constData(), 0755);
    const Result installed = run(QStringLiteral(KARUMIA_CMAKE),
        { QStringLiteral("--install"), QStringLiteral(KARUMIA_BUILD_DIR),
            QStringLiteral("--prefix"), prefix.path() });
    ASSERT_EQ(installed.code, 0) << installed.output.toStdString();
    const QString page = prefix.filePath(QStringLiteral("share/karumia/help/index.html"));
    const QString html = QString::fromUtf8(readAll(page));
    EXPECT_TRUE(html.contains(QStringLiteral("<html lang=\"ja\">")));
    for (const char* part : { "ｽﾗｲﾄﾞｼｮｰ", "かるみあ.ini", "HEIC", "F5" })
        EXPECT_TRUE(html.contains(QString::fromUtf8(part))) << part;

    // The desktop's opener, as the program finds it, notes what it was given.
    const QString tools = QDir(user.home()).filePath(QStringLiteral("tools"));
    QDir().mkpath(tools);
    {
        // The inner block closes the file before the program can run it; while it is open, its
        // text may still be in the buffer and Linux refuses to execute a file that is open for
        // writing.
        QFile opener(tools + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        // Writes its first argument to a file in HOME, which start() has set to the scratch home,
        // so the test can find it there.
        opener.write("#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$HOME/opened\"\n");
    }
    ::chmod(QFile::encodeName(tools + QStringLiteral("/xdg-open")).constData(), 0755);
    // The tools folder comes first in PATH, so this xdg-open is found ahead of one the system may
    // have.
    auto program = user.start(prefix.filePath(QStringLiteral("bin/karumia")), tools);
    ASSERT_NE(waitForBrowser(*program).id, 0u);
    // 設定 at 8, 344, 81 x 25; the link at 24, 280 in the dialog.
    click(48, 356);
    std::vector<XWindow> dialog;
    ASSERT_TRUE(waitUntil([&] {
        dialog = x.windowsNamed(QStringLiteral("スライドショーの設定"), program->processId());
        return dialog.size() == 1;
    })) << "no settings dialog";
    // The dialog need not stand at 0, 0, so its corner is added. With the corner at 100, 200 the
    // click goes to 144, 486, which is 20 across and 6 down inside the link.
    const QPoint link = dialog[0].geometry.topLeft() + QPoint(24 + 20, 280 + 6);
    click(link.x(), link.y());
    const QString opened = QDir(user.home()).filePath(QStringLiteral("opened"));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(opened); })) << "the link opened nothing";
    // trimmed() drops the line break the script adds. The comparison is with the encoded URL, so
    // characters that need escaping must arrive escaped.
    EXPECT_EQ(readAll(opened).trimmed(), QUrl::fromLocalFile(page).toEncoded());

    // ｷｬﾝｾﾙ at 296, 272, 73 x 25 closes the dialog; then 終了.
    click(dialog[0].geometry.x() + 332, dialog[0].geometry.y() + 284);
    // The dialog must be gone before pressEnd() clicks on the browser window.
    EXPECT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("スライドショーの設定"), program->processId()).empty();
    }));
    pressEnd(*program);
}

TEST_F(InstalledCopy, WithNoProgramForThePageTheSettingsLinkShowsItInAWindowOfItsOwn)
{
    QTemporaryDir prefix;
    ::chmod(QFile::encodeName(prefix.path()).constData(), 0755);
    const Result installed = run(QStringLiteral(KARUMIA_CMAKE),
        { QStringLiteral("--install"), QStringLiteral(KARUMIA_BUILD_DIR),
            QStringLiteral("--prefix"), prefix.path() });
    ASSERT_EQ(installed.code, 0) << installed.output.toStdString();

    // A desktop with no opener at all: no xdg-open, no desktop's own.
    const QString nothing = QDir(user.home()).filePath(QStringLiteral("no-programs"));
    // The folder stays empty. As the whole PATH it leaves the program no command to find by name.
    QDir().mkpath(nothing);
    auto program = user.start(
        prefix.filePath(QStringLiteral("bin/karumia")), nothing, UserHome::Path::Alone);
    ASSERT_NE(waitForBrowser(*program).id, 0u);
    // Inside the 設定 button, which covers 8 to 88 across and 344 to 368 down.
    click(48, 356);
    std::vector<XWindow> dialog;
    ASSERT_TRUE(waitUntil([&] {
        dialog = x.windowsNamed(QStringLiteral("スライドショーの設定"), program->processId());
        return dialog.size() == 1;
    })) << "no settings dialog";
    const QPoint link = dialog[0].geometry.topLeft() + QPoint(24 + 20, 280 + 6);
    click(link.x(), link.y());
    std::vector<XWindow> help;
    ASSERT_TRUE(waitUntil([&] {
        help = x.windowsNamed(QStringLiteral("かるみあの使い方"), program->processId());
        return help.size() == 1;
    })) << "the link opened nothing";

    // The page's text on its white: dark glyphs over a good part of the window.
    const QRect shown = help[0].geometry.intersected(QRect(QPoint(), x.screenSize()));
    ASSERT_GT(shown.width(), 300);
    ASSERT_GT(shown.height(), 200);
    // Declared outside the lambda so that the failure message can print the counts of the last
    // poll.
    int white = 0;
    int dark = 0;
    // Grabs again on each poll, because the window can be there before its page is drawn.
    EXPECT_TRUE(waitUntil([&] {
        const QImage shot = x.grab(shown);
        white = dark = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int px = 0; px < shot.width(); ++px) {
                const int grey = qGray(shot.pixel(px, y));
                white += grey > 240;
                dark += grey < 100;
            }
        // Of 800 x 600 = 480000 pixels, more than 240000 must be nearly white and more than 2400
        // dark. A blank white window fails the second condition, a black one the first, and an
        // empty grab both.
        const int all = shot.width() * shot.height();
        return white > all / 2 && dark > all / 200;
    })) << "white "
        << white << ", dark " << dark;

    // Esc closes it; the dialog stays.
    QProcess::execute(
        QStringLiteral("xdotool"), { QStringLiteral("key"), QStringLiteral("Escape") });
    EXPECT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("かるみあの使い方"), program->processId()).empty();
    }));
    EXPECT_EQ(
        x.windowsNamed(QStringLiteral("スライドショーの設定"), program->processId()).size(), 1u);
    // The same ｷｬﾝｾﾙ button as in the test before: 296 + 36 across and 272 + 12 down from the
    // dialog's corner.
    click(dialog[0].geometry.x() + 332, dialog[0].geometry.y() + 284);
    EXPECT_TRUE(waitUntil([&] {
        return x.windowsNamed(QStringLiteral("スライドショーの設定"), program->processId()).empty();
    }));
    pressEnd(*program);
}

class DebPackage : public InstalledRun { };

TEST_F(DebPackage, BuildsDependsOnlyOnDebian12AndRunsFromAScratchRoot)
{
    // Checked before anything is built, so a machine without these tools skips the test quickly.
    for (const char* tool : { "dpkg-deb", "dpkg-shlibdeps", "man" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "no " << tool;
    QTemporaryDir work;
    ::chmod(QFile::encodeName(work.path()).constData(), 0755);
    // The package is written under the scratch folder, not into the build folder. Packing gets 240
    // seconds, twice the usual limit of run().
    const Result packed = run(QStringLiteral(KARUMIA_CPACK),
        { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
            QStringLiteral(KARUMIA_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"),
            work.filePath(QStringLiteral("out")) },
        240000);
    ASSERT_EQ(packed.code, 0) << packed.output.toStdString();
    const QStringList debs
        = QDir(work.filePath(QStringLiteral("out"))).entryList({ QStringLiteral("karumia_*.deb") });
    // Must stop the test when it fails, because debs[0] is read next.
    ASSERT_EQ(debs.size(), 1) << packed.output.toStdString();
    const QString deb = work.filePath(QStringLiteral("out/") + debs[0]);

    const Result fields = run(QStringLiteral("dpkg-deb"),
        { QStringLiteral("-f"), deb, QStringLiteral("Package"), QStringLiteral("Version"),
            QStringLiteral("Depends") });
    ASSERT_EQ(fields.code, 0) << fields.output.toStdString();
    EXPECT_TRUE(fields.output.contains("Package: karumia\n"));
    EXPECT_TRUE(fields.output.contains("Version: " KARUMIA_VERSION "\n"));
    // Looks for the bare names, so version limits written behind them do not matter.
    for (const char* dependency : { "libqt6widgets6", "qt6-qpa-plugins", "qt6-translations-l10n",
             "libsdl2-2.0-0", "libheif1", "liblcms2-2", "libraw20" })
        EXPECT_TRUE(fields.output.contains(dependency)) << dependency;
    const Result contents = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-c"), deb });
    // The listing shows paths as they are stored in the package, with "./" in front.
    for (const QString& path :
        { QStringLiteral("./usr/bin/karumia"), QStringLiteral("./usr/share/doc/karumia/copyright"),
            QStringLiteral("./usr/share/doc/karumia/changelog.gz"),
            QStringLiteral("./usr/share/man/man1/karumia.1.gz"),
            QStringLiteral("./usr/share/man/ja/man1/karumia.1.gz"),
            QStringLiteral("./usr/share/karumia/help/index.html"),
            QStringLiteral("./usr/share/applications/") + kAppId + QStringLiteral(".desktop"),
            QStringLiteral("./usr/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"),
            QStringLiteral("./usr/share/icons/hicolor/48x48/apps/") + kAppId
                + QStringLiteral(".png"),
            QStringLiteral("./usr/share/icons/hicolor/scalable/apps/") + kAppId
                + QStringLiteral(".svg") })
        EXPECT_TRUE(contents.output.contains(path.toUtf8())) << path.toStdString();

    // Debian's own checker finds no error and no warning in it.
    if (!QStandardPaths::findExecutable(QStringLiteral("lintian")).isEmpty()) {
        const Result checked = run(QStringLiteral("lintian"),
            { QStringLiteral("--tag-display-limit"), QStringLiteral("0"),
                QStringLiteral("--fail-on"), QStringLiteral("error,warning"), deb },
            240000);
        EXPECT_EQ(checked.code, 0) << checked.output.toStdString();
        // Goes through the lines as well as the exit code, so that each complaint becomes a
        // failure of its own with its text.
        for (const QByteArray& line : checked.output.split('\n'))
            EXPECT_FALSE(line.startsWith("E: ") || line.startsWith("W: ")) << line.toStdString();
    } else {
        // Unlike the tools checked at the start, a missing lintian is a failure and not a skip,
        // and the test goes on.
        ADD_FAILURE() << "no lintian: scripts/setup installs it";
    }

    // A fresh Debian 12: nothing installed. Every dependency must come from
    // the archive the package lists know.
    if (!QStandardPaths::findExecutable(QStringLiteral("apt-get")).isEmpty()
        && !QDir(QStringLiteral("/var/lib/apt/lists"))
                .entryList({ QStringLiteral("*_Packages*") })
                .isEmpty()) {
        // An empty status file makes apt believe that no package is installed, so it has to
        // resolve every dependency from the package lists.
        const QString nothing = work.filePath(QStringLiteral("status"));
        QFile(nothing).open(QIODevice::WriteOnly);
        // A simulation, so the machine is not changed, and without locking, so it also works for
        // an ordinary user. Recommended packages are left out: the declared dependencies must be
        // enough.
        const Result fresh = run(QStringLiteral("apt-get"),
            { QStringLiteral("install"), QStringLiteral("--simulate"),
                QStringLiteral("--no-install-recommends"), QStringLiteral("-o"),
                QStringLiteral("Dir::State::status=") + nothing, QStringLiteral("-o"),
                QStringLiteral("Debug::NoLocking=true"), QStringLiteral("-o"),
                QStringLiteral("Dir::Cache::pkgcache="), QStringLiteral("-o"),
                QStringLiteral("Dir::Cache::srcpkgcache="), deb });
        EXPECT_EQ(fresh.code, 0) << fresh.output.toStdString();
        EXPECT_TRUE(fresh.output.contains("\nInst karumia ")) << fresh.output.toStdString();
        EXPECT_TRUE(fresh.output.contains("\nInst qt6-qpa-plugins "));
    } else {
        // A printed note instead of GTEST_SKIP(), which would leave the function and drop the
        // checks below.
        std::printf("no package lists: the dependencies were not resolved against Debian 12\n");
    }

    // Installed into a scratch root, run by its user, ended with 終了.
    const QString root = work.filePath(QStringLiteral("root"));
    // Unpacks the files only: the package is not registered with dpkg and none of its scripts run.
    const Result unpacked = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), deb, root });
    ASSERT_EQ(unpacked.code, 0) << unpacked.output.toStdString();

    // The manual pages, as man shows them, name the help page where the
    // package puts it.
    EXPECT_TRUE(QFileInfo(root + QStringLiteral("/usr/share/karumia/help/index.html")).isFile());
    for (const char* manual :
        { "/usr/share/man/man1/karumia.1.gz", "/usr/share/man/ja/man1/karumia.1.gz" }) {
        SCOPED_TRACE(manual);
        // Not done with run(), which cannot set the environment and mixes both output streams; the
        // count below must see the page's text alone.
        QProcess man;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lines of 200 columns leave room for the help page's path, which would not be found if
        // man broke it over two lines.
        env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
        // Fixes the locale whatever the test's own is, with UTF-8 so that the Japanese page can be
        // shown.
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        man.setProcessEnvironment(env);
        man.start(QStringLiteral("man"), { QStringLiteral("-l"), root + QLatin1String(manual) });
        ASSERT_TRUE(man.waitForFinished(60000));
        const QByteArray shown = man.readAllStandardOutput();
        EXPECT_EQ(man.exitCode(), 0) << man.readAllStandardError().toStdString();
        // Counted per page, so a page that names the path once, or in a broken line, fails.
        EXPECT_EQ(shown.count("/usr/share/karumia/help/index.html"), 2) << shown.toStdString();
        EXPECT_FALSE(shown.contains("/usr/local/")) << shown.toStdString();
    }
    const QString bin = root + QStringLiteral("/usr/bin");
    // Skipped as root, where the unpacked folder belongs to root and the program runs as nobody,
    // who has no right to write in it.
    if (!asRoot())
        ::chmod(QFile::encodeName(bin).constData(), 0555);
    auto program = user.start(bin + QStringLiteral("/karumia"));
    ASSERT_NE(waitForBrowser(*program).id, 0u);
    pressEnd(*program);
    expectSettingsInTheUsersFolder(bin);
    ::chmod(QFile::encodeName(bin).constData(), 0755);
}
