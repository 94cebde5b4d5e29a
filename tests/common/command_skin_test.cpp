// SPDX-License-Identifier: MIT
// The skinned face: where the eight border pieces go, and the pixels of each
// look over the white-to-lavender gradient.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "common/command.h"
#include "common/skin_geometry.h"

using karumia::common::Command;
using karumia::common::PropertyBag;
using karumia::common::skinPieces;
using Look = Command::Look;

namespace {

struct PieceCase {
    int widthTwips, heightTwips;
    int wc, hc;
};

TEST(SkinPieces, EightPiecesForTheWorkedSizesAndTwoOthers)
{
    const PieceCase cases[] = {
        { 1155, 375, 1035, 255 }, // 77 x 25: edges stretched from 840
        { 315, 315, 195, 195 }, // 21 x 21: edges compressed
        { 960, 375, 840, 255 }, // the skin's own size: copied one to one
        { 2115, 900, 1995, 780 }, // 141 x 60
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.widthTwips);
        const auto p = skinPieces(c.widthTwips, c.heightTwips);
        const int r = 60 + c.wc, b = 60 + c.hc;
        const QRect destinations[8] = {
            { 0, 0, 60, 60 },
            { 60, 0, c.wc, 60 },
            { r, 0, 60, 60 },
            { r, 60, 60, c.hc },
            { r, b, 60, 60 },
            { 60, b, c.wc, 60 },
            { 0, b, 60, 60 },
            { 0, 60, 60, c.hc },
        };
        const QRect sources[8] = {
            { 0, 0, 60, 60 },
            { 60, 0, 840, 60 },
            { 900, 0, 60, 60 },
            { 900, 60, 60, 255 },
            { 900, 315, 60, 60 },
            { 60, 315, 840, 60 },
            { 0, 315, 60, 60 },
            { 0, 60, 60, 255 },
        };
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(p[i].destination, destinations[i]) << i;
            EXPECT_EQ(p[i].source, sources[i]) << i;
        }
    }
    // The worked example: the right column starts at 1095 twips.
    EXPECT_EQ(skinPieces(1155, 375)[3].destination.x(), 1095);
    // Beyond 16 bits the spans stay at the range's end instead of wrapping.
    EXPECT_EQ(skinPieces(40000, 375)[1].destination.width(), 32767);
}

// A button on a magenta host, so the corners cut out of the face show it.
class SkinLooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.resize(200, 100);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, kHost);
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        other = new QWidget(&host);
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(150, 10, 20, 20);
        button = new Command(&host);
        button->setGeometry(10, 10, 77, 25);
        button->setPointerProbe([this] { return over ? button : nullptr; });
        PropertyBag design;
        design.set(QStringLiteral("Caption"), QString());
        button->ReadProperties(design);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        other->setFocus();
    }
    QImage face() { return host.grab(button->geometry()).toImage(); }
    void moveOver()
    {
        over = true;
        const QPoint at(30, 12);
        QMouseEvent move(QEvent::MouseMove, at, button->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(button, &move);
    }

    const QColor kHost = QColor(255, 0, 255);
    QWidget host;
    QWidget* other = nullptr;
    Command* button = nullptr;
    bool over = false;
};

// Row 6 of a 25-row face: the face's 16-bit interpolation from white to
// RGB(198, 197, 215) over 24 rows, then the high byte.
const QRgb kRow6 = qRgb(240, 240, 245);
const QRgb kRow6Reversed = qRgb(212, 211, 225);
const QRgb kRow12 = qRgb(226, 226, 235);
const QRgb kFrame = qRgb(0, 60, 116);
const QRgb kOrange = qRgb(255, 184, 72);
const QRgb kLightBlue = qRgb(140, 190, 255);

void expectFace(const QImage& f, QRgb edge, QRgb inner, QRgb middle, QRgb host)
{
    EXPECT_EQ(f.pixel(0, 0), host) << "corner";
    EXPECT_EQ(f.pixel(76, 24), host) << "corner";
    EXPECT_EQ(f.pixel(0, 12), edge);
    EXPECT_EQ(f.pixel(76, 12), edge);
    EXPECT_EQ(f.pixel(38, 0), edge);
    EXPECT_EQ(f.pixel(38, 24), edge);
    EXPECT_EQ(f.pixel(1, 12), inner);
    EXPECT_EQ(f.pixel(38, 6), middle);
}

TEST_F(SkinLooks, EachLookOverItsGradient)
{
    ASSERT_EQ(button->look(), Look::Normal);
    {
        SCOPED_TRACE("Normal");
        expectFace(face(), kFrame, kRow12, kRow6, kHost.rgb());
        EXPECT_EQ(face().pixel(4, 6), kRow6) << "the gradient shows inside the frame";
    }
    button->Initialize();
    moveOver();
    ASSERT_EQ(button->look(), Look::HighLight);
    {
        SCOPED_TRACE("HighLight");
        expectFace(face(), kFrame, kOrange, kRow6Reversed, kHost.rgb());
    }
    QFocusEvent focusIn(QEvent::FocusIn, Qt::TabFocusReason);
    over = false;
    button->pollPointer(); // Idle again
    QApplication::sendEvent(button, &focusIn);
    ASSERT_EQ(button->look(), Look::Selected);
    {
        SCOPED_TRACE("Selected");
        expectFace(face(), kFrame, kLightBlue, kRow6, kHost.rgb());
    }
    moveOver();
    ASSERT_EQ(button->look(), Look::HighLightSelect);
    {
        SCOPED_TRACE("HighLightSelect");
        expectFace(face(), kFrame, kOrange, kRow6, kHost.rgb());
    }
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(30, 12),
        button->mapToGlobal(QPointF(30, 12)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    ASSERT_EQ(button->look(), Look::Pressed);
    {
        SCOPED_TRACE("Pressed");
        const QImage f = face();
        // The frame set in by one pixel; the host shows around it.
        expectFace(f, kHost.rgb(), kFrame, kRow6, kHost.rgb());
        // The band inside the frame is darker than the gradient it lies on.
        EXPECT_LT(qRed(f.pixel(38, 3)), qRed(f.pixel(38, 5)));
    }
    button->SetEnabled(false);
    ASSERT_EQ(button->look(), Look::Disable);
    {
        SCOPED_TRACE("Disable");
        expectFace(face(), qRgb(201, 199, 186), kRow12, kRow6, kHost.rgb());
    }
}

TEST_F(SkinLooks, TheNormalFaceIsTheGradientRowByRow)
{
    const QImage f = face();
    // Inside the band every row is one colour, white at the top, lavender grey
    // towards the bottom.
    for (int y = 4; y <= 20; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(f.pixel(5, y), f.pixel(70, y));
        const int expectedRed = (65280 + (50688 - 65280) * y / 24) >> 8;
        EXPECT_EQ(qRed(f.pixel(38, y)), expectedRed);
    }
}

TEST(SkinCaption, LabelSitsTenTwipsAboveTheCentre)
{
    QWidget host;
    auto* wide = new Command(&host);
    wide->setGeometry(0, 0, 77, 25);
    auto* square = new Command(&host);
    square->setGeometry(0, 0, 21, 21);
    host.show();
    // 80 and 50 twips: 5 and 3 whole pixels.
    EXPECT_EQ(wide->LblMsg()->y(), 5);
    EXPECT_EQ(square->LblMsg()->y(), 3);
    EXPECT_EQ(wide->LblMsg()->height(), 13);
}

} // namespace
