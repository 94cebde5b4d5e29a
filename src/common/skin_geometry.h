// SPDX-License-Identifier: MIT
// Where the eight border pieces of a 64 x 25 skin picture go on a button face,
// in twips (15 to the pixel): corners copied at their size, edges stretched or
// compressed to the face. The middle is left to the face's gradient.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <QRect>

namespace karumia::common {

struct SkinPiece {
    QRect destination; // twips
    QRect source; // twips in the skin picture
};

// Wc and Hc are held as signed 16-bit values; faces beyond that range are not
// provided for and are held at its ends.
inline std::int16_t skinSpan(double twips)
{
    const double v = std::nearbyint(twips - 120);
    return static_cast<std::int16_t>(std::clamp<double>(
        v, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

// In the order they are painted: top-left, top, top-right, right, bottom-right,
// bottom, bottom-left, left.
inline std::array<SkinPiece, 8> skinPieces(double widthTwips, double heightTwips)
{
    const int wc = skinSpan(widthTwips);
    const int hc = skinSpan(heightTwips);
    return { {
        { QRect(0, 0, 60, 60), QRect(0, 0, 60, 60) },
        { QRect(60, 0, wc, 60), QRect(60, 0, 840, 60) },
        { QRect(60 + wc, 0, 60, 60), QRect(900, 0, 60, 60) },
        { QRect(60 + wc, 60, 60, hc), QRect(900, 60, 60, 255) },
        { QRect(60 + wc, 60 + hc, 60, 60), QRect(900, 315, 60, 60) },
        { QRect(60, 60 + hc, wc, 60), QRect(60, 315, 840, 60) },
        { QRect(0, 60 + hc, 60, 60), QRect(0, 315, 60, 60) },
        { QRect(0, 60, 60, hc), QRect(0, 60, 60, 255) },
    } };
}

} // namespace karumia::common
