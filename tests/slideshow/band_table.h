// SPDX-License-Identifier: MIT
// The band table of the card-flip transition written out row by row as it
// stands, so tests hold the folded form in the library against it.
#pragma once

#include "slideshow/transition_geometry.h"

inline karumia::slideshow::BandRect bandTableRow(
    int axis, int direction, int k, int i, int W, int H)
{
    const int S = 24, T = 48;
    const int n = (axis == 1 ? H : W) / S - 1;
    const int j = n - i;
    const bool away = k <= S;
    if (axis == 1 && direction == 1 && away)
        return { (k * i) / 4, (S - k) * i + (H / T) * k, W - 2 * ((k * i) / 4), S - k };
    if (axis == 1 && direction == 1)
        return { ((T - k) * j) / 4, (k - S) * i + (H / T) * (T - k), W - 2 * (((T - k) * j) / 4),
            k - S };
    if (axis == 1 && direction == 2 && away)
        return { (k * j) / 4, (S - k) * i + (H / T) * k, W - 2 * ((k * j) / 4), S - k };
    if (axis == 1)
        return { (i * (T - k)) / 4, (k - S) * i + (H / T) * (T - k), W - 2 * ((i * (T - k)) / 4),
            k - S };
    if (direction == 1 && away)
        return { (S - k) * i + (W / T) * k, (k * j) / 4, S - k, H - 2 * ((k * j) / 4) };
    if (direction == 1)
        return { (k - S) * i + (W / T) * (T - k), (i * (T - k)) / 4, k - S,
            H - 2 * ((i * (T - k)) / 4) };
    if (away)
        return { (S - k) * i + (W / T) * k, (k * i) / 4, S - k, H - 2 * ((k * i) / 4) };
    return { (k - S) * i + (W / T) * (T - k), ((T - k) * j) / 4, k - S,
        H - 2 * (((T - k) * j) / 4) };
}
