// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <memory>

#include <QImage>

#include "platform/desktop/picture_box.h"
#include "platform/gdi/gdi.h"

using namespace karumia::platform;

// Paints into a picture box through hDC() or setImage(), then reads pixels back from image() or a
// grab of the widget. Colours go in as 0xBBGGRR and come back as 0xAARRGGBB, so 0x0000FF reads as
// 0xFFFF0000. The first test also compares the live DC and bitmap counts around the box's
// lifetime.
TEST(PictureBox, PersistentImageFollowsTheBoxAndItsBackColour)
{
    const int dcs = liveDCs();
    const int bitmaps = liveBitmaps();
    {
        PictureBox box;
        box.resize(10, 8); // hidden: no resize event yet, the DC follows anyway
        box.setBackColor(0x0000FF);
        QImage* img = dcImage(box.hDC());
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->size(), QSize(10, 8));
        EXPECT_EQ(img->pixel(9, 7), 0xFFFF0000u);

        FillRect(box.hDC(), 0, 0, 2, 2, 0x00FF00);
        box.resize(12, 9);
        const QImage grown = box.image();
        EXPECT_EQ(grown.size(), QSize(12, 9));
        EXPECT_EQ(grown.pixel(1, 1), 0xFF00FF00u) << "drawing survives a resize";
        EXPECT_EQ(grown.pixel(11, 8), 0xFFFF0000u) << "new parts take the back colour";

        box.Cls();
        EXPECT_EQ(box.image().pixel(1, 1), 0xFFFF0000u);
    }
    // The inner scope has destroyed the box by now, so its DC and bitmaps must have left the
    // counts.
    EXPECT_EQ(liveDCs(), dcs);
    EXPECT_EQ(liveBitmaps(), bitmaps);
}

TEST(PictureBox, RefreshShowsThePersistentImage)
{
    PictureBox box;
    box.resize(6, 4);
    box.setBackColor(0xFFFFFF);
    box.show();
    // Right and bottom are exclusive: 6, 4 reaches pixel (5, 3), the last one, and columns 0 to 2
    // stay white.
    FillRect(box.hDC(), 3, 0, 6, 4, 0xFF0000); // blue
    box.Refresh();
    const QImage shown = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(6, 4));
    EXPECT_EQ(shown.pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(shown.pixel(5, 3), 0xFF0000FFu);
}

TEST(PictureBox, SetImageDrawsAtTheOriginAndAutoSizes)
{
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(0xFF123456);
    PictureBox box;
    box.resize(5, 5);
    box.setImage(img);
    EXPECT_EQ(box.image().pixel(2, 1), 0xFF123456u);
    // The 3 x 2 picture ends at pixel (2, 1), so this one keeps the background.
    EXPECT_EQ(box.image().pixel(3, 2), 0xFFFFFFFFu);
    box.setAutoSize(true);
    box.setImage(img);
    EXPECT_EQ(box.image().size(), QSize(3, 2));
}
