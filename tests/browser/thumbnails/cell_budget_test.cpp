// SPDX-License-Identifier: MIT
// A cell that takes too long: given up as "cannot be loaded", while the rest of
// the batch goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include <QColor>

#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "common/background_job.h"

using namespace karumia::browser;

TEST(CellBudget, ACellOverItsBudgetIsGivenUpAndTheBatchGoesOn)
{
    // The one worker's decode of "stuck" does not end until the test lets it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto made = std::make_shared<std::atomic<int>>(0);
    auto pipeline = std::make_unique<ThumbnailPipeline>(1, CellCache::DefaultBudgetBytes,
        [released, made](const QString& path, const QImage& tile, const QImage&) {
            if (path == QLatin1String("stuck"))
                released.wait();
            ++*made;
            QImage picture(40, 30, QImage::Format_RGB32);
            picture.fill(Qt::red);
            return composeCell(tile, picture, *cellPictureRect(40, 30));
        });
    pipeline->setCellBudget(std::chrono::milliseconds(50));
    const QImage invalid = invalidCell(thumbnailTile());

    const auto cells = pipeline->startCells(
        { QStringLiteral("a"), QStringLiteral("stuck"), QStringLiteral("b") }, {});
    std::vector<QImage> out;
    for (int i = 0; i < 3; ++i) {
        std::optional<CellResult> cell
            = pipeline->takeCell(cells, i, QEventLoop::AllEvents, [] { return true; });
        ASSERT_TRUE(cell);
        out.push_back(cell->cell.image());
    }
    EXPECT_EQ(out[0].pixel(60, 60), 0xFFFF0000u);
    EXPECT_EQ(out[1], invalid);
    // The only worker is still in "stuck": another one made this.
    EXPECT_EQ(out[2].pixel(60, 60), 0xFFFF0000u);

    EXPECT_EQ(*made, 2);

    // Its end does not wait for the stuck decode (this would hang otherwise).
    EXPECT_EQ(karumia::common::backgroundWorkRunning(), 0);
    pipeline.reset();
    EXPECT_GT(karumia::common::backgroundWorkRunning(), 0);
    release.set_value();
}
