// SPDX-License-Identifier: MIT
// The real program on a real X server: a double-click on a thumbnail shows its
// picture over the whole screen, placed by the rule on the background colour,
// and a key brings back the browser as it was, the same cell selected. A key
// or a click made while the viewer is still opening is the viewer's too: it
// closes the viewer and never reaches the browser behind it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

class ViewerRun : public testing::Test {
protected:
    void SetUp() override
    {
        if (!x.ok())
            GTEST_SKIP() << "no X server";
        ASSERT_EQ(x.screenSize(), QSize(1024, 768));
        ASSERT_TRUE(pictures.isValid());
        const struct {
            const char* name;
            QSize size;
            QRgb colour;
        } files[] = {
            { "a.bmp", QSize(200, 150), qRgb(255, 255, 0) },
            { "b.bmp", QSize(300, 200), qRgb(0, 0, 255) },
            { "c.bmp", QSize(400, 100), qRgb(255, 0, 0) },
        };
        for (const auto& f : files) {
            QImage image(f.size, QImage::Format_RGB32);
            image.fill(f.colour);
            ASSERT_TRUE(image.save(pictures.filePath(f.name), "BMP"));
        }
        {
            // ﾌｫﾙﾀﾞ and 背景色 (green, 0x00BBGGRR) in CP932
            QFile ini(copy.settingsFile());
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
            ini.write("[Section]\r\n\xcc\xab\xd9\xc0\xde=" + QFile::encodeName(pictures.path())
                + "\r\n\x94\x77\x8c\x69\x90\x46= 65280\r\n");
        }
        program = copy.start();
        ASSERT_TRUE(waitUntil([&] {
            return x.windowsNamed(QStringLiteral("かるみあ"), program->processId()).size() == 1;
        })) << "no browser window";

        // The cells of a.bmp and b.bmp: their thumbnails are the only yellow and blue in the list.
        const QRect list(312, 8, 1024 - 312 - 5, 768 - 8 - 15);
        std::optional<QPoint> cellA;
        std::optional<QPoint> cellB;
        ASSERT_TRUE(waitUntil([&] {
            const QImage shot = x.grab(list);
            cellA = centreOf(shot, qRgb(255, 255, 0));
            cellB = centreOf(shot, qRgb(0, 0, 255));
            return cellA && cellB;
        })) << "no thumbnails of a.bmp and b.bmp";
        atA = list.topLeft() + *cellA;
        atB = list.topLeft() + *cellB;
        xdotool({ "mousemove", QString::number(atB.x()), QString::number(atB.y()), "click", "1" });
        // The preview of the click is drawn; this is the browser to come back to.
        ASSERT_TRUE(waitUntil([&] {
            const QImage a = x.grab(QRect(0, 0, 1024, 768));
            QProcess::execute(QStringLiteral("sleep"), { "0.3" });
            before = x.grab(QRect(0, 0, 1024, 768));
            return !before.isNull() && a == before;
        }));
    }
    void TearDown() override
    {
        if (!program)
            return;
        const auto browser = x.windowsNamed(QStringLiteral("かるみあ"), program->processId());
        ASSERT_EQ(browser.size(), 1u);
        x.requestClose(browser[0].id);
        ASSERT_TRUE(program->waitForFinished(20000));
        EXPECT_EQ(program->exitCode(), 0);
    }
    bool viewerOpen() const
    {
        return !x.windowsNamed(QStringLiteral("Karumia_pre"), program->processId()).empty();
    }
    bool browserAsBefore() const
    {
        const QImage now = x.grab(QRect(0, 0, 1024, 768));
        return !now.isNull() && now == before;
    }

    XSession x;
    ProgramCopy copy;
    QTemporaryDir pictures;
    std::unique_ptr<QProcess> program;
    QPoint atA;
    QPoint atB;
    QImage before;
};

TEST_F(ViewerRun, ADoubleClickShowsThePictureAndAKeyReturnsToTheSameBrowser)
{
    xdotool({ "click", "--repeat", "2", "--delay", "60", "1" });
    // 300 x 200 on 1024 x 768: unscaled at 362, 284, on green.
    const QRgb green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
    const auto shown = [&] {
        const QImage s = x.grab(QRect(0, 0, 1024, 768));
        return !s.isNull() && near(s.pixel(361, 384), green) && near(s.pixel(362, 384), blue)
            && near(s.pixel(661, 384), blue) && near(s.pixel(662, 384), green)
            && near(s.pixel(512, 283), green) && near(s.pixel(512, 284), blue)
            && near(s.pixel(512, 483), blue) && near(s.pixel(512, 484), green)
            && near(s.pixel(0, 0), green) && near(s.pixel(1023, 767), green)
            && near(s.pixel(atB.x(), atB.y()), green);
    };
    EXPECT_TRUE(waitUntil(shown)) << "the picture is not on the screen as placed";

    // Shift alone closes it, even with the pointer moved away.
    xdotool({ "mousemove", "900", "700" });
    xdotool({ "key", "shift" });
    EXPECT_TRUE(waitUntil([&] { return browserAsBefore(); }))
        << "the browser did not come back as it was";
}

// A click more in the same spot at once after the double-click is one gesture
// (a triple click): the viewer opens on it and stays.
TEST_F(ViewerRun, ATripleClickOpensTheViewerAndLeavesItOpen)
{
    xdotool({ "click", "--repeat", "3", "--delay", "60", "1" });
    EXPECT_TRUE(waitUntil([&] {
        const QImage s = x.grab(QRect(0, 0, 1024, 768));
        return viewerOpen() && !s.isNull() && near(s.pixel(512, 384), qRgb(0, 0, 255))
            && near(s.pixel(10, 10), qRgb(0, 255, 0));
    })) << "no viewer";
    EXPECT_FALSE(waitUntil([&] { return !viewerOpen(); }, std::chrono::seconds(1)))
        << "the third click closed the viewer";
    xdotool({ "key", "shift" });
    EXPECT_TRUE(waitUntil([&] { return !viewerOpen(); }));
}

// What the user does a tenth of a second after the double-click, while the
// outline still zooms open: the viewer closes on it, and the browser behind
// stays as it was (the same cell selected, its preview shown).
struct EarlyInput {
    const char* name;
    bool click; // on a.bmp's cell, then back; otherwise the Right arrow
};

class ViewerOpening : public ViewerRun, public testing::WithParamInterface<EarlyInput> { };

TEST_P(ViewerOpening, InputWhileItOpensClosesItAndLeavesTheBrowser)
{
    QStringList input { "click", "--repeat", "2", "--delay", "60", "1", "sleep", "0.1" };
    if (GetParam().click)
        input << "mousemove" << QString::number(atA.x()) << QString::number(atA.y()) << "click"
              << "1"
              << "mousemove" << QString::number(atB.x()) << QString::number(atB.y());
    else
        input << "key"
              << "Right";
    xdotool(input);
    EXPECT_TRUE(
        waitUntil([&] { return !viewerOpen() && browserAsBefore(); }, std::chrono::seconds(8)))
        << (viewerOpen() ? "the viewer stays open" : "the browser changed behind the viewer");
}

INSTANTIATE_TEST_SUITE_P(Input, ViewerOpening,
    testing::Values(EarlyInput { "Key", false }, EarlyInput { "Click", true }),
    [](const testing::TestParamInfo<EarlyInput>& info) { return std::string(info.param.name); });

} // namespace
