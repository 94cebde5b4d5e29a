// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "common/surfaces.h"
#include "platform/gdi/gdi.h"
#include "platform/picture/picture.h"

using namespace karumia::common;
using namespace karumia::platform;

namespace {

// Checks the surfaces through counts of live handles as well as through their pixels. The surfaces
// and SurfaceSlot are globals that outlast a test, so TearDown releases the surfaces and the next
// test finds its slots unloaded.
class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Counted before the reference DC is made, so TearDown finds the same numbers again only
        // if that DC is gone too.
        m_dcs = liveDCs();
        m_bitmaps = liveBitmaps();
        m_reference = CreateCompatibleDC(0);
    }
    void TearDown() override
    {
        ReleaseSurfaces();
        DeleteDC(m_reference);
        EXPECT_EQ(liveDCs(), m_dcs) << "every DC released";
        EXPECT_EQ(liveBitmaps(), m_bitmaps) << "every bitmap released";
    }

    // Writes a one-coloured picture with a marker in its bottom right pixel, by which a flipped,
    // shifted or cut copy can be noticed. A failed save is reported, but the path is returned all
    // the same.
    QString bmp(const QString& name, int w, int h, QRgb colour)
    {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(colour);
        img.setPixel(w - 1, h - 1, qRgb(1, 2, 3));
        const QString path = m_dir.filePath(name);
        EXPECT_TRUE(saveBmp(img, path));
        return path;
    }

    // The bitmap selected into a surface's DC.
    static HBITMAP loadedBitmap(int slot)
    {
        const HDC dc = Surfaces(slot).hDC;
        // SelectObject returns what was selected before, so the surface's bitmap is found by
        // briefly putting the saved default one in its place. The second call must follow, or the
        // surface would be left without its picture. The slot must be loaded.
        const HGDIOBJ bitmap = SelectObject(dc, SavedObject[slot]);
        SelectObject(dc, bitmap);
        return bitmap;
    }

    // Counts from the start of the test. The 1 x 1 default bitmap of a DC is not included: after
    // one load the result is 1.
    int loadedBitmaps() const { return liveBitmaps() - m_bitmaps; }

    QTemporaryDir m_dir;
    HDC m_reference = 0;
    int m_dcs = 0;
    int m_bitmaps = 0;
};

} // namespace

// Reading a slot creates its record but no DC, and later reads return the same record.
TEST_F(SurfaceTest, UnloadedSlotReadsWithHdcZero)
{
    EXPECT_EQ(Surfaces(1).hDC, 0u);
    EXPECT_EQ(Surfaces(1).bmWidth, 0);
    EXPECT_EQ(Surfaces(0).hDC, 0u);
    EXPECT_EQ(&Surfaces(1), &Surfaces(1)) << "created once";
    EXPECT_EQ(liveDCs(), m_dcs + 1) << "only the reference DC";
}

TEST_F(SurfaceTest, FirstLoadFillsTheSurface)
{
    const QString path = bmp("screen.bmp", 1024, 768, qRgb(200, 100, 50));
    SurfaceSlot = 0;
    LoadPictureSurface(m_reference, path);
    const clsPicture& s = Surfaces(0);
    ASSERT_NE(s.hDC, 0u);
    EXPECT_EQ(s.bmType, 0);
    EXPECT_EQ(s.bmWidth, 1024);
    EXPECT_EQ(s.bmHeight, 768);
    // 1024 pixels of 24 bits make 3072 bytes a row.
    EXPECT_EQ(s.bmWidthBytes, 3072);
    EXPECT_EQ(s.bmPlanes, 1);
    EXPECT_EQ(s.bmBitsPixel, 24);
    EXPECT_EQ(s.bmBits, 0u);
    EXPECT_EQ(loadedBitmaps(), 1);

    BITMAP saved {};
    // GetObjectA returns the number of bytes filled in, 24 for the 32-bit layout: four longs, two
    // words and a four-byte pointer.
    ASSERT_EQ(GetObjectA(SavedObject[0], sizeof saved, &saved), 24)
        << "the new DC's default bitmap";
    EXPECT_EQ(saved.bmWidth, 1);
    EXPECT_EQ(saved.bmHeight, 1);

    // A copy of 0,0,1024,768 from the surface yields the picture.
    const HDC canvas = CreateCompatibleDC(m_reference);
    const HBITMAP target = CreateCompatibleBitmap(canvas, 1024, 768);
    const HGDIOBJ old = SelectObject(canvas, target);
    ASSERT_TRUE(BitBlt(canvas, 0, 0, 1024, 768, s.hDC, 0, 0, SRCCOPY));
    // The two opposite corners together show that the copy covers the full size and is the right
    // way up.
    EXPECT_EQ(dcImage(canvas)->pixel(0, 0), qRgb(200, 100, 50));
    EXPECT_EQ(dcImage(canvas)->pixel(1023, 767), qRgb(1, 2, 3));
    // The bitmap is taken out of the DC before it is deleted, and both must go or the counts in
    // TearDown would be off.
    SelectObject(canvas, old);
    DeleteObject(target);
    DeleteDC(canvas);
}

TEST_F(SurfaceTest, AlternatingLoadsKeepTwoBitmaps)
{
    const QString a = bmp("a.bmp", 16, 8, qRgb(255, 0, 0));
    const QString b = bmp("b.bmp", 32, 8, qRgb(0, 255, 0));
    const QString c = bmp("c.bmp", 48, 8, qRgb(0, 0, 255));

    SurfaceSlot = 0;
    LoadPictureSurface(m_reference, a);
    const HDC firstDc = Surfaces(0).hDC;
    // Both handles are kept so that the test can show later that they are dead, not merely
    // replaced.
    const HBITMAP firstBitmap = loadedBitmap(0);
    EXPECT_EQ(loadedBitmaps(), 1);

    SurfaceSlot = 1;
    LoadPictureSurface(m_reference, b);
    EXPECT_EQ(Surfaces(1).bmWidth, 32);
    EXPECT_EQ(Surfaces(0).hDC, firstDc) << "the other slot is untouched";
    EXPECT_EQ(loadedBitmaps(), 2);

    // The second load into slot 0 frees that slot's earlier DC and bitmap. The bitmap count stays
    // at 2, and slot 1 keeps its picture.
    SurfaceSlot = 0;
    LoadPictureSurface(m_reference, c);
    EXPECT_EQ(Surfaces(0).bmWidth, 48);
    EXPECT_EQ(Surfaces(1).bmWidth, 32);
    EXPECT_EQ(loadedBitmaps(), 2) << "never more than two between loads";
    EXPECT_EQ(liveDCs(), m_dcs + 3) << "the reference and two surfaces";
    BITMAP bm {};
    EXPECT_EQ(GetObjectA(firstBitmap, sizeof bm, &bm), 0) << "the first bitmap was deleted";
    EXPECT_FALSE(DeleteDC(firstDc)) << "the first DC was deleted";
    EXPECT_EQ(dcImage(Surfaces(0).hDC)->pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(dcImage(Surfaces(1).hDC)->pixel(0, 0), qRgb(0, 255, 0));
}

TEST_F(SurfaceTest, FileThatCannotBeLoadedLeavesTheSlot)
{
    const QString good = bmp("good.bmp", 20, 10, qRgb(9, 9, 9));
    const QString corrupt = m_dir.filePath("corrupt.bmp");
    {
        QFile f(corrupt);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Starts with the signature of a bitmap file, so the failure comes from what follows it.
        f.write("BM this is no bitmap");
    }
    // A sound picture of a kind that is not accepted here: being readable as an image is not
    // enough.
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    const QString ico = m_dir.filePath("icon.ico");
    ASSERT_TRUE(icon.save(ico, "ICO"));

    SurfaceSlot = 1;
    LoadPictureSurface(m_reference, good);
    const HDC dc = Surfaces(1).hDC;
    for (const QString& bad : { m_dir.filePath("missing.bmp"), corrupt, ico, QString() }) {
        SCOPED_TRACE(bad.toStdString());
        LoadPictureSurface(m_reference, bad);
        // The same handle, not just a similar one: a failed load must not touch the slot before
        // the new picture is ready.
        EXPECT_EQ(Surfaces(1).hDC, dc);
        EXPECT_EQ(Surfaces(1).bmWidth, 20);
        EXPECT_EQ(dcImage(dc)->pixel(0, 0), qRgb(9, 9, 9));
        EXPECT_EQ(loadedBitmaps(), 1);
    }
    EXPECT_EQ(Surfaces(0).hDC, 0u) << "slot 0 was never loaded";
}

TEST_F(SurfaceTest, InvalidReferenceDcGivesNoDcAndLeaksNothing)
{
    const QString good = bmp("good.bmp", 20, 10, qRgb(9, 9, 9));
    SurfaceSlot = 0;
    LoadPictureSurface(m_reference, good);
    // Unlike a bad file, a bad reference DC does cost the slot its picture: the old bitmap is
    // freed and hDC becomes 0. The width still reads 20, so hDC is the field that tells whether a
    // surface can be drawn from. The next good load fills the slot again.
    LoadPictureSurface(0xBAD, good);
    EXPECT_EQ(Surfaces(0).hDC, 0u);
    EXPECT_EQ(Surfaces(0).bmWidth, 20);
    EXPECT_EQ(loadedBitmaps(), 0);
    LoadPictureSurface(m_reference, good);
    EXPECT_NE(Surfaces(0).hDC, 0u);
    EXPECT_EQ(loadedBitmaps(), 1);
}
