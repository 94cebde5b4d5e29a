// SPDX-License-Identifier: MIT
#include "browser/thumbnails/thumbnail_rules.h"
#include "rules/centring.h"

#include <algorithm>
#include <cmath>

namespace karumia::browser {

// Turns checksums and picture sizes into the texts and rectangles that the thumbnail list and the
// preview show. Nearly all of it is pure arithmetic on the arguments: no state is kept, so calls
// need no order. Fitting works in doubles, and only the finished sides and offsets become whole
// pixels. Sizes without area and unusable ratios get a defined result instead of reaching a
// division or a rounding.
QString checksumText(std::int32_t value)
{
    // The cast keeps a negative checksum's bit pattern: -1 gives "FFFFFFFF".
    return QString::number(static_cast<std::uint32_t>(value), 16).toUpper();
}

QString checksumText(const ChecksumResult& result)
{
    if (const auto* value = std::get_if<std::int32_t>(&result))
        return checksumText(*value);
    // Both other alternatives end here, so the engine's "00000000" text is shown as "0" too.
    return QStringLiteral("0");
}

namespace {

// A control takes whole pixels; a side that rounds to nothing still shows its border.
int wholePixels(double side)
{
    return std::max(1, rules::roundHalfEvenInt(side));
}

} // namespace

std::optional<QRect> cellPictureRect(int width, int height)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    // The product is that of 32-bit integers; 64 bits keep it exact where it would overflow.
    double w = 0;
    double h = 0;
    if (width > height) {
        w = ThumbPictureSide;
        // For 640 x 480 this is 480 * 86 / 640 = 64.5, which wholePixels rounds half to even, to
        // 64.
        h = static_cast<double>(std::int64_t(height) * ThumbPictureSide) / width;
    } else {
        h = ThumbPictureSide;
        w = static_cast<double>(std::int64_t(width) * ThumbPictureSide) / height;
    }
    return QRect(rules::centredOffset(ThumbCellSide, w), rules::centredOffset(ThumbCellSide, h),
        wholePixels(w), wholePixels(h));
}

int cellSide(qreal ratio)
{
    // Written as a negation so that NaN is refused as well. A ratio above 64 falls back to 120
    // pixels; it is not clamped.
    if (!(ratio > 0) || ratio > 64)
        return ThumbCellSide;
    return std::max(1, int(std::lround(ThumbCellSide * ratio)));
}

qreal cellRatio(int side)
{
    return side > 0 ? qreal(side) / ThumbCellSide : 1.0;
}

QRect inDevicePixels(QRect logical, qreal ratio)
{
    if (ratio == 1)
        return logical;
    const auto at = [ratio](int v) { return int(std::lround(v * ratio)); };
    const int left = at(logical.left());
    const int top = at(logical.top());
    // The far edge is rounded, not the width. At 1.5, left 1 and width 1 give edges 2 and 3, and a
    // neighbour starting at 2 begins at 3; a rounded width of 2 would overlap it.
    return QRect(left, top, at(logical.left() + logical.width()) - left,
        at(logical.top() + logical.height()) - top);
}

int borderPixels(qreal ratio)
{
    return ratio > 1 ? int(std::lround(std::min<qreal>(ratio, 64))) : 1;
}

std::optional<QRect> previewRect(int width, int height, QRect frame)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    double w = 0;
    double h = 0;
    if (width > height) {
        w = PreviewSide;
        // Dividing as doubles first means no integer product can overflow: 640 x 480 gives 0.75 *
        // 270 = 202.5, drawn as 202.
        h = static_cast<double>(height) / width * PreviewSide;
    } else {
        h = PreviewSide;
        w = static_cast<double>(width) / height * PreviewSide;
    }
    return QRect(frame.left() + rules::centredOffset(frame.width(), w),
        frame.top() + rules::centredOffset(frame.height(), h), wholePixels(w), wholePixels(h));
}

QRect centredRect(QSize size, QRect frame)
{
    return QRect(frame.left() + rules::centredOffset(frame.width(), size.width()),
        frame.top() + rules::centredOffset(frame.height(), size.height()), size.width(),
        size.height());
}

namespace {

// A number with its sign position: a space before one of zero or more.
QString withSignPosition(std::int32_t n)
{
    return (n >= 0 ? QStringLiteral(" ") : QString()) + QString::number(n);
}

} // namespace

QString bmpInfoText(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel)
{
    return withSignPosition(width) + QStringLiteral("w x ") + withSignPosition(height)
        + QStringLiteral("h x ") + withSignPosition(bitsPerPixel) + QStringLiteral("b");
}

QString BmpInfo(const platform::Picture& TheStdPicture)
{
    // What the picture's bitmap would describe at full size, without making
    // one: the preview may draw from pixels decoded smaller for the screen.
    if (TheStdPicture.type() == platform::PictureType::Icon || TheStdPicture.image().isNull())
        return bmpInfoText(0, 0, 0);
    return bmpInfoText(TheStdPicture.width(), TheStdPicture.height(), TheStdPicture.bitsPerPixel());
}

} // namespace karumia::browser
