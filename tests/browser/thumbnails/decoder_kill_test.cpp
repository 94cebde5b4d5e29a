// SPDX-License-Identifier: MIT
// A rebuild whose decoder processes are killed under it: the program goes
// on, the rebuild ends, and each cell is its picture's (a picture whose
// decoder is killed goes to another) or, for one whose second decoder was
// killed too, the invalid cell.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <set>
#include <thread>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "platform/sandbox/decoder_pool.h"

using namespace karumia::browser;
namespace sandbox = karumia::platform::sandbox;

namespace {

QByteArray statusOf(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    return status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
}

// Whether any descriptor of the process names a file under folder.
bool holdsFileUnder(pid_t pid, const QString& folder)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096] = {};
        const ssize_t n = ::readlink(
            QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        if (n > 0 && QString::fromLocal8Bit(target, n).startsWith(folder))
            return true;
    }
    return false;
}

QColor colourOf(int i)
{
    return QColor::fromHsv((i * 37) % 360, 200, 220);
}

} // namespace

TEST(DecoderKills, EveryDecoderKilledMidRebuildCostsOnlyItsPictures)
{
    ASSERT_TRUE(sandbox::sandboxOn());
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 60; ++i) {
        paths << dir.filePath(QStringLiteral("p%1.png").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(karumia::testing::writePicture(paths.back(), { 900, 600 }, colourOf(i)));
    }
    std::atomic<bool> done = false;
    std::atomic<int> kills = 0;
    std::set<pid_t> seen;
    bool allWalledIn = true;
    std::thread killer([&] {
        for (int round = 0; !done; ++round) {
            for (const pid_t pid : sandbox::decoderProcesses()) {
                const QByteArray status = statusOf(pid);
                if (status.isEmpty() || status.contains("State:\tZ"))
                    continue;
                seen.insert(pid);
                allWalledIn = allWalledIn && status.contains("Seccomp:\t2\n")
                    && status.contains("NoNewPrivs:\t1\n") && !holdsFileUnder(pid, dir.path());
                if (round % 4 == 3 && ::kill(pid, SIGKILL) == 0)
                    ++kills;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    std::vector<CellResult> out;
    {
        ThumbnailPipeline pipeline(4);
        const ThumbnailPipeline::Files files = pipeline.startFiles(paths);
        for (int i = 0; i < paths.size(); ++i) {
            std::optional<CellResult> cell
                = pipeline.takeCell(files.cells, i, QEventLoop::AllEvents, [] { return true; });
            ASSERT_TRUE(cell);
            out.push_back(*cell);
        }
    }
    done = true;
    killer.join();
    EXPECT_GT(kills, 0);
    EXPECT_GT(seen.size(), 1u);
    EXPECT_TRUE(allWalledIn)
        << "every decoder seen during the rebuild shows Seccomp 2, NoNewPrivs 1";

    ThumbnailPipeline fresh(4);
    const QImage invalid = invalidCell(fresh.tile());
    const QPoint middle(60, 60);
    int right = 0;
    for (int i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(i);
        const QImage cell = out[std::size_t(i)].cell.image();
        const bool isRight = qAbs(QColor(cell.pixel(middle)).hue() - colourOf(i).hue()) <= 4;
        EXPECT_TRUE(isRight || cell == invalid);
        right += isRight ? 1 : 0;
    }
    EXPECT_GT(right, 0);
    // New decoders took the dead ones' places: other files, every cell right
    // (the invalid cells above are kept as those files' cells).
    QStringList others;
    for (int i = 0; i < 8; ++i) {
        others << dir.filePath(QStringLiteral("q%1.png").arg(i));
        ASSERT_TRUE(karumia::testing::writePicture(others.back(), { 90, 60 }, colourOf(i + 5)));
    }
    const ThumbnailPipeline::Files again = fresh.startFiles(others);
    for (int i = 0; i < others.size(); ++i) {
        SCOPED_TRACE(i);
        const std::optional<CellResult> cell
            = fresh.takeCell(again.cells, i, QEventLoop::AllEvents, [] { return true; });
        ASSERT_TRUE(cell);
        EXPECT_LE(qAbs(QColor(cell->cell.image().pixel(middle)).hue() - colourOf(i + 5).hue()), 4);
    }
}

// A decoder past its ceiling of processor time costs its picture as a
// runaway decode in the program did: the invalid cell, given up (so never
// kept for the next visit), while a file that is no picture is simply invalid.
TEST(DecoderKills, DecoderPastItsCeilingGivesItsCellUp)
{
    ASSERT_TRUE(sandbox::sandboxOn());
    QTemporaryDir dir;
    const QStringList paths
        = { dir.filePath(QStringLiteral("big.png")), dir.filePath(QStringLiteral("not.png")) };
    // Noise: a few hundred milliseconds of inflating, far past a 1 ms ceiling.
    QImage noise(2400, 1800, QImage::Format_RGB32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x)
            row[x] = (seed = seed * 1664525u + 1013904223u) | 0xff000000u;
    }
    ASSERT_TRUE(noise.save(paths[0], "PNG", 0));
    ASSERT_TRUE(karumia::testing::writeBytes(paths[1], QByteArray(5000, 'x')));
    struct Case {
        std::chrono::nanoseconds ceiling;
        bool bigGivenUp;
    };
    for (const Case& c :
        { Case { std::chrono::milliseconds(1), true }, Case { std::chrono::seconds(30), false } }) {
        SCOPED_TRACE(c.ceiling.count());
        sandbox::setDecoderCeilingForTests(c.ceiling);
        ThumbnailPipeline pipeline(2);
        const QImage invalid = invalidCell(pipeline.tile());
        for (const bool bytes : { true, false }) {
            SCOPED_TRACE(bytes ? "read whole" : "read by the decoder");
            const ThumbnailPipeline::Cells cells
                = bytes ? pipeline.startFiles(paths).cells : pipeline.startCells(paths, {});
            std::vector<CellResult> out;
            for (int i = 0; i < paths.size(); ++i) {
                std::optional<CellResult> cell
                    = pipeline.takeCell(cells, i, QEventLoop::AllEvents, [] { return true; });
                ASSERT_TRUE(cell);
                out.push_back(*cell);
            }
            EXPECT_EQ(out[0].givenUp, c.bigGivenUp);
            EXPECT_EQ(out[0].cell.image() == invalid, c.bigGivenUp);
            EXPECT_FALSE(out[1].givenUp) << "a file that is no picture is kept as invalid";
            EXPECT_EQ(out[1].cell.image(), invalid);
        }
    }
    sandbox::setDecoderCeilingForTests(std::chrono::seconds(30));
}
