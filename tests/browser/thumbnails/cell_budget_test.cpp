// SPDX-License-Identifier: MIT
// A cell whose decoding runs away: given up as "cannot be loaded" once it has
// spent its ceiling of processor time, while the rest of the batch goes on. A
// file that is only slow to arrive (slow storage) is waited for, however long.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include <QColor>

#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "common/background_job.h"

using namespace karumia::browser;

TEST(CellBudget, ARunawayCellIsGivenUpASlowOneIsWaitedForAndTheBatchGoesOn)
{
    // "slow" waits for the test, as a read from slow storage does: no processor
    // time. "runaway" keeps the processor busy until the test ends it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto made = std::make_shared<std::atomic<int>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto pipeline = std::make_unique<ThumbnailPipeline>(1, CellCache::DefaultBudgetBytes,
        [released, made, stop](const QString& path, const QImage& tile, const QImage&) {
            if (path == QLatin1String("slow"))
                released.wait();
            if (path == QLatin1String("runaway")) {
                volatile unsigned spin = 0;
                while (!*stop)
                    spin = spin + 1;
            }
            ++*made;
            QImage picture(40, 30, QImage::Format_RGB32);
            picture.fill(Qt::red);
            return composeCell(tile, picture, *cellPictureRect(40, 30));
        });
    pipeline->setCellCeiling(std::chrono::milliseconds(50));
    const QImage invalid = invalidCell(thumbnailTile());

    const auto cells = pipeline->startCells({ QStringLiteral("a"), QStringLiteral("runaway"),
                                                QStringLiteral("slow"), QStringLiteral("b") },
        {});
    // The storage answers after a good while, far past the ceiling.
    std::thread storage([&release] {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        release.set_value();
    });
    std::vector<CellResult> out;
    for (int i = 0; i < 4; ++i) {
        std::optional<CellResult> cell
            = pipeline->takeCell(cells, i, QEventLoop::AllEvents, [] { return true; });
        ASSERT_TRUE(cell);
        out.push_back(*cell);
    }
    storage.join();
    EXPECT_EQ(out[0].cell.image().pixel(60, 60), 0xFFFF0000u);
    EXPECT_EQ(out[1].cell.image(), invalid);
    EXPECT_TRUE(out[1].givenUp) << "a given-up cell is never kept";
    EXPECT_EQ(out[2].cell.image().pixel(60, 60), 0xFFFF0000u) << "slow storage is no bad file";
    EXPECT_FALSE(out[2].givenUp);
    // The only worker was still in "runaway": another one made these.
    EXPECT_EQ(out[3].cell.image().pixel(60, 60), 0xFFFF0000u);
    EXPECT_EQ(*made, 3);

    // Its end does not wait for the runaway decode.
    EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(0)));
    pipeline.reset();
    EXPECT_GT(karumia::common::backgroundWorkRunning(), 0);
    *stop = true;
    EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(10)));
}
