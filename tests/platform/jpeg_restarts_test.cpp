// SPDX-License-Identifier: MIT
// Restart intervals decoded apart: every piece is the very pixels a whole
// decode at 1/8 gives at its place, the pieces reach from the top of the
// picture to its bottom, and whatever cannot be sampled safely is refused.
#include <gtest/gtest.h>

#include <cstring>

#include <QImage>

#include "browser/thumbnails/thumbnail_fixtures.h"
#include "platform/picture/jpeg/jpeg_restarts.h"
#include "platform/picture/jpeg/jpeg_top.h"

using namespace karumia::platform;
using karumia::testing::cameraJpegBytes;
using karumia::testing::JpegLayout;

namespace {

QImage scene(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(
                x, y, qRgb((x * 7 + y) % 256, (y * 5) % 256, ((x / 9) * 40 + (y / 13) * 25) % 256));
    return image;
}

QImage wholeAtEighth(const QByteArray& jpeg)
{
    qsizetype at = 0;
    const ByteSource source = [&](char* data, qint64 n) -> qint64 {
        const qint64 part = std::min<qint64>(n, jpeg.size() - at);
        std::memcpy(data, jpeg.constData() + at, std::size_t(part));
        at += qsizetype(part);
        return part;
    };
    return decodeTopAtEighth(source, 1.0).value_or(QImage());
}

} // namespace

TEST(JpegRestarts, PiecesAreTheWholeDecodeAtTheirPlaces)
{
    struct Case {
        const char* name;
        QSize size;
        int restartMcus; // 0: a row of MCUs
        JpegLayout layout;
    };
    const Case cases[] = {
        { "4:2:0, an interval per row", { 640, 480 }, 0, JpegLayout::Colour420 },
        { "4:2:0, odd size, intervals across rows", { 643, 479 }, 7, JpegLayout::Colour420 },
        { "4:4:4, an interval per MCU", { 320, 240 }, 1, JpegLayout::Colour444 },
        { "grey, odd size", { 333, 222 }, 5, JpegLayout::Grey },
        { "upright", { 300, 800 }, 0, JpegLayout::Colour420 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray jpeg = cameraJpegBytes(scene(c.size), c.restartMcus, c.layout);
        const QImage whole = wholeAtEighth(jpeg);
        ASSERT_FALSE(whole.isNull());
        const std::optional<EighthSamples> samples = decodeRestartSamples(jpeg, 0.05);
        ASSERT_TRUE(samples);
        EXPECT_EQ(samples->pictureSize, c.size);
        EXPECT_EQ(samples->eighthSize, whole.size());
        ASSERT_FALSE(samples->pieces.empty());
        int top = whole.height(), bottom = 0;
        for (const EighthPiece& piece : samples->pieces) {
            ASSERT_TRUE(QRect(QPoint(0, 0), whole.size()).contains(piece.area));
            EXPECT_EQ(piece.pixels.convertToFormat(QImage::Format_RGB32), whole.copy(piece.area));
            top = std::min(top, piece.area.top());
            bottom = std::max(bottom, piece.area.bottom());
        }
        EXPECT_LT(top, whole.height() / 3);
        EXPECT_GT(bottom, whole.height() * 2 / 3);
    }
}

TEST(JpegRestarts, RefusesWhatCannotBeSampledSafely)
{
    const QImage picture = scene({ 320, 240 });
    const QByteArray good = cameraJpegBytes(picture);
    ASSERT_TRUE(decodeRestartSamples(good, 0.05));
    QByteArray outOfTurn = good;
    const qsizetype firstRestart = outOfTurn.indexOf(QByteArray("\xFF\xD0", 2));
    ASSERT_GT(firstRestart, 0);
    outOfTurn[firstRestart + 1] = char(0xD3);
    QByteArray hugeFrame = good;
    const qsizetype frame = hugeFrame.indexOf(QByteArray("\xFF\xC0", 2));
    ASSERT_GT(frame, 0);
    hugeFrame[frame + 5] = char(0xFF); // 65 000 rows high
    hugeFrame[frame + 7] = char(0xFF); // and as wide
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "no restart markers", karumia::testing::jpegBytes(picture, 90) },
        { "progressive", cameraJpegBytes(picture, 0, JpegLayout::Progressive420) },
        { "cut short", good.left(good.size() * 2 / 3) },
        { "a restart marker out of turn", outOfTurn },
        { "a frame over the size limit", hugeFrame },
        { "not a JPEG", QByteArray("GIF89a") + good },
        { "nothing", QByteArray() },
        { "the start marker alone", good.left(2) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeRestartSamples(c.bytes, 0.05));
    }
}

TEST(JpegRestarts, EveryDamagedHeaderByteAndEveryCutGetsAnAnswer)
{
    const QByteArray good = cameraJpegBytes(scene({ 96, 64 }), 2);
    const qsizetype data = good.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(data, 0);
    for (qsizetype cut = 0; cut < good.size(); cut += 7)
        EXPECT_FALSE(decodeRestartSamples(good.left(cut), 0.5));
    for (qsizetype at = 2; at < data + 40; ++at)
        for (char v : { '\x00', '\xFF', '\x7F', '\xD0' }) {
            QByteArray bad = good;
            bad[at] = v;
            decodeRestartSamples(bad, 0.5);
        }
}

namespace {
void scanInPieces();
} // namespace

// The intervals found while a file arrives in pieces, whatever their size and
// wherever they cut a marker, are those of the whole file; a file that stops
// before the end of its scan is refused only once nothing more follows.
TEST(JpegRestarts, AScanInPiecesFindsWhatTheWholeFileHolds)
{
    for (const bool wide : { true, false }) {
        SCOPED_TRACE(wide ? "AVX2 where there is" : "SSE2");
        detail::allowWideMarkerScan(wide);
        scanInPieces();
    }
    detail::allowWideMarkerScan(true);
}

namespace {

void scanInPieces()
{
    const QByteArray jpeg = cameraJpegBytes(scene({ 643, 479 }), 3);
    RestartScan whole(0.05);
    ASSERT_EQ(whole.advance(jpeg.constData(), jpeg.size(), true), RestartScan::State::Found);
    ASSERT_GT(whole.starts().size(), 100u);
    const std::optional<EighthSamples> expected = decodeRestartSamples(jpeg, whole);
    ASSERT_TRUE(expected);
    for (const qsizetype piece : { 1, 2, 15, 64, 65, 1000, 100000 }) {
        SCOPED_TRACE(piece);
        RestartScan scan(0.05);
        qsizetype size = 0;
        RestartScan::State state = RestartScan::State::Reading;
        while (state == RestartScan::State::Reading && size < jpeg.size()) {
            size = std::min(jpeg.size(), size + piece);
            state = scan.advance(jpeg.constData(), size, false);
        }
        ASSERT_EQ(state, RestartScan::State::Found);
        EXPECT_EQ(scan.starts(), whole.starts());
        EXPECT_EQ(scan.ends(), whole.ends());
        const std::optional<EighthSamples> samples = decodeRestartSamples(jpeg, scan);
        ASSERT_TRUE(samples);
        ASSERT_EQ(samples->pieces.size(), expected->pieces.size());
        for (std::size_t i = 0; i < samples->pieces.size(); ++i) {
            EXPECT_EQ(samples->pieces[i].area, expected->pieces[i].area);
            EXPECT_EQ(samples->pieces[i].pixels, expected->pieces[i].pixels);
        }
    }
    // Fill bytes before every restart marker, a different number each time, so
    // that the markers fall at every place of the scanner's steps.
    QByteArray filled;
    int k = 0;
    for (qsizetype i = 0; i < jpeg.size(); ++i) {
        if (uchar(jpeg[i]) == 0xFF && i + 1 < jpeg.size() && uchar(jpeg[i + 1]) >= 0xD0
            && uchar(jpeg[i + 1]) <= 0xD7)
            filled += QByteArray(k++ % 70, char(0xFF));
        filled += jpeg[i];
    }
    const std::optional<EighthSamples> fromFilled = decodeRestartSamples(filled, 0.05);
    ASSERT_TRUE(fromFilled);
    ASSERT_EQ(fromFilled->pieces.size(), expected->pieces.size());
    for (std::size_t i = 0; i < fromFilled->pieces.size(); ++i)
        EXPECT_EQ(fromFilled->pieces[i].pixels, expected->pieces[i].pixels);
    // Cut inside the data and inside the headers.
    for (const qsizetype cut : { jpeg.size() / 2, qsizetype(300), qsizetype(3) }) {
        SCOPED_TRACE(cut);
        RestartScan scan(0.05);
        EXPECT_EQ(scan.advance(jpeg.constData(), cut, false), RestartScan::State::Reading);
        EXPECT_EQ(scan.advance(jpeg.constData(), cut, true), RestartScan::State::Refused);
        EXPECT_FALSE(decodeRestartSamples(jpeg.left(cut), scan));
    }
}

} // namespace

// A 4:4:4 picture has twice the blocks of a 4:2:0 one for its pixels: it gets
// half the intervals, so its bands cost as much and lie at the same rows.
TEST(JpegRestarts, BandsLieAtTheSameRowsWhateverTheSampling)
{
    const QImage picture = scene({ 640, 480 });
    const auto bandTops = [&](JpegLayout layout) {
        const std::optional<EighthSamples> samples
            = decodeRestartSamples(cameraJpegBytes(picture, 0, layout), 0.1);
        std::vector<int> tops;
        if (samples)
            for (const EighthPiece& piece : samples->pieces)
                tops.push_back(piece.area.top());
        return tops;
    };
    // 30 rows of 4:2:0 MCUs, a tenth of them: rows 5, 15 and 25, at 1/8 scale 10, 30 and 50.
    EXPECT_EQ(bandTops(JpegLayout::Colour420), (std::vector<int> { 10, 30, 50 }));
    EXPECT_EQ(bandTops(JpegLayout::Colour444), (std::vector<int> { 10, 30, 50 }));
}
