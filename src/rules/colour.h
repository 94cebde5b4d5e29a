// SPDX-License-Identifier: MIT
// Colours are stored as 0x00BBGGRR (red in the low byte) in a signed 32-bit number;
// the high byte is ignored.
#pragma once

#include <cstdint>

#include <QColor>
#include <QRgb>

namespace karumia::rules {

inline QRgb rgbFromBgr(std::int32_t bgr)
{
    const auto v = static_cast<std::uint32_t>(bgr);
    return 0xFF000000u | ((v & 0xFFu) << 16) | (v & 0xFF00u) | ((v >> 16) & 0xFFu);
}

inline QColor colorFromBgr(std::int32_t bgr)
{
    return QColor::fromRgb(rgbFromBgr(bgr));
}

// The stored form of an opaque colour.
inline std::int32_t bgrFromColor(const QColor& c)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(c.blue()) << 16)
        | (static_cast<std::uint32_t>(c.green()) << 8) | static_cast<std::uint32_t>(c.red()));
}

} // namespace karumia::rules
