// SPDX-License-Identifier: MIT
#include "browser/thumbnails/exif_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QScopeGuard>

namespace karumia::browser {

namespace {

// Levels of 0 to 255: one picture through two encoders and two scalings
// stays well inside these; an edited one, a different picture or a turn
// does not.
constexpr int MeanLimit = 12, BlockLimit = 48;

struct Sums {
    double r = 0, g = 0, b = 0;
};

// The thumbnail between its pixels, at (u, v) in its pixel coordinates.
struct Texels {
    const uchar* bits;
    qsizetype bytesPerLine;
    int width, height;
    explicit Texels(const QImage& image)
        : bits(image.constBits())
        , bytesPerLine(image.bytesPerLine())
        , width(image.width())
        , height(image.height())
    {
    }
    QRgb at(int x, int y) const
    {
        return reinterpret_cast<const QRgb*>(bits + y * bytesPerLine)[x];
    }
};

Sums bilinear(const Texels& image, double u, double v)
{
    u = std::clamp(u, 0.0, double(image.width - 1));
    v = std::clamp(v, 0.0, double(image.height - 1));
    const int x0 = int(u), y0 = int(v);
    const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    const double fx = u - x0, fy = v - y0;
    Sums s;
    const auto add = [&](int x, int y, double w) {
        const QRgb p = image.at(x, y);
        s.r += w * qRed(p);
        s.g += w * qGreen(p);
        s.b += w * qBlue(p);
    };
    add(x0, y0, (1 - fx) * (1 - fy));
    add(x1, y0, fx * (1 - fy));
    add(x0, y1, (1 - fx) * fy);
    add(x1, y1, fx * fy);
    return s;
}

// The block means of a gridW x gridH grid over a and over b agree.
bool sameGrid(const QImage& a, const QImage& b, int gridW, int gridH)
{
    const QImage p = a.convertToFormat(QImage::Format_RGB32)
                         .scaled(gridW, gridH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage q = b.convertToFormat(QImage::Format_RGB32)
                         .scaled(gridW, gridH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    int sum = 0, worst = 0;
    for (int y = 0; y < gridH; ++y)
        for (int x = 0; x < gridW; ++x) {
            const QRgb s = p.pixel(x, y), t = q.pixel(x, y);
            const int d = std::abs(qRed(s) - qRed(t)) + std::abs(qGreen(s) - qGreen(t))
                + std::abs(qBlue(s) - qBlue(t));
            sum += d;
            worst = std::max(worst, d / 3);
        }
    return sum <= MeanLimit * 3 * gridW * gridH && worst <= BlockLimit;
}

} // namespace

bool sameTopContent(const QImage& storedThumbnail, const QImage& band, QSize storedPictureSize)
{
    if (storedThumbnail.isNull() || band.isNull() || storedPictureSize.isEmpty())
        return false;
    // The band's rows stand for 8 picture rows each; the thumbnail's rows over
    // the same part of the picture.
    const double covered = std::min(1.0, band.height() * 8.0 / storedPictureSize.height());
    const int thumbRows = std::max(1, qRound(storedThumbnail.height() * covered));
    return sameGrid(storedThumbnail.copy(0, 0, storedThumbnail.width(), thumbRows), band, 16, 4);
}

bool sameWholeContent(const QImage& storedThumbnail, const QImage& eighth)
{
    if (storedThumbnail.isNull() || eighth.isNull())
        return false;
    // Sixteen blocks along the longer side and as many along the other as the
    // picture's shape gives: 250 picture pixels a side in a 4000 x 3000
    // photograph, so an edit of a part of it moves a block well past the limit.
    const int w = eighth.width(), h = eighth.height();
    const int gridW = w >= h ? 16 : std::clamp(qRound(16.0 * w / h), 4, 16);
    const int gridH = h >= w ? 16 : std::clamp(qRound(16.0 * h / w), 4, 16);
    return sameGrid(storedThumbnail, eighth, gridW, gridH);
}

bool sameSampledContent(const QImage& storedThumbnail, const platform::EighthSamples& samples)
{
    if (storedThumbnail.isNull() || samples.pieces.empty() || samples.pictureSize.isEmpty())
        return false;
    const QImage thumb = storedThumbnail.convertToFormat(QImage::Format_RGB32);
    const Texels texels(thumb);
    // Thumbnail pixels per picture pixel.
    const double sx = double(thumb.width()) / samples.pictureSize.width();
    const double sy = double(thumb.height()) / samples.pictureSize.height();
    // Blocks a sixteenth of the picture wide along each band the pieces make
    // (pieces that begin on the same row make one band).
    constexpr int GridW = 16;
    struct Block {
        Sums picture, thumb;
        int count = 0;
    };
    std::vector<int> bands;
    for (const platform::EighthPiece& piece : samples.pieces)
        bands.push_back(piece.area.y());
    std::sort(bands.begin(), bands.end());
    bands.erase(std::unique(bands.begin(), bands.end()), bands.end());
    std::vector<Block> blocks(bands.size() * GridW);
    for (const platform::EighthPiece& piece : samples.pieces) {
        const QImage pixels = piece.pixels.convertToFormat(QImage::Format_RGB32);
        Block* band = blocks.data()
            + (std::lower_bound(bands.begin(), bands.end(), piece.area.y()) - bands.begin())
                * GridW;
        for (int y = 0; y < piece.area.height() && y < pixels.height(); ++y) {
            const int py = piece.area.y() + y;
            const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            // An eighth pixel stands for the 8 x 8 picture pixels around its centre.
            const double v = (py + 0.5) * 8 * sy - 0.5;
            for (int x = 0; x < piece.area.width() && x < pixels.width(); ++x) {
                const int px = piece.area.x() + x;
                Block& block = band[px * GridW / samples.eighthSize.width()];
                block.picture.r += qRed(row[x]);
                block.picture.g += qGreen(row[x]);
                block.picture.b += qBlue(row[x]);
                const Sums t = bilinear(texels, (px + 0.5) * 8 * sx - 0.5, v);
                block.thumb.r += t.r;
                block.thumb.g += t.g;
                block.thumb.b += t.b;
                ++block.count;
            }
        }
    }
    double sum = 0;
    double worst = 0;
    int compared = 0;
    for (const Block& block : blocks) {
        if (block.count == 0)
            continue;
        const double n = block.count;
        const double d = std::abs(block.picture.r - block.thumb.r) / n
            + std::abs(block.picture.g - block.thumb.g) / n
            + std::abs(block.picture.b - block.thumb.b) / n;
        sum += d;
        worst = std::max(worst, d / 3);
        ++compared;
    }
    return compared > 0 && sum <= MeanLimit * 3.0 * double(compared) && worst <= BlockLimit;
}

namespace {

// The bands are found in a file read only up to this size; a larger one is
// read on as its decode asks.
constexpr qsizetype WholeFileLimit = ExifScannedBytes;
// What a worker's buffer may keep between photographs.
constexpr qsizetype KeptBufferLimit = 16 * 1024 * 1024;
// The file is read on in pieces this size, each looked at for restart markers
// while it is still in the processor's cache.
constexpr qsizetype ReadPiece = 256 * 1024;

// The check over bytes, the start of the file that scan has looked at; rest
// gives the bytes after them unless atEnd.
bool judge(const ExifThumbnail& thumb, const QByteArray& bytes, const platform::RestartScan& scan,
    bool atEnd, const platform::ByteSource& rest)
{
    if (scan.state() == platform::RestartScan::State::Found) {
        if (const std::optional<platform::EighthSamples> samples
            = platform::decodeRestartSamples(bytes, scan))
            return sameSampledContent(thumb.storedImage, *samples);
    }
    // What was read so far, then the rest of the file as the decoder asks.
    qsizetype served = 0;
    const platform::ByteSource source = [&](char* data, qint64 n) -> qint64 {
        if (served < bytes.size()) {
            const qint64 part = std::min<qint64>(n, bytes.size() - served);
            std::memcpy(data, bytes.constData() + served, std::size_t(part));
            served += qsizetype(part);
            return part;
        }
        return atEnd ? 0 : rest(data, n);
    };
    // Without restart markers nothing of the picture can be skipped: it is
    // decoded whole at 1/8, its entropy decoding being most of the price.
    const std::optional<QImage> whole = platform::decodeTopAtEighth(source, 1.0);
    return whole && sameWholeContent(thumb.storedImage, *whole);
}

} // namespace

bool stillShowsPicture(
    const ExifThumbnail& thumb, const QByteArray& head, const platform::ByteSource& rest)
{
    // The bands need the file down to the last of them: it is read on, up to
    // the limit, into a buffer each worker keeps (fresh megabytes for every
    // photograph would cost more in page faults than the check itself).
    thread_local std::vector<char> buffer;
    if (buffer.size() < std::size_t(head.size()))
        buffer.resize(std::size_t(head.size()));
    std::memcpy(buffer.data(), head.constData(), std::size_t(head.size()));
    qsizetype got = head.size();
    bool atEnd = false;
    platform::RestartScan scan(ExifSampleShare);
    // A file without restart markers, or with them out of turn, is read no
    // further here: its decode reads the rest as it goes.
    while (scan.advance(buffer.data(), got, atEnd) == platform::RestartScan::State::Reading
        && !atEnd && got < WholeFileLimit) {
        if (buffer.size() < std::size_t(got + ReadPiece))
            buffer.resize(std::min<std::size_t>(
                std::max<std::size_t>(buffer.size() * 2, 4 << 20), std::size_t(WholeFileLimit)));
        const qint64 n
            = rest(buffer.data() + got, std::min<qint64>(ReadPiece, qint64(buffer.size()) - got));
        if (n < 0)
            break;
        atEnd = n == 0;
        got += qsizetype(n);
    }
    // A photograph of unusual size does not leave its buffer behind.
    const auto trim = qScopeGuard([] {
        if (buffer.size() > std::size_t(KeptBufferLimit))
            std::vector<char>().swap(buffer);
    });
    const QByteArray bytes = QByteArray::fromRawData(buffer.data(), got);
    return judge(thumb, bytes, scan, atEnd, rest);
}

bool stillShowsPictureBySamples(
    const ExifThumbnail& thumb, const QByteArray& start, const QByteArray& stream)
{
    const std::optional<platform::EighthSamples> samples
        = platform::decodeRestartStream(start, stream, ExifSampleShare);
    return samples && sameSampledContent(thumb.storedImage, *samples);
}

void CheckScan::look(const char* bytes, qsizetype got)
{
    if (got < m_seen)
        m_scan = platform::RestartScan(ExifSampleShare);
    m_seen = got;
    m_scan.advance(bytes, std::min(got, WholeFileLimit), false);
}

bool stillShowsPicture(const ExifThumbnail& thumb, const QByteArray& file, const CheckScan* begun)
{
    // As far as a file read on would have been looked at, where the bytes are.
    const qsizetype got = std::min(file.size(), WholeFileLimit);
    const bool atEnd = file.size() < WholeFileLimit;
    // A scan begun over the pieces goes on from where it stopped.
    platform::RestartScan scan = begun ? begun->scan() : platform::RestartScan(ExifSampleShare);
    scan.advance(file.constData(), got, atEnd);
    qsizetype served = got;
    const platform::ByteSource rest = [&file, &served](char* data, qint64 n) -> qint64 {
        const qint64 part = std::min<qint64>(n, file.size() - served);
        std::memcpy(data, file.constData() + served, std::size_t(part));
        served += qsizetype(part);
        return part;
    };
    return judge(thumb, QByteArray::fromRawData(file.constData(), got), scan, atEnd, rest);
}

} // namespace karumia::browser
