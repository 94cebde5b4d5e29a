// SPDX-License-Identifier: MIT
// Centring everywhere in the program: the size difference rounded to a whole
// number, then halved with the remainder dropped.
#pragma once

#include "rules/rounding.h"

namespace karumia::rules {

// The offset that centres inner within outer (negative when inner is larger).
inline int centredOffset(double outer, double inner)
{
    return static_cast<int>(roundedIntDiv(outer - inner, 2));
}

} // namespace karumia::rules
