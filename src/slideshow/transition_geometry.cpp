// SPDX-License-Identifier: MIT
#include "slideshow/transition_geometry.h"

#include <algorithm>

namespace karumia::slideshow {

Variant variantFor(double random01)
{
    const int r = std::clamp(static_cast<int>(random01 * 4) + 1, 1, 4);
    switch (r) {
    case 1:
        return { 1, 1 };
    case 2:
        return { 2, 1 };
    case 3:
        return { 1, 2 };
    default:
        return { 2, 2 };
    }
}

FrameKind frameKind(int k)
{
    if (k >= 1 && k <= BandSize)
        return FrameKind::Away;
    if (k >= BandSize + 1 && k <= RotateSteps)
        return FrameKind::In;
    return FrameKind::Final;
}

int lastBand(int axis, int W, int H)
{
    return (axis == 1 ? H : W) / BandSize - 1;
}

BandRect bandSource(int axis, int i, int W, int H)
{
    if (axis == 1)
        return { 0, i * BandSize, W, BandSize };
    return { i * BandSize, 0, BandSize, H };
}

BandRect bandDestination(Variant variant, int k, int i, int W, int H)
{
    constexpr int S = BandSize;
    constexpr int T = RotateSteps;
    const FrameKind kind = frameKind(k);
    if (kind == FrameKind::Final)
        return {};
    const int n = lastBand(variant.Axis, W, H);
    const int j = n - i;
    const bool away = kind == FrameKind::Away;
    // u: how far the picture has turned from flat; t: its squeezed band thickness.
    const int u = away ? k : T - k;
    const int t = away ? S - k : k - S;
    // m counts bands from the edge that keeps its full size. Turning away, that
    // is the top (axis 1) or right (axis 2) edge for direction 1; turning in,
    // the opposite edge, so the picture comes in from the other side.
    int m = 0;
    if (variant.Axis == 1)
        m = (variant.Direction == 1) == away ? i : j;
    else
        m = (variant.Direction == 1) == away ? j : i;
    const int inset = (u * m) / 4;
    if (variant.Axis == 1)
        return { inset, t * i + (H / T) * u, W - 2 * inset, t };
    return { t * i + (W / T) * u, inset, t, H - 2 * inset };
}

int frameCount(int speed)
{
    int frames = 0;
    int k = 0;
    do {
        ++frames;
        k += speed;
    } while (frameKind(k) != FrameKind::Final);
    return frames;
}

} // namespace karumia::slideshow
