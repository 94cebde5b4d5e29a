// SPDX-License-Identifier: MIT
// The rules of the settings dialog that need no window: where it stands, and
// how the repeat track is written into its box and read back.
#pragma once

#include <cstdint>

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace karumia::settings {

// The repeat list offers no entry (0) and the tracks 1 to 99 of an audio CD.
inline constexpr int kLastRepeatTrack = 99;

// Centred across the screen and one third down, computed in twips as the
// window's arithmetic does; window is the dialog's size in pixels.
QPoint dialogPosition(const QRect& screen, const QSize& window);

// The digit pattern "##": decimal digits without leading zeros, empty for 0.
QString RepeatText(std::int16_t track);

// A numeric text (sign, digits, fraction, exponent, spaces around) rounded to
// the nearest whole number, halves to even; any other text gives 0. Numbers
// beyond the 16-bit range are held at its ends.
std::int16_t RepeatFromText(const QString& text);

} // namespace karumia::settings
