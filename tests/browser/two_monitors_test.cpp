// SPDX-License-Identifier: MIT
// Two monitors of different sizes and pixel ratios side by side (offscreen:
// 1024 x 768 at 1 on the left, 1280 x 800 logical at 2 on the right): "the
// screen" of every window is the one that holds the browser.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "browser/karumia_main.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/animate.h"
#include "common/karumia_api.h"
#include "platform/desktop/screens.h"
#include "platform/desktop/window_calls.h"
#include "platform/gdi/gdi.h"
#include "slideshow/karumia_slide.h"
#include "support/browser_window_fixture.h"
#include "viewer/karumia_pre.h"

using namespace karumia;
using namespace karumia::browser;
namespace sf = karumia::settings_file;

// The rule on its own: the monitor with the largest part of the window.
TEST(MonitorRule, TheMonitorWithTheLargestPartOfTheWindow)
{
    const QList<QRect> two { { 0, 0, 1024, 768 }, { 1024, 0, 1280, 800 } };
    const QList<QRect> stacked { { 0, 0, 1920, 1080 }, { 0, 1080, 1920, 1080 } };
    struct Case {
        const char* what;
        QRect window;
        QList<QRect> screens;
        int fallback;
        int expected;
    };
    const Case cases[] = {
        { "wholly on the left", { 100, 100, 300, 200 }, two, 0, 0 },
        { "wholly on the right", { 1100, 50, 300, 200 }, two, 0, 1 },
        { "covering the right one exactly", { 1024, 0, 1280, 800 }, two, 0, 1 },
        { "mostly on the right", { 900, 100, 400, 300 }, two, 0, 1 },
        { "mostly on the left", { 700, 100, 400, 300 }, two, 1, 0 },
        // Equal parts of 1200 pixels; the centre (49, 49) is on the second.
        { "equal parts, the centre decides", { 0, 0, 100, 100 },
            { { 0, 0, 100, 12 }, { 40, 40, 20, 100 } }, 0, 1 },
        { "equal parts, the centre on neither: the first", { 50, 0, 200, 100 },
            { { 0, 0, 100, 100 }, { 200, 0, 100, 100 } }, 1, 0 },
        { "the lower of two stacked", { 0, 1000, 1920, 1080 }, stacked, 0, 1 },
        { "off every monitor: the nearest", { 3000, 100, 200, 100 }, two, 0, 1 },
        { "off every monitor above: the nearest", { 100, -500, 200, 100 }, two, 1, 0 },
        { "of no size, on the right", { 1500, 300, 0, 0 }, two, 0, 1 },
        { "no monitors: the fallback", { 0, 0, 100, 100 }, {}, 3, 3 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::screenHolding(c.window, c.screens, c.fallback), c.expected) << c.what;
}

namespace {

class TwoMonitors : public testsupport::BrowserWindowFixture {
protected:
    void SetUp() override
    {
        BrowserWindowFixture::SetUp();
        const QList<QScreen*> screens = QGuiApplication::screens();
        ASSERT_EQ(screens.size(), 2) << "run on the two-monitor offscreen screens";
        m_right = screens[1];
        ASSERT_EQ(m_right->geometry(), QRect(1024, 0, 1280, 800));
        ASSERT_EQ(m_right->devicePixelRatio(), 2.0);
        const QString f = folder(QStringLiteral("p"));
        ASSERT_TRUE(
            karumia::testing::writePicture(f + QStringLiteral("/a.bmp"), { 300, 200 }, Qt::red));
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, f, SettingsFilePath());
    }
    void TearDown() override
    {
        platform::setCursorPosSource({});
        platform::setAnimatedRectsHandler({});
        BrowserWindowFixture::TearDown();
    }

    // The browser as it starts on the right-hand monitor.
    std::unique_ptr<Karumia_main> browserOnTheRight()
    {
        auto window = std::make_unique<Karumia_main>();
        window->setScreen(m_right);
        window->move(m_right->geometry().topLeft());
        window->Form_Load();
        return window;
    }

    template <typename W> static W* openWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<W*>(w); found && found->isVisible())
                return found;
        return nullptr;
    }

    QScreen* m_right = nullptr;
};

} // namespace

TEST_F(TwoMonitors, TheBrowserFillsItsOwnMonitor)
{
    auto w = browserOnTheRight();
    EXPECT_EQ(w->geometry(), QRect(1024, 0, 1280, 800));
    EXPECT_EQ(platform::homeScreen(), m_right);
    // LVPic keeps 5 pixels to the right edge and 15 to the bottom of this monitor.
    EXPECT_EQ(w->LVPic->geometry(), QRect(312, 8, 1280 - 312 - 5, 800 - 8 - 15));
    // Cells at the right monitor's scale: 240 device pixels.
    ASSERT_EQ(w->ImgThumb.count(), 1);
    EXPECT_EQ(w->ImgThumb.at(0).cell.size(), QSize(240, 240));
}

TEST_F(TwoMonitors, TheViewerOpensOnTheBrowsersMonitorAndZoomsFromThePointerThere)
{
    auto w = browserOnTheRight();
    QRect from;
    QRect to;
    platform::setCursorPosSource([](QPoint* p) {
        *p = QPoint(1500, 400);
        return true;
    });
    platform::setAnimatedRectsHandler([&](QWidget*, int, const QRect& a, const QRect& b) {
        from = a;
        to = b;
        return true;
    });
    w->LVPic->setCurrentRow(0);
    w->LVPic_DblClick();
    auto* pre = openWindow<viewer::Karumia_pre>();
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->geometry(), QRect(1024, 0, 1280, 800));
    EXPECT_EQ(pre->ScreenWidthPx, 2560);
    EXPECT_EQ(pre->ScreenHeightPx, 1600);
    // The outline grows out of the pointer's point into the viewer on the right.
    EXPECT_EQ(from.topLeft(), QPoint(1500, 400));
    EXPECT_EQ(to, QRect(1024, 0, 1280, 800));
    pre->close();
}

TEST_F(TwoMonitors, TheShowAndItsDesktopPictureAreOfTheBrowsersMonitor)
{
    auto w = browserOnTheRight();
    // The desktop is captured from the right monitor, in its device pixels.
    const platform::HDC desktop = platform::GetDC(platform::GetDesktopWindow(), 0x00FF00);
    ASSERT_TRUE(platform::dcImage(desktop));
    EXPECT_EQ(platform::dcImage(desktop)->size(), QSize(2560, 1600));
    platform::ReleaseDC(platform::GetDesktopWindow(), desktop);

    w->Cmd_Slide_Click();
    auto* show = openWindow<slideshow::Karumia_slide>();
    ASSERT_TRUE(show);
    EXPECT_EQ(show->geometry(), QRect(1024, 0, 1280, 800));
    EXPECT_EQ(show->ScreenW, 2560);
    EXPECT_EQ(show->ScreenH, 1600);
    EXPECT_EQ(show->Pic_DD->imageSize(), QSize(2560, 1600));
    show->StopSlide();
}

// Dragged to the other monitor and back: the cells and the preview are drawn
// again at that monitor's ratio (a 300 x 200 picture's preview is 270 x 180
// logical pixels: 540 x 360 at 2, its face inside the one-pixel box at 1).
TEST_F(TwoMonitors, CellsAndPreviewFollowTheRatioOfTheMonitorTheBrowserMovesTo)
{
    auto w = browserOnTheRight();
    ASSERT_EQ(w->ImgThumb.count(), 1);
    w->LVPic->setCurrentRow(0);
    w->LVPic_ItemClick(w->LVPic->item(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->ImgPreview->pixmap().isNull(); }));
    EXPECT_EQ(w->ImgPreview->pixmap().size(), QSize(540, 360));

    QScreen* left = QGuiApplication::screens()[0];
    struct Move {
        QScreen* screen;
        int cellSide;
        QSize preview;
        qreal previewRatio;
    };
    const Move moves[] = {
        { left, 120, { 268, 178 }, 1 },
        { m_right, 240, { 540, 360 }, 2 },
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.screen->name().toStdString());
        w->windowHandle()->setScreen(m.screen);
        w->move(m.screen->geometry().topLeft());
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return w->ImgThumb.count() == 1 && w->ImgThumb.at(0).cell.width() == m.cellSide
                && !w->messageShown();
        }));
        ASSERT_EQ(w->ImgThumb.count(), 1);
        EXPECT_EQ(w->ImgThumb.at(0).cell.size(), QSize(m.cellSide, m.cellSide));
        // The picture that was selected stays so, its preview at the new scale.
        ASSERT_TRUE(w->LVPic->currentItem());
        EXPECT_EQ(w->LVPic->currentRow(), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return w->ImgPreview->isVisible() && w->ImgPreview->pixmap().size() == m.preview;
        })) << "preview of "
            << w->ImgPreview->pixmap().width() << " x " << w->ImgPreview->pixmap().height();
        EXPECT_EQ(w->ImgPreview->pixmap().devicePixelRatio(), m.previewRatio);
        EXPECT_EQ(w->ImgPreview->geometry().size(), QSize(270, 180));
    }
}
