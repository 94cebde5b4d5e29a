// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include "browser/thumbnails/shared_cells.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "browser/thumbnails/work_order.h"
#include "common/background_job.h"
#include "common/karumia_crc.h"
#include "platform/files/regular_file.h"
#include "platform/sandbox/decoder_pool.h"

using namespace karumia::browser;
using karumia::testing::makeBadFolder;
using karumia::testing::writeBytes;
using karumia::testing::writePicture;

namespace {

// Runs the thumbnail pipeline on real files in temporary folders and checks checksums, cells,
// cache use, the order of reads and reads that hang. The helpers start a batch and take its slots
// by index on the test's own thread, so results line up with the list of paths whatever the
// workers finish first. Tests about order or timing replace the file reader with one that records
// names, holds a read on a promise or reports progress in chosen pieces. This predicate tells a
// wait that its result is still wanted.
const auto always = [] { return true; };

// Checksums alone, without cells. A wait comes back empty when its predicate says no, and this one
// never does, so each result is dereferenced directly.
std::vector<FileChecksum> checksums(ThumbnailPipeline& pipeline, const QStringList& paths)
{
    auto batch = pipeline.startChecksums(paths);
    std::vector<FileChecksum> out;
    for (int i = 0; i < paths.size(); ++i)
        out.push_back(*batch->take(i, QEventLoop::AllEvents, always));
    return out;
}

// keys runs parallel to paths and offers the cache a key for each file; left out, no file has a
// known key.
std::vector<CellResult> cells(ThumbnailPipeline& pipeline, const QStringList& paths,
    const std::vector<std::optional<CellKey>>& keys = {})
{
    auto batch = pipeline.startCells(paths, keys);
    std::vector<CellResult> out;
    for (int i = 0; i < paths.size(); ++i)
        out.push_back(*batch->take(i, QEventLoop::AllEvents, always));
    return out;
}

// Checksum and cell of each file, as a rebuild reads them.
std::pair<std::vector<FileChecksum>, std::vector<CellResult>> readFiles(
    ThumbnailPipeline& pipeline, const QStringList& paths)
{
    // One start yields two sets of slots, checksums and cells. Cells are taken through the
    // pipeline rather than from the set itself.
    const ThumbnailPipeline::Files files = pipeline.startFiles(paths);
    std::pair<std::vector<FileChecksum>, std::vector<CellResult>> out;
    for (int i = 0; i < paths.size(); ++i) {
        out.first.push_back(*files.sums->take(i, QEventLoop::AllEvents, always));
        out.second.push_back(*pipeline.takeCell(files.cells, i, QEventLoop::AllEvents, always));
    }
    return out;
}

} // namespace

TEST(ChecksumPass, WorkerResultsComeInListOrder)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    writeBytes(d + "a.jpg", "abc");
    writeBytes(d + "b.jpg", "ob");
    writeBytes(d + "empty.jpg", "");
    ::mkfifo(QFile::encodeName(d + "fifo.jpg").constData(), 0600);
    // missing.jpg is never created, so the list covers a file that cannot be opened as well as an
    // empty one and a FIFO.
    const QStringList paths { d + "a.jpg", d + "b.jpg", d + "empty.jpg", d + "missing.jpg",
        d + "fifo.jpg" };
    ThumbnailPipeline pipeline(3);
    const std::vector<FileChecksum> sums = checksums(pipeline, paths);
    // The text has no leading zeros: the second file's checksum is four digits, not eight. An
    // empty file, a missing one and a FIFO all read as 0.
    const char* texts[] = { "352441C2", "65E3", "0", "0", "0" };
    for (int i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        EXPECT_EQ(checksumText(sums[std::size_t(i)].result), QString::fromLatin1(texts[i]));
    }
    // Checksummed without the bytes held: nothing to key a cell by.
    EXPECT_FALSE(sums[0].key());
    EXPECT_FALSE(sums[2].key());
    EXPECT_FALSE(sums[3].key());
    EXPECT_FALSE(sums[4].key());
}

TEST(ThumbnailPass, CellsOfKnownPicturesAndTheirGeometry)
{
    QTemporaryDir dir;
    const QString d = dir.path() + QLatin1Char('/');
    struct Case {
        const char* name;
        QSize size;
        QRect rect;
        QRgb colour;
    };
    // The longer side becomes 86 and the other follows in proportion, centred in 120: 400 x 200
    // gives 86 x 43 at x (120 - 86) / 2 = 17 and y 38 (38.5 cut down). 1600 x 1200 gives 86 x 64
    // at y 28. The 48 x 48 icon is enlarged to 86 as well.
    const Case cases[] = {
        { "wide.bmp", { 400, 200 }, { 17, 38, 86, 43 }, 0xFFFF0000 },
        { "upright.png", { 300, 600 }, { 38, 17, 43, 86 }, 0xFF0000FF },
        { "square.gif", { 100, 100 }, { 17, 17, 86, 86 }, 0xFF00FF00 },
        { "photo.jpg", { 1600, 1200 }, { 17, 28, 86, 64 }, 0xFFFFFF00 },
        { "icon.ico", { 48, 48 }, { 17, 17, 86, 86 }, 0xFFFF00FF },
    };
    QStringList paths;
    for (const Case& c : cases) {
        ASSERT_TRUE(writePicture(d + c.name, c.size, QColor::fromRgb(c.colour)));
        paths << d + c.name;
    }
    ThumbnailPipeline pipeline(2);
    // At scale 2 the same logical geometry in twice the pixels, border too.
    for (const int scale : { 1, 2 }) {
        // The same pipeline changes size between batches, and its tile changes with it, so the
        // comparison with pipeline.tile() below holds at both scales.
        pipeline.setCellSide(120 * scale);
        const std::vector<CellResult> out = cells(pipeline, paths);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(testing::Message() << c.name << " at " << scale);
            const QImage cell = out[i].cell.image();
            ASSERT_EQ(cell.size(), QSize(120, 120) * scale);
            const QRect r(c.rect.topLeft() * scale, c.rect.size() * scale);
            EXPECT_EQ(cell.pixel(r.topLeft()), 0xFF000000u);
            EXPECT_EQ(cell.pixel(r.bottomRight()), 0xFF000000u);
            // At scale 1 this is the corner again; at scale 2 it is one pixel further in, which
            // shows that the border is two pixels thick.
            EXPECT_EQ(cell.pixel(r.bottomRight() - QPoint(1, 1) * (scale - 1)), 0xFF000000u);
            const QColor inside = cell.pixelColor(r.center());
            const QColor want = QColor::fromRgb(c.colour);
            // The tolerance of 6 leaves room for JPEG, which does not give back the exact colour.
            EXPECT_NEAR(inside.red(), want.red(), 6);
            EXPECT_NEAR(inside.green(), want.green(), 6);
            EXPECT_NEAR(inside.blue(), want.blue(), 6);
            EXPECT_EQ(cell.pixel(r.left() - 1, r.center().y()),
                pipeline.tile().pixel(r.left() - 1, r.center().y()));
            // The first pixel inside the border: 17 + 1 = 18 at scale 1, 34 + 2 = 36 at scale 2.
            const QColor edge = cell.pixelColor(r.left() + scale, r.center().y());
            EXPECT_NEAR(edge.red(), want.red(), 6) << "the picture starts just inside the border";
            EXPECT_NEAR(edge.blue(), want.blue(), 6);
        }
    }
}

TEST(ThumbnailPass, EveryBadFileGetsACellAndThePassEnds)
{
    QTemporaryDir dir;
    QStringList paths;
    for (const QString& name : makeBadFolder(dir.path()))
        paths << dir.path() + QLatin1Char('/') + name;
    ThumbnailPipeline pipeline;
    // Taking every checksum proves that this pass ends too: a worker stuck on the FIFO would leave
    // its slot empty and the test waiting.
    const std::vector<FileChecksum> sums = checksums(pipeline, paths);
    const std::vector<CellResult> out = cells(pipeline, paths);
    const QImage invalid = invalidCell(pipeline.tile());
    for (int i = 0; i < paths.size(); ++i) {
        const QString name = QFileInfo(paths[i]).fileName();
        SCOPED_TRACE(name.toStdString());
        ASSERT_EQ(out[std::size_t(i)].cell.image().size(), QSize(120, 120));
        // Content decides, not the name: PNG data called .jpg is a picture, and so are the JPEGs
        // with quotes or non-UTF-8 bytes in their names. The truncated JPEG counts as invalid, not
        // as a partial picture.
        const bool picture = name == "good.bmp" || name == "png-named.jpg"
            || name.startsWith(QStringLiteral("写真")) || name.startsWith(QStringLiteral("bad"));
        EXPECT_EQ(out[std::size_t(i)].cell.image() == invalid, !picture);
    }
    // Has to run while dir still exists, before its destructor clears the folder.
    karumia::testing::removeBadNames(dir.path());
}

TEST(ThumbnailPass, KnownContentComesFromTheCacheWithoutReadingTheFile)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.bmp");
    const QString b = dir.filePath("b.bmp");
    ASSERT_TRUE(writePicture(a, { 400, 200 }, Qt::red));
    ASSERT_TRUE(writePicture(b, { 400, 200 }, Qt::red)); // same bytes, other name
    ThumbnailPipeline pipeline(2);
    // The key comes from reading the file whole, since the checksum pass gives none. This read
    // makes a cell as well but does not store it, which is why the next request with the key is
    // still not from the cache.
    const CellKey key = *readFiles(pipeline, { a }).first[0].key();
    const std::vector<CellResult> first = cells(pipeline, { a }, { key });
    ASSERT_FALSE(first[0].fromCache);
    pipeline.keep(key, first[0].cell);
    // With both files gone, only the cache can supply a picture. b has not been read at all; its
    // key alone finds the cell.
    QFile::remove(a);
    QFile::remove(b);
    const std::vector<CellResult> again = cells(pipeline, { a, b }, { key, key });
    EXPECT_TRUE(again[0].fromCache);
    EXPECT_TRUE(again[1].fromCache);
    EXPECT_EQ(again[0].cell.image(), first[0].cell.image());
    EXPECT_EQ(again[1].cell.image(), first[0].cell.image());

    // On a screen of another scale a kept cell of the old size is not shown:
    // the file is read again (and, gone, cannot be loaded).
    pipeline.setCellSide(240);
    const std::vector<CellResult> scaled = cells(pipeline, { a }, { key });
    EXPECT_FALSE(scaled[0].fromCache);
    EXPECT_EQ(scaled[0].cell.image(), invalidCell(thumbnailTile(240)));
}

TEST(ThumbnailPass, AWaitEndsWhenTheBatchIsNoLongerWanted)
{
    QTemporaryDir dir;
    ThumbnailPipeline pipeline(1);
    // One slot that no worker fills: the slot of a file never started.
    auto batch = std::make_shared<OrderedResults<CellResult>>(1);
    bool wanted = true;
    // A queued call runs only when this thread handles events, so the wait itself must run the
    // event loop and then ask the predicate again. The reference to wanted stays valid because the
    // wait cannot return before the call has run.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { wanted = false; }, Qt::QueuedConnection);
    EXPECT_FALSE(batch->take(0, QEventLoop::AllEvents, [&] { return wanted; }));
}

namespace {

// A reader that holds the named file's read until the test lets it go, as
// storage that does not answer: no progress, no processor time.
struct HeldReader {
    QString held;
    // The shared pointers let the reader's copies outlive this struct and the pipeline, as happens
    // when a read that was given up is still blocked on a worker.
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<QStringList> order = std::make_shared<QStringList>(); // reads as they began

    // Call it once for each HeldReader: a promise gives out its future a single time. The shared
    // future can be waited on by several reads and stays ready after the release.
    FileReader reader() const
    {
        return [held = held, released = release->get_future().share(), mutex = mutex,
                   order = order](const QString& path, const karumia::platform::ReadProgress& p) {
            {
                // The name is noted before the wait, so a test can see that the held read has
                // begun. The lock ends with this block; kept through the wait, it would block the
                // test's own look at the order.
                std::lock_guard lock(*mutex);
                *order << QFileInfo(path).fileName();
            }
            if (QFileInfo(path).fileName() == held)
                released.wait();
            return karumia::platform::readWholeFile(path, p);
        };
    }
};

} // namespace

// Also where the file that hangs is in sight: the look at its start hangs,
// and the file is not read a second time.
TEST(FilePass, AReadWithoutProgressIsGivenUpAndTheFilesAfterItGoOn)
{
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : { "a.bmp", "hung.bmp", "c.bmp", "d.bmp" }) {
        ASSERT_TRUE(writePicture(dir.filePath(name), { 400, 200 }, Qt::red));
        paths << dir.filePath(name);
    }
    // The first round has no file in sight; the second has the hung file and the one after it in
    // sight. Each round needs its own reader, because a promise can be fulfilled only once.
    for (const std::vector<int>& inSight : { std::vector<int> {}, std::vector<int> { 1, 2 } }) {
        SCOPED_TRACE(inSight.size());
        HeldReader held { QStringLiteral("hung.bmp") };
        // One worker: the one in the read that hangs is replaced.
        auto pipeline = std::make_unique<ThumbnailPipeline>(1);
        pipeline->setFileReader(held.reader());
        pipeline->setReadStall(std::chrono::milliseconds(100));
        const ThumbnailPipeline::Files files = pipeline->startFiles(paths, inSight);
        // The predicate doubles as the clock: each time the wait asks whether it is still wanted,
        // stalled reads are given up. The 20 ms interval passed below makes it ask again even when
        // nothing arrives, and five such rounds reach the 100 ms limit.
        const auto look = [&] {
            pipeline->giveUpStalledReads();
            return true;
        };
        std::vector<FileChecksum> sums;
        for (int i = 0; i < paths.size(); ++i)
            sums.push_back(
                *files.sums->take(i, QEventLoop::AllEvents, look, std::chrono::milliseconds(20)));
        std::vector<CellResult> out;
        // The plain predicate is enough here, as the checksum loop has already got past the hung
        // read.
        for (int i = 0; i < paths.size(); ++i)
            out.push_back(*pipeline->takeCell(files.cells, i, QEventLoop::AllEvents, always));

        const QString red = checksumText(sums[0].result);
        const char* want[] = { "", "0", "", "" };
        const QImage invalid = invalidCell(pipeline->tile());
        // All four files hold the same bytes, so the first checksum serves for every file but the
        // hung one, whose text is 0 and whose cell is the invalid mark.
        for (std::size_t i = 0; i < out.size(); ++i) {
            SCOPED_TRACE(paths[qsizetype(i)].toStdString());
            EXPECT_EQ(checksumText(sums[i].result), i == 1 ? QString::fromLatin1(want[i]) : red);
            EXPECT_EQ(out[i].cell.image() == invalid, i == 1);
            EXPECT_EQ(out[i].givenUp, i == 1) << "the cell of a given-up read is never kept";
        }
        EXPECT_FALSE(sums[1].key());

        // The read that comes back at last changes nothing, and the end does not wait for it.
        pipeline.reset();
        // The pipeline is gone while its abandoned read still waits on the promise, so some
        // background work must still be counted.
        EXPECT_GT(karumia::common::backgroundWorkRunning(), 0);
        held.release->set_value();
        // The late read has to finish before the next round, or its thread would still be counted
        // there.
        EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(10)));
        EXPECT_EQ(out[1].cell.image(), invalid);
        std::lock_guard lock(*held.mutex);
        // The name is recorded when a read begins, so one entry means that the hung file was not
        // tried again, neither after the look at its start nor by the worker that took over.
        EXPECT_EQ(held.order->count(QStringLiteral("hung.bmp")), 1);
    }
}

TEST(FilePass, TheFilesAskedForGoNextThenTheRestInListOrder)
{
    QTemporaryDir dir;
    QStringList paths;
    for (const char* name : { "0.bmp", "1.bmp", "2.bmp", "3.bmp", "4.bmp", "5.bmp" }) {
        ASSERT_TRUE(writePicture(dir.filePath(name), { 40, 20 }, Qt::red));
        paths << dir.filePath(name);
    }
    // The first read waits until the list has asked for the files in its sight.
    HeldReader held { QStringLiteral("0.bmp") };
    // A single worker makes the order of reads repeatable; with two, files could begin in either
    // order.
    ThumbnailPipeline pipeline(1);
    pipeline.setFileReader(held.reader());
    const ThumbnailPipeline::Files files = pipeline.startFiles(paths);
    // Waits until the read of 0.bmp has begun. Asked for earlier, the files 4 and 2 could go ahead
    // of it. The lock is released at the end of each round, before the yield, so the worker can
    // record its name.
    for (bool begun = false; !begun; std::this_thread::yield()) {
        std::lock_guard lock(*held.mutex);
        begun = !held.order->isEmpty();
    }
    // With 0 already being read, the request leaves 4 and then 2; the rest keep list order, giving
    // 0 4 2 1 3 5.
    pipeline.prefer({ 4, 0, 2 }); // 0 is under way already
    held.release->set_value();
    for (int i = 0; i < paths.size(); ++i) {
        ASSERT_TRUE(files.sums->take(i, QEventLoop::AllEvents, always));
        ASSERT_TRUE(pipeline.takeCell(files.cells, i, QEventLoop::AllEvents, always));
    }
    std::lock_guard lock(*held.mutex);
    EXPECT_EQ(held.order->join(u' '), QStringLiteral("0.bmp 4.bmp 2.bmp 1.bmp 3.bmp 5.bmp"));
}

namespace {

// A 16 x 12 picture of noise: pictures 31727 and 39178 of this series are
// different files of the same length with the same CRC-32 (B9FF4222).
QImage noisePicture(std::uint32_t n)
{
    QImage image(16, 12, QImage::Format_RGB888);
    // The picture depends on n alone, with unsigned arithmetic that wraps at 32 bits. The pair
    // with equal checksums exists only for these exact bytes, so a change to the constants, the
    // shifts, the size or the pixel format would lose it.
    std::uint32_t s = n * 2654435761u + 7;
    for (int y = 0; y < image.height(); ++y) {
        uchar* row = image.scanLine(y);
        // Three bytes to a pixel: 48 in each row.
        for (int x = 0; x < 3 * image.width(); ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            row[x] = uchar(s);
        }
    }
    return image;
}

} // namespace

TEST(FilePass, AnotherFileWithTheSameChecksumAndLengthGetsItsOwnCell)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.bmp");
    const QString b = dir.filePath("b.bmp");
    ASSERT_TRUE(noisePicture(31727).save(a, "BMP"));
    ASSERT_TRUE(noisePicture(39178).save(b, "BMP"));
    ThumbnailPipeline pipeline(1);
    const auto [sumsA, cellsA] = readFiles(pipeline, { a });
    ASSERT_TRUE(sumsA[0].key());
    // Puts a's cell where b's equal checksum and length could find it.
    pipeline.keep(*sumsA[0].key(), cellsA[0].cell);

    const auto [sumsB, cellsB] = readFiles(pipeline, { b });
    ASSERT_EQ(checksumText(sumsB[0].result), checksumText(sumsA[0].result));
    ASSERT_EQ(sumsB[0].size, sumsA[0].size);
    // Made straight from the file, past the cache, as the cell b ought to have.
    const QImage own = makeCell(b, pipeline.tile(), invalidCell(pipeline.tile()));
    // If both pictures gave the same cell, the comparison below could not tell a wrong cache hit
    // from a right result.
    ASSERT_NE(own, cellsA[0].cell.image()); // the two pictures differ in their cells
    EXPECT_FALSE(cellsB[0].fromCache);
    EXPECT_EQ(cellsB[0].cell.image(), own);

    // The same bytes again still come from the cache.
    const auto [sumsAgain, cellsAgain] = readFiles(pipeline, { a });
    EXPECT_TRUE(cellsAgain[0].fromCache);
    EXPECT_EQ(cellsAgain[0].cell.image(), cellsA[0].cell.image());
}

// A look at the start of each file in sight comes first, then those files,
// then the rest; a folder whose first looks find no camera thumbnail is read
// without looking further.
TEST(FilePass, TheFilesInSightGoFirstAndOnlyTheirCellsComeUnpacked)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.bmp").arg(i));
        ASSERT_TRUE(writePicture(path, { 40, 20 }, Qt::blue));
        paths << path;
    }
    // The reads list looks and whole reads alike. With 3 and 1 in sight: looks at 3 1, whole reads
    // of 3 1, then 0 2 4 5. With all six in sight, the looks stop after three files without a
    // thumbnail, and the whole reads follow from 0.
    const struct {
        std::vector<int> inSight;
        const char* reads;
    } cases[] = {
        { { 3, 1 }, "3 1 3 1 0 2 4 5" },
        { { 0, 1, 2, 3, 4, 5 }, "0 1 2 0 1 2 3 4 5" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reads);
        // With no name to hold, this reader only records the order.
        HeldReader none;
        ThumbnailPipeline pipeline(1);
        pipeline.setFileReader(none.reader());
        const ThumbnailPipeline::Files files = pipeline.startFiles(paths, c.inSight);
        for (int i = 0; i < paths.size(); ++i) {
            ASSERT_TRUE(files.sums->take(i, QEventLoop::AllEvents, always));
            const std::optional<CellResult> cell
                = pipeline.takeCell(files.cells, i, QEventLoop::AllEvents, always);
            ASSERT_TRUE(cell);
            const bool inSight
                = std::find(c.inSight.begin(), c.inSight.end(), i) != c.inSight.end();
            // Cells of files in sight carry the plain image beside the compact one, and the two
            // must be equal; the other cells leave it null.
            EXPECT_EQ(!cell->plain.isNull(), inSight) << i;
            if (inSight)
                EXPECT_EQ(cell->plain, cell->cell.image()) << i;
        }
        std::lock_guard lock(*none.mutex);
        EXPECT_EQ(none.order->join(u' ').remove(QStringLiteral(".bmp")), QLatin1String(c.reads));
    }
}

// The camera's thumbnails of the files in sight fill their cells before the
// files are read whole; each file's own result follows: the very cell shown
// where the thumbnail still shows the picture, the picture itself where it was
// edited after the camera wrote its thumbnail (here, in its lower half only).
TEST(FilePass, CameraThumbnailsInSightShowAtOnceAndAStaleOneGivesWayToThePicture)
{
    QTemporaryDir dir;
    QImage photo(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(60 + x * 180 / 800, 120 + y * 60 / 600, 200 - x * 120 / 800));
    QImage edited = photo;
    {
        QImage lower = photo.copy(0, 300, 800, 300);
        lower.invertPixels();
        QPainter(&edited).drawImage(0, 300, lower);
    }
    const QByteArray thumb = karumia::testing::jpegBytes(
        photo.scaled(160, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), 90);
    QStringList paths;
    for (const auto& [name, picture] :
        { std::pair { "fresh.jpg", photo }, { "stale.jpg", edited } }) {
        paths << dir.filePath(name);
        ASSERT_TRUE(writeBytes(paths.back(),
            karumia::testing::withExifThumbnail(
                karumia::testing::cameraJpegBytes(picture), thumb)));
    }
    // The looks at the files' starts go through; the reads of whole files
    // wait until the looks' cells are there.
    auto release = std::make_shared<std::promise<void>>();
    auto reads = std::make_shared<std::atomic<int>>(0);
    ThumbnailPipeline pipeline(1);
    pipeline.setFileReader([released = release->get_future().share(), reads](
                               const QString& path, const karumia::platform::ReadProgress& p) {
        if (reads->fetch_add(1) >= 2)
            released.wait();
        return karumia::platform::readWholeFile(path, p);
    });
    const ThumbnailPipeline::Files files = pipeline.startFiles(paths, { 0, 1 });
    const QImage tile = pipeline.tile();
    const QImage fromThumb = composeCell(tile,
        QImage::fromData(thumb).convertToFormat(QImage::Format_RGB32), *cellPictureRect(800, 600));
    std::vector<CellResult> shown;
    for (int i = 0; i < 2; ++i) {
        std::optional<CellResult> cell
            = pipeline.takeCell(files.cells, i, QEventLoop::AllEvents, always);
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->provisional) << i;
        EXPECT_EQ(cell->cell.image(), fromThumb) << i;
        EXPECT_EQ(cell->plain, fromThumb) << i;
        shown.push_back(*cell);
    }
    release->set_value();
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(files.sums->take(i, QEventLoop::AllEvents, always));
    const std::optional<CellResult> fresh
        = pipeline.takeCell(files.cells, 0, QEventLoop::AllEvents, always);
    const std::optional<CellResult> stale
        = pipeline.takeCell(files.cells, 1, QEventLoop::AllEvents, always);
    ASSERT_TRUE(fresh && stale);
    EXPECT_FALSE(fresh->provisional);
    EXPECT_EQ(fresh->cell.id(), shown[0].cell.id());
    // With its pixels, as the look's cell came: the list may get this one first.
    EXPECT_EQ(fresh->plain, fromThumb);
    EXPECT_FALSE(stale->provisional);
    EXPECT_NE(stale->cell.image(), fromThumb);
    EXPECT_EQ(stale->cell.image(), makeCell(paths[1], tile, invalidCell(tile)));
}

namespace {

// Reads a file whole in pieces of the given sizes (the last one repeated),
// telling the progress after each; none: no progress at all.
FileReader cutReader(std::vector<std::int64_t> pieces)
{
    // The pieces are copied into the reader, so it does not depend on the caller's list. A file
    // that cannot be opened returns the untouched default result.
    return [pieces](const QString& path, const karumia::platform::ReadProgress& progress) {
        karumia::platform::WholeFile whole;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return whole;
        const QByteArray all = file.readAll();
        whole.length = all.size();
        // The buffer gets its full size before the first piece, so the address given to progress
        // stays the same throughout the read.
        whole.bytes.resize(all.size());
        std::int64_t got = 0;
        // The index stops at the last piece: 7, 65537, 300001 reads those three sizes and then
        // 300001 again until the end, with the final piece cut to what is left. With no pieces the
        // first round copies everything and the loop ends.
        for (std::size_t k = 0; got < all.size(); k = std::min(k + 1, pieces.size() - 1)) {
            const std::int64_t n
                = pieces.empty() ? all.size() : std::min<std::int64_t>(pieces[k], all.size() - got);
            std::memcpy(whole.bytes.data() + got, all.constData() + got, std::size_t(n));
            got += n;
            // Progress receives the start of the buffer and the total so far, not just the newest
            // piece.
            if (!pieces.empty() && progress)
                progress(whole.bytes.constData(), got);
        }
        whole.outcome = karumia::platform::WholeFile::Outcome::Read;
        return whole;
    };
}

} // namespace

TEST(FilePass, TheChecksumAndContentKeyDoNotDependOnHowTheReadsWereCut)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.bmp");
    // Over three read pieces, with an odd length.
    ASSERT_TRUE(noisePicture(7).scaled(700, 401).save(path, "BMP"));
    ASSERT_GT(QFileInfo(path).size(), 3 * karumia::platform::kReadPiece);
    // A separate engine reads the file on its own and gives the expected checksum, independent of
    // any pipeline.
    karumia::common::Karumia_CRC engine;
    engine.setAlgorithm(1);
    const QString expected = checksumText(engine.CalculateFile(path));

    ThumbnailPipeline whole(1);
    const auto [sums, made] = readFiles(whole, { path });
    ASSERT_TRUE(sums[0].key());
    EXPECT_EQ(checksumText(sums[0].result), expected);
    // From no progress at all, where the checksum must come from the finished bytes, through
    // single bytes and uneven pieces, to one longer than three normal pieces.
    const std::vector<std::vector<std::int64_t>> cuts {
        {},
        { 1 },
        { 7, 65537, 300001 },
        { karumia::platform::kReadPiece - 1 },
        { 3 * karumia::platform::kReadPiece + 5 },
    };
    // A new pipeline for each cut starts with no kept cells, so every result comes from a fresh
    // read.
    for (const auto& cut : cuts) {
        ThumbnailPipeline pipeline(1);
        pipeline.setFileReader(cutReader(cut));
        const auto [cutSums, cutCells] = readFiles(pipeline, { path });
        EXPECT_EQ(checksumText(cutSums[0].result), expected) << cut.size();
        EXPECT_EQ(cutSums[0].key(), sums[0].key()) << cut.size();
    }
}

TEST(ReadTurns, AReadWhoseFirstMegabyteCameFastLetsTheNextBeginBeforeItEnds)
{
    WorkOrder order({ 0, 1 }, 2);
    ReadTurns turns(2, std::make_shared<std::atomic<int>>(0));
    const auto never = [] { return false; };
    // Nothing else is reading, so the first turn is given at once and returns the first item of
    // the order.
    ASSERT_EQ(turns.begin(order, never), 0);
    // Storage not yet known to be fast: one read at a time.
    auto second = std::async(std::launch::async, [&] { return turns.begin(order, never); });
    // One kilobyte is too little to judge the storage by, so the second turn must still be waiting
    // after 200 ms.
    turns.progressed(0, 1024);
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // A gigabyte so soon is fast storage on any machine.
    turns.progressed(0, std::int64_t(1) << 30);
    // The long limit only matters on failure; the wait ends as soon as the second turn is given.
    ASSERT_EQ(second.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(second.get(), 1);
    // The turns end in the opposite order to their start, each with its own item and byte count.
    EXPECT_TRUE(turns.end(1, 1));
    EXPECT_TRUE(turns.end(0, std::int64_t(1) << 30));
}

// A read that fails at once (EIO) says nothing of the storage's speed: on
// storage that reads slowly, the reads after it still go one at a time, where
// taking it for fast storage let every worker read at once from a shared link.
TEST(ReadTurns, AFailedReadIsNoMeasureOfTheStoragesSpeed)
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        const QString path = dir.filePath(QStringLiteral("%1.bmp").arg(i));
        ASSERT_TRUE(writePicture(path, { 40, 20 }, Qt::red));
        paths << path;
    }
    auto reading = std::make_shared<std::atomic<int>>(0);
    auto most = std::make_shared<std::atomic<int>>(0);
    ThumbnailPipeline pipeline(4);
    pipeline.setFileReader([reading, most, first = paths.front()](const QString& path,
                               const karumia::platform::ReadProgress& progress) {
        if (path == first) {
            karumia::platform::WholeFile failed;
            failed.outcome = karumia::platform::WholeFile::Outcome::Failed;
            failed.length = 1000;
            return failed;
        }
        const int now = ++*reading;
        for (int seen = most->load(); now > seen && !most->compare_exchange_weak(seen, now);)
            ;
        // Slow storage: 60 ms for the file, in three pieces.
        for (int piece = 0; piece < 3; ++piece) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            progress("", 0);
        }
        --*reading;
        return karumia::platform::readWholeFile(path);
    });
    const auto [sums, cells] = readFiles(pipeline, paths);
    ASSERT_EQ(cells.size(), std::size_t(paths.size()));
    EXPECT_EQ(most->load(), 1) << "slow reads went side by side after a failed one";
    for (std::size_t i = 1; i < cells.size(); ++i)
        EXPECT_NE(cells[i].cell.image(), invalidCell(pipeline.tile()).copy()) << i;
}

namespace {

QImage gradient(QSize size, int blue)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), blue));
    return image;
}

QString thumbnailFile(const QString& root, const QString& folder, const QString& path)
{
    return root + u'/' + folder + u'/'
        + QString::fromLatin1(QCryptographicHash::hash(
            karumia::platform::SharedThumbnails::uriOf(path), QCryptographicHash::Md5)
                                  .toHex())
        + QStringLiteral(".png");
}

} // namespace

// The desktop's shared thumbnails: a first visit writes one for each decoded
// picture and a failure for a file that is none; on the next visit each cell
// is there before its file is read, and stays where the read finds the same
// file. A file changed since its thumbnail was made never shows it.
TEST(SharedThumbnailCells, WrittenOnTheFirstVisitShownBeforeTheReadsOnTheNext)
{
    using karumia::platform::SharedThumbnails;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.filePath(QStringLiteral("thumbnails"));
    const QStringList paths = { dir.filePath(QStringLiteral("wide.png")),
        dir.filePath(QStringLiteral("tall.png")), dir.filePath(QStringLiteral("broken.jpg")) };
    ASSERT_TRUE(gradient({ 400, 300 }, 40).save(paths[0], "PNG"));
    ASSERT_TRUE(gradient({ 300, 400 }, 200).save(paths[1], "PNG"));
    ASSERT_TRUE(writeBytes(paths[2], "no picture at all"));

    std::vector<QImage> decoded;
    {
        ThumbnailPipeline first(2);
        first.setSharedThumbnails(SharedThumbnails(root));
        const ThumbnailPipeline::Files files = first.startFiles(paths);
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(files.sums->take(i, QEventLoop::AllEvents, always));
            const std::optional<CellResult> cell
                = first.takeCell(files.cells, i, QEventLoop::AllEvents, always);
            ASSERT_TRUE(cell && !cell->provisional);
            decoded.push_back(cell->cell.image());
        }
        first.waitForDone();
        ASSERT_TRUE(waitForSharedWrites(std::chrono::seconds(10)));
    }
    const QString normal = QStringLiteral("normal");
    ASSERT_TRUE(QFile::exists(thumbnailFile(root, normal, paths[0])));
    ASSERT_TRUE(QFile::exists(thumbnailFile(root, normal, paths[1])));
    EXPECT_FALSE(QFile::exists(thumbnailFile(root, normal, paths[2])));
    // The picture the cell was made from, at most the folder's 128 pixels, upright as shown.
    const QSize written = QImage(thumbnailFile(root, normal, paths[1])).size();
    EXPECT_LE(written.height(), 128);
    EXPECT_GE(written.height(), 80); // the inside of an 86-pixel cell
    EXPECT_EQ(written.width() * 4 / 3, written.height());

    // The next visit: the reads wait, the cells come all the same.
    auto release = std::make_shared<std::promise<void>>();
    ThumbnailPipeline second(2);
    second.setSharedThumbnails(SharedThumbnails(root));
    second.setFileReader([released = release->get_future().share()](
                             const QString& path, const karumia::platform::ReadProgress& p) {
        released.wait();
        return karumia::platform::readWholeFile(path, p);
    });
    const ThumbnailPipeline::Files files = second.startFiles(paths);
    const QImage tile = second.tile();
    const QSize sizes[] = { { 400, 300 }, { 300, 400 } };
    std::vector<CellResult> shown;
    for (int i = 0; i < 2; ++i) {
        const std::optional<CellResult> cell
            = second.takeCell(files.cells, i, QEventLoop::AllEvents, always);
        ASSERT_TRUE(cell);
        EXPECT_TRUE(cell->provisional) << i;
        const QImage expected = composeCell(tile,
            QImage(thumbnailFile(root, normal, paths[i])).convertToFormat(QImage::Format_RGB32),
            *cellPictureRect(sizes[i].width(), sizes[i].height()));
        EXPECT_EQ(cell->cell.image(), expected) << i;
        shown.push_back(*cell);
    }
    // The tall picture painted over since its thumbnail was made, before its read.
    ASSERT_TRUE(gradient({ 300, 400 }, 120).save(paths[1], "PNG"));
    namespace sandbox = karumia::platform::sandbox;
    const int sniffs = sandbox::requestsAnswered(sandbox::Kind::Sniff);
    release->set_value();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(files.sums->take(i, QEventLoop::AllEvents, always));
    const std::optional<CellResult> wide
        = second.takeCell(files.cells, 0, QEventLoop::AllEvents, always);
    const std::optional<CellResult> changed
        = second.takeCell(files.cells, 1, QEventLoop::AllEvents, always);
    const std::optional<CellResult> broken
        = second.takeCell(files.cells, 2, QEventLoop::AllEvents, always);
    ASSERT_TRUE(wide && changed && broken);
    EXPECT_FALSE(wide->provisional);
    EXPECT_EQ(wide->cell.image(), shown[0].cell.image()) << "the thumbnail stays the cell";
    // Whether the file read is still a picture is asked of a decoder.
    EXPECT_EQ(sandbox::requestsAnswered(sandbox::Kind::Sniff), sniffs + 1);
    EXPECT_FALSE(changed->provisional);
    EXPECT_NE(changed->cell.image(), decoded[1]) << "decoded again";
    EXPECT_EQ(changed->cell.image(), makeCell(paths[1], tile, invalidCell(tile)));
    EXPECT_EQ(broken->cell.image(), invalidCell(tile));
    second.waitForDone();
    ASSERT_TRUE(waitForSharedWrites(std::chrono::seconds(10)));
    // Its new thumbnail replaces the old one.
    EXPECT_EQ(QImage(thumbnailFile(root, normal, paths[1])).text(QStringLiteral("Thumb::MTime")),
        QString::number(QFileInfo(paths[1]).lastModified().toSecsSinceEpoch()));

    // A third visit sees the changed file's new thumbnail before the read.
    ThumbnailPipeline third(2);
    third.setSharedThumbnails(SharedThumbnails(root));
    auto never = std::make_shared<std::promise<void>>();
    third.setFileReader([held = never->get_future().share()](
                            const QString& path, const karumia::platform::ReadProgress& p) {
        held.wait();
        return karumia::platform::readWholeFile(path, p);
    });
    const ThumbnailPipeline::Files again = third.startFiles(paths);
    const std::optional<CellResult> early
        = third.takeCell(again.cells, 1, QEventLoop::AllEvents, always);
    ASSERT_TRUE(early);
    EXPECT_TRUE(early->provisional);
    never->set_value();
    third.waitForDone();
}
