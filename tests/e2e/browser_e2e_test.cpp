// SPDX-License-Identifier: MIT
// The real program on a real X server: start-up, a second start, the end.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <X11/Xlib.h>

#include "support/stored_keys.h"
#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

const QString kTitle = QStringLiteral("かるみあ");

class BrowserRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.ok())
            GTEST_SKIP() << "no X server";
    }
    // Waits for the one browser window of the run.
    XWindow waitForWindow(const QProcess& program)
    {
        std::vector<XWindow> windows;
        EXPECT_TRUE(waitUntil([&] {
            windows = x.windowsNamed(kTitle, program.processId());
            return windows.size() == 1 && windows[0].geometry.size() == x.screenSize();
        })) << "no full-screen window";
        return windows.empty() ? XWindow {} : windows[0];
    }
    bool ends(QProcess& p) { return p.waitForFinished(20000); }
    // Browser windows of process pid (0: any). The waiting window bears the
    // same title and may come and go while the first folder is read.
    size_t browserWindows(qint64 pid = 0) const
    {
        size_t n = 0;
        for (const XWindow& w : x.windowsNamed(kTitle, pid))
            n += w.geometry.size() == x.screenSize() ? 1 : 0;
        return n;
    }

    XSession x;
    ProgramCopy copy;
};

} // namespace

TEST_F(BrowserRun, StartsFullScreenOnItsBandAndTheCloseBoxWritesAllEightKeys)
{
    auto program = copy.start();
    const XWindow window = waitForWindow(*program);
    EXPECT_EQ(window.geometry.topLeft(), QPoint(0, 0));

    // The band, right of the thumbnail list: dark teal at the top, pale cyan
    // in the middle.
    const QSize screen = x.screenSize();
    QImage column;
    EXPECT_TRUE(waitUntil([&] {
        column = x.grab(QRect(screen.width() - 2, 0, 1, screen.height()));
        return !column.isNull() && column.pixel(0, 0) == qRgb(0, 30, 30);
    }));
    ASSERT_FALSE(column.isNull());
    EXPECT_EQ(column.pixel(0, 0), qRgb(0, 30, 30));
    EXPECT_EQ(column.pixel(0, screen.height() / 2), qRgb(220, 250, 250));

    EXPECT_FALSE(QFile::exists(copy.settingsFile()));
    x.requestClose(window.id);
    ASSERT_TRUE(ends(*program));
    EXPECT_EQ(program->exitCode(), 0);
    const QByteArray ini = readAll(copy.settingsFile());
    ASSERT_TRUE(ini.startsWith("[Section]\r\n")) << ini.toStdString();
    qsizetype at = 0;
    for (const QByteArray& key : kKeys) {
        const qsizetype found = ini.indexOf("\r\n" + key, at);
        EXPECT_GT(found, 0) << key.toHex().toStdString();
        at = found;
    }
    // With no settings file it starts in the home folder (this one has no
    // Pictures folder), not in the program's own.
    EXPECT_TRUE(ini.contains("\r\n\xcc\xab\xd9\xc0\xde="
        + QFile::encodeName(QDir(copy.folder()).filePath(QStringLiteral("home"))) + "\r\n"));
}

TEST_F(BrowserRun, SecondStartShowsNothingAndLeavesTheSettingsFileUntouched)
{
    {
        QFile f(copy.settingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Section]\r\nBGM\xd8\xcb\xdf\xb0\xc4= 3\r\nmine=kept\r\n");
    }
    const QByteArray before = readAll(copy.settingsFile());
    const QDateTime modified = QFileInfo(copy.settingsFile()).lastModified();

    auto first = copy.start();
    const XWindow window = waitForWindow(*first);

    auto second = copy.start();
    ASSERT_TRUE(second->waitForFinished(10000)) << "the second start keeps running";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(browserWindows(first->processId()), 1u);
    EXPECT_EQ(readAll(copy.settingsFile()), before);
    EXPECT_EQ(QFileInfo(copy.settingsFile()).lastModified(), modified);

    x.requestClose(window.id);
    ASSERT_TRUE(ends(*first));
    const QByteArray after = readAll(copy.settingsFile());
    EXPECT_TRUE(after.contains("BGM\xd8\xcb\xdf\xb0\xc4= 3\r\nmine=kept\r\n"));
}

TEST_F(BrowserRun, EndButtonWritesTheFileAndEndsTheProgram)
{
    auto program = copy.start();
    const XWindow window = waitForWindow(*program);
    ASSERT_NE(window.id, 0u);
    // 終了 at 164, 344, 141 x 25 in the client area, which starts at 0, 0.
    QProcess::execute(QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("230"), QStringLiteral("356"),
            QStringLiteral("sleep"), QStringLiteral("0.3"), QStringLiteral("mousemove"),
            QStringLiteral("232"), QStringLiteral("357"), QStringLiteral("click"),
            QStringLiteral("1") });
    ASSERT_TRUE(ends(*program));
    EXPECT_EQ(program->exitCode(), 0);
    const QByteArray ini = readAll(copy.settingsFile());
    for (const QByteArray& key : kKeys)
        EXPECT_TRUE(ini.contains("\r\n" + key)) << key.toHex().toStdString();
}

namespace {

// What the X server tells about stacking and the keyboard, and a plain window
// of the test's own laid over the screen.
class XStack {
public:
    XStack()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~XStack()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    bool ok() const { return m_display != nullptr; }
    // An override-redirect window over the whole screen, mapped on top.
    Window cover(QSize size)
    {
        XSetWindowAttributes attributes {};
        attributes.override_redirect = True;
        attributes.background_pixel = BlackPixel(m_display, DefaultScreen(m_display));
        const Window w = XCreateWindow(m_display, DefaultRootWindow(m_display), 0, 0,
            unsigned(size.width()), unsigned(size.height()), 0, CopyFromParent, InputOutput,
            CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(m_display, w);
        XSetInputFocus(m_display, w, RevertToPointerRoot, CurrentTime);
        XSync(m_display, False);
        return w;
    }
    // True when a lies above b among the root's children.
    bool above(Window a, Window b) const
    {
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
            return false;
        int ia = -1;
        int ib = -1;
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == a)
                ia = int(i);
            if (children[i] == b)
                ib = int(i);
        }
        if (children)
            XFree(children);
        return ia >= 0 && ib >= 0 && ia > ib; // bottom to top
    }
    Window focus() const
    {
        Window w = 0;
        int revert = 0;
        XGetInputFocus(m_display, &w, &revert);
        return w;
    }

private:
    Display* m_display;
};

} // namespace

TEST_F(BrowserRun, SecondStartBringsTheRunningWindowToTheFront)
{
    XStack stack;
    ASSERT_TRUE(stack.ok());
    auto first = copy.start();
    const XWindow window = waitForWindow(*first);
    ASSERT_NE(window.id, 0u);
    const Window cover = stack.cover(x.screenSize());
    ASSERT_TRUE(stack.above(cover, window.id));
    ASSERT_EQ(stack.focus(), cover);

    auto second = copy.start();
    ASSERT_TRUE(second->waitForFinished(10000)) << "the second start keeps running";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return stack.above(window.id, cover); }))
        << "the running window stayed behind";
    EXPECT_TRUE(waitUntil([&] { return stack.focus() == window.id; }))
        << "the keyboard stayed elsewhere";
    EXPECT_EQ(browserWindows(), 1u);

    x.requestClose(window.id);
    ASSERT_TRUE(ends(*first));
}

TEST_F(BrowserRun, AKilledRunNeverKeepsTheNextFromStarting)
{
    auto crashed = copy.start();
    waitForWindow(*crashed);
    crashed->kill(); // SIGKILL: the lock and the socket file stay behind
    ASSERT_TRUE(crashed->waitForFinished(10000));
    ASSERT_TRUE(QFile::exists(QDir(copy.folder()).filePath(QStringLiteral("run/karumia.lock"))));
    EXPECT_FALSE(QFile::exists(copy.settingsFile()));

    auto next = copy.start();
    const XWindow window = waitForWindow(*next);
    ASSERT_NE(window.id, 0u);
    // And it answers a later start in turn.
    auto later = copy.start();
    ASSERT_TRUE(later->waitForFinished(10000));
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_EQ(next->state(), QProcess::Running);

    x.requestClose(window.id);
    ASSERT_TRUE(ends(*next));
    EXPECT_TRUE(QFile::exists(copy.settingsFile()));
}

// A show killed before its end leaves its Master.bmp: the next start that is
// the only instance removes it (and the hidden name a write may leave); a
// second start while one runs, whose show may be using it, does not.
TEST_F(BrowserRun, AStaleMasterBmpIsRemovedByTheNextFirstStartOnly)
{
    const QString master = QDir(copy.folder()).filePath(QStringLiteral("Master.bmp"));
    const QString hidden = QDir(copy.folder()).filePath(QStringLiteral(".Master.bmp.new"));
    for (const QString& stale : { master, hidden }) {
        QFile f(stale);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BM stale");
    }
    auto first = copy.start();
    const XWindow window = waitForWindow(*first);
    ASSERT_NE(window.id, 0u);
    EXPECT_FALSE(QFile::exists(master));
    EXPECT_FALSE(QFile::exists(hidden));

    {
        QFile f(master);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("BM in use");
    }
    auto second = copy.start();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_TRUE(QFile::exists(master)) << "a second start removed the running one's screen";
    x.requestClose(window.id);
    ASSERT_TRUE(ends(*first));
}

namespace {

// A folder of three pictures under the copy's home: blue ones around a red one.
QString picturesIn(const ProgramCopy& copy, const QString& name, QColor middle)
{
    const QString folder = QDir(copy.folder()).filePath(QStringLiteral("home/") + name);
    QDir().mkpath(folder);
    const struct {
        const char* file;
        QColor colour;
    } pictures[] = { { "a.bmp", Qt::blue }, { "b.bmp", middle }, { "c.bmp", Qt::blue } };
    for (const auto& p : pictures) {
        QImage image(80, 40, QImage::Format_RGB32);
        image.fill(p.colour);
        image.save(folder + u'/' + QLatin1String(p.file));
    }
    return folder;
}

// True when every pixel of the area has the colour.
bool allOf(const QImage& area, QRgb colour)
{
    if (area.isNull())
        return false;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            if ((area.pixel(x, y) & 0xFFFFFF) != (colour & 0xFFFFFF))
                return false;
    return true;
}

// The stored folder, as the settings file holds it after the end.
QByteArray storedFolder(const ProgramCopy& copy)
{
    const QByteArray ini = readAll(copy.settingsFile());
    const QByteArray key = "\r\n" + kKeys[0];
    const qsizetype at = ini.indexOf(key);
    if (at < 0)
        return QByteArray();
    const qsizetype from = at + key.size();
    return ini.mid(from, ini.indexOf("\r\n", from) - from);
}

// The middle of the preview of an 80 x 40 picture (270 x 135 at 21, 457).
const QRect kPreviewMiddle(146, 514, 20, 20);

} // namespace

TEST_F(BrowserRun, APictureOnTheCommandLineOpensItsFolderWithThePicturePreviewed)
{
    const QString folder = picturesIn(copy, QStringLiteral("photos"), Qt::red);
    auto program = copy.start({ folder + QStringLiteral("/b.bmp") });
    const XWindow window = waitForWindow(*program);
    ASSERT_NE(window.id, 0u);
    EXPECT_TRUE(waitUntil([&] { return allOf(x.grab(kPreviewMiddle), qRgb(255, 0, 0)); }))
        << "the picture given is not previewed";

    x.requestClose(window.id);
    ASSERT_TRUE(ends(*program));
    EXPECT_EQ(storedFolder(copy), QFile::encodeName(folder));
}

TEST_F(BrowserRun, AFolderHandedOverByASecondStartOpensThereInFront)
{
    XStack stack;
    ASSERT_TRUE(stack.ok());
    const QString folder = picturesIn(copy, QStringLiteral("two"), Qt::green);
    auto first = copy.start();
    const XWindow window = waitForWindow(*first);
    ASSERT_NE(window.id, 0u);
    const Window cover = stack.cover(x.screenSize());
    ASSERT_TRUE(stack.above(cover, window.id));

    // A path that opens nothing: the second start ends at once all the same.
    auto missing = copy.start({ QStringLiteral("home/gone.jpg") });
    ASSERT_TRUE(missing->waitForFinished(10000)) << "the second start keeps running";
    EXPECT_EQ(missing->exitCode(), 0);

    // Relative to where the second start was made (the copy's folder).
    auto second = copy.start({ QStringLiteral("home/two") });
    ASSERT_TRUE(second->waitForFinished(10000)) << "the second start keeps running";
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return stack.above(window.id, cover); }))
        << "the running window stayed behind";
    // The thumbnail list fills with the folder's cells: the green picture in the second.
    EXPECT_TRUE(waitUntil([&] {
        const QImage cells = x.grab(QRect(312, 8, 400, 160));
        if (cells.isNull())
            return false;
        for (int y = 0; y < cells.height(); ++y)
            for (int x0 = 0; x0 < cells.width(); ++x0)
                if ((cells.pixel(x0, y) & 0xFFFFFF) == 0x00FF00)
                    return true;
        return false;
    })) << "the folder handed over does not show";
    EXPECT_EQ(browserWindows(), 1u);

    x.requestClose(window.id);
    ASSERT_TRUE(ends(*first));
    EXPECT_EQ(storedFolder(copy), QFile::encodeName(folder));
}

// A running instance that no longer answers (stopped here; in life a thread of
// it waits on a hard mount after its end, its socket still open) keeps no later
// start from showing: that one waits a second for the answer, then runs as the
// first instance with the picture it was given. Later starts hand their
// pictures to it, also once the silent one has come back and ended.
TEST_F(BrowserRun, AStartBesideAnInstanceThatNoLongerAnswersShowsItsOwnWindow)
{
    const QString folder = picturesIn(copy, QStringLiteral("photos"), Qt::red);
    auto silent = copy.start();
    const XWindow silentWindow = waitForWindow(*silent);
    ASSERT_NE(silentWindow.id, 0u);
    // As one that has run a while: its socket made a minute ago.
    timespec times[2] {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 60;
    times[1] = times[0];
    const QByteArray socket
        = QFile::encodeName(copy.folder() + QStringLiteral("/run/karumia.socket"));
    ASSERT_EQ(::utimensat(AT_FDCWD, socket.constData(), times, 0), 0);
    ASSERT_EQ(::kill(pid_t(silent->processId()), SIGSTOP), 0);

    QElapsedTimer clock;
    clock.start();
    auto next = copy.start({ folder + QStringLiteral("/b.bmp") });
    EXPECT_TRUE(waitUntil(
        [&] {
            return browserWindows(next->processId()) == 1 || next->state() != QProcess::Running;
        },
        std::chrono::seconds(10)));
    ASSERT_EQ(next->state(), QProcess::Running) << "the later start ended, showing nothing";
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_TRUE(waitUntil([&] { return allOf(x.grab(kPreviewMiddle), qRgb(255, 0, 0)); }))
        << "the picture given is not previewed";
    const std::vector<XWindow> windows = x.windowsNamed(kTitle, next->processId());
    ASSERT_FALSE(windows.empty());

    ASSERT_EQ(::kill(pid_t(silent->processId()), SIGCONT), 0);
    auto handing = copy.start({ folder + QStringLiteral("/a.bmp") });
    ASSERT_TRUE(handing->waitForFinished(10000)) << "the start keeps running";
    EXPECT_EQ(handing->exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return allOf(x.grab(kPreviewMiddle), qRgb(0, 0, 255)); }))
        << "the picture handed over is not selected";

    x.requestClose(silentWindow.id);
    ASSERT_TRUE(ends(*silent));
    auto again = copy.start({ folder + QStringLiteral("/b.bmp") });
    ASSERT_TRUE(again->waitForFinished(10000)) << "the start keeps running";
    EXPECT_EQ(again->exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return allOf(x.grab(kPreviewMiddle), qRgb(255, 0, 0)); }))
        << "the picture handed over is not selected";
    EXPECT_EQ(browserWindows(), 1u);

    x.requestClose(windows[0].id);
    ASSERT_TRUE(ends(*next));
}
