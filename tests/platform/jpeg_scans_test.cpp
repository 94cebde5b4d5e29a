// SPDX-License-Identifier: MIT
// The scan count of the marker walk on hand-made and hostile bytes, and the
// loader's bound: a JPEG of more scans than kMaxJpegScans cannot be loaded.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include "platform/picture/jpeg/jpeg_scans.h"
#include "platform/picture/picture.h"
#include "support/hostile_jpeg.h"

using namespace karumia::platform;
using karumia::testsupport::scanBombJpeg;

namespace {

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

const QByteArray soi = bytes({ 0xFF, 0xD8 });
const QByteArray eoi = bytes({ 0xFF, 0xD9 });
// A scan header of one component, then two bytes of entropy-coded data.
const QByteArray sos = bytes({ 0xFF, 0xDA, 0, 8, 1, 1, 0, 1, 1, 0, 0x12, 0x34 });

QByteArray segment(int marker, const QByteArray& payload)
{
    const int length = int(payload.size()) + 2;
    QByteArray out = bytes({ 0xFF, marker, length >> 8, length & 0xFF });
    return out + payload;
}

struct WalkCase {
    const char* what;
    QByteArray data;
    int scans;
};

} // namespace

TEST(JpegScans, CountsOnHandMadeAndHostileBytes)
{
    // A segment that ends just where the walk's 64 KiB read block ends, so the
    // next marker's two bytes lie in two blocks.
    const QByteArray split = soi + segment(0xE1, QByteArray(65536 - 2 - 4 - 1, 'x')) + sos + eoi;
    const WalkCase cases[] = {
        { "no JPEG", QByteArray("GIF89a\xFF\xDA\x00\x08", 10), 0 },
        { "empty", QByteArray(), 0 },
        { "start and end only", soi + eoi, 0 },
        { "one scan", soi + segment(0xDB, QByteArray(65, '\1')) + sos + eoi, 1 },
        { "three scans", soi + sos + sos + sos + eoi, 3 },
        { "scans after the end are not the picture's", soi + sos + eoi + sos + sos, 1 },
        { "no end marker", soi + sos + sos, 2 },
        { "cut inside a scan header", soi + sos + sos.left(5), 1 },
        { "cut inside a length", soi + bytes({ 0xFF, 0xE0, 0x00 }), 0 },
        { "length below two ends the walk", soi + bytes({ 0xFF, 0xE0, 0, 1 }) + sos, 0 },
        { "length past the end", soi + bytes({ 0xFF, 0xE0, 0xFF, 0xFF }) + sos, 0 },
        { "fill bytes before markers",
            soi + bytes({ 0xFF, 0xFF, 0xFF }) + sos + bytes({ 0xFF, 0xFF }) + sos, 2 },
        { "stuffed bytes and restart markers stay in the scan",
            soi + sos + bytes({ 0xFF, 0x00, 0xFF, 0xD3, 0x56, 0xFF, 0xD0, 0xFF, 0x00 }) + sos + eoi,
            2 },
        { "a scan marker inside another segment is its data", soi + segment(0xE1, sos) + sos + eoi,
            1 },
        { "extraneous bytes between segments", soi + QByteArray("junk") + sos + eoi, 1 },
        { "marker split across read blocks", split, 1 },
        { "a marker that is all fill bytes to the end", soi + sos + QByteArray(70000, '\xFF'), 1 },
        { "the small many-scan file", scanBombJpeg(64, 64, 100), 100 },
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(countJpegScans(c.data, 1 << 30), c.scans);
    }
    // The count stops growing past the bound it is asked about.
    EXPECT_EQ(countJpegScans(scanBombJpeg(64, 64, 2000)), kMaxJpegScans + 1);
}

class ManyScans : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString file(const QString& name, const QByteArray& data)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        EXPECT_EQ(f.write(data), data.size());
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(ManyScans, LoaderRefusesMoreScansThanTheBound)
{
    // The bound itself still loads: the fixture is a picture a decoder takes.
    const auto atBound = loadPicture(file("100.jpg", scanBombJpeg(64, 48, kMaxJpegScans)));
    ASSERT_TRUE(atBound);
    EXPECT_EQ(atBound->width(), 64);
    EXPECT_EQ(atBound->height(), 48);

    EXPECT_FALSE(loadPicture(file("101.jpg", scanBombJpeg(64, 48, kMaxJpegScans + 1))));
    EXPECT_FALSE(loadPicture(file("2000.jpg", scanBombJpeg(64, 64, 2000))));
    // Found by its bytes, whatever its name says; also when asked for small.
    EXPECT_FALSE(loadPicture(file("2000.bmp", scanBombJpeg(64, 64, 2000))));
    // 5792 x 5792 in 20 000 scans: minutes of decoding without the bound.
    const QString bomb = file("bomb.jpg", scanBombJpeg(5792, 5792, 20000));
    EXPECT_LT(QFileInfo(bomb).size(), 1200 * 1024);
    EXPECT_FALSE(loadPicture(bomb));
    EXPECT_FALSE(loadPicture(bomb, QSize(86, 86)));
}

TEST_F(ManyScans, OrdinaryProgressiveJpegLoadsWhole)
{
    QImage image(300, 200, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    const QString path = m_dir.filePath("progressive.jpg");
    QImageWriter writer(path, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(image));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const int scans = countJpegScans(f.readAll());
    EXPECT_GT(scans, 1);
    EXPECT_LE(scans, kMaxJpegScans);
    const auto picture = loadPicture(path);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width(), 300);
    const QColor centre = picture->image().pixelColor(150, 100);
    EXPECT_NEAR(centre.red(), 200, 8);
    EXPECT_NEAR(centre.green(), 40, 8);
}
