// SPDX-License-Identifier: MIT
// Nearest-neighbour stretching from pixel centres, the one rule the device
// context's StretchBlt and the slideshow's transition frames both draw by.
#pragma once

#include <cstdint>

namespace karumia::rules {

// Steps q = floor((2u + 1) * srcLen / (2 len)) for u = u0, u0 + 1, ... without
// a division per pixel: the source pixel under the centre of destination
// pixel u when len destination pixels show srcLen source pixels. len > 0.
struct CentreStep {
    std::int64_t q = 0;
    std::int64_t r = 0;
    std::int64_t den = 1;
    std::int64_t stepQ = 0;
    std::int64_t stepR = 0;

    CentreStep(std::int64_t u0, std::int64_t len, std::int64_t srcLen)
        : den(2 * len)
        , stepQ((2 * srcLen) / (2 * len))
        , stepR((2 * srcLen) % (2 * len))
    {
        const std::int64_t first = (2 * u0 + 1) * srcLen;
        q = first / den;
        r = first % den;
    }
    void next()
    {
        q += stepQ;
        r += stepR;
        if (r >= den) {
            r -= den;
            ++q;
        }
    }
};

} // namespace karumia::rules
