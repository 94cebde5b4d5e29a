// SPDX-License-Identifier: MIT
// The viewer window on a 1024 x 768 offscreen screen: what it draws, how it
// opens and closes, and what it shows for files it cannot load.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/animate.h"
#include "common/app_settings.h"
#include "common/background_job.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/pointer.h"
#include "platform/desktop/window_calls.h"
#include "platform/files/file_names.h"
#include "platform/gdi/gdi.h"
#include "platform/picture/picture.h"
#include "support/gate.h"
#include "support/picture_encoders.h"
#include "viewer/karumia_pre.h"
#include "viewer/viewer_load.h"

using namespace karumia;
using viewer::Karumia_pre;

namespace {

// SlideBackColor and QRgb need not agree on which end red and blue sit at: green is the middle
// byte either way, so this constant holds for both. The top byte is FF because the tests compare
// against opaque pixels.
constexpr QRgb kGreen = 0xFF00FF00; // the background, SlideBackColor 0x0000FF00
constexpr QRgb kRed = 0xFFFF0000;

// One call of the animated-rectangles handler, stored so that a test can check the zoom after the
// viewer has made it.
struct AnimationCall {
    int kind;
    QRect from;
    QRect to;
    bool windowVisible;
};

// Fixture that puts a fixed pointer position and a recording zoom handler behind the platform
// calls, so that no test depends on a real pointer or a real animation. Tests may change m_pointer
// at any time, or install a zoom handler of their own.
class ViewerWindow : public ::testing::Test {
protected:
    // The settings record is global, so it is put back to its defaults before the green background
    // is set; otherwise a value left by an earlier test would decide what this one sees.
    void SetUp() override
    {
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(m_dir.isValid());
        AppSettings = AppSettingsRecord();
        AppSettings.SlideBackColor = 0x0000FF00;
        // The lambda holds the fixture's this and reads m_pointer at the time of the call, so a
        // test that assigns m_pointer after Form_Load moves the pointer for later calls. An empty
        // m_pointer reports failure and leaves the output untouched.
        platform::setCursorPosSource([this](QPoint* p) {
            if (!m_pointer)
                return false;
            *p = *m_pointer;
            return true;
        });
        platform::setAnimatedRectsHandler(
            [this](QWidget* w, int kind, const QRect& from, const QRect& to) {
                // A null window is recorded as not visible instead of being dereferenced.
                m_calls.push_back({ kind, from, to, w && w->isVisible() });
                // Pushed together with m_calls, so index i in both vectors belongs to the same
                // zoom.
                m_hourglassDuringAnimation.push_back(platform::isHourglassPointer());
                return true;
            });
    }
    // Both handlers are global and capture this fixture, or locals of a test that replaced them,
    // so they are cleared before the fixture goes away. The pointer is reset too, because some
    // tests set the hourglass themselves.
    void TearDown() override
    {
        platform::setCursorPosSource({});
        platform::setAnimatedRectsHandler({});
        platform::setDefaultPointer();
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Writes a one-colour picture into the temporary folder and returns its path. A failed save is
    // reported by EXPECT and the path still comes back, so the caller then works on a missing
    // file. With the lossless formats used here, BMP and PNG, the colour can be compared exactly.
    QString solid(const QString& name, QSize size, QRgb colour, const char* format = "PNG") const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path(name), format, 95));
        return path(name);
    }
    // sendEvent delivers before it returns, so a test can check the effect of the key on its next
    // line without running the event loop.
    static void press(QWidget* w, Qt::Key key)
    {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &event);
    }

    // Removes the folder and its contents when the fixture is destroyed, apart from names it
    // cannot express as a QString; the tests that create such files unlink them themselves.
    QTemporaryDir m_dir;
    // Empty stands for a pointer position that cannot be read.
    std::optional<QPoint> m_pointer = QPoint(10, 20);
    std::vector<AnimationCall> m_calls;
    std::vector<bool> m_hourglassDuringAnimation;
};

// The empty 57 x 57 black box at the centre of the screen, background around it.
void expectEmptyBox(const QImage& shown)
{
    // An ASSERT in a helper returns from the helper and not from the calling test. Here it keeps
    // the pixel reads below from running on an image of the wrong size.
    ASSERT_EQ(shown.size(), QSize(1024, 768));
    // Left is (1024 - 57) / 2 = 483 and top is (768 - 57) / 2 = 355, both rounded down; the last
    // black pixel is 483 + 56 = 539 across and 355 + 56 = 411 down. The neighbours one pixel
    // outside must be background, which pins the box to the exact pixel.
    EXPECT_EQ(shown.pixel(483, 355), 0xFF000000u);
    EXPECT_EQ(shown.pixel(539, 411), 0xFF000000u);
    EXPECT_EQ(shown.pixel(482, 355), kGreen);
    EXPECT_EQ(shown.pixel(540, 411), kGreen);
    EXPECT_EQ(shown.pixel(483, 354), kGreen);
    EXPECT_EQ(shown.pixel(539, 412), kGreen);
    EXPECT_EQ(shown.pixel(0, 0), kGreen);
    EXPECT_EQ(shown.pixel(1023, 767), kGreen);
}

// A picture size with the screen rectangle it must cover. The format doubles as the file extension
// and as the name given to QImage::save.
struct DrawCase {
    int pw, ph;
    const char* format;
    QRect drawn; // on the screen, clipped
};

// Checks the corners of the drawn picture and the pixels just outside them, and that opening and
// closing the viewer gives back the device contexts and bitmaps it took.
TEST_F(ViewerWindow, DrawsThePictureWhereThePlacementRuleSaysOnTheBackgroundColour)
{
    // Small pictures keep their size: 300 x 200 lands at (1024 - 300) / 2 = 362 and (768 - 200) /
    // 2 = 284. A tall one is fitted by height: 1000 x 2000 becomes 384 x 768 at 320. A wide one is
    // fitted by width even if its height then overflows: 1200 x 500 becomes 1024 x 427 at 170, and
    // 1100 x 1000 becomes 1024 x 931 at -81, so the screen clips it.
    const DrawCase cases[] = {
        { 300, 200, "BMP", QRect(362, 284, 300, 200) },
        { 1024, 768, "PNG", QRect(0, 0, 1024, 768) },
        { 1000, 2000, "PNG", QRect(320, 0, 384, 768) },
        { 1200, 500, "BMP", QRect(0, 170, 1024, 427) },
        { 1100, 1000, "PNG", QRect(0, 0, 1024, 768) }, // 931 rows from -81: cut at both edges
    };
    // The counts are compared with their values before the loop, not with zero, so handles that
    // were already alive do not matter.
    const int dcs = platform::liveDCs();
    const int bitmaps = platform::liveBitmaps();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.pw << "x" << c.ph);
        const QString file
            = solid(QStringLiteral("p.") + c.format, QSize(c.pw, c.ph), kRed, c.format);
        Karumia_pre pre(file);
        // There is no settle here: the test reads Display straight after Form_Load, so the picture
        // has to be drawn by the time the call returns.
        pre.Form_Load();
        EXPECT_EQ(pre.ScreenWidthPx, 1024);
        EXPECT_EQ(pre.ScreenHeightPx, 768);
        EXPECT_TRUE(pre.isVisible());
        EXPECT_EQ(pre.geometry(), QRect(0, 0, 1024, 768));
        const QImage shown = pre.Display->image();
        ASSERT_EQ(shown.size(), QSize(1024, 768));
        const QRect r = c.drawn;
        // QRect's right and bottom are inclusive: 300 pixels from 362 end at 661. That makes
        // right() + 1 and bottom() + 1 the first pixels outside the picture.
        EXPECT_EQ(shown.pixel(r.topLeft()), kRed);
        EXPECT_EQ(shown.pixel(r.bottomRight()), kRed);
        // Where the picture touches a screen edge there is no pixel beyond it to read, so each
        // side is tested only if a margin exists.
        if (r.left() > 0) {
            EXPECT_EQ(shown.pixel(r.left() - 1, r.top()), kGreen);
        }
        if (r.top() > 0) {
            EXPECT_EQ(shown.pixel(r.left(), r.top() - 1), kGreen);
        }
        if (r.right() < 1023) {
            EXPECT_EQ(shown.pixel(r.right() + 1, r.bottom()), kGreen);
        }
        if (r.bottom() < 767) {
            EXPECT_EQ(shown.pixel(r.right(), r.bottom() + 1), kGreen);
        }
        pre.Form_Unload();
    }
    // Counted after the loop, when the viewers and their pictures have been destroyed.
    EXPECT_EQ(platform::liveDCs(), dcs) << "a device context left behind";
    EXPECT_EQ(platform::liveBitmaps(), bitmaps) << "a bitmap left behind";
}

TEST_F(ViewerWindow, APhotoTurnedByItsExifOrientationIsPlacedUpright)
{
    // Stored 2048 x 1536, red left and blue right; orientation 6 turns it a quarter
    // clockwise: upright 1536 x 2048, red above and blue below.
    QImage stored(2048, 1536, QImage::Format_RGB32);
    stored.fill(qRgb(0, 0, 255));
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < 1024; ++x)
            stored.setPixel(x, y, kRed);
    // The embedded thumbnail is grey, which is close to neither red nor blue, so showing it in
    // place of the full picture would fail the colour checks below.
    QImage thumb(160, 120, QImage::Format_RGB32);
    thumb.fill(Qt::gray);
    const QString file = path("turned.jpg");
    ASSERT_TRUE(karumia::testing::writeBytes(file,
        karumia::testing::withExifThumbnail(
            karumia::testing::jpegBytes(stored, 95), karumia::testing::jpegBytes(thumb), 6)));
    Karumia_pre pre(file);
    pre.Form_Load();
    // a portrait: 576 x 768 at 224, 0
    const QImage shown = pre.Display->image();
    // JPEG is lossy and the picture is scaled as well, so colours are compared per channel with a
    // tolerance of 23 instead of exactly.
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24
            && std::abs(qBlue(a) - qBlue(b)) < 24;
    };
    // Without the turn, 2048 x 1536 would fill the whole 1024 x 768 screen and column 223 would be
    // picture. Upright, the width is 1536 * 768 / 2048 = 576, from (1024 - 576) / 2 = 224 to 799.
    EXPECT_EQ(shown.pixel(223, 100), kGreen);
    EXPECT_TRUE(near(shown.pixel(224, 100), kRed));
    EXPECT_TRUE(near(shown.pixel(799, 100), kRed));
    EXPECT_EQ(shown.pixel(800, 100), kGreen);
    // The colours meet at row 384, half of 768, so row 100 lies in the red part and row 700 in the
    // blue one.
    EXPECT_TRUE(near(shown.pixel(224, 700), qRgb(0, 0, 255)));
    EXPECT_TRUE(near(shown.pixel(799, 700), qRgb(0, 0, 255)));
}

// 3000 x 3000 of noise: a PNG that takes a good while to decode.
bool writeSlowPng(const QString& file)
{
    QImage noise(3000, 3000, QImage::Format_RGB32);
    // A fixed seed gives the same file on each run. The generator relies on unsigned 32-bit
    // arithmetic wrapping round.
    std::uint32_t seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits become the colour, because the low bits of such a generator repeat
            // after short periods; the alpha byte is set to opaque.
            row[x] = 0xFF000000u | (seed >> 8);
        }
    }
    // For PNG, quality 0 asks Qt for small files, that is strong compression, although noise
    // leaves it little to gain.
    return noise.save(file, "PNG", 0);
}

// Steps the window's events until its picture has come (the load is real).
bool settle(const Karumia_pre& pre)
{
    // The deadline turns a load that never ends into a false result instead of a hung test run.
    // Events have to be run here because the test itself occupies the user-interface thread.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pre.loading() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !pre.loading();
}

// The first half lets a held load finish and checks both pictures of the window, before and after.
// The second half closes the window while its load is still held.
TEST_F(ViewerWindow, SlowStorageShowsLoadingThenThePictureAndAKeyMeanwhileClosesAtOnce)
{
    const QString file = solid("p.png", { 300, 200 }, kRed);
    // Storage that answers when the test says so (or never).
    auto gate = std::make_shared<testsupport::Gate>();
    viewer::ViewerLoad::Options slow;
    // The gate is captured by value through a shared_ptr, so the function on the background thread
    // keeps it alive even if the test has already left the scope.
    slow.load = [gate](const QString& key, QSize screen) {
        gate->pass();
        return viewer::loadForScreen(key, screen);
    };
    // PreOptions carries a bare pointer to this object, so it is declared before the viewer and is
    // therefore destroyed after it.
    viewer::ViewerLoad load(slow);
    viewer::PreOptions options;
    options.load = &load;
    {
        Karumia_pre pre(file, options);
        pre.Form_Load();
        // Form_Load has returned while the gate is still shut, so opening the window does not
        // depend on the storage answering.
        ASSERT_TRUE(pre.loading());
        EXPECT_TRUE(pre.isVisible());
        // The window already says that it is loading, so the hourglass is gone before the picture
        // comes.
        EXPECT_FALSE(platform::isHourglassPointer());
        const QImage waiting = pre.Display->image();
        EXPECT_EQ(waiting.pixel(10, 10), kGreen);
        bool text = false; // the loading text across the middle
        // The exact glyphs depend on the font, so the scan asks for one pixel that differs from
        // the background on the middle row, within columns 400 to 623.
        for (int x = 400; x < 624 && !text; ++x)
            text = waiting.pixel(x, 384) != kGreen;
        EXPECT_TRUE(text);
        gate->open();
        ASSERT_TRUE(settle(pre));
        // 300 x 200 unscaled at 362, 284: the picture, not the empty box
        EXPECT_EQ(pre.Display->image().pixel(362, 284), kRed);
        EXPECT_EQ(pre.Display->image().pixel(512, 384), kRed);
        EXPECT_EQ(pre.Display->image().pixel(361, 284), kGreen);
    }
    // A fresh gate is needed because the first one has been opened. This one stays shut until the
    // checks after the key are done.
    auto hung = std::make_shared<testsupport::Gate>();
    slow.load = [hung](const QString& key, QSize screen) {
        hung->pass();
        return viewer::loadForScreen(key, screen);
    };
    viewer::ViewerLoad hangs(slow);
    options.load = &hangs;
    Karumia_pre pre(file, options);
    pre.Form_Load();
    ASSERT_TRUE(pre.loading());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&pre, &key);
    // The gate is still shut at this point, so the unload cannot have waited for the load function
    // to return.
    EXPECT_TRUE(pre.isUnloaded());
    EXPECT_FALSE(pre.loading()) << "the read is not waited for";
    // The load function still sits in the gate and counts as running work, although the window has
    // let go of it.
    EXPECT_GT(karumia::common::backgroundWorkRunning(), 0);
    // Opening the gate lets the worker finish, and the wait keeps it from running on into the next
    // test. Left shut, the gate would hold it past the ten seconds.
    hung->open();
    EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(10)));
}

// The program's end closes every window, the viewer among them, while it is
// still opening: during its zoom, or while its picture is on its way. It is
// unloaded once and never shown, and its load ends without waiting for the picture.
TEST_F(ViewerWindow, ACloseWhileItOpensLeavesItUnshown)
{
    const QString file = solid("p.png", { 300, 200 }, kRed);
    for (const bool duringZoom : { true, false }) {
        SCOPED_TRACE(duringZoom ? "during the zoom" : "while the picture comes");
        auto hung = std::make_shared<testsupport::Gate>();
        viewer::ViewerLoad::Options slow;
        slow.load = [hung](const QString& key, QSize screen) {
            hung->pass();
            return viewer::loadForScreen(key, screen);
        };
        viewer::ViewerLoad load(slow);
        viewer::PreOptions options;
        options.load = &load;
        Karumia_pre pre(file, options);
        int unloads = 0;
        QObject::connect(&pre, &Karumia_pre::unloaded, [&] { ++unloads; });
        // Counts Show events. isVisible at the end could not tell a window that was never shown
        // from one that was shown and hidden again. The filter returns false so that the events
        // still reach the window.
        struct ShowCount : QObject {
            int shows = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                shows += e->type() == QEvent::Show;
                return false;
            }
        } count;
        pre.installEventFilter(&count);
        if (duringZoom) {
            // This replaces the recording handler and closes the window from inside the zoom,
            // while Form_Load is still on the stack. Form_Load must notice this when the handler
            // returns and must not go on to show the window.
            platform::setAnimatedRectsHandler([](QWidget* w, int, const QRect&, const QRect&) {
                w->close();
                return true;
            });
        } else {
            QTimer::singleShot(100, &pre, [&pre] { pre.close(); });
        }
        platform::setHourglassPointer(); // as the double-click leaves it
        pre.Form_Load();
        EXPECT_TRUE(pre.isUnloaded());
        EXPECT_FALSE(pre.isVisible());
        EXPECT_EQ(count.shows, 0);
        EXPECT_EQ(unloads, 1);
        EXPECT_FALSE(pre.loading()) << "the read is not waited for";
        // The hourglass was set before the load, and it must be taken down on this path too, where
        // no picture is ever drawn.
        EXPECT_FALSE(platform::isHourglassPointer());
        pre.Form_Unload(); // a later close does nothing more
        EXPECT_EQ(unloads, 1);
        // The load function is still held by the gate, so it is released and waited for before
        // this round's ViewerLoad is destroyed.
        hung->open();
        EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(10)));
    }
}

TEST_F(ViewerWindow, ADecodeThatRunsAwayIsCutOffByItsCeilingAndShowsTheEmptyBox)
{
    const QString file = solid("p.png", { 300, 200 }, kRed);
    viewer::ViewerLoad::Options runaway;
    // The ceiling is far below the two seconds the load function takes, so the limit is passed
    // while the function is still spinning.
    runaway.ceiling = std::chrono::milliseconds(50);
    runaway.load = [](const QString&, QSize) {
        // Busy for two seconds of processor time, whoever waits.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // volatile obliges the compiler to carry out the additions, so the loop really keeps a
        // processor busy where a sleep would use no processor time.
        volatile unsigned spin = 0;
        while (std::chrono::steady_clock::now() < until)
            spin = spin + 1;
        // An empty optional means no picture.
        return std::optional<platform::Picture>();
    };
    viewer::ViewerLoad load(runaway);
    viewer::PreOptions options;
    options.load = &load;
    Karumia_pre pre(file, options);
    pre.Form_Load();
    ASSERT_TRUE(settle(pre));
    const QImage shown = pre.Display->image();
    // The 57 x 57 black box at the centre of 1024 x 768, on the background.
    EXPECT_EQ(shown.pixel(483, 355), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(539, 411), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(482, 355), kGreen);
    EXPECT_EQ(shown.pixel(540, 411), kGreen);
    // The function cannot be interrupted from outside and may still be spinning after the box is
    // shown, so the test waits for it to run out.
    EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(10)));
}

// Uses the real load on a file large enough that the loading takes noticeable time.
TEST_F(ViewerWindow, TheUserInterfaceThreadGoesOnWithItsEventsWhileAPictureLoads)
{
    const QString file = path("noise.png");
    ASSERT_TRUE(writeSlowPng(file));
    // The timer belongs to this thread, so ticks can grow only while this thread runs its events,
    // inside Form_Load or settle. A load done on this thread in one go would give it no turn.
    int ticks = 0;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    Karumia_pre pre(file);
    pre.Form_Load();
    ASSERT_TRUE(settle(pre));
    timer.stop();
    EXPECT_GT(ticks, 0) << "the load held the user-interface thread";
    // 3000 x 3000 is square, so by the height: 768 x 768 at 128, 0
    const QImage shown = pre.Display->image();
    EXPECT_EQ(shown.pixel(127, 300), kGreen);
    // The scaled noise has no colour known beforehand, so the picture is recognised by not being
    // background. Its last column is 128 + 768 - 1 = 895.
    EXPECT_NE(shown.pixel(128, 300), kGreen);
    EXPECT_NE(shown.pixel(895, 300), kGreen);
    EXPECT_EQ(shown.pixel(896, 300), kGreen);
}

// The picture loads while the outline zooms, so that it is ready when the
// zoom ends: the load has begun when the zoom starts, and the window drawn
// after the zoom shows the picture.
TEST_F(ViewerWindow, ThePictureLoadsWhileTheOutlineZooms)
{
    const QString file = solid(QStringLiteral("p.png"), QSize(300, 200), kRed);
    // The mutex guards begun and released, which the loading thread and the zoom handler both use;
    // the one condition variable announces a change of either.
    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false, released = false;
    viewer::ViewerLoad::Options held;
    // Reports that the load has begun, then holds it until the zoom handler lets it go. Waiting on
    // the condition variable gives up the mutex, so the handler can take it in the meantime.
    held.load = [&](const QString& key, QSize screen) {
        std::unique_lock lock(mutex);
        begun = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return viewer::loadForScreen(key, screen);
    };
    viewer::ViewerLoad load(held);
    viewer::PreOptions options;
    options.load = &load;
    bool begunAtZoom = false;
    platform::setAnimatedRectsHandler([&](QWidget*, int, const QRect&, const QRect&) {
        std::unique_lock lock(mutex);
        // If the load were started only after the zoom, this wait would run out after ten seconds
        // and begunAtZoom would stay false: the test then fails but does not lock up.
        begunAtZoom = changed.wait_for(lock, std::chrono::seconds(10), [&] { return begun; });
        // Set even if the wait ran out, since a load begun later would otherwise stay blocked.
        released = true;
        changed.notify_all();
        return true;
    });
    Karumia_pre pre(file, options);
    pre.Form_Load();
    EXPECT_TRUE(begunAtZoom);
    // The load is released only at the end of the zoom, yet the picture has to be on Display when
    // Form_Load returns.
    EXPECT_EQ(pre.Display->image().pixel(362, 284), kRed);
    EXPECT_EQ(pre.Display->image().pixel(361, 284), kGreen);
    {
        // Covers the case where the zoom handler was never called. The load function uses these
        // locals by reference and must not stay blocked on them; the checks above are EXPECTs, so
        // a failure still reaches this point.
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    pre.Form_Unload();
}

// The opening zoom's last frame is the viewer's picture where the load is
// done by then; one still on its way is drawn after the zoom.
TEST_F(ViewerWindow, ThePictureLoadedInTimeIsTheZoomsLastFrame)
{
    const QString file = solid(QStringLiteral("p.png"), QSize(300, 200), kRed);
    for (const bool inTime : { true, false }) {
        SCOPED_TRACE(inTime ? "loaded in time" : "still loading");
        // One gate per round, since the round before has left its own open.
        testsupport::Gate gate;
        viewer::ViewerLoad::Options held;
        held.load = [&](const QString& key, QSize screen) {
            gate.pass();
            return viewer::loadForScreen(key, screen);
        };
        viewer::ViewerLoad load(held);
        viewer::PreOptions options;
        options.load = &load;
        QImage lastFrame;
        bool drawnAtZoomEnd = false;
        platform::setAnimatedRectsHandler([&](QWidget* w, int, const QRect&, const QRect&) {
            auto* pre = static_cast<Karumia_pre*>(w);
            // The handler receives a plain QWidget. The last frame comes from the ZoomTarget
            // interface, so the viewer has to implement it for this cast to give an object.
            auto* target = dynamic_cast<platform::ZoomTarget*>(w);
            // Waits until the load function stands at the gate. From here on the test alone
            // decides whether the picture can arrive before the zoom ends.
            gate.waitUntilArrived();
            if (inTime) {
                gate.open();
                // Asked until the load is done: a picture on its way gives no frame.
                const QDeadlineTimer deadline(10000);
                while (lastFrame.isNull() && !deadline.hasExpired())
                    lastFrame = target->zoomLastFrame().toImage();
            } else
                lastFrame = target->zoomLastFrame().toImage();
            // Read while the late round's gate is still shut, so that round must find no picture
            // yet. In the other round the picture must already be on Display, not just in the
            // returned frame.
            drawnAtZoomEnd = pre->Display->image().pixel(362, 284) == kRed;
            // In the late round this is what lets the load finish, so that Form_Load can go on to
            // draw the picture after the zoom.
            gate.open();
            return true;
        });
        Karumia_pre pre(file, options);
        pre.Form_Load();
        // Both rounds must end with the same picture on Display, whichever way it got there.
        EXPECT_EQ(pre.Display->image().pixel(362, 284), kRed);
        EXPECT_EQ(pre.Display->image().pixel(361, 284), kGreen);
        if (inTime) {
            ASSERT_EQ(lastFrame.size(), QSize(1024, 768));
            EXPECT_EQ(lastFrame.pixel(362, 284), kRed);
            EXPECT_EQ(lastFrame.pixel(361, 284), kGreen);
            EXPECT_TRUE(drawnAtZoomEnd);
        } else {
            // A null frame tells the zoom that there is no picture to end on yet.
            EXPECT_TRUE(lastFrame.isNull());
            EXPECT_FALSE(drawnAtZoomEnd);
        }
        pre.Form_Unload();
    }
}

TEST_F(ViewerWindow, TransparentPartsOfIconsAndPicturesShowBlack)
{
    // 40 x 40: the left half red, the right half transparent.
    QImage image(40, 40, QImage::Format_ARGB32);
    // The format needs an alpha channel, and the fill sets it to zero everywhere; setPixel then
    // makes the left half opaque.
    image.fill(Qt::transparent);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 20; ++x)
            image.setPixel(x, y, kRed);
    for (const char* format : { "ICO", "PNG" }) {
        SCOPED_TRACE(format);
        const QString file = path(QStringLiteral("clear.") + format);
        ASSERT_TRUE(image.save(file, format));
        Karumia_pre pre(file);
        pre.Form_Load();
        // unscaled at 492, 364
        const QImage shown = pre.Display->image();
        EXPECT_EQ(shown.pixel(492, 364), kRed);
        EXPECT_EQ(shown.pixel(511, 403), kRed);
        // Image columns 20 to 39 land on screen columns 512 to 531. They must be black and not the
        // green around them, so the background does not show through a transparent part.
        EXPECT_EQ(shown.pixel(512, 364), 0xFF000000u);
        EXPECT_EQ(shown.pixel(531, 403), 0xFF000000u);
        EXPECT_EQ(shown.pixel(532, 403), kGreen);
        EXPECT_EQ(shown.pixel(491, 364), kGreen);
    }
}

// Opens the viewer on nine inputs, from no name at all to a directory, and expects the same from
// each: a visible window of full size, the empty box, a log line, and a key that closes it.
TEST_F(ViewerWindow, APictureThatCannotBeLoadedShowsTheEmptyBoxAndALogLine)
{
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(QColor(20, 120, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "JPEG", 90);
    // Writes the given bytes under the given name and returns the full path, so that the calls can
    // stand directly in the list below.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    };
    // The first 200 bytes stay as they were; from there every seventh byte is overwritten with the
    // low byte of 0xA5 ^ i. At i = 200 (0xC8) that is 0x6D, at 207 (0xCF) it is 0x6A.
    QByteArray corrupt = jpeg;
    for (int i = 200; i < corrupt.size(); i += 7)
        corrupt[i] = char(0xA5 ^ i);
    // A frame header claiming 30000 x 30000 pixels, over the allocation limit.
    QByteArray huge = jpeg;
    // FFC0 is the marker of a baseline frame header. After its two bytes come two of length and
    // one of precision, so height and width, two bytes each, start at offset 5. 0x7530 is 30000.
    // The ASSERT catches indexOf's -1 for a JPEG without this marker.
    const qsizetype sof = huge.indexOf(QByteArray::fromHex("FFC0"));
    ASSERT_GT(sof, 0);
    huge.replace(sof + 5, 4, QByteArray::fromHex("75307530"));
    const QString fifo = path("pipe.jpg");
    // Opening a pipe for reading blocks until somebody opens it for writing, and nobody does here.
    // A plain blocking open in the viewer would therefore never return.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Garbage under a name that is not UTF-8.
    const QByteArray rawName = platform::encodeFileName(m_dir.path()) + "/bad\xff\xfe.jpg";
    // The POSIX calls take the name as bytes, so the file gets exactly this name without passing
    // through a QString.
    const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "not a picture", 13), 13);
    ::close(fd);

    const QString bad[] = {
        QString(), // no selection
        path("gone.jpg"),
        write("truncated.jpg", jpeg.left(jpeg.size() / 3)),
        write("corrupt.jpg", corrupt),
        write("zero.jpg", QByteArray()),
        write("huge.jpg", huge),
        fifo,
        platform::decodeFileName(rawName),
        m_dir.path(),
    };
    QStringList lines;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture lines and
    // reaches it through this static pointer instead.
    static QStringList* sink = nullptr;
    sink = &lines;
    // Lets the category's debug messages through, so that the log line is seen whatever its level.
    QLoggingCategory::setFilterRules(QStringLiteral("karumia.viewer.debug=true"));
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString&) {
              // Keeps the category and drops the text, so the test does not depend on the wording
              // of the message.
              if (sink && context.category)
                  sink->append(QString::fromLatin1(context.category));
          });
    for (const QString& file : bad) {
        SCOPED_TRACE(file.toStdString());
        // Emptied for each file, so a line logged for an earlier one cannot satisfy the check.
        lines.clear();
        Karumia_pre pre(file);
        pre.Form_Load();
        EXPECT_TRUE(pre.isVisible());
        EXPECT_EQ(pre.geometry(), QRect(0, 0, 1024, 768));
        expectEmptyBox(pre.Display->image());
        EXPECT_TRUE(lines.contains(QStringLiteral("karumia.viewer")));
        press(&pre, Qt::Key_Escape);
        EXPECT_TRUE(pre.isUnloaded());
        EXPECT_FALSE(pre.isVisible());
    }
    // The previous handler is put back before lines goes out of scope, as the temporary one writes
    // into it.
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    sink = nullptr;
    ::unlink(rawName.constData()); // a name the temporary folder's own removal cannot spell
}

// The counterpart of the garbage file above: here the name is just as unreadable as UTF-8, but the
// picture is good and must be found through decodeFileName.
TEST_F(ViewerWindow, ANameThatIsNotUtf8ShowsTheFileItNames)
{
    QImage red(400, 300, QImage::Format_RGB32);
    red.fill(kRed);
    const QByteArray rawName = platform::encodeFileName(m_dir.path()) + "/\xe5\xff\x01.bmp";
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "BMP");
    const int fd = ::open(rawName.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // The whole picture has to be written: a short write would leave a damaged BMP and fail the
    // test for the wrong reason.
    ASSERT_EQ(::write(fd, bmp.constData(), size_t(bmp.size())), bmp.size());
    ::close(fd);
    Karumia_pre pre(platform::decodeFileName(rawName));
    pre.Form_Load();
    const QImage shown = pre.Display->image();
    // 400 x 300 is unscaled at (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234, so its last pixel
    // is 711, 533.
    EXPECT_EQ(shown.pixel(312, 234), kRed);
    EXPECT_EQ(shown.pixel(711, 533), kRed);
    EXPECT_EQ(shown.pixel(311, 234), kGreen);
    ::unlink(rawName.constData());
}

// Follows one viewer through its opening and closing zoom and checks the order of the steps: zoom,
// window, end of the hourglass, and on closing zoom back, hide, signal.
TEST_F(ViewerWindow, OpensOutOfThePointerOfTheLoadAndClosesIntoItAfterThePointerMoved)
{
    m_pointer = QPoint(100, 200);
    platform::setHourglassPointer();
    Karumia_pre pre(solid("p.png", QSize(50, 50), kRed));
    pre.Form_Load();
    EXPECT_EQ(common::AnimateOriginX, 100);
    EXPECT_EQ(common::AnimateOriginY, 200);
    ASSERT_EQ(m_calls.size(), 1u);
    EXPECT_EQ(m_calls[0].kind, platform::IDANI_CAPTION);
    // the point rectangle: left = right = 100, top = bottom = 200
    EXPECT_EQ(m_calls[0].from.topLeft(), QPoint(100, 200));
    // Position and size are compared separately: a QRect of size 0 x 0 still has its corner, but
    // its right and bottom lie one less than left and top.
    EXPECT_EQ(m_calls[0].from.size(), QSize(0, 0));
    EXPECT_EQ(m_calls[0].to, QRect(0, 0, 1024, 768));
    EXPECT_FALSE(m_calls[0].windowVisible) << "the zoom comes before the window shows";
    EXPECT_TRUE(m_hourglassDuringAnimation[0]);
    EXPECT_FALSE(platform::isHourglassPointer()) << "the hourglass ends once the picture is drawn";

    // The pointer moves away after the load. The closing zoom must still go to 100, 200, so the
    // origin is the one remembered by Form_Load and is not read again.
    m_pointer = QPoint(900, 700);
    int unloaded = 0;
    QObject::connect(&pre, &Karumia_pre::unloaded, [&] { ++unloaded; });
    press(&pre, Qt::Key_Shift);
    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_EQ(m_calls[1].from, QRect(0, 0, 1024, 768));
    EXPECT_EQ(m_calls[1].to.topLeft(), QPoint(100, 200));
    EXPECT_EQ(m_calls[1].to.size(), QSize(0, 0));
    EXPECT_TRUE(m_calls[1].windowVisible) << "the zoom back starts from the window on the screen";
    EXPECT_FALSE(pre.isVisible());
    EXPECT_EQ(unloaded, 1);
    // The object still exists after it has unloaded and can still receive events, so a second key
    // must lead to neither a second signal nor a third zoom.
    press(&pre, Qt::Key_Shift); // a late key changes nothing
    EXPECT_EQ(unloaded, 1);
    EXPECT_EQ(m_calls.size(), 2u);
}

TEST_F(ViewerWindow, AnUnreadablePointerOpensAndClosesAtTheTopLeftCorner)
{
    m_pointer.reset();
    // Old values other than zero, so that the zeros checked below prove that Form_Load writes the
    // origin even when the pointer cannot be read.
    common::AnimateOriginX = 300;
    common::AnimateOriginY = 300;
    Karumia_pre pre(solid("p.png", QSize(50, 50), kRed));
    pre.Form_Load();
    EXPECT_EQ(common::AnimateOriginX, 0);
    EXPECT_EQ(common::AnimateOriginY, 0);
    pre.Form_Unload();
    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_EQ(m_calls[0].from.topLeft(), QPoint(0, 0));
    EXPECT_EQ(m_calls[1].to.topLeft(), QPoint(0, 0));
    EXPECT_EQ(m_calls[1].to.size(), QSize(0, 0));
}

TEST_F(ViewerWindow, AnyKeyOrAClickAnywhereCloses)
{
    const QString file = solid("p.png", QSize(50, 50), kRed);
    // Modifier keys and Tab are included because they produce no text, and Tab would normally move
    // the focus in Qt.
    for (Qt::Key key : { Qt::Key_Shift, Qt::Key_Escape, Qt::Key_Control, Qt::Key_Tab,
             Qt::Key_Return, Qt::Key_A, Qt::Key_F1, Qt::Key_Left }) {
        SCOPED_TRACE(key);
        Karumia_pre pre(file);
        pre.Form_Load();
        press(&pre, key);
        EXPECT_TRUE(pre.isUnloaded());
        EXPECT_FALSE(pre.isVisible());
    }
    {
        // The Enter that opened it, still held: its repeats leave it open.
        Karumia_pre pre(file);
        pre.Form_Load();
        // The last argument marks the event as an automatic repeat, which is the one difference
        // from the press sent below.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
        QCoreApplication::sendEvent(&pre, &repeat);
        EXPECT_FALSE(pre.isUnloaded());
        press(&pre, Qt::Key_Return);
        EXPECT_TRUE(pre.isUnloaded());
    }
    // The 50 x 50 picture covers only columns 487 to 536 and rows 359 to 408, so the two corner
    // points click on the background and the middle one on the picture.
    for (QPoint at : { QPoint(0, 0), QPoint(512, 384), QPoint(1023, 767) }) {
        Karumia_pre pre(file);
        pre.Form_Load();
        QMouseEvent down(QEvent::MouseButtonPress, at, pre.Display->mapToGlobal(at), Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        // Sent to Display, which a real click would hit, and not to the window itself. Press and
        // release are both sent so that the click is complete.
        QCoreApplication::sendEvent(pre.Display, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, pre.Display->mapToGlobal(at), Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(pre.Display, &up);
        EXPECT_TRUE(pre.isUnloaded());
        EXPECT_FALSE(pre.isVisible());
    }
}

// A colour of the screen's middle, and how long it stood there.
struct Stood {
    QRgb colour;
    std::chrono::milliseconds time;
};

// What the middle of Display shows in turn, while the window's events run,
// until it has changed count times or the time is up.
std::vector<Stood> watchMiddle(const Karumia_pre& pre, std::size_t count)
{
    using Clock = std::chrono::steady_clock;
    // Each change adds the colour that has just ended, and a last entry is added after the loop:
    // count changes give count + 1 entries, or fewer if the time runs out.
    std::vector<Stood> seen;
    QRgb now = pre.Display->image().pixel(512, 384);
    auto since = Clock::now();
    const auto until = since + std::chrono::seconds(20);
    while (seen.size() < count && Clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        const QRgb colour = pre.Display->image().pixel(512, 384);
        // A frame is told from the next by its colour alone, so neighbouring frames of a test
        // picture must differ in the middle.
        if (colour != now) {
            seen.push_back({ now,
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since) });
            now = colour;
            since = Clock::now();
        }
    }
    // The colour still standing has no end yet, so its time is zero and must not be compared with
    // a delay.
    seen.push_back({ now, {} });
    return seen;
}

TEST_F(ViewerWindow, AMovingPictureShowsItsFramesInTurnForTheirDelaysAndAKeyStillCloses)
{
    constexpr QRgb kBlue = 0xFF0000FF;
    constexpr QRgb kDarkGreen = 0xFF00A000; // not the background's green
    // The delay is in milliseconds, as the expected values below are.
    const auto frame = [](QRgb colour, int ms) {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(colour);
        return karumia::test::MovingFrame { image, ms };
    };
    // Delays of 0 hundredths (shown for 100 ms), 250 ms and 150 ms; two plays.
    const QString file = path("moving.gif");
    ASSERT_TRUE(karumia::testing::writeBytes(file,
        karumia::test::encodeGif(
            QSize(300, 200), { frame(kRed, 0), frame(kDarkGreen, 250), frame(kBlue, 150) }, 1)));
    {
        Karumia_pre pre(file);
        pre.Form_Load();
        EXPECT_EQ(pre.Display->image().pixel(512, 384), kRed) << "the first frame at the open";
        // Five changes go through two plays of three frames: red, dark green, blue, and the same
        // again.
        const std::vector<Stood> seen = watchMiddle(pre, 5);
        const std::vector<QRgb> order { kRed, kDarkGreen, kBlue, kRed, kDarkGreen, kBlue };
        ASSERT_EQ(seen.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(seen[i].colour, order[i]) << i;
        // Each frame stands its own delay (the first frame's counted from the open).
        const int delays[] = { 100, 250, 150, 100, 250 };
        for (std::size_t i = 1; i < 5; ++i) {
            // A frame noticed a little late seems to stand for less than its delay, hence the 12
            // ms of slack; the 500 ms above allow for a busy machine. The 250 ms frame may measure
            // 238 to 749.
            EXPECT_GE(seen[i].time.count(), delays[i] - 12) << i;
            EXPECT_LT(seen[i].time.count(), delays[i] + 500) << i;
        }
        // Placed as the still picture: 300 x 200 unscaled at 362, 284, on the background.
        const QImage last = pre.Display->image();
        EXPECT_EQ(last.pixel(362, 284), kBlue);
        EXPECT_EQ(last.pixel(661, 483), kBlue);
        EXPECT_EQ(last.pixel(361, 284), kGreen);
        EXPECT_EQ(last.pixel(662, 483), kGreen);
        // The plays are over: the last frame stays.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // playing() can still be true after the last frame has appeared, since that frame has its
        // own delay to stand, so its end is awaited with a limit.
        while (pre.frames().playing() && std::chrono::steady_clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(pre.frames().playing());
        EXPECT_EQ(pre.Display->image().pixel(512, 384), kBlue);
        // Six frames were seen but five are counted: the one drawn at the open is not among them.
        EXPECT_EQ(pre.frames().framesShown(), 5);
    }
    // Played for ever, a key closes it between two frames all the same.
    const QString ever = path("ever.gif");
    ASSERT_TRUE(karumia::testing::writeBytes(
        ever, karumia::test::encodeGif(QSize(300, 200), { frame(kRed, 30), frame(kBlue, 30) }, 0)));
    Karumia_pre pre(ever);
    pre.Form_Load();
    // Three changes prove that the picture is really moving before the key is sent.
    ASSERT_EQ(watchMiddle(pre, 3).size(), 4u);
    EXPECT_TRUE(pre.frames().playing());
    press(&pre, Qt::Key_Shift);
    EXPECT_TRUE(pre.isUnloaded());
    EXPECT_FALSE(pre.frames().playing());
    // The events go on for 200 ms, more than six delays of 30 ms, so a frame timer that survived
    // the close would raise this count.
    const int shown = pre.frames().framesShown();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(pre.frames().framesShown(), shown);
    EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(10)));
}

// From its load on, a click or key meant for another window of the program
// (the browser behind, which had them while the viewer was not yet shown) is
// the viewer's and closes it; a press just after the opening double-click in
// the same spot is that click's third and closes nothing, on either window.
TEST_F(ViewerWindow, AClickOrKeyForAnotherWindowClosesItButATripleClicksLastDoesNot)
{
    const QString file = solid("p.png", QSize(50, 50), kRed);
    const QPoint opened(600, 400);
    // The events get their times from the test, counted from this base, so it neither sleeps nor
    // depends on the speed of the machine.
    constexpr quint64 kAt = 50'000;
    // One press and release sent while the viewer is open, with the way the viewer was opened and
    // whether the click must close it.
    struct Case {
        const char* name;
        bool fromDoubleClick; // opened by a double-click, not by Enter
        quint64 after; // ms after the double-click's press
        QPoint moved;
        bool onViewer;
        bool closes;
    } const cases[] = {
        { "third click", true, 150, QPoint(1, 1), false, false },
        { "third click on the viewer", true, 150, QPoint(0, 0), true, false },
        { "another cell", true, 150, QPoint(40, 0), false, true },
        { "a moment later", true, 900, QPoint(0, 0), false, true },
        { "opened by Enter", false, 150, QPoint(0, 0), false, true },
        { "a later click on the viewer", true, 900, QPoint(0, 0), true, true },
    };
    // Stands in for the browser behind the viewer. It covers the same area, so a point of the
    // screen is valid on either window.
    QWidget other;
    other.setGeometry(0, 0, 1024, 768);
    other.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewer::PreOptions options;
        // Left unset, openingClick says that no double-click opened the viewer. The same press
        // after 150 ms that is ignored as a third click then closes it.
        if (c.fromDoubleClick)
            options.openingClick = viewer::PreOptions::Click { kAt, opened };
        Karumia_pre pre(file, options);
        pre.Form_Load();
        QWidget* target = c.onViewer ? static_cast<QWidget*>(pre.Display) : &other;
        const QPoint at = opened + c.moved;
        // The position is given both relative to the target and on the screen, because the target
        // may be another window than the one the opening click was made on.
        QMouseEvent down(QEvent::MouseButtonPress, target->mapFromGlobal(at), at, Qt::LeftButton,
            Qt::LeftButton, Qt::NoModifier);
        // The timestamp is set by hand, as an event built in code carries none that fits the
        // opening click.
        down.setTimestamp(kAt + c.after);
        QCoreApplication::sendEvent(target, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, target->mapFromGlobal(at), at, Qt::LeftButton,
            Qt::NoButton, Qt::NoModifier);
        up.setTimestamp(kAt + c.after + 60);
        QCoreApplication::sendEvent(target, &up);
        EXPECT_EQ(pre.isUnloaded(), c.closes);
        // Rounds whose click closes nothing still have an open viewer, which would take the clicks
        // of the next round; where it is already closed this does nothing.
        pre.Form_Unload();
    }
    // Keys meant for the other window: a new one closes, the repeat of one
    // held since before (the Enter that opened it) does not.
    Karumia_pre pre(file);
    pre.Form_Load();
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(&other, &repeat);
    EXPECT_FALSE(pre.isUnloaded());
    QKeyEvent shortcut(QEvent::ShortcutOverride, Qt::Key_F5, Qt::NoModifier);
    // Events start out accepted, so this is cleared first; only then does isAccepted show that the
    // viewer took the event. In Qt an accepted ShortcutOverride arrives as an ordinary key press
    // and does not trigger a shortcut.
    shortcut.ignore();
    QCoreApplication::sendEvent(&other, &shortcut);
    EXPECT_TRUE(shortcut.isAccepted()) << "no shortcut of the other window fires";
    press(&other, Qt::Key_Right);
    EXPECT_TRUE(pre.isUnloaded());
}

// Smooth light, as photographs have: a reduced decode and a full one agree on it.
QImage gradient(int w, int h)
{
    // Red grows to the right, green downwards, and blue stays between 28 and 228. With that much
    // blue no pixel equals the green background, which lets the test tell picture from margin.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgb(x * 255 / w, y * 255 / h, 128 + (x - y) * 100 / (w + h));
    }
    return image;
}

// The largest difference in one colour channel at any pixel; alpha is left out. Both images must
// have the same size, since b is read at a's coordinates.
int largestDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({ worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                std::abs(qBlue(p) - qBlue(q)) });
        }
    return worst;
}

// Does the drawing by hand from the full decode and compares it with what the viewer shows, for
// three screens: exact fit, clipped height, and margins at the sides.
TEST_F(ViewerWindow, AJpegDrawnSmallerIsTheStretchOfTheFullPictureWithinTheReducedDecodesRounding)
{
    struct Case {
        QSize picture;
        QRect screen;
        QRect drawn; // the full stretch before clipping
    };
    // 4000 x 3000 on a width of 1920 becomes 1440 high and starts at (1080 - 1440) / 2 = -180.
    // 3000 x 4000 on a height of 768 becomes 576 wide and starts at (1366 - 576) / 2 = 395.
    const Case cases[] = {
        { QSize(2048, 1536), QRect(0, 0, 1024, 768), QRect(0, 0, 1024, 768) },
        { QSize(4000, 3000), QRect(0, 0, 1920, 1080), QRect(0, -180, 1920, 1440) },
        { QSize(3000, 4000), QRect(0, 0, 1366, 768), QRect(395, 0, 576, 768) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.picture.width() << "x" << c.picture.height());
        const QString file = path("photo.jpg");
        ASSERT_TRUE(gradient(c.picture.width(), c.picture.height()).save(file, "JPG", 95));

        // the rule of the window done on the full decode
        std::optional<platform::Picture> full = platform::loadPicture(file);
        ASSERT_TRUE(full);
        QImage expected(c.screen.size(), QImage::Format_RGB32);
        expected.fill(kGreen);
        // The canvas starts out as the green background, so whatever the stretch does not cover
        // keeps the colour the viewer gives its margins.
        const platform::HBITMAP canvas = platform::CreateBitmapFromImage(expected);
        const platform::HDC dc = platform::CreateCompatibleDC(0);
        const platform::HDC src = platform::CreateCompatibleDC(0);
        // SelectObject returns the object selected before. It is kept so that it can be put back,
        // because GDI does not delete a bitmap that is still selected into a device context.
        const platform::HGDIOBJ dcDefault = platform::SelectObject(dc, canvas);
        const platform::HGDIOBJ srcDefault = platform::SelectObject(src, full->handle());
        // The target may start above the canvas, as with -180, and the part outside is clipped,
        // just as on the screen.
        platform::StretchBlt(dc, c.drawn.x(), c.drawn.y(), c.drawn.width(), c.drawn.height(), src,
            0, 0, c.picture.width(), c.picture.height(), platform::SRCCOPY);
        // copy() takes the pixels out before the canvas they belong to is deleted below.
        expected = platform::dcImage(dc)->copy();
        // The defaults go back first, then the contexts are deleted, then the canvas. The source
        // bitmap is not deleted here, as it belongs to full.
        platform::SelectObject(src, srcDefault);
        platform::SelectObject(dc, dcDefault);
        platform::DeleteDC(src);
        platform::DeleteDC(dc);
        platform::DeleteObject(canvas);

        viewer::PreOptions options;
        // Replaces the 1024 x 768 screen for this viewer, so one test can go through several
        // sizes.
        options.screen = c.screen;
        Karumia_pre pre(file, options);
        pre.Form_Load();
        const QImage shown = pre.Display->image();
        // Must hold before the comparison, which reads both images at the same coordinates.
        ASSERT_EQ(shown.size(), c.screen.size());
        EXPECT_LE(largestDifference(shown, expected), 8);
        // the same pixels are background and picture
        const QRect visible = c.drawn.intersected(QRect(QPoint(0, 0), c.screen.size()));
        // Only the portrait has side margins: it covers columns 395 to 970, so 394 and 971 must be
        // background. Row 300 lies inside the picture, which fills the full height.
        if (visible.left() > 0) {
            EXPECT_EQ(shown.pixel(visible.left() - 1, 300), kGreen);
            EXPECT_NE(shown.pixel(visible.left(), 300), kGreen);
            EXPECT_EQ(shown.pixel(visible.right() + 1, 300), kGreen);
            EXPECT_NE(shown.pixel(visible.right(), 300), kGreen);
        }
    }
}

} // namespace
