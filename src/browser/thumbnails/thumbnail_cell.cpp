// SPDX-License-Identifier: MIT
#include "browser/thumbnails/thumbnail_cell.h"

#include <algorithm>
#include <map>
#include <mutex>

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "browser/thumbnails/thumbnail_rules.h"

namespace karumia::browser {

namespace {

// Draws the fixed pictures of a thumbnail cell and puts cells together from them. The tile and the
// invalid-picture image are painted in logical coordinates under a scaled painter and kept by side
// in maps that share one lock. The rectangle functions turn a picture's proportions into device
// pixels and decide whether a stored thumbnail may stand in for its picture. composeCell then lays
// the picture and its border over a copy of the tile, and invalidCell takes the same path with the
// failure image.
constexpr QRgb ListBackground = 0xFFFFFFFF; // the list view's own background around the tile
constexpr QRgb BorderColour = 0xFF000000;

// The pictures are drawn in their 120 logical pixels, scaled to side.
void scaleTo(QPainter& p, int side)
{
    if (side != ThumbCellSide)
        p.scale(cellRatio(side), cellRatio(side));
}

QImage drawTile(int side)
{
    QImage tile(side, side, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, and this format has no transparency, so what the
    // rounded square leaves uncovered needs the list's colour.
    tile.fill(ListBackground);
    QPainter p(&tile);
    scaleTo(p, side);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The shadow: a stack of faint rounded squares growing outwards, down and right.
    const QRectF face(5.5, 5.5, 106, 106);
    // Each layer reaches half a pixel less than the one before, from 3 down to 0.5, so the faint
    // layers add up towards the middle and fade at the rim. The widest ends at 111.5 + 3 + 3 =
    // 117.5, still inside the 120.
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

QImage drawInvalidPicture(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor(0xFF, 0xC8, 0xD6));
    QPainter p(&image);
    scaleTo(p, side);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xE0, 0x80, 0xA0), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, 118, 118));
    // The crossed-out circle.
    const QColor mark(0xC8, 0x10, 0x30);
    p.setPen(QPen(mark, 7, Qt::SolidLine, Qt::FlatCap));
    const QRectF circle(32, 14, 56, 56);
    p.drawEllipse(circle);
    // The circle's radius is 28 and 28 x 0.7071 is about 19.8, so the bar at 45 degrees ends on
    // the middle of the ring's stroke.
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

// Drawn once for each side asked for (a screen or two's worth), on any thread.
// The maps and their lock live to the very end: a decode given up on may still
// pack its cell while the program exits.
QImage drawnOnce(std::map<int, QImage>& drawn, int side, QImage (*draw)(int))
{
    static std::mutex* const mutex = new std::mutex;
    // Clamped before the lookup, so sides out of range share the entry of the nearest limit; the
    // image returned may then differ in size from the side asked for.
    side = std::clamp(side, 1, ThumbCellSide * 16);
    // Held while drawing too, so two threads never draw the same side twice. The mutex is not
    // recursive: a draw function must not come back through here.
    std::lock_guard lock(*mutex);
    auto known = drawn.find(side);
    if (known == drawn.end())
        known = drawn.emplace(side, draw(side)).first;
    return known->second;
}

} // namespace

QImage thumbnailTile(int side)
{
    static auto* const tiles = new std::map<int, QImage>;
    return drawnOnce(*tiles, side, drawTile);
}

QImage invalidPictureImage(int side)
{
    static auto* const images = new std::map<int, QImage>;
    return drawnOnce(*images, side, drawInvalidPicture);
}

int cellInside(int side)
{
    return cellPictureRectAt(1, 1, side)->width() - 2 * borderPixels(cellRatio(side));
}

std::optional<QRect> cellPictureRectAt(int width, int height, int side)
{
    const std::optional<QRect> logical = cellPictureRect(width, height);
    if (!logical || side == ThumbCellSide)
        return logical;
    return inDevicePixels(*logical, cellRatio(side));
}

std::optional<QRect> thumbnailCellRect(QSize own, QSize picture, int side)
{
    const std::optional<QRect> rect = cellPictureRectAt(picture.width(), picture.height(), side);
    // Only the longer sides are compared, as the next check settles the proportions.
    if (!rect || std::max(own.width(), own.height()) < std::max(rect->width(), rect->height()))
        return std::nullopt;
    // Compared at the logical size, so a small rounding difference in proportions that gives the
    // same rectangle is accepted.
    if (cellPictureRect(picture.width(), picture.height())
        != cellPictureRect(own.width(), own.height()))
        return std::nullopt;
    return rect;
}

QImage composeCell(const QImage& tile, const QImage& picture, QRect rect, int border)
{
    QImage cell = tile.convertToFormat(QImage::Format_RGB32);
    const int side = std::max(1, std::min(cell.width(), cell.height()));
    if (cell.width() != cell.height())
        cell = cell.copy(0, 0, side, side);
    border = std::max(1, border);
    QPainter p(&cell);
    const QRect inner = rect.adjusted(border, border, -border, -border);
    if (inner.width() > 0 && inner.height() > 0 && !picture.isNull()) {
        // Pixels that are already the size keep their values exactly.
        if (picture.size() == inner.size())
            p.drawImage(inner.topLeft(), picture);
        else
            p.drawImage(inner.topLeft(),
                picture.scaled(inner.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // The single-line border lies on the outer pixels of the picture's rectangle.
    if (border == 1) {
        p.setPen(QColor::fromRgb(BorderColour));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen draws one pixel past the rectangle's width and height. With left 10 and
        // width 100, the reduced width of 99 puts the right line on pixel 109, the last one
        // inside.
        p.drawRect(rect.adjusted(0, 0, -1, -1));
        return cell;
    }
    const QColor colour = QColor::fromRgb(BorderColour);
    // Capped so that no strip leaves a rectangle thinner than the border.
    const int b = std::min({ border, rect.width(), rect.height() });
    p.fillRect(QRect(rect.left(), rect.top(), rect.width(), b), colour);
    // QRect's bottom is its last row, hence the + 1: top 10, height 50 and b 2 give bottom 59 and
    // a strip on rows 58 and 59.
    p.fillRect(QRect(rect.left(), rect.bottom() - b + 1, rect.width(), b), colour);
    p.fillRect(QRect(rect.left(), rect.top(), b, rect.height()), colour);
    p.fillRect(QRect(rect.right() - b + 1, rect.top(), b, rect.height()), colour);
    return cell;
}

QImage invalidCell(const QImage& tile)
{
    const int side = tile.width();
    return composeCell(tile, invalidPictureImage(side),
        *cellPictureRectAt(ThumbCellSide, ThumbCellSide, side), borderPixels(cellRatio(side)));
}

} // namespace karumia::browser
