// SPDX-License-Identifier: MIT
// The user interface font "ＭＳ Ｐゴシック" 9.75 pt, substituted by an installed
// Japanese proportional Gothic.
#pragma once

#include <QFont>

namespace karumia::platform {

inline constexpr char16_t kUiFontFamily[] = u"ＭＳ Ｐゴシック";
inline constexpr double kUiFontPoints = 9.75;

// Maps the family to IPAPGothic, then Noto Sans CJK JP. Call once, after the
// application object exists.
void installFontSubstitutes();

QFont uiFont();

} // namespace karumia::platform
