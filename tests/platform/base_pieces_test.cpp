// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <future>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QFontInfo>
#include <QLocalSocket>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "platform/desktop/fonts.h"
#include "platform/desktop/pointer.h"
#include "platform/desktop/single_instance.h"
#include "platform/files/file_names.h"
#include "platform/files/program_folder.h"

using namespace karumia::platform;
using std::chrono::milliseconds;

namespace {

// A later start asks from a thread of its own while this thread's event loop
// serves the holder, as two processes would.
bool askAside(SingleInstance& later, const QString& path = QString(),
    milliseconds limit = SingleInstance::kAnswerLimit)
{
    auto asked
        = std::async(std::launch::async, [&] { return later.requestActivation(limit, path); });
    while (asked.wait_for(milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return asked.get();
}

// The holder's socket made a minute ago: an instance that has run a while.
void agedAMinute(const SingleInstance& holder)
{
    timespec times[2] {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    ASSERT_EQ(
        ::utimensat(AT_FDCWD, QFile::encodeName(holder.socketPath()).constData(), times, 0), 0);
}

} // namespace

// Both objects live in one process, so the lock has to tell holders apart by object and not by
// process alone. They meet because name and folder are the same.
TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds)
{
    QTemporaryDir dir;
    // Kept on the heap so that reset() can end the first holder while the second, already refused
    // once, is still there to try again.
    auto first = std::make_unique<SingleInstance>(QStringLiteral("karumia"), dir.path());
    ASSERT_TRUE(first->acquire());
    SingleInstance second(QStringLiteral("karumia"), dir.path());
    EXPECT_FALSE(second.acquire());
    first.reset();
    EXPECT_TRUE(second.acquire());
}

TEST(SingleInstance, StaleLockOfAGoneProcessIsTakenOver)
{
    QTemporaryDir dir;
    SingleInstance instance(QStringLiteral("karumia"), dir.path());
    {
        // A lock file left by a process that no longer exists.
        QFile stale(instance.lockPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        // Three lines: a process number, the program's name and this machine's host name, as a
        // process number means something only on its own machine. Linux gives out numbers up to
        // 4194304 at most, so 999999999 can belong to no running process. The block closes the
        // file, and so flushes it, before acquire() looks at it.
        stale.write("999999999\nkarumia\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    EXPECT_TRUE(instance.acquire());
}

TEST(SingleInstance, LaterStartAsksTheHolderThroughAUserOnlySocket)
{
    QTemporaryDir dir;
    SingleInstance first(QStringLiteral("karumia"), dir.path());
    int asked = 0;
    first.setActivationHandler([&] {
        ++asked;
        return true;
    });
    ASSERT_TRUE(first.acquire());
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << "others may not reach it";

    SingleInstance second(QStringLiteral("karumia"), dir.path());
    ASSERT_FALSE(second.acquire());
    EXPECT_TRUE(askAside(second));
    EXPECT_EQ(asked, 1);

    // Anything but the one request line does nothing.
    QLocalSocket other;
    other.connectToServer(first.socketPath());
    ASSERT_TRUE(other.waitForConnected(2000));
    other.write("quit\nactivate\n");
    ASSERT_TRUE(other.waitForBytesWritten(2000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 2; }, 5000));
    other.write(QByteArray(1000, 'x'));
    other.waitForBytesWritten(2000);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return other.state() != QLocalSocket::ConnectedState; }, 5000));
    EXPECT_EQ(asked, 2);
}

TEST(SingleInstance, LaterStartHandsItsPathOverWithEveryByteAndAsksToComeToTheFront)
{
    QTemporaryDir dir;
    SingleInstance first(QStringLiteral("karumia"), dir.path());
    QStringList opened;
    int asked = 0;
    first.setActivationHandler([&] {
        ++asked;
        return true;
    });
    first.setOpenHandler([&](const QString& path) { opened << path; });
    ASSERT_TRUE(first.acquire());

    const QString paths[] = {
        QStringLiteral("/写真/a b%20.jpg"), QStringLiteral("/two\nlines/activate\n.jpg"),
        decodeFileName(QByteArray("/\xff\xfe.bmp")),
        QStringLiteral("/") + QString(4000, u'x'), // the longest a name gets
    };
    for (const QString& path : paths) {
        SingleInstance later(QStringLiteral("karumia"), dir.path());
        ASSERT_FALSE(later.acquire());
        EXPECT_TRUE(askAside(later, path, milliseconds(2000)));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened.size() == 4 && asked == 4; }, 5000));
    ASSERT_EQ(opened.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(encodeFileName(opened[i]), encodeFileName(paths[i]));

    // A start without a path only asks to come to the front.
    SingleInstance plain(QStringLiteral("karumia"), dir.path());
    EXPECT_TRUE(askAside(plain));
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked == 5; }, 5000));
    EXPECT_EQ(opened.size(), 4);
}

// A later start launched with an activation token hands it over: the running
// one has it in its environment when it comes to the front (Qt's Wayland
// platform activates the window by it), once; a start without one leaves none,
// whether the platform used the token (and took it away) or could not.
TEST(SingleInstance, TheLaunchersActivationTokenComesAlongOnce)
{
    for (const bool platformTakesIt : { true, false }) {
        SCOPED_TRACE(platformTakesIt ? "used" : "left by a compositor without activation");
        QTemporaryDir dir;
        SingleInstance first(QStringLiteral("karumia"), dir.path());
        QList<QByteArray> seen;
        first.setActivationHandler([&] {
            seen << qgetenv("XDG_ACTIVATION_TOKEN");
            if (platformTakesIt)
                qunsetenv("XDG_ACTIVATION_TOKEN"); // as the platform does when it uses it
            return true;
        });
        ASSERT_TRUE(first.acquire());
        const QByteArray token("weston-1 a/b%\n");
        qputenv("XDG_ACTIVATION_TOKEN", token);
        SingleInstance launched(QStringLiteral("karumia"), dir.path());
        EXPECT_TRUE(askAside(launched));
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 1; }, 5000));
        // One process plays both here: the holder's spent token is the launcher's too.
        EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
        qunsetenv("XDG_ACTIVATION_TOKEN");
        SingleInstance plain(QStringLiteral("karumia"), dir.path());
        EXPECT_TRUE(askAside(plain));
        EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 5000));
        ASSERT_EQ(seen.size(), 2);
        EXPECT_EQ(seen[0], token);
        EXPECT_TRUE(seen[1].isEmpty());
    }
}

TEST(SingleInstance, NobodyAnswersWhenNoneRuns)
{
    QTemporaryDir dir;
    SingleInstance alone(QStringLiteral("karumia"), dir.path());
    EXPECT_FALSE(alone.requestActivation());
}

TEST(SingleInstance, StaleLockAndSocketOfACrashedRunAreTakenOver)
{
    QTemporaryDir dir;
    SingleInstance instance(QStringLiteral("karumia"), dir.path());
    {
        QFile stale(instance.lockPath());
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("999999999\nkarumia\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    // A socket file nobody listens on any more, as a killed run leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(instance.socketPath());
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);

    int asked = 0;
    instance.setActivationHandler([&] {
        ++asked;
        return true;
    });
    ASSERT_TRUE(instance.acquire());
    SingleInstance later(QStringLiteral("karumia"), dir.path());
    ASSERT_FALSE(later.acquire());
    EXPECT_TRUE(askAside(later));
    EXPECT_EQ(asked, 1);
}

// A holder whose UI thread does not come to the request (here: this thread,
// busy in the later start's own call) is taken over within the answer limit;
// the silent one, back at last, neither acts on the stale request nor takes
// the name away when it ends, and later starts go to the new holder.
TEST(SingleInstance, AHolderThatDoesNotAnswerWithinASecondIsTakenOverForGood)
{
    QTemporaryDir dir;
    auto silent = std::make_unique<SingleInstance>(QStringLiteral("karumia"), dir.path());
    QStringList silentOpened;
    int silentAsked = 0;
    silent->setActivationHandler([&] {
        ++silentAsked;
        return true;
    });
    silent->setOpenHandler([&](const QString& path) { silentOpened << path; });
    ASSERT_TRUE(silent->acquire());
    agedAMinute(*silent);

    SingleInstance next(QStringLiteral("karumia"), dir.path());
    QStringList opened;
    next.setActivationHandler([] { return true; });
    next.setOpenHandler([&](const QString& path) { opened << path; });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(next.start(QStringLiteral("/a.jpg")), SingleInstance::Start::First);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 2000);

    QCoreApplication::processEvents(); // the silent one comes back
    QCoreApplication::processEvents();
    EXPECT_EQ(silentAsked, 0) << "a start that went on by itself brought the old one forward";
    EXPECT_TRUE(silentOpened.isEmpty());
    silent.reset();

    SingleInstance later(QStringLiteral("karumia"), dir.path());
    ASSERT_FALSE(later.acquire()) << "the new holder's socket went with the old one";
    EXPECT_TRUE(askAside(later, QStringLiteral("/b.jpg")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened == QStringList { "/b.jpg" }; }, 5000));
}

// An instance that has ended (its window unloaded) does not take a request:
// it hangs up, and the later start goes on at once.
TEST(SingleInstance, AnEndedHolderRefusesAndTheLaterStartGoesOnAtOnce)
{
    QTemporaryDir dir;
    SingleInstance ended(QStringLiteral("karumia"), dir.path());
    ended.setActivationHandler([] { return false; });
    ASSERT_TRUE(ended.acquire());
    agedAMinute(ended);
    SingleInstance next(QStringLiteral("karumia"), dir.path());
    ASSERT_FALSE(next.acquire());
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(askAside(next));
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_TRUE(next.takeOver());
    SingleInstance later(QStringLiteral("karumia"), dir.path());
    EXPECT_TRUE(askAside(later)) << "the ended one still holds the name";
}

// One that began a moment ago may not have come to its event loop yet (it
// reads its first folder before): it is given until kStartingLimit.
TEST(SingleInstance, ANewHolderIsGivenTimeToComeToItsEventLoop)
{
    QTemporaryDir dir;
    SingleInstance starting(QStringLiteral("karumia"), dir.path());
    int asked = 0;
    starting.setActivationHandler([&] {
        ++asked;
        return true;
    });
    ASSERT_TRUE(starting.acquire());
    SingleInstance later(QStringLiteral("karumia"), dir.path());
    auto request = std::async(std::launch::async, [&] { return later.requestActivation(); });
    // Busy for 1.5 s, longer than a running instance gets.
    EXPECT_EQ(request.wait_for(milliseconds(1500)), std::future_status::timeout);
    while (request.wait_for(milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    EXPECT_TRUE(request.get());
    EXPECT_EQ(asked, 1);
}

TEST(SingleInstance, BringToFrontRestoresAMinimisedWindow)
{
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.showMinimized();
    ASSERT_TRUE(window.isMinimized());
    bringToFront(&window);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    // A null window must be accepted; the test passes here by not crashing.
    bringToFront(nullptr);
}

TEST(SingleInstance, BringToFrontLeavesTheKeyboardWithTheWindowOnTop)
{
    QWidget browser;
    browser.resize(200, 100);
    browser.show();
    QWidget show; // as a slideshow stands over the browser
    show.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    show.resize(200, 100);
    show.show();
    QWidget hidden;
    hidden.resize(50, 50);
    // The browser gets the keyboard first, so that the slideshow window can be active afterwards
    // only through bringToFront().
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    bringToFront(&browser);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&show));
    EXPECT_FALSE(hidden.isVisible());

    QDialog dialog(&browser);
    dialog.setModal(true);
    dialog.show();
    // The keyboard goes back to the slideshow window first. The modal dialog blocks input to the
    // other windows, so it has to win even over the one on top.
    show.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&show));
    bringToFront(&browser);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

TEST(ProgramFolder, ExecutableFolderWhenWritable)
{
    setProgramFolderOverride(QString());
    EXPECT_EQ(programFolder(), QCoreApplication::applicationDirPath());
    setProgramFolderOverride(QStringLiteral("/tmp/some/"));
    EXPECT_EQ(programFolder(), QStringLiteral("/tmp/some"));
    EXPECT_EQ(programCacheFolder(), QStringLiteral("/tmp/some"));
    // The override outlasts the test, so it is emptied again for whatever runs next in this
    // process.
    setProgramFolderOverride(QString());
}

TEST(ProgramFolder, FoldersOfManyProgramsAreNeverTheProgramsOwn)
{
    // The whole folder counts, not its beginning: /usr/bin/karumia is the program's own although
    // /usr/bin is shared. Trailing and doubled slashes make no difference.
    struct Case {
        const char* folder;
        bool shared;
    } const cases[] = {
        { "/usr/bin", true },
        { "/usr/bin/", true },
        { "/usr/local/bin", true },
        { "/bin", true },
        { "/usr/games", true },
        { "/usr//bin", true },
        { "/opt/karumia/bin", false },
        { "/home/u/karumia", false },
        { "/usr/bin/karumia", false },
        { "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(isSharedProgramFolder(QString::fromUtf8(c.folder)), c.shared) << c.folder;
    EXPECT_TRUE(isSharedProgramFolder(QDir::homePath() + QStringLiteral("/.local/bin")));
    EXPECT_FALSE(isSharedProgramFolder(QDir::homePath() + QStringLiteral("/karumia")));
}

TEST(Fonts, UiFontIsSubstitutedByAJapaneseGothic)
{
    installFontSubstitutes();
    const QFont font = uiFont();
    // QFont gives back the family that was asked for, QFontInfo the one really found, so the
    // substitution shows only in the latter. At 96 dpi 9.75 points are 13 pixels.
    EXPECT_EQ(font.family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 9.75);
    const QString used = QFontInfo(font).family();
    EXPECT_TRUE(used == QStringLiteral("IPAPGothic") || used == QStringLiteral("Noto Sans CJK JP"))
        << used.toStdString();
}

// Set twice and taken back once, the hourglass must be gone; with Qt's stack of override cursors
// one would be left.
TEST(Pointer, HourglassIsASettingNotAStack)
{
    EXPECT_FALSE(isHourglassPointer());
    setHourglassPointer();
    setHourglassPointer();
    EXPECT_TRUE(isHourglassPointer());
    setDefaultPointer();
    EXPECT_FALSE(isHourglassPointer());
}
