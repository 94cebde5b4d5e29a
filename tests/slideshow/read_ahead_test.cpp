// SPDX-License-Identifier: MIT
// The next screen composed on a worker: the pixels of the step's own composing,
// handed over only for the same file, screen and colour, unchanged since, and
// dropped without waiting when it is not wanted.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "common/background_job.h"
#include "platform/gdi/gdi.h"
#include "slideshow/read_ahead.h"
#include "slideshow/step_canvas.h"
#include "support/gate.h"
#include "support/memory_dc.h"

namespace ks = karumia::slideshow;
namespace kp = karumia::platform;
using karumia::testsupport::Gate;
using karumia::testsupport::MemoryDC;
using karumia::testsupport::noise;

namespace {

// Screen size used unless a test asks for another. The source sizes are chosen against it: one
// equals it, some exceed it in one or both directions, and one is smaller.
constexpr int W = 320;
constexpr int H = 240;
// Blue sits in the high colour byte, so this is red 0x99, green 0x66, blue 0x33. Three different
// values make swapped channels show up in the pixel comparison.
constexpr std::int32_t backBgr = 0x00336699;

class ReadAheadTest : public testing::Test {
protected:
    // A dropped job can outlive the ReadAhead that began it, so each test ends by waiting for all
    // workers. This runs before the fixture is destroyed, so a late worker still finds its files
    // in m_dir and none runs on into the next test.
    void TearDown() override
    {
        EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(30)));
    }

    // The format is passed explicitly and not taken from the suffix; quality -1 selects Qt's
    // default. A failed save is recorded, but the path is still returned.
    QString save(const QString& name, const QImage& image, const char* format, int quality = -1)
    {
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(image.save(path, format, quality)) << name.toStdString();
        return path;
    }
    // Writes raw bytes for files QImage cannot produce, such as a GIF or a text posing as a JPEG.
    // The QFile closes on return, so the data is on disk before the path is used.
    QString bytes(const QString& name, const QByteArray& data)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    QTemporaryDir m_dir;
};

// A hand-made GIF89a, 2 x 1: index 0 (transparent) on the left, red on the right.
QByteArray halfTransparentGif()
{
    return QByteArray::fromHex("47494638396102000100810000"
                               "000000ff0000000000000000"
                               "21f90401000000002c000000000200010000"
                               "0202440a003b");
}

QImage halfTransparentIcon()
{
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    // The temporary painter ends with this statement, so nothing is painting on the icon when it
    // is returned. Columns 0 to 15 stay transparent and 16 to 31 turn red.
    QPainter(&icon).fillRect(16, 0, 16, 32, Qt::red);
    return icon;
}

} // namespace

// Composes each file twice, once directly on this thread and once through start, wait and take,
// then compares the two results and their canvases.
TEST_F(ReadAheadTest, ScreenIsThePixelsOfTheStepsOwnComposing)
{
    const struct {
        QString path;
        bool taken; // a file that is gone is left to the step
    } cases[] = {
        // larger than the screen: decoded at reduced scale, then stretched
        { save("photo.jpg", noise(1600, 1200, 1), "JPG", 90), true },
        { save("wide.bmp", noise(400, 250, 2), "BMP"), true },
        { save("portrait.png", noise(200, 300, 3), "PNG"), true },
        { save("overhang.bmp", noise(300, 270, 4), "BMP"), true }, // cut at top and bottom
        { save("exact.bmp", noise(W, H, 5), "BMP"), true },
        { save("small.jpg", noise(100, 80, 6), "JPG"), true },
        { save("half.ico", halfTransparentIcon(), "ICO"), true },
        { bytes("half.gif", halfTransparentGif()), true },
        { bytes("text.jpg", "not a picture\n"), true }, // an empty screen, as the step's
        { m_dir.filePath("gone.bmp"), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // QImage leaves new pixels uninitialised, so the reference is filled first. Without that,
        // the parts a picture does not cover would hold random values and the comparison would
        // mean nothing.
        MemoryDC expected(QImage(W, H, QImage::Format_RGB32));
        kp::FillRect(expected.dc, 0, 0, W, H, backBgr);
        const ks::ComposedPicture own
            = ks::composePicture(expected.dc, W, H, c.path, expected.dc, backBgr);

        ks::ReadAhead readAhead;
        readAhead.start(c.path, W, H, backBgr);
        // An unfinished job is dropped by take, so the wait is what makes the outcome below depend
        // on the file alone.
        ASSERT_TRUE(readAhead.waitForDone());
        // Noise makes any pixel that take fails to overwrite stand out. The copy is a deep one, so
        // later drawing on the canvas cannot change it.
        MemoryDC canvas(noise(W, H, 99));
        const QImage before = canvas.image().copy();
        const auto ahead = readAhead.take(c.path, W, H, backBgr, canvas.dc);
        // Must be fatal, since the lines below dereference the optional.
        ASSERT_EQ(ahead.has_value(), c.taken);
        if (!c.taken) {
            EXPECT_EQ(canvas.image(), before) << "canvas untouched";
            continue;
        }
        // Being taken is not the same as being loaded: text.jpg is handed over too, and its loaded
        // flag only has to agree with the direct composing.
        EXPECT_EQ(ahead->loaded, own.loaded);
        EXPECT_EQ(ahead->PicW, own.PicW);
        EXPECT_EQ(ahead->PicH, own.PicH);
        ASSERT_EQ(canvas.image().size(), QSize(W, H));
        EXPECT_TRUE(canvas.image() == expected.image()) << "pixel for pixel";
        EXPECT_FALSE(readAhead.isPending()) << "used up";
    }
}

// Each row differs from the started request in exactly one of file, width, height and colour, so a
// part left out of the comparison fails under its own name.
TEST_F(ReadAheadTest, OnlyTheSameFileScreenAndColourAreTaken)
{
    const QString path = save("a.bmp", noise(100, 100, 1), "BMP");
    const QString other = save("b.bmp", noise(100, 100, 2), "BMP");
    const struct {
        const char* what;
        QString path;
        int w, h;
        std::int32_t back;
    } misses[] = {
        { "another file", other, W, H, backBgr },
        { "another width", path, W + 1, H, backBgr },
        { "another height", path, W, H - 1, backBgr },
        { "another colour", path, W, H, 0x00FFFFFF },
    };
    for (const auto& m : misses) {
        SCOPED_TRACE(m.what);
        ks::ReadAhead readAhead;
        readAhead.start(path, W, H, backBgr);
        ASSERT_TRUE(readAhead.waitForDone());
        // The canvas has the size being asked for, so a refusal comes from the request and not
        // from a canvas that does not fit it.
        MemoryDC canvas(noise(m.w, m.h, 7));
        const QImage before = canvas.image().copy();
        EXPECT_FALSE(readAhead.take(m.path, m.w, m.h, m.back, canvas.dc));
        EXPECT_EQ(canvas.image(), before);
        // The miss used the job up: the right request now finds none either.
        MemoryDC right(noise(W, H, 8));
        EXPECT_FALSE(readAhead.take(path, W, H, backBgr, right.dc));
    }
}

// The step's look at the file happens on the worker: an unchanged file keeps
// its read ahead, a changed one is composed again, a gone one gives nothing.
TEST_F(ReadAheadTest, FileChangedSinceTheReadIsComposedAgainOnTheWorker)
{
    // A fixed time in whole seconds keeps the stamps independent of the clock and of a file system
    // that stores coarse times.
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    // ReadWrite opens the file without truncating it, which WriteOnly would do. QFile can set the
    // time only while the file is open.
    const auto setTime = [](const QString& path, const QDateTime& t) {
        QFile f(path);
        return f.open(QIODevice::ReadWrite) && f.setFileTime(t, QFileDevice::FileModificationTime);
    };
    const struct {
        const char* what;
        std::function<void(const QString&)> change;
        int jobs; // compositions in all
    } changes[] = {
        { "unchanged", [](const QString&) {}, 1 },
        { "rewritten, same length, later time",
            [&](const QString& p) {
                // The same dimensions and format give the same length, so only the later time, and
                // not the size, can reveal this change.
                EXPECT_TRUE(noise(50, 40, 2).save(p, "BMP"));
                EXPECT_TRUE(setTime(p, t0.addSecs(1)));
            },
            2 },
        { "longer, same time",
            [&](const QString& p) {
                QFile f(p);
                EXPECT_TRUE(f.open(QIODevice::Append));
                f.write("x");
                // Closing flushes the byte before the time is set back. Flushed afterwards, it
                // would move the modification time again and the length would no longer be the
                // only difference.
                f.close();
                EXPECT_TRUE(setTime(p, t0));
            },
            2 },
        { "gone", [](const QString& p) { EXPECT_TRUE(QFile::remove(p)); }, 1 },
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        // The row's index names the file, 0.bmp to 3.bmp, so no case meets a file left by another.
        const QString path = save(QString("%1.bmp").arg(&c - changes), noise(50, 40, 1), "BMP");
        ASSERT_TRUE(setTime(path, t0));
        // Shared and captured by value, because a worker may still use the counter after the
        // ReadAhead and this scope are gone.
        auto jobs = std::make_shared<std::atomic<int>>(0);
        ks::ReadAhead readAhead(
            [jobs](kp::HDC canvas, int w, int h, const QString& p, std::int32_t back) {
                ++*jobs;
                return ks::composePicture(canvas, w, h, p, canvas, back);
            });
        readAhead.start(path, W, H, backBgr);
        ASSERT_TRUE(readAhead.waitForDone());
        c.change(path);
        // Composed after the change, so it shows the file's present content. A result read before
        // the change would differ from it.
        MemoryDC expected(QImage(W, H, QImage::Format_RGB32));
        kp::FillRect(expected.dc, 0, 0, W, H, backBgr);
        ks::composePicture(expected.dc, W, H, path, expected.dc, backBgr);

        // The first job has already finished with the old file. prepare has the worker look at the
        // file once more, hence the second wait before take. For the missing file the count stays
        // at 1: the look alone rules it out and nothing is composed.
        readAhead.prepare(path, W, H, backBgr);
        ASSERT_TRUE(readAhead.waitForDone());
        MemoryDC canvas(noise(W, H, 7));
        const QImage before = canvas.image().copy();
        const auto taken = readAhead.take(path, W, H, backBgr, canvas.dc);
        EXPECT_EQ(*jobs, c.jobs);
        if (!QFile::exists(path)) {
            EXPECT_FALSE(taken);
            EXPECT_EQ(canvas.image(), before);
            continue;
        }
        ASSERT_TRUE(taken);
        EXPECT_TRUE(canvas.image() == expected.image()) << "the file as it is now";
    }
}

// A file whose job never came back is not asked again by a second thread: a
// new start for it takes the job it let go.
TEST_F(ReadAheadTest, AJobLetGoUnfinishedIsTakenUpAgainForItsFile)
{
    const QString path = save("a.bmp", noise(60, 40, 1), "BMP");
    auto gate = std::make_shared<Gate>();
    auto jobs = std::make_shared<std::atomic<int>>(0);
    ks::ReadAhead readAhead(
        [gate, jobs](kp::HDC canvas, int w, int h, const QString& p, std::int32_t back) {
            ++*jobs;
            gate->pass();
            return ks::composePicture(canvas, w, h, p, canvas, back);
        });
    readAhead.start(path, W, H, backBgr);
    // From here the a.bmp job has counted itself and is held at the gate, so the cancel below is
    // sure to meet an unfinished job.
    gate->waitUntilArrived();
    readAhead.cancel();
    // Puts another file's job in between, so the next start must find a.bmp's job among those let
    // go. Beginning a new one would bring the count to 3.
    readAhead.start(save("b.bmp", noise(60, 40, 2), "BMP"), W, H, backBgr);
    readAhead.start(path, W, H, backBgr);
    readAhead.prepare(path, W, H, backBgr);
    gate->open();
    ASSERT_TRUE(readAhead.waitForDone());
    MemoryDC canvas(noise(W, H, 7));
    EXPECT_TRUE(readAhead.take(path, W, H, backBgr, canvas.dc));
    // The wait on readAhead concerns its current request, a.bmp. The job for b.bmp was displaced,
    // so all background work must end before the count is read.
    EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(30)));
    EXPECT_EQ(*jobs, 2) << "a.bmp once, b.bmp once";
}

// A job still running is dropped at once by a take, a new start, a cancel or
// the end of its owner; the worker finishes later into a result no one reads.
TEST_F(ReadAheadTest, UnfinishedJobIsDroppedWithoutWaiting)
{
    const QString path = save("a.bmp", noise(60, 40, 1), "BMP");
    for (const char* how : { "take", "start", "cancel", "destroy" }) {
        SCOPED_TRACE(how);
        auto gate = std::make_shared<Gate>();
        auto finished = std::make_shared<std::atomic<int>>(0);
        // Held by pointer so that the "destroy" case can end the owner while its worker is at the
        // gate.
        auto readAhead = std::make_unique<ks::ReadAhead>(
            [gate, finished](kp::HDC canvas, int w, int h, const QString& p, std::int32_t back) {
                gate->pass();
                const auto composed = ks::composePicture(canvas, w, h, p, canvas, back);
                ++*finished;
                return composed;
            });
        readAhead->start(path, W, H, backBgr);
        gate->waitUntilArrived();
        // A zero timeout only polls, and confirms that the job is unfinished before it is dropped.
        EXPECT_FALSE(readAhead->waitForDone(0));
        MemoryDC canvas(noise(W, H, 7));
        const QImage before = canvas.image().copy();
        // A string_view compares the text, where == on the char pointers would compare addresses.
        const std::string_view h = how;
        if (h == "take")
            EXPECT_FALSE(readAhead->take(path, W, H, backBgr, canvas.dc));
        else if (h == "start")
            readAhead->start(m_dir.filePath("gone.bmp"), W, H, backBgr);
        else if (h == "cancel")
            readAhead->cancel();
        else
            readAhead.reset();
        // The gate is still shut here, so a drop that waited for the worker without limit would
        // hang instead of reaching these checks.
        EXPECT_EQ(canvas.image(), before);
        EXPECT_EQ(*finished, 0) << "nothing waited for the worker";
        gate->open();
        EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(30)));
        // In the "start" case this also demands that the composer is not run for the missing
        // gone.bmp, which would make the count 2.
        EXPECT_EQ(*finished, 1);
        if (readAhead) {
            // The worker has finished by now, so this shows that a late result does not come back
            // to the owner that dropped it.
            EXPECT_FALSE(readAhead->take(path, W, H, backBgr, canvas.dc))
                << "the result was dropped";
        }
        EXPECT_EQ(canvas.image(), before);
    }
}
