// SPDX-License-Identifier: MIT
// The geometry rules of the browser window, free of widgets.
#pragma once

#include <cmath>
#include <cstdint>

namespace karumia::browser {

// Round to a whole number, halves to even (the rounding of the window's arithmetic).
inline double roundHalfEven(double v)
{
    return v - std::floor(v) == 0.5 ? 2.0 * std::round(v / 2.0) : std::round(v);
}

// Centring: the size difference rounded to a whole number, then halved with
// the remainder dropped.
inline int halfDifference(double difference)
{
    return static_cast<int>(static_cast<std::int64_t>(roundHalfEven(difference)) / 2);
}

// The background band: the red of row y in a client area h rows high; green
// and blue are 30 more. The divisor is 3.142, not pi.
inline int bandRed(int y, int h)
{
    return static_cast<int>(roundHalfEven(std::fabs(std::sin(y / (h / 3.142))) * 220.0));
}

} // namespace karumia::browser
