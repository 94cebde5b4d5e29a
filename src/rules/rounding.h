// SPDX-License-Identifier: MIT
// The rounding of the program's arithmetic: whole numbers by round-half-even, and
// the integer division whose operands are rounded to whole numbers first.
#pragma once

#include <cmath>
#include <cstdint>

namespace karumia::rules {

// To the nearest whole number, a half to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
inline double roundHalfEven(double v)
{
    const double down = std::floor(v);
    const double rest = v - down;
    if (rest > 0.5 || (rest == 0.5 && std::fmod(down, 2.0) != 0.0))
        return down + 1.0;
    return down;
}

// roundHalfEven as an int; the caller keeps the value within int's range.
inline int roundHalfEvenInt(double v)
{
    return static_cast<int>(roundHalfEven(v));
}

// Integer division of two numbers each first rounded half-even; the quotient
// drops its remainder (truncates toward zero). A zero divisor gives 0.
inline std::int64_t roundedIntDiv(double a, double b)
{
    const auto n = static_cast<std::int64_t>(roundHalfEven(a));
    const auto d = static_cast<std::int64_t>(roundHalfEven(b));
    return d == 0 ? 0 : n / d;
}

} // namespace karumia::rules
