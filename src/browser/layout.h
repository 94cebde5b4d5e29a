// SPDX-License-Identifier: MIT
// The geometry rules of the browser window, free of widgets.
#pragma once

#include <cmath>
#include <cstdint>

#include "rules/rounding.h"

namespace karumia::browser {

// The background band: the red of row y in a client area h rows high; green
// and blue are 30 more. The divisor is 3.142, not pi.
inline int bandRed(int y, int h)
{
    return static_cast<int>(rules::roundHalfEven(std::fabs(std::sin(y / (h / 3.142))) * 220.0));
}

} // namespace karumia::browser
