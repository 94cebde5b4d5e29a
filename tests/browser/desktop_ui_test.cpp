// SPDX-License-Identifier: MIT
// What a user of the browser window meets first, on the offscreen screen: the
// frame after a rebuild, the labels on the band, the keyboard and the focus.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTest>

#include "browser/karumia_main.h"
#include "browser/layout.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/app_settings.h"
#include "common/karumia_api.h"
#include "support/browser_window_fixture.h"
#include "support/window_pixels.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writeBytes;
using karumia::testing::writePicture;
namespace sf = karumia::settings_file;

namespace {

class DesktopUi : public testsupport::BrowserWindowFixture {
protected:
    std::unique_ptr<Karumia_main> load(const QString& start)
    {
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, start, SettingsFilePath());
        auto w = loadWindow();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
};

// The pixels of the frame's inside that differ from the band behind it,
// leaving out the rectangle the preview stands on.
int staleFramePixels(const Karumia_main& w, const QImage& shown, QRect preview = {})
{
    const QRect inside = w.Shape1->geometry().adjusted(1, 1, -1, -1);
    int stale = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (!preview.contains(x, y)
                && (shown.pixel(x, y) & 0xFFFFFF) != (w.backgroundImage().pixel(x, y) & 0xFFFFFF))
                ++stale;
    return stale;
}

} // namespace

// The progress bar stands over the frame while a folder is read; once it hides
// the frame shows the band again, around the invalid-picture image too.
TEST_F(DesktopUi, TheFrameShowsNoProgressBarAfterARebuild)
{
    const QString one = folder("one");
    ASSERT_TRUE(writePicture(one + QStringLiteral("/a.bmp"), { 80, 40 }, Qt::red));
    const QString two = folder("two");
    writeBytes(two + QStringLiteral("/a.jpg"), "not a picture");
    ASSERT_TRUE(writePicture(two + QStringLiteral("/b.bmp"), { 80, 40 }, Qt::red));
    auto w = load(folder("start"));
    // The bar shows a value once the pass has worked 16 ms since it last showed
    // one: here every file is that slow.
    QObject::connect(w->PB1, &QProgressBar::valueChanged, w.get(), [] {
        QElapsedTimer slowFile;
        slowFile.start();
        while (slowFile.elapsed() < 20) { }
    });
    for (const QString& f : { one, two }) {
        SCOPED_TRACE(f.toStdString());
        ASSERT_TRUE(w->Dir1->setPath(f));
        ASSERT_FALSE(w->PB1->isVisible());
        EXPECT_EQ(staleFramePixels(*w, testsupport::windowPixels(*w)), 0);
    }
    w->LVPic_ItemClick(w->LVPic->item(0));
    ASSERT_EQ(w->ImgPreview->geometry(), QRect(96, 464, 120, 120));
    EXPECT_EQ(staleFramePixels(*w, testsupport::windowPixels(*w), w->ImgPreview->geometry()), 0);
}

namespace {

double luminance(QRgb c)
{
    const auto linear = [](int v) {
        const double s = v / 255.0;
        return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
}

// The label drawn over the rows of the band it stands on in a client area h
// rows high, and over black and white: pixels that come out the same on both
// are wholly covered by what the label draws.
struct LabelOnBand {
    QImage onBand, onBlack, onWhite;
};

LabelOnBand drawLabel(QLabel& label, int h)
{
    LabelOnBand out;
    out.onBand = QImage(label.size(), QImage::Format_RGB32);
    for (int y = 0; y < label.height(); ++y) {
        const int r = bandRed(label.y() + y, h);
        std::fill_n(reinterpret_cast<QRgb*>(out.onBand.scanLine(y)), label.width(),
            qRgb(r, r + 30, r + 30));
    }
    out.onBlack = QImage(label.size(), QImage::Format_RGB32);
    out.onBlack.fill(Qt::black);
    out.onWhite = QImage(label.size(), QImage::Format_RGB32);
    out.onWhite.fill(Qt::white);
    for (QImage* image : { &out.onBand, &out.onBlack, &out.onWhite })
        label.render(image, QPoint(), QRegion(), QWidget::DrawChildren);
    return out;
}

// The contrast (WCAG) between the glyphs' wholly covered pixels of the text
// colour and the pixels next to them that are not glyph.
double glyphContrast(const LabelOnBand& l, QRgb text, int* glyphPixels)
{
    const QImage& band = l.onBand;
    const auto glyph = [&](int x, int y) {
        return band.rect().contains(x, y) && l.onBlack.pixel(x, y) == l.onWhite.pixel(x, y)
            && (l.onBlack.pixel(x, y) & 0xFFFFFF) == (text & 0xFFFFFF);
    };
    double glyphLight = 0, aroundLight = 0;
    int glyphs = 0, around = 0;
    for (int y = 0; y < band.height(); ++y)
        for (int x = 0; x < band.width(); ++x) {
            if (glyph(x, y)) {
                glyphLight += luminance(band.pixel(x, y));
                ++glyphs;
                continue;
            }
            bool next = false;
            for (int dy = -1; dy <= 1 && !next; ++dy)
                for (int dx = -1; dx <= 1 && !next; ++dx)
                    next = glyph(x + dx, y + dy);
            if (next) {
                aroundLight += luminance(band.pixel(x, y));
                ++around;
            }
        }
    *glyphPixels = glyphs;
    if (!glyphs || !around)
        return 0;
    const double a = glyphLight / glyphs, b = aroundLight / around;
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace

// The labels keep their light text and the band its colours; the text reads on
// every row of the band, however high the screen.
TEST_F(DesktopUi, PreviewLabelsReadOnTheBandAtEveryScreenHeight)
{
    const QString f = folder("p");
    ASSERT_TRUE(writePicture(f + QStringLiteral("/IMG_0001 写真.bmp"), { 640, 480 }, Qt::red));
    auto w = load(f);
    w->LVPic_ItemClick(w->LVPic->item(0));
    ASSERT_TRUE(w->LblFileInfo->isVisible());
    for (QLabel* label : { w->LblFilename, w->LblFileInfo }) {
        ASSERT_EQ(label->palette().color(QPalette::WindowText), QColor(0xE0, 0xE0, 0xE0));
        for (int h : { 600, 768, 1080, 1440, 2160 }) {
            SCOPED_TRACE(label->text().toStdString() + " at height " + std::to_string(h));
            int glyphs = 0;
            const double contrast = glyphContrast(drawLabel(*label, h), 0xE0E0E0, &glyphs);
            EXPECT_GT(glyphs, 20);
            EXPECT_GE(contrast, 4.5);
        }
    }
}

// Arrow keys, Home and End move the selection and show its preview, the
// preview of a click: the same picture, place and information.
TEST_F(DesktopUi, TheKeyboardsSelectionShowsItsPreview)
{
    const QString f = folder("k");
    ASSERT_TRUE(writePicture(f + QStringLiteral("/a.bmp"), { 800, 400 }, Qt::red));
    ASSERT_TRUE(writePicture(f + QStringLiteral("/b.bmp"), { 300, 600 }, Qt::blue));
    writeBytes(f + QStringLiteral("/c.jpg"), "not a picture");
    auto w = load(f);
    ASSERT_EQ(w->LVPic->count(), 3);
    ASSERT_TRUE(w->LVPic->hasFocus());
    w->LVPic->setCurrentRow(0);
    w->LVPic_ItemClick(w->LVPic->item(0));
    ASSERT_EQ(w->LblFilename->text(), QStringLiteral("a.bmp"));

    QTest::keyClick(w->LVPic, Qt::Key_Right);
    EXPECT_EQ(w->LVPic->currentRow(), 1);
    EXPECT_EQ(w->LblFilename->text(), QStringLiteral("b.bmp"));
    EXPECT_EQ(w->LblFileInfo->text(), QStringLiteral(" 300w x  600h x  24b"));
    EXPECT_EQ(w->ImgPreview->geometry(), QRect(89, 389, 135, 270));
    EXPECT_TRUE(w->ImgPreview->isVisible());
    EXPECT_TRUE(w->LblFilename->isVisible());

    QTest::keyClick(w->LVPic, Qt::Key_End);
    EXPECT_EQ(w->LVPic->currentRow(), 2);
    EXPECT_EQ(w->ImgPreview->geometry(), QRect(96, 464, 120, 120)); // the invalid picture
    EXPECT_FALSE(w->LblFilename->isVisible());

    QTest::keyClick(w->LVPic, Qt::Key_Home);
    EXPECT_EQ(w->LblFilename->text(), QStringLiteral("a.bmp"));
    EXPECT_EQ(w->ImgPreview->geometry(), QRect(21, 457, 270, 135));
    EXPECT_TRUE(w->LblFilename->isVisible());

    // A key that moves nothing shows nothing new.
    w->ImgPreview->hide();
    QTest::keyClick(w->LVPic, Qt::Key_Home);
    EXPECT_FALSE(w->ImgPreview->isVisible());
}

// The drive and folder lists wear a frame in the highlight colour while they
// have the keyboard focus, and lose it with the focus.
TEST_F(DesktopUi, TheDriveAndFolderListsShowTheirFocus)
{
    auto w = load(folder("start"));
    const QColor highlight = w->palette().color(QPalette::Active, QPalette::Highlight);
    const auto framed = [&](QWidget* list) {
        const QImage shown = testsupport::windowPixels(*w);
        const QRect r = list->geometry();
        int onFrame = 0;
        for (const QPoint p : { r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(),
                 QPoint(r.center().x(), r.top() + 1), QPoint(r.left() + 1, r.center().y()) })
            onFrame += QColor(shown.pixel(p)) == highlight;
        return onFrame;
    };
    for (QWidget* list : { static_cast<QWidget*>(w->Drive1), static_cast<QWidget*>(w->Dir1) }) {
        SCOPED_TRACE(list->metaObject()->className());
        list->setFocus();
        ASSERT_TRUE(list->hasFocus());
        EXPECT_EQ(framed(list), 6);
        w->LVPic->setFocus();
        EXPECT_EQ(framed(list), 0);
    }
}
