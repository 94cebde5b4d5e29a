// SPDX-License-Identifier: MIT
// The rules of the thumbnail list and the preview that need no display:
// checksum texts, cell and preview geometry, the picture information text.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include <QRect>
#include <QSizeF>
#include <QString>

#include "platform/picture/picture.h"

namespace karumia::browser {

inline constexpr int ThumbCellSide = 120; // a cell of ImgThumb, pixels
inline constexpr int ThumbPictureSide = 86; // the longer side of the picture in a cell
inline constexpr int PreviewSide = 270; // the longer side of the preview
inline constexpr QRect DesignPreviewFrame { 8, 376, 297, 297 }; // Shape1 at design

// What the checksum engine gives for a file: nothing (length 0 or none), the
// CRC-32 as a signed number, or the text "00000000" (could not be read).
using ChecksumResult = std::variant<std::monostate, std::int32_t, QString>;

// Upper-case hexadecimal of the value read as unsigned, without leading zeros.
QString checksumText(std::int32_t value);
// "0" for an empty or unreadable file.
QString checksumText(const ChecksumResult& result);

// Where a w x h picture stands inside its 120 x 120 cell (border included):
// the longer side 86, the other h * 86 / w (or w * 86 / h). nullopt when the
// picture has no area, so the cell cannot be sized from it.
std::optional<QRect> cellPictureRect(int width, int height);

// A browser size is in logical pixels; on a scaled screen it is drawn in the
// screen's device pixels, ratio of them to a logical one.
// The side of a cell in device pixels: 120 at 1, 180 at 1.5, 240 at 2.
int cellSide(qreal ratio);
// The device pixels per logical one of a cell that is side device pixels wide.
qreal cellRatio(int side);
// A logical rectangle in device pixels: each edge scaled and rounded, so
// rectangles that touch still touch.
QRect inDevicePixels(QRect logical, qreal ratio);
// The width of a one-pixel border drawn at ratio: whole device pixels, at least one.
int borderPixels(qreal ratio);

// The preview of a w x h picture fitted into 270 and centred in frame (client
// coordinates); nullopt for a picture without area.
std::optional<QRect> previewRect(int width, int height, QRect frame = DesignPreviewFrame);
// A picture shown at its own size, centred in frame.
QRect centredRect(QSize size, QRect frame = DesignPreviewFrame);

// The width, the height and the bits per pixel, each with its sign position:
// 640 x 480 x 24 gives " 640w x  480h x  24b".
QString bmpInfoText(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel);

// The information text of a loaded picture as its full-size bitmap describes
// it; an icon, which has no bitmap, gives 0, 0 and 0.
QString BmpInfo(const platform::Picture& TheStdPicture);

} // namespace karumia::browser
