// SPDX-License-Identifier: MIT
#include "viewer/viewer_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "rules/rounding.h"

namespace karumia::viewer {

using rules::roundedIntDiv;
using rules::roundHalfEvenInt;

ShownPicture placeShown(int sw, int sh, int pw, int ph)
{
    if (pw <= 0 || ph <= 0)
        return { false, sw / 2, sh / 2, 0, 0 };
    if (sw >= pw && sh >= ph)
        return { false, (sw - pw) / 2, (sh - ph) / 2, pw, ph };
    // Single precision, the product before the division; by the picture's
    // orientation alone, not the screen's.
    float W = 0;
    float H = 0;
    if (pw > ph) {
        W = static_cast<float>(sw);
        H = static_cast<float>(ph) * static_cast<float>(sw) / static_cast<float>(pw);
    } else {
        W = static_cast<float>(pw) * static_cast<float>(sh) / static_cast<float>(ph);
        H = static_cast<float>(sh);
    }
    const float dx = static_cast<float>(sw) - W;
    const float dy = static_cast<float>(sh) - H;
    // Centring as everywhere, on the single-precision differences.
    return { true, static_cast<int>(roundedIntDiv(dx, 2)), static_cast<int>(roundedIntDiv(dy, 2)),
        roundHalfEvenInt(W), roundHalfEvenInt(H) };
}

QSize reducedDecodeSize(QSize picture, QSize drawn)
{
    const std::int64_t pw = picture.width(), ph = picture.height();
    if (pw <= 0 || ph <= 0 || drawn.isEmpty())
        return {};
    for (int m = 1; m < 8; ++m) {
        if ((pw * m) % 8 != 0 || (ph * m) % 8 != 0)
            continue;
        const std::int64_t rw = pw * m / 8, rh = ph * m / 8;
        if (rw < drawn.width() || rh < drawn.height())
            continue;
        // Qt's JPEG reader takes M as the ceiling of 8 over the larger ratio
        // and smooths any other size to the one asked; ask only where it lands on m.
        const double f = std::min(double(pw) / double(rw), double(ph) / double(rh));
        if (std::clamp(static_cast<int>(std::ceil(8.0 / f)), 1, 8) != m)
            continue;
        return { static_cast<int>(rw), static_cast<int>(rh) };
    }
    return {};
}

} // namespace karumia::viewer
