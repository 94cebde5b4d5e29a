// SPDX-License-Identifier: MIT
// The slideshow window driven step by step under the offscreen platform: no
// timer is waited for, the steps and frames are called and counted.
#include <gtest/gtest.h>

#include <atomic>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>

#include "common/app_settings.h"
#include "common/background_job.h"
#include "common/surfaces.h"
#include "platform/desktop/picture_box.h"
#include "platform/gdi/gdi.h"
#include "slideshow/band_table.h"
#include "slideshow/karumia_slide.h"
#include "slideshow/slide_rules.h"
#include "slideshow/transition_geometry.h"
#include "support/hostile_jpeg.h"
#include "support/recording_mci.h"

namespace ks = karumia::slideshow;
namespace kp = karumia::platform;
using karumia::AppSettings;

namespace {

// The same colour is written twice because the settings take blue in the high byte and QRgb takes
// red there: 0x336699 read as blue 33, green 66, red 99 is qRgb(0x99, 0x66, 0x33). Change both
// together.
constexpr std::int32_t backBgr = 0x00336699; // 0x00BBGGRR
const QRgb backRgb = qRgb(0x99, 0x66, 0x33);

// Forces the alpha byte to FF, so that a pixel compares equal to qRgb() and QColor::rgb() values
// whatever the image keeps in that byte.
QRgb rgb(const QImage& image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000u;
}

// Each test has its own folder, fresh settings and a player that only records. start() builds the
// show and runs Form_Load; the test then calls Timer3_Timer() itself, once per step, and reads the
// result from display(), m_frames and the recorded commands. The settings, the slide list and the
// surfaces are globals, so only one show may live at a time.
class SlideWindow : public testing::Test {
protected:
    // AppSettings is shared by the whole process, so it is reset here before a test changes single
    // fields. Speed 5 gives the ten frames several tests count on.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppSettings = {};
        AppSettings.SlideBackColor = backBgr;
        AppSettings.RotationSpeed = 5;
        AppSettings.SlideInterval = 1;
        // A command with no reply of its own gets an empty text and code 0; the CD test that needs
        // a silent drive replaces this with 263.
        m_mci.setDefaultReply("", 0);
    }
    // The show goes first, while the list it was started on is still there; the globals are then
    // put back to an empty list, whose last index is -1.
    void TearDown() override
    {
        m_show.reset();
        ks::SlideFiles.clear();
        ks::SlideLastIndex = -1;
    }

    // Saves a picture of one colour and returns its path. BMP keeps the colour exactly, which the
    // pixel checks need; a JPG may shift it slightly.
    QString picture(const QString& name, int w, int h, QColor colour, const char* format = "BMP")
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }
    // Writes raw bytes under the given name, for files no encoder would produce. The QFile closes
    // when it goes out of scope, so the data is on disk before a show opens the path.
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Starts a show on the given paths, replacing any earlier one. Options the test has set are
    // kept and the empty ones get defaults, so a test names only what it cares about.
    void start(const QStringList& paths, ks::SlideOptions options = {})
    {
        ks::SlideFiles = paths;
        // The last index is inclusive: three paths give 2.
        ks::SlideLastIndex = static_cast<std::int16_t>(paths.size() - 1);
        if (options.masterPath.isEmpty())
            options.masterPath = m_dir.filePath("Master.bmp");
        if (options.screen.isEmpty())
            options.screen = QRect(0, 0, 1024, 768);
        // Reads m_random at each call, not now, so a test can choose another variant between two
        // steps of a running show.
        if (!options.random)
            options.random = [this] { return m_random; };
        // Frames follow each other without pacing, so a turn takes only the time it needs to draw.
        if (!options.waitForRefresh)
            options.waitForRefresh = [] {};
        options.holdOffScreenSaver = false;
        // The old show must be gone before the new one is built. Assigning alone would construct
        // the new one first, and for a moment two shows would share the globals and the same
        // Master.bmp.
        m_show.reset();
        m_show = std::make_unique<ks::Karumia_slide>(options);
        m_frames.clear();
        // Connected before Form_Load, so no frame can be missed; this slot also runs before the
        // ones a test adds later.
        QObject::connect(
            m_show.get(), &ks::Karumia_slide::frameShown, [this](int k) { m_frames.push_back(k); });
        m_show->Form_Load();
    }

    QImage display() const { return m_show->Display->image(); }
    QString master() const { return m_dir.filePath("Master.bmp"); }

    QTemporaryDir m_dir;
    karumia::testsupport::RecordingMci m_mci;
    karumia::testsupport::ScopedMciBackend m_mciGuard { m_mci };
    // Declared after the folder and the player guard, so it is destroyed before them even if
    // TearDown has not cleared it.
    std::unique_ptr<ks::Karumia_slide> m_show;
    std::vector<int> m_frames;
    double m_random = 0.0;
};

TEST_F(SlideWindow, LoadCoversTheScreenAndStoresTheSnapshot)
{
    start({ picture("a.bmp", 100, 100, Qt::red) });
    EXPECT_EQ(m_show->ScreenW, 1024);
    EXPECT_EQ(m_show->ScreenH, 768);
    EXPECT_EQ(m_show->Display->size(), QSize(1024, 768));
    EXPECT_TRUE(m_show->isVisible());
    EXPECT_TRUE(QFile::exists(master()));
    EXPECT_EQ(karumia::common::SurfaceSlot, 0);
    EXPECT_NE(karumia::common::Surfaces(0).hDC, 0u);
    EXPECT_EQ(karumia::common::Surfaces(0).bmWidth, 1024);
    EXPECT_TRUE(m_show->Timer3->isActive());
    // The first tick comes after half a second; the first step then sets the interval from the
    // settings.
    EXPECT_EQ(m_show->Timer3->interval(), 500);
    EXPECT_FALSE(m_show->Timer1->isActive());
    EXPECT_FALSE(m_show->Timer2->isActive());
    // Loading runs no step: the index still points at the first entry and FirstTick is still set.
    EXPECT_EQ(m_show->SlideIndex, 0);
    EXPECT_TRUE(m_show->FirstTick);
    EXPECT_TRUE(m_mci.calls().empty());
}

TEST_F(SlideWindow, StepsRunInListOrderAndWrapAround)
{
    const QColor colours[] = { Qt::red, Qt::green, Qt::blue };
    start({ picture("a.bmp", 640, 480, colours[0]), picture("b.bmp", 640, 480, colours[1]),
        picture("c.bmp", 640, 480, colours[2]) });
    const int expected[] = { 0, 1, 2, 0, 1 };
    // SlideIndex already names the next entry when a step returns, so the expected value runs one
    // ahead of the picture shown: 1, 2, 0, 1, 2.
    std::int16_t index = 1;
    for (int shown : expected) {
        m_show->Timer3_Timer();
        const QImage screen = display();
        // placed unscaled at 192,144
        EXPECT_EQ(rgb(screen, 192, 144), colours[shown].rgb()) << "entry " << shown;
        // The last picture pixel: 192 + 640 - 1 = 831 and 144 + 480 - 1 = 623. The two checks
        // after it look one column outside on either side.
        EXPECT_EQ(rgb(screen, 831, 623), colours[shown].rgb());
        EXPECT_EQ(rgb(screen, 191, 144), backRgb);
        EXPECT_EQ(rgb(screen, 832, 623), backRgb);
        EXPECT_EQ(m_show->SlideIndex, index % 3);
        EXPECT_TRUE(QFile::exists(master()));
        ++index;
    }
    // Loading leaves slot 0 current; an odd number of steps, five here, ends on slot 1.
    EXPECT_EQ(karumia::common::SurfaceSlot, 1);
}

// With a single entry the next index wraps to 0 each time, yet the turn is still played in full.
// The picture has the size of the screen, so both corners must show it.
TEST_F(SlideWindow, OneEntryShowTurnsThePictureToItself)
{
    start({ picture("only.bmp", 1024, 768, Qt::yellow) });
    for (int step = 0; step < 3; ++step) {
        m_frames.clear();
        m_show->Timer3_Timer();
        EXPECT_EQ(m_frames.size(), 10u);
        EXPECT_EQ(m_show->SlideIndex, 0);
        EXPECT_EQ(rgb(display(), 0, 0), QColor(Qt::yellow).rgb());
        EXPECT_EQ(rgb(display(), 1023, 767), QColor(Qt::yellow).rgb());
    }
}

TEST_F(SlideWindow, FirstTickSetsTheInterval)
{
    // Seconds become milliseconds, with one second as the least: 0 and -3 both give 1000.
    const std::pair<std::int16_t, int> cases[]
        = { { 0, 1000 }, { 5, 5000 }, { 40, 40000 }, { -3, 1000 } };
    const QString a = picture("a.bmp", 10, 10, Qt::red);
    for (const auto& [seconds, ms] : cases) {
        AppSettings.SlideInterval = seconds;
        start({ a });
        m_show->Timer3_Timer();
        EXPECT_EQ(m_show->Timer3->interval(), ms) << seconds;
        EXPECT_TRUE(m_show->Timer3->isActive());
        EXPECT_FALSE(m_show->FirstTick);
        // The setting changes while the show runs; the second step must not pick it up.
        AppSettings.SlideInterval = 9;
        m_show->Timer3_Timer();
        EXPECT_EQ(m_show->Timer3->interval(), ms) << "later steps keep the first interval";
        m_show->StopSlide();
    }
}

TEST_F(SlideWindow, FramesPerSpeed)
{
    // k grows by the speed until it first passes 48, and that last frame is shown too. Speed 4
    // lands on 48, which is not past it, so 52 follows. Speed 0 could never get there and gives
    // the single frame 0; speed 60 is past it at once.
    const std::pair<std::int16_t, std::vector<int>> cases[] = {
        { 5, { 5, 10, 15, 20, 25, 30, 35, 40, 45, 50 } },
        { 4, { 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52 } },
        { 0, { 0 } },
        { 60, { 60 } },
    };
    const QString a = picture("a.bmp", 10, 10, Qt::red);
    for (const auto& [speed, phases] : cases) {
        AppSettings.RotationSpeed = speed;
        start({ a });
        m_show->Timer3_Timer();
        EXPECT_EQ(m_frames, phases) << "speed " << speed;
        // StopFlag is also set after a turn that ran to its end, so it does not by itself mean
        // that the show was stopped; isClosed() tells that.
        EXPECT_TRUE(m_show->StopFlag);
    }
    // The slow speeds have too many frames to list, so only their number is checked: by the same
    // rule speed 2 gives k 2 to 50, which is 25 frames.
    for (std::int16_t speed = 1; speed <= 3; ++speed) {
        AppSettings.RotationSpeed = speed;
        start({ a });
        m_show->Timer3_Timer();
        EXPECT_EQ(static_cast<int>(m_frames.size()), ks::frameCount(speed));
    }
}

TEST_F(SlideWindow, EdgeOnFrameShowsOnlyTheBackground)
{
    // Speed 1 passes through each whole k, so k 24, halfway to 48, is certain to be drawn.
    AppSettings.RotationSpeed = 1;
    start({ picture("a.bmp", 1024, 768, Qt::red) });
    QImage edgeOn;
    // The display is copied inside the signal, because the next frame draws over it.
    QObject::connect(m_show.get(), &ks::Karumia_slide::frameShown, [&](int k) {
        if (k == 24)
            edgeOn = display();
    });
    m_show->Timer3_Timer();
    // Without this a turn that skipped k 24 would have the loop read pixels of a null image.
    ASSERT_FALSE(edgeOn.isNull());
    // A sparse grid is enough here; the band test compares frames pixel by pixel.
    for (int y = 0; y < 768; y += 7)
        for (int x = 0; x < 1024; x += 13)
            ASSERT_EQ(rgb(edgeOn, x, y), backRgb) << x << "," << y;
}

// A previous screen in stripes, one colour per band, so each band of a frame
// shows which source band it came from.
QColor stripe(int band)
{
    // The remainders and the mask keep each channel within 0 to 255 for high band numbers. Band 0
    // is (40, 255, 0) and band 50 is (34, 105, 58), so the old and the new screen can be told
    // apart.
    return QColor::fromRgb((40 + band * 5) % 256, (255 - band * 3) & 0xFF, (band * 37) % 256);
}

// A 1024 x 768 screen in bands of one colour each: rows for axis 1, columns for axis 2.
template <typename Colour> QImage striped(int axis, Colour colour)
{
    QImage image(1024, 768, QImage::Format_RGB32);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x)
            image.setPixel(x, y, colour((axis == 1 ? y : x) / ks::BandSize).rgb());
    return image;
}

// Each case takes two steps: the first brings the stripes to the screen, the second is the turn
// under test. Frame k of that turn is compared with a picture put together here from the band
// table and the source rectangles.
TEST_F(SlideWindow, RenderedFrameFollowsTheBandTable)
{
    // One random value from each quarter of 0 to 1, each expected to pick a different variant. The
    // last two cases repeat two variants with a larger k, where the new screen is turning in.
    const struct {
        double random;
        ks::Variant variant;
        int k;
    } cases[] = {
        { 0.1, { 1, 1 }, 12 },
        { 0.3, { 2, 1 }, 20 },
        { 0.6, { 1, 2 }, 12 },
        { 0.9, { 2, 2 }, 8 },
        { 0.1, { 1, 1 }, 28 },
        { 0.6, { 1, 2 }, 36 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
            << "variant " << c.variant.Direction << "," << c.variant.Axis << " k " << c.k);
        const int axis = c.variant.Axis;
        const QImage stripes = striped(axis, stripe);
        const QString old = m_dir.filePath("stripes.bmp");
        ASSERT_TRUE(stripes.save(old, "BMP"));
        // The new screen uses the colours from band 50 on, so a band taken from the wrong screen
        // shows as a wrong pixel.
        const QImage turnedIn = striped(axis, [](int band) { return stripe(band + 50); });
        const QString next = m_dir.filePath("next.bmp");
        ASSERT_TRUE(turnedIn.save(next, "BMP"));

        AppSettings.RotationSpeed = 1;
        start({ old, next });
        m_show->Timer3_Timer(); // stripes are now the screen
        // Set only after the first step, whose variant does not matter because its last frame
        // leaves the whole screen in place.
        m_random = c.random;
        QImage frame;
        QObject::connect(m_show.get(), &ks::Karumia_slide::frameShown, [&](int k) {
            if (k == c.k)
                frame = display();
        });
        m_show->Timer3_Timer();
        ASSERT_FALSE(frame.isNull());

        // Up to BandSize the bands of the old screen turn away; after it those of the new screen
        // turn in.
        const bool away = c.k <= ks::BandSize;
        const QImage& source = away ? stripes : turnedIn;
        QImage expected(1024, 768, QImage::Format_RGB32);
        // Whatever no band covers must show the back colour, so the expected picture starts out
        // filled with it.
        expected.fill(backRgb);
        // lastBand is inclusive. Bands are drawn in rising order, so where two rectangles overlap
        // the later one wins.
        for (int i = 0; i <= ks::lastBand(axis, 1024, 768); ++i) {
            const ks::BandRect to = bandTableRow(axis, c.variant.Direction, c.k, i, 1024, 768);
            const ks::BandRect from = ks::bandSource(axis, i, 1024, 768);
            // every pixel of a destination rectangle shows its band's one colour
            for (int y = std::max(0, to.y); y < std::min(768, to.y + to.h); ++y)
                for (int x = std::max(0, to.x); x < std::min(1024, to.x + to.w); ++x) {
                    expected.setPixel(x, y, source.pixel(from.x, from.y));
                }
        }
        // Counting gives one failure with a number instead of up to 786,432 messages per case.
        int wrong = 0;
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 1024; ++x)
                if (rgb(frame, x, y) != (expected.pixel(x, y) | 0xFF000000u))
                    ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(SlideWindow, FinalFrameLeavesTheNewScreenWhole)
{
    // The width is cut from 1100 to 1024, which makes the height 700 * 1024 / 1100, about 652. The
    // top is (768 - 652) / 2 = 58 and the last row 58 + 651 = 709.
    start({ picture("a.bmp", 1100, 700, Qt::red) });
    m_show->Timer3_Timer();
    const QImage screen = display();
    EXPECT_EQ(rgb(screen, 0, 57), backRgb);
    EXPECT_EQ(rgb(screen, 0, 58), QColor(Qt::red).rgb());
    EXPECT_EQ(rgb(screen, 1023, 709), QColor(Qt::red).rgb());
    EXPECT_EQ(rgb(screen, 1023, 710), backRgb);
    // PicW and PicH hold the size of the picture in its file, not the scaled 1024 x 652.
    EXPECT_EQ(m_show->PicW, 1100);
    EXPECT_EQ(m_show->PicH, 700);
}

TEST_F(SlideWindow, PortraitAndOverhangingPicturesArePlacedByTheRule)
{
    // The portrait is scaled to the screen's height: 800 * 768 / 1000 is about 614 wide, from
    // (1024 - 614) / 2 = 205 to 818. The second is scaled to the full width, which makes it about
    // 922 high, more than the 768 rows there are.
    start({ picture("p.bmp", 800, 1000, Qt::green), picture("o.bmp", 1000, 900, Qt::blue) });
    m_show->Timer3_Timer();
    QImage screen = display();
    EXPECT_EQ(rgb(screen, 204, 0), backRgb);
    EXPECT_EQ(rgb(screen, 205, 0), QColor(Qt::green).rgb());
    EXPECT_EQ(rgb(screen, 818, 767), QColor(Qt::green).rgb());
    EXPECT_EQ(rgb(screen, 819, 767), backRgb);
    m_show->Timer3_Timer();
    screen = display();
    EXPECT_EQ(rgb(screen, 0, 0), QColor(Qt::blue).rgb()); // cut off at top and bottom
    EXPECT_EQ(rgb(screen, 1023, 767), QColor(Qt::blue).rgb());
}

TEST_F(SlideWindow, IconsShowOnTheBackColour)
{
    // The left 16 columns stay transparent and the right 16 are opaque red, so one icon tests both
    // the mask and the colour.
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    for (int y = 0; y < 32; ++y)
        for (int x = 16; x < 32; ++x)
            icon.setPixel(x, y, qRgb(255, 0, 0));
    const QString path = m_dir.filePath("half.ico");
    ASSERT_TRUE(icon.save(path, "ICO"));
    start({ path });
    m_show->Timer3_Timer();
    const QImage screen = display();
    // The icon is centred unscaled: (1024 - 32) / 2 = 496 and (768 - 32) / 2 = 368. Offsets below
    // 16 fall in the transparent half, and 32 is the first column outside.
    EXPECT_EQ(rgb(screen, 496 + 4, 368 + 4), backRgb); // the transparent half
    EXPECT_EQ(rgb(screen, 496 + 20, 368 + 4), qRgb(255, 0, 0));
    EXPECT_EQ(rgb(screen, 496 + 31, 368 + 31), qRgb(255, 0, 0));
    EXPECT_EQ(rgb(screen, 496 + 32, 368 + 31), backRgb);
}

TEST_F(SlideWindow, TransparentGifShowsTheBackColour)
{
    // GIF89a, 2 x 1: index 0 (transparent) on the left, red on the right
    const QString path = file("half.gif",
        QByteArray::fromHex("47494638396102000100810000"
                            "000000ff0000000000000000"
                            "21f90401000000002c000000000200010000"
                            "0202440a003b"));
    start({ path });
    m_show->Timer3_Timer();
    const QImage screen = display();
    // Two pixels by one, centred with whole-number division: (1024 - 2) / 2 = 511 and (768 - 1) /
    // 2 = 383. Column 513 is already outside the picture.
    EXPECT_EQ(rgb(screen, 511, 383), backRgb); // the transparent pixel
    EXPECT_EQ(rgb(screen, 512, 383), qRgb(255, 0, 0));
    EXPECT_EQ(rgb(screen, 513, 383), backRgb);
}

// The key is posted, not sent, so it waits in the queue until the step handles messages after the
// frame. The step must then unwind by itself: close the show, draw nothing more and remove
// Master.bmp.
TEST_F(SlideWindow, KeyDuringTransitionEndsItAfterTheCurrentFrame)
{
    AppSettings.RotationSpeed = 1;
    start({ picture("a.bmp", 10, 10, Qt::red), picture("b.bmp", 10, 10, Qt::green) });
    int finished = 0;
    QObject::connect(m_show.get(), &ks::Karumia_slide::finished, [&] { ++finished; });
    QObject::connect(m_show.get(), &ks::Karumia_slide::frameShown, [&](int k) {
        if (k == 12) {
            // the key arrives in the frame's message processing
            QCoreApplication::postEvent(
                m_show.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
        }
    });
    m_show->Timer3_Timer();
    // At speed 1 the twelfth frame is k 12, so the frame in progress counts and none follows it.
    EXPECT_EQ(m_frames.size(), 12u);
    EXPECT_EQ(m_frames.back(), 12);
    EXPECT_TRUE(m_show->StopFlag);
    EXPECT_TRUE(m_show->isClosed());
    EXPECT_FALSE(m_show->isVisible());
    EXPECT_FALSE(m_show->Timer3->isActive());
    EXPECT_FALSE(QFile::exists(master()));
    // An interrupted step still moves on to the next entry.
    EXPECT_EQ(m_show->SlideIndex, 1);
    // The finished signal waits for the event loop, so its receiver never runs while Timer3_Timer
    // is still on the stack.
    EXPECT_EQ(finished, 0) << "not before the step has returned";
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    // no step after the stop
    m_frames.clear();
    // A late tick after the stop must do nothing, which includes not writing Master.bmp again.
    m_show->Timer3_Timer();
    EXPECT_TRUE(m_frames.empty());
    EXPECT_FALSE(QFile::exists(master()));
}

TEST_F(SlideWindow, KeyAndMouseStormsStopOnce)
{
    AppSettings.RotationSpeed = 1;
    AppSettings.BgmKind = 2;
    // No such file is created; the recording player takes the commands without opening it.
    AppSettings.BgmFile = m_dir.filePath("tune.mp3");
    start({ picture("a.bmp", 10, 10, Qt::red) });
    // Forty events are queued at the first frame, keys to the window and clicks to the display.
    // The first one ends the show and the others must find it closed.
    QObject::connect(m_show.get(), &ks::Karumia_slide::frameShown, [&](int) {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::postEvent(
                m_show.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier));
            QCoreApplication::postEvent(m_show->Display,
                new QMouseEvent(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier));
        }
    });
    m_show->Timer3_Timer();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_frames.size(), 1u);
    EXPECT_TRUE(m_show->isClosed());
    const auto commands = m_mci.commands();
    // A second pass through the stop would close the player again, so exactly one close shows that
    // it ran once.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "close MP3Play"), 1);
    EXPECT_FALSE(QFile::exists(master()));
}

TEST_F(SlideWindow, KeyBeforeTheFirstStep)
{
    start({ picture("a.bmp", 10, 10, Qt::red) });
    int finished = 0;
    QObject::connect(m_show.get(), &ks::Karumia_slide::finished, [&] { ++finished; });
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent directly, so the show is already closed when the call returns; only the finished signal
    // still waits for processEvents().
    QCoreApplication::sendEvent(m_show.get(), &key);
    EXPECT_TRUE(m_show->isClosed());
    EXPECT_FALSE(m_show->Timer3->isActive());
    EXPECT_FALSE(QFile::exists(master()));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished, 1);
    m_show->Timer3_Timer();
    EXPECT_TRUE(m_frames.empty());
}

TEST_F(SlideWindow, MouseButtonOnTheWindowOrTheDisplayStops)
{
    // The display covers the whole window, so a real click lands on it; a press that reaches the
    // window itself must stop the show as well.
    for (bool onDisplay : { false, true }) {
        start({ picture("a.bmp", 10, 10, Qt::red) });
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), QPointF(3, 3), Qt::MiddleButton,
            Qt::MiddleButton, Qt::NoModifier);
        // The two pointers have different types, and the conditional needs a common one, hence the
        // casts.
        QCoreApplication::sendEvent(onDisplay ? static_cast<QObject*>(m_show->Display)
                                              : static_cast<QObject*>(m_show.get()),
            &press);
        EXPECT_TRUE(m_show->isClosed()) << onDisplay;
        EXPECT_FALSE(QFile::exists(master()));
    }
}

TEST_F(SlideWindow, PointerIsHiddenWhileTheShowRuns)
{
    start({ picture("a.bmp", 10, 10, Qt::red) });
    EXPECT_EQ(m_show->cursor().shape(), Qt::BlankCursor);
    EXPECT_EQ(m_show->Display->cursor().shape(), Qt::BlankCursor);
    // Running a step must not bring the pointer back.
    m_show->Timer3_Timer();
    EXPECT_EQ(m_show->Display->cursor().shape(), Qt::BlankCursor);
    m_show->StopSlide();
    EXPECT_EQ(m_show->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(m_show->Display->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(SlideWindow, TickDuringAStepIsDropped)
{
    AppSettings.RotationSpeed = 2;
    start({ picture("a.bmp", 10, 10, Qt::red), picture("b.bmp", 10, 10, Qt::green),
        picture("c.bmp", 10, 10, Qt::blue) });
    QObject::connect(m_show.get(), &ks::Karumia_slide::frameShown, [&](int k) {
        // Calls the tick from inside a running step, as a timer could while the step handles
        // messages. Had it not been dropped, there would be more than 25 frames and the index
        // would have moved by two.
        if (k == 10) {
            EXPECT_TRUE(m_show->isStepRunning());
            m_show->Timer3_Timer();
        }
    });
    m_show->Timer3_Timer();
    EXPECT_EQ(m_frames.size(), 25u);
    EXPECT_EQ(m_show->SlideIndex, 1);
    EXPECT_EQ(karumia::common::SurfaceSlot, 1);
}

TEST_F(SlideWindow, BadFilesGiveAnEmptyScreenAndTheShowGoesOn)
{
    QByteArray huge(54, '\0'); // a BMP header claiming 30 000 x 30 000 pixels
    huge[0] = 'B';
    huge[1] = 'M';
    // Writes a 32-bit number with the low byte first, the order BMP headers use.
    const auto put32 = [&](int at, quint32 v) {
        for (int b = 0; b < 4; ++b)
            huge[at + b] = char((v >> (8 * b)) & 0xFF);
    };
    // The u suffixes matter: 30000 * 30000 * 3 is 2,700,000,000, which fits an unsigned 32-bit
    // number but overflows a signed one.
    put32(2, 54 + 30000u * 30000u * 3u / 4u);
    put32(10, 54);
    put32(14, 40);
    put32(18, 30000);
    put32(22, 30000);
    huge[26] = 1;
    huge[28] = 24;
    // Only 4096 bytes of pixel data follow, far less than the header claims.
    huge.append(QByteArray(4096, '\x7f'));

    QByteArray truncatedJpeg;
    {
        const QString full = picture("full.jpg", 300, 200, Qt::red, "JPG");
        QFile f(full);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // The first third keeps the start of a valid JPEG and loses the rest, so decoding begins
        // normally and then runs out of data.
        truncatedJpeg = f.read(f.size() / 3);
    }
    const QString good = picture("good.bmp", 1024, 768, Qt::green);
    const QStringList bad = {
        m_dir.filePath("gone.jpg"), file("empty.bmp", {}),
        file("text.gif", "not a picture at all\n"), file("noise.jpg", QByteArray(5000, '\xd8')),
        file("cut.jpg", truncatedJpeg), file("huge.bmp", huge),
        file("scans.jpg", karumia::testsupport::scanBombJpeg(5792, 5792, 20000)),
        m_dir.path(), // a folder
    };
    // A good picture the size of the screen follows each bad entry. It shows that the show goes
    // on, and anything of it left over would be seen on the next bad entry's screen.
    QStringList list;
    for (const QString& b : bad)
        list << b << good;
    start(list);
    for (const QString& b : bad) {
        SCOPED_TRACE(b.toStdString());
        m_show->Timer3_Timer();
        const QImage screen = display();
        // Whole, the 300 x 200 picture would sit at 362,284, so the corner must be background
        // however much was decoded.
        if (b.endsWith("cut.jpg")) {
            // a cut JPEG may decode in part; whatever it gives stays inside its place
            EXPECT_EQ(rgb(screen, 0, 0), backRgb);
        } else {
            for (int y = 0; y < 768; y += 97)
                for (int x = 0; x < 1024; x += 101)
                    ASSERT_EQ(rgb(screen, x, y), backRgb) << x << "," << y;
        }
        m_show->Timer3_Timer();
        EXPECT_EQ(rgb(display(), 512, 384), QColor(Qt::green).rgb());
    }
}

// A "Master.bmp" that cannot be written (a full disk; below a file here, where
// no one can write, root neither): each step's screen still reaches its slot,
// from memory, and the turn shows it; an older file is never read back.
TEST_F(SlideWindow, UnwritableMasterStillShowsEveryStepsPicture)
{
    const QString plain = file("plain", "x");
    ks::SlideOptions options;
    options.masterPath = plain + "/Master.bmp";
    const QColor colours[] = { Qt::red, Qt::green, Qt::blue };
    start({ picture("a.bmp", 1024, 768, colours[0]), picture("b.bmp", 1024, 768, colours[1]),
              picture("c.bmp", 1024, 768, colours[2]) },
        options);
    // Four steps over three pictures, so the list also wraps to the first while the file cannot be
    // written.
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        m_show->Timer3_Timer();
        EXPECT_FALSE(QFile::exists(options.masterPath));
        const QRgb shown = colours[step % 3].rgb();
        EXPECT_EQ(rgb(display(), 512, 384), shown);
        // Looks at the current slot's own bitmap as well as the display, since the next turn
        // starts from what the slot holds.
        const QImage* slot
            = kp::dcImage(karumia::common::Surfaces(karumia::common::SurfaceSlot).hDC);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(rgb(*slot, 100, 100), shown);
    }
    m_show->StopSlide();
    EXPECT_TRUE(m_show->isClosed());
}

TEST_F(SlideWindow, MusicByKindAndFileEnding)
{
    // The file ending is matched without regard to case, but the name reaches the player as it was
    // given. Only the MP3 needs Timer1; a WMA, or kind 0, sends nothing at all.
    const struct {
        std::int16_t kind;
        const char* file;
        bool timer1;
        std::vector<std::string> atLoad;
        std::vector<std::string> atStop;
    } cases[] = {
        { 2, "/m/tune.WMA", false, {}, {} },
        { 0, "/m/tune.mp3", false, {}, {} },
        { 2, "/m/tune.mP3", true,
            { "open \"/m/tune.mP3\" type MPEGVideo Alias MP3Play", "play MP3Play" },
            { "stop MP3Play", "close MP3Play" } },
        { 2, "/m/tune.wAv", false, { "PlaySound(/m/tune.wAv, 9)" }, { "PlaySound(NULL, 0)" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        AppSettings.BgmKind = c.kind;
        AppSettings.BgmFile = QString::fromUtf8(c.file);
        // Cleared before start(), which also destroys the previous show. That one was already
        // stopped, so it adds nothing to the log.
        m_mci.clearCalls();
        start({ picture("a.bmp", 10, 10, Qt::red) });
        EXPECT_EQ(m_show->Timer1->isActive(), c.timer1);
        EXPECT_FALSE(m_show->Timer2->isActive());
        EXPECT_EQ(m_mci.log(), c.atLoad);
        m_mci.clearCalls();
        m_show->StopSlide();
        EXPECT_EQ(m_mci.log(), c.atStop);
    }
}

TEST_F(SlideWindow, Mp3LoopsByTimer1)
{
    AppSettings.BgmKind = 2;
    AppSettings.BgmFile = "/m/a.mp3";
    start({ picture("a.bmp", 10, 10, Qt::red) });
    // Drops the commands sent at load, so that only those of the poll are compared.
    m_mci.clearCalls();
    // The poll asks for the mode and, on hearing "stopped", rewinds and plays again from 0.
    m_mci.reply("status MP3Play mode", "stopped");
    m_show->Timer1_Timer();
    EXPECT_EQ(m_mci.commands(),
        (std::vector<std::string> {
            "status MP3Play mode", "stop MP3Play", "play MP3Play from 0" }));
}

TEST_F(SlideWindow, CdThatDoesNotAnswerStopsItsPollAndIsNotStopped)
{
    AppSettings.BgmKind = 1;
    // Each command now answers with a code other than 0. Loading still sends both opening commands
    // and starts the poll; the first poll then gives up, and with nothing playing the stop sends
    // no command.
    m_mci.setDefaultReply("", 263);
    start({ picture("a.bmp", 10, 10, Qt::red) });
    EXPECT_EQ(m_mci.commands(),
        (std::vector<std::string> { "open cdaudio", "set cdaudio time format tmsf" }));
    EXPECT_TRUE(m_show->Timer2->isActive());
    EXPECT_EQ(m_show->Timer2->interval(), 200);
    m_show->Timer2_Timer();
    EXPECT_FALSE(m_show->Timer2->isActive());
    m_mci.clearCalls();
    m_show->StopSlide();
    EXPECT_TRUE(m_mci.commands().empty());
}

TEST_F(SlideWindow, CdThatAnswersIsPolledAndStopped)
{
    AppSettings.BgmKind = 1;
    // A drive that answers, playing track 1 of 3, keeps its poll running, and the stop then sends
    // both stop and close.
    m_mci.reply("status cdaudio current track", "1");
    m_mci.reply("status cdaudio number of tracks", "3");
    m_mci.reply("status cdaudio mode", "playing");
    start({ picture("a.bmp", 10, 10, Qt::red) });
    m_show->Timer2_Timer();
    EXPECT_TRUE(m_show->Timer2->isActive());
    m_mci.clearCalls();
    m_show->StopSlide();
    EXPECT_EQ(m_mci.commands(), (std::vector<std::string> { "stop cdaudio", "close cdaudio" }));
    EXPECT_FALSE(m_show->Timer2->isActive());
}

TEST_F(SlideWindow, SoakKeepsTheGdiCountsFlat)
{
    // Speed 48 makes a turn only two frames long (k 48 and 96), and the small screen keeps 2000
    // steps quick.
    AppSettings.RotationSpeed = 48;
    ks::SlideOptions options;
    options.screen = QRect(0, 0, 96, 72);
    // The mix covers wide, small, missing and portrait JPG entries, so failed loads are counted as
    // well; each comes up 500 times.
    start({ picture("a.bmp", 200, 50, Qt::red), picture("b.bmp", 30, 30, Qt::green),
              m_dir.filePath("missing.jpg"), picture("c.jpg", 50, 200, Qt::blue, "JPG") },
        options);
    // A read ahead holds a DC and bitmaps while it draws, so each step starts
    // once it is done.
    for (int step = 0; step < 2; ++step) {
        ASSERT_TRUE(m_show->waitForReadAhead());
        m_show->Timer3_Timer();
    }
    ASSERT_TRUE(m_show->waitForReadAhead());
    const int dcs = kp::liveDCs();
    const int bitmaps = kp::liveBitmaps();
    for (int step = 0; step < 2000; ++step) {
        m_show->Timer3_Timer();
        ASSERT_TRUE(m_show->waitForReadAhead());
        // Compared after each step and for equality, so a single object left behind is reported at
        // the step that left it.
        ASSERT_EQ(kp::liveDCs(), dcs) << "step " << step;
        ASSERT_EQ(kp::liveBitmaps(), bitmaps) << "step " << step;
    }
    m_show->StopSlide();
    EXPECT_FALSE(QFile::exists(master()));
}

// The next picture is read ahead when a step ends; the step then places what
// the worker drew, unless the file changed since: then it is drawn again.
TEST_F(SlideWindow, StepPlacesTheReadAheadUnlessTheFileChanged)
{
    // Blue is in the high byte, so this colour reads back as qRgb(0x56, 0x34, 0x12).
    constexpr std::int32_t markBgr = 0x00123456; // drawn by the first two jobs only
    // Shared and atomic because the composer runs on the worker, which may still be using the
    // counter when the test's own variables go.
    auto jobs = std::make_shared<std::atomic<int>>(0);
    ks::SlideOptions options;
    options.readAheadComposer
        = [jobs](kp::HDC canvas, int W, int H, const QString& path, std::int32_t back) {
              if (++*jobs > 2)
                  return ks::composePicture(canvas, W, H, path, canvas, back);
              kp::FillRect(canvas, 0, 0, W, H, markBgr);
              // No file here is 7 x 9, so finding these numbers in PicW and PicH proves that the
              // step took the worker's result and did not decode the picture itself.
              return ks::ComposedPicture { true, 7, 9 };
          };
    const QString a = picture("a.bmp", 1024, 768, Qt::red);
    const QString b = picture("b.bmp", 1024, 768, Qt::green);
    start({ a, b }, options);

    ASSERT_TRUE(m_show->waitForReadAhead());
    m_show->Timer3_Timer();
    EXPECT_EQ(rgb(display(), 512, 384), qRgb(0x56, 0x34, 0x12));
    EXPECT_EQ(m_show->PicW, 7);
    EXPECT_EQ(m_show->PicH, 9);
    EXPECT_EQ(rgb(QImage(master()), 512, 384), qRgb(0x56, 0x34, 0x12)) << "Master.bmp holds it";

    ASSERT_TRUE(m_show->waitForReadAhead()); // b, read when the step ended
    {
        QFile f(b);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Only the time changes, not the content. Moving it five seconds ahead makes the
        // difference visible even where file times are coarse.
        ASSERT_TRUE(f.setFileTime(
            QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    }
    m_show->Timer3_Timer();
    // The mark colour here would mean that the outdated read ahead had been placed.
    EXPECT_EQ(rgb(display(), 512, 384), QColor(Qt::green).rgb()) << "decoded anew";
    EXPECT_EQ(m_show->PicW, 1024);
    EXPECT_GE(*jobs, 3); // the next read ahead may have begun too
}

} // namespace
