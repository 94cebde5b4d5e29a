// SPDX-License-Identifier: MIT
#include "browser/thumbnails/heif_check.h"

#include <QTransform>

#include "browser/thumbnails/exif_check.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "platform/logging.h"
#include "platform/picture/picture_formats.h"

namespace karumia::browser {

std::optional<QImage> cellFromHeifThumbnail(const QByteArray& bytes, const QImage& tile)
{
    const std::optional<platform::HeifThumbnail> thumb = platform::readHeifThumbnail(bytes);
    if (!thumb)
        return std::nullopt;
    // Big enough for the cell at the list's pixel ratio, and of the picture's shape.
    const int side = tile.width();
    const std::optional<QRect> rect
        = thumbnailCellRect(thumb->image.size(), thumb->pictureSize, side);
    if (!rect)
        return std::nullopt;
    const std::optional<platform::HeifTile> part = platform::readHeifMiddleTile(bytes);
    if (!part)
        return std::nullopt;
    // The thumbnail turned back as the picture is stored, and the part of it
    // over the tile; the tile at the eighth the comparison takes.
    const QImage stored = thumb->image.transformed(QTransform().rotate(90.0 * part->quarterTurns));
    const double sx = double(stored.width()) / part->storedSize.width();
    const double sy = double(stored.height()) / part->storedSize.height();
    const QRect over = QRectF(
        part->rect.x() * sx, part->rect.y() * sy, part->rect.width() * sx, part->rect.height() * sy)
                           .toAlignedRect()
                           .intersected(stored.rect());
    const QSize eighth(std::max(1, part->rect.width() / 8), std::max(1, part->rect.height() / 8));
    const QImage band = part->image.convertToFormat(QImage::Format_RGB32)
                            .scaled(eighth, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (over.isEmpty() || !sameTopContent(stored.copy(over), band, eighth * 8)) {
        qCDebug(lcThumbs) << "the HEIF thumbnail does not show the picture";
        return std::nullopt;
    }
    return composeCell(tile, thumb->image, *rect, borderPixels(cellRatio(side)));
}

} // namespace karumia::browser
