// SPDX-License-Identifier: MIT
#include "browser/thumbnails/exif_cell.h"

#include <QBuffer>

#include "browser/thumbnails/exif_check.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "platform/picture/colour_profile.h"
#include "platform/sandbox/decoder_pool.h"
#include "platform/sandbox/decoder_serve.h"

namespace karumia::browser {

namespace {

// A cell is never wider than this; a request for more is no cell's.
constexpr int kMostSide = 4096;

} // namespace

// Tests run from cheap to dear: the JPEG marker, the Exif thumbnail, the cell's geometry, then the
// caller's check, which may decode the photograph. Colour conversion comes last, so a refused
// thumbnail never pays for it.
std::optional<ExifCellPicture> exifCellPictureHere(
    const QByteArray& start, int side, const ExifCheck& check)
{
    // A view without a copy, so start must outlive it. The cap lets a caller pass the whole file:
    // no more than ExifHeadBytes of it is looked at here.
    const QByteArray head = QByteArray::fromRawData(
        start.constData(), std::min<qsizetype>(start.size(), ExifHeadBytes));
    if (head.size() < 4 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8)
        return std::nullopt;
    std::optional<ExifThumbnail> thumb = readExifThumbnail(head);
    if (!thumb)
        return std::nullopt;
    const std::optional<QRect> rect
        = thumbnailCellRect(thumb->image.size(), thumb->pictureSize, side);
    // An empty check accepts any thumbnail that has a rect.
    if (!rect || (check && !check(*thumb)))
        return std::nullopt;
    // The small picture is in the photograph's colours: its profile is the file's.
    QImage picture = std::move(thumb->image);
    QByteArray bytes = head;
    QBuffer headBytes(&bytes);
    headBytes.open(QIODevice::ReadOnly);
    platform::convertToSrgb(picture, platform::embeddedIccProfile(headBytes, "jpeg"));
    return ExifCellPicture { std::move(picture), *rect, thumb->pictureSize };
}

namespace {

// The outer optional is empty when no decoder answered; the inner one is empty when there is an
// answer but no usable thumbnail. startLength travels as the request's height, which serveExifCell
// reads back.
std::optional<std::optional<ExifCellPicture>> askForExifCell(
    const QByteArray& bytes, int side, std::uint32_t flags, int startLength)
{
    namespace sandbox = platform::sandbox;
    // Bytes that do not begin as a JPEG get the "no thumbnail" answer without a decoder being
    // asked.
    if (bytes.size() < 4 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xD8)
        return std::optional<ExifCellPicture>();
    std::optional<std::optional<sandbox::OtherAnswer>> answer
        = sandbox::askDecoder(sandbox::Kind::ExifCell, flags, side, bytes, startLength);
    if (!answer)
        return std::nullopt;
    std::optional<std::optional<ExifCellPicture>> result;
    // Engages the outer optional with an empty inner one, so a refusal below still counts as an
    // answer.
    result.emplace();
    if (!*answer)
        return result;
    // The decoder's sizes are its own word: the cell's rule is applied to them here.
    const std::optional<QRect> rect
        = thumbnailCellRect((*answer)->image.size(), (*answer)->full, side);
    if (rect)
        result->emplace(ExifCellPicture { std::move((*answer)->image), *rect, (*answer)->full });
    return result;
}

} // namespace

std::optional<std::optional<ExifCellPicture>> exifCellPictureInDecoder(
    const QByteArray& bytes, int side, bool checked)
{
    return askForExifCell(bytes, side, checked ? 0 : platform::sandbox::kExifUnchecked, 0);
}

std::optional<std::optional<ExifCellPicture>> exifCellPictureInDecoder(
    const QByteArray& file, int side, const platform::RestartScan& scan)
{
    const QByteArray stream = platform::restartSampleStream(file, scan);
    // The offset where the first restart interval begins; what lies before it is sent as the
    // start. With an offset of 600 and a stream of 5000 bytes, the decoder gets 5600 bytes and a
    // startLength of 600.
    const qsizetype start = scan.starts().empty() ? 0 : scan.starts().front();
    if (!stream.isEmpty() && start > 0 && start <= file.size()) {
        std::optional<std::optional<ExifCellPicture>> sampled = askForExifCell(
            file.left(start) + stream, side, platform::sandbox::kExifSampled, int(start));
        // A stale thumbnail, or samples that cannot be decoded: the whole file
        // says which, decoded at 1/8 as without restart markers.
        if (!sampled || *sampled)
            return sampled;
    }
    return exifCellPictureInDecoder(file, side, true);
}

// The request's width holds the cell's side. Its height matters only with kExifSampled, as the
// length of the start.
bool serveExifCell(const platform::sandbox::Message& request, const QByteArray& bytes)
{
    const int side = request.width;
    if (side <= 0 || side > kMostSide)
        return platform::sandbox::answerFailed();
    ExifCheck check;
    if (request.flags & platform::sandbox::kExifSampled) {
        // Both parts must hold at least one byte: for 5600 bytes, a height from 1 to 5599 passes.
        if (request.height <= 0 || request.height >= bytes.size())
            return platform::sandbox::answerFailed();
        const QByteArray start = QByteArray::fromRawData(bytes.constData(), request.height);
        const QByteArray stream = QByteArray::fromRawData(
            bytes.constData() + request.height, bytes.size() - request.height);
        // Captured by value, the two arrays still only view bytes, which outlives the check
        // because it runs within this call.
        check = [start, stream](const ExifThumbnail& thumb) {
            return stillShowsPictureBySamples(thumb, start, stream);
        };
        const std::optional<ExifCellPicture> cell = exifCellPictureHere(start, side, check);
        if (!cell)
            return platform::sandbox::answerFailed();
        return platform::sandbox::answerPicture(cell->picture, cell->pictureSize, "jpeg");
    }
    // With kExifUnchecked set, check stays empty and exifCellPictureHere skips the comparison.
    if (!(request.flags & platform::sandbox::kExifUnchecked))
        check = [&bytes](const ExifThumbnail& thumb) { return stillShowsPicture(thumb, bytes); };
    const std::optional<ExifCellPicture> cell = exifCellPictureHere(bytes, side, check);
    if (!cell)
        return platform::sandbox::answerFailed();
    // The photograph's own size beside it: the program applies the cell's rule again.
    return platform::sandbox::answerPicture(cell->picture, cell->pictureSize, "jpeg");
}

} // namespace karumia::browser
