// SPDX-License-Identifier: MIT
#include "browser/thumbnails/thumbnail_cell.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "browser/thumbnails/thumbnail_rules.h"

namespace karumia::browser {

namespace {

constexpr QRgb ListBackground = 0xFFFFFFFF; // the list view's own background around the tile
constexpr QRgb BorderColour = 0xFF000000;

QImage drawTile()
{
    QImage tile(ThumbCellSide, ThumbCellSide, QImage::Format_RGB32);
    tile.fill(ListBackground);
    QPainter p(&tile);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The shadow: a stack of faint rounded squares growing outwards, down and right.
    const QRectF face(5.5, 5.5, 106, 106);
    for (int i = 6; i >= 1; --i) {
        p.setBrush(QColor(60, 50, 40, 14));
        p.drawRoundedRect(face.translated(3, 3).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5),
            10 + i * 0.5, 10 + i * 0.5);
    }
    QLinearGradient beige(face.topLeft(), face.bottomRight());
    beige.setColorAt(0, QColor(0xFB, 0xF5, 0xE6));
    beige.setColorAt(1, QColor(0xEE, 0xE2, 0xC8));
    p.setBrush(beige);
    p.setPen(QPen(QColor(0xD2, 0xC2, 0xA0), 1));
    p.drawRoundedRect(face, 10, 10);
    return tile;
}

QImage drawInvalidPicture()
{
    QImage image(ThumbCellSide, ThumbCellSide, QImage::Format_RGB32);
    image.fill(QColor(0xFF, 0xC8, 0xD6));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xE0, 0x80, 0xA0), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, 118, 118));
    // The crossed-out circle.
    const QColor mark(0xC8, 0x10, 0x30);
    p.setPen(QPen(mark, 7, Qt::SolidLine, Qt::FlatCap));
    const QRectF circle(32, 14, 56, 56);
    p.drawEllipse(circle);
    p.drawLine(
        QLineF(circle.center() + QPointF(-19.8, -19.8), circle.center() + QPointF(19.8, 19.8)));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x70, 0x10, 0x28));
    p.drawText(QRectF(0, 76, 120, 40), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
        QStringLiteral("Invalid Picture"));
    return image;
}

} // namespace

QImage thumbnailTile()
{
    static const QImage tile = drawTile();
    return tile;
}

QImage invalidPictureImage()
{
    static const QImage image = drawInvalidPicture();
    return image;
}

QImage composeCell(const QImage& tile, const QImage& picture, QRect rect)
{
    QImage cell = tile.convertToFormat(QImage::Format_RGB32);
    if (cell.size() != QSize(ThumbCellSide, ThumbCellSide))
        cell = cell.copy(0, 0, ThumbCellSide, ThumbCellSide);
    QPainter p(&cell);
    const QRect inner = rect.adjusted(1, 1, -1, -1);
    if (inner.width() > 0 && inner.height() > 0 && !picture.isNull()) {
        // Pixels that are already the size keep their values exactly.
        if (picture.size() == inner.size())
            p.drawImage(inner.topLeft(), picture);
        else
            p.drawImage(inner.topLeft(),
                picture.scaled(inner.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // The single-line border lies on the outer pixels of the picture's rectangle.
    p.setPen(QColor::fromRgb(BorderColour));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect.adjusted(0, 0, -1, -1));
    return cell;
}

QImage invalidCell(const QImage& tile)
{
    return composeCell(tile, invalidPictureImage(), *cellPictureRect(ThumbCellSide, ThumbCellSide));
}

} // namespace karumia::browser
