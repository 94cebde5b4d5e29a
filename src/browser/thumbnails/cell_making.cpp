// SPDX-License-Identifier: MIT
// The cell of one file: a camera's own thumbnail where it still shows the
// photograph, a HEIF file's thumbnail item, else the picture decoded at the
// size of the cell.
#include "browser/thumbnails/thumbnail_pipeline.h"

#include <QBuffer>
#include <QImageReader>

#include "browser/thumbnails/exif_cell.h"
#include "browser/thumbnails/exif_check.h"
#include "browser/thumbnails/exif_thumbnail.h"
#include "browser/thumbnails/heif_check.h"
#include "browser/thumbnails/shared_cells.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "platform/files/regular_file.h"
#include "platform/logging.h"
#include "platform/picture/colour_profile.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"
#include "platform/sandbox/decoder_pool.h"

namespace karumia::browser {

namespace {

QImage exifCell(const ExifCellPicture& exif, const QImage& tile)
{
    return composeCell(tile, exif.picture, exif.rect, borderPixels(cellRatio(tile.width())));
}

// A camera's own thumbnail serves when it is usable and still shows the
// photograph (stillShowsPicture). whole: the file's bytes, when they are all
// in memory already (always so with the sandbox on).
std::optional<QImage> cellFromExif(QIODevice& file, const QString& path, const QImage& tile,
    const QByteArray* whole, const CheckScan* scan)
{
    if (whole) {
        // The scan begun as the file was read, taken to its end.
        platform::RestartScan restarts
            = scan ? scan->scan() : platform::RestartScan(ExifSampleShare);
        restarts.advance(whole->constData(), std::min(whole->size(), ExifScannedBytes),
            whole->size() < ExifScannedBytes);
        if (std::optional<std::optional<ExifCellPicture>> exif
            = exifCellPictureInDecoder(*whole, tile.width(), restarts)) {
            if (!*exif)
                return std::nullopt;
            return exifCell(**exif, tile);
        }
    } else if (platform::sandbox::sandboxOn() && !platform::sandbox::decoderProgram().isEmpty()) {
        return std::nullopt; // too large to be held whole: it is no cell's photograph
    }
    const QByteArray head = file.read(ExifHeadBytes);
    const platform::ByteSource rest
        = [&file](char* data, qint64 n) -> qint64 { return file.read(data, n); };
    const std::optional<ExifCellPicture> exif
        = exifCellPictureHere(head, tile.width(), [&](const ExifThumbnail& thumb) {
              if (whole ? stillShowsPicture(thumb, *whole, scan)
                        : stillShowsPicture(thumb, head, rest))
                  return true;
              qCDebug(lcThumbs) << "the Exif thumbnail does not show the picture:" << path;
              return false;
          });
    if (!exif)
        return std::nullopt;
    return exifCell(*exif, tile);
}

} // namespace

std::optional<QImage> uncheckedExifCell(const QByteArray& start, const QImage& tile)
{
    const QByteArray head = start.left(ExifHeadBytes);
    std::optional<std::optional<ExifCellPicture>> exif
        = exifCellPictureInDecoder(head, tile.width(), false);
    if (!exif)
        exif = exifCellPictureHere(head, tile.width(), {});
    if (!*exif)
        return std::nullopt;
    return exifCell(**exif, tile);
}

namespace {

// A HEIF file is read whole: libheif reads its boxes from memory.
std::optional<QImage> cellFromHeif(QIODevice& file, const QImage& tile)
{
    if (file.size() <= 0 || file.size() > (std::int64_t(256) << 20)
        || platform::otherPictureFormat(file.peek(64)) != "heif")
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        return std::nullopt;
    return cellFromHeifThumbnail(bytes, tile);
}

// Whether the bytes start as a picture of a kind the loader reads: a file the
// cache has a thumbnail of may have become something else of the same length.
bool looksLikePicture(const QByteArray& bytes)
{
    // The readers' look at a file's start is a parse of it too: in a decoder.
    if (const std::optional<QByteArray> format = platform::sandbox::pictureFormatInDecoder(bytes))
        return !format->isEmpty();
    if (!platform::otherPictureFormat(bytes.left(64)).isEmpty())
        return true;
    QBuffer buffer;
    buffer.setData(bytes.left(4096));
    return buffer.open(QIODevice::ReadOnly) && !QImageReader::imageFormat(&buffer).isEmpty();
}

// The cell from a file's bytes as a device gives them, from its start.
QImage makeCellFrom(QIODevice& file, const QString& path, const QImage& tile,
    const QImage& invalidCell, const QByteArray* whole = nullptr, const CheckScan* scan = nullptr,
    const SharedForCell* shared = nullptr)
{
    if (std::optional<QImage> cell = cellFromExif(file, path, tile, whole, scan))
        return *cell;
    if (!file.seek(0))
        return invalidCell;
    if (std::optional<QImage> cell = cellFromHeif(file, tile))
        return *cell;
    if (!file.seek(0))
        return invalidCell;
    const int side = tile.width();
    const int border = borderPixels(cellRatio(side));
    const int inside = cellInside(tile.width());
    // The desktop's shared thumbnail of the file, where its look found one,
    // saves the decode when the bytes read are the file it was made of; a
    // decoded picture's thumbnail goes to the writer for the next visit.
    std::optional<QByteArray> writing;
    if (shared && shared->cache && whole && !shared->cache->holds(path)) {
        const QByteArray digest = sharedDigest(*whole);
        if (const std::optional<SharedFound>& found = shared->found; found
            && found->size == whole->size()
            && (found->digest.isEmpty() || found->digest == digest)) {
            if (found->cell.isNull())
                return invalidCell; // it could not be loaded, and it has not changed
            if (looksLikePicture(*whole))
                return found->cell;
        }
        writing = digest;
    }
    // The decoder may deliver the picture at the size of the cell's inside (JPEG
    // at 1/2, 1/4 or 1/8 DCT scale), so no full-size picture is ever made here.
    // The thumbnail written is that picture (at most its folder's size): a
    // decode at the thumbnail's size would draw some cells otherwise than
    // they are drawn without the cache.
    const int ranAwayBefore = platform::sandbox::decodesRanAwayOnThisThread();
    std::optional<platform::Picture> picture = platform::decodePictureFrom(
        file, [inside](const QByteArray&, QSize) { return QSize(inside, inside); }, path);
    if (!picture) {
        qCDebug(lcThumbs) << "no picture in" << path;
        // A decode given up past its ceiling is tried again on the next visit.
        if (writing && platform::sandbox::decodesRanAwayOnThisThread() == ranAwayBefore)
            queueSharedWrite(
                shared->cache, SharedWrite { path, whole->size(), *writing, {}, {}, inside });
        return invalidCell;
    }
    const std::optional<QRect> rect = cellPictureRectAt(picture->width(), picture->height(), side);
    if (!rect) {
        qCDebug(lcThumbs) << "picture without area in" << path;
        return invalidCell;
    }
    if (writing)
        queueSharedWrite(shared->cache,
            SharedWrite { path, whole->size(), *writing, QSize(picture->width(), picture->height()),
                picture->image(), inside });
    return composeCell(tile, picture->image(), *rect, border);
}

} // namespace

QImage makeCell(const QString& path, const QImage& tile, const QImage& invalidCell)
{
    platform::RegularFile file;
    if (!file.open(path) || file.size() == 0) {
        qCDebug(lcThumbs) << "no picture in" << path;
        return invalidCell;
    }
    const std::unique_ptr<QIODevice> device = file.takeDevice();
    if (!device)
        return invalidCell;
    // The decoders are given the file's bytes: read once, whole, here.
    if (platform::sandbox::sandboxOn() && device->size() <= platform::kMaxInMemoryBytes) {
        const QByteArray bytes = device->readAll();
        if (bytes.size() != device->size())
            return invalidCell;
        return makeCellFromBytes(path, bytes, tile, invalidCell, nullptr, nullptr);
    }
    return makeCellFrom(*device, path, tile, invalidCell);
}

QImage makeCellFromBytes(const QString& path, const QByteArray& bytes, const QImage& tile,
    const QImage& invalidCell, const CheckScan* scan, const SharedForCell* shared)
{
    if (bytes.isEmpty())
        return invalidCell;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return invalidCell;
    return makeCellFrom(buffer, path, tile, invalidCell, &bytes, scan, shared);
}

} // namespace karumia::browser
