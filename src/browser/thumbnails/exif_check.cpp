// SPDX-License-Identifier: MIT
#include "browser/thumbnails/exif_check.h"

#include <algorithm>
#include <cstdlib>

namespace karumia::browser {

bool sameTopContent(const QImage& storedThumbnail, const QImage& band, QSize storedPictureSize)
{
    if (storedThumbnail.isNull() || band.isNull() || storedPictureSize.isEmpty())
        return false;
    // The band's rows stand for 8 picture rows each; the thumbnail's rows over
    // the same part of the picture.
    const double covered = std::min(1.0, band.height() * 8.0 / storedPictureSize.height());
    const int thumbRows = std::max(1, qRound(storedThumbnail.height() * covered));
    constexpr int GridW = 16, GridH = 4;
    const QImage a = storedThumbnail.copy(0, 0, storedThumbnail.width(), thumbRows)
                         .convertToFormat(QImage::Format_RGB32)
                         .scaled(GridW, GridH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage b = band.scaled(GridW, GridH, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Levels of 0 to 255: one picture through two encoders and two scalings
    // stays well inside these; an edited one, a different picture or a turn
    // does not.
    constexpr int MeanLimit = 12, BlockLimit = 48;
    int sum = 0, worst = 0;
    for (int y = 0; y < GridH; ++y)
        for (int x = 0; x < GridW; ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                + std::abs(qBlue(p) - qBlue(q));
            sum += d;
            worst = std::max(worst, d / 3);
        }
    return sum <= MeanLimit * 3 * GridW * GridH && worst <= BlockLimit;
}

} // namespace karumia::browser
