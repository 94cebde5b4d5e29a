// SPDX-License-Identifier: MIT
#include "settings/setting_rules.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include <QRegularExpression>

#include "rules/centring.h"
#include "rules/rounding.h"

namespace karumia::settings {
namespace {

// Computes the dialog's position and converts the repeat track to text and back, keeping no state
// that callers need to know of.
constexpr int kTwipsPerPixel = 15;

} // namespace

QPoint dialogPosition(const QRect& screen, const QSize& window)
{
    const double spareX = double(screen.width() - window.width()) * kTwipsPerPixel;
    const double spareY = double(screen.height() - window.height()) * kTwipsPerPixel;
    const int leftTwips = rules::centredOffset(spareX, 0);
    // With 700 spare pixels, 10500 twips give 3500 for the third, and 3500 / 15 is cut to 233
    // pixels.
    const auto topTwips = rules::roundedIntDiv(spareY, 3);
    // The screen's own corner is added because a second monitor need not start at 0, 0.
    return screen.topLeft()
        + QPoint(leftTwips / kTwipsPerPixel, static_cast<int>(topTwips / kTwipsPerPixel));
}

QString RepeatText(std::int16_t track)
{
    return track == 0 ? QString() : QString::number(track);
}

std::int16_t RepeatFromText(const QString& text)
{
    static const QRegularExpression numeric(
        QStringLiteral(R"(^\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$)"));
    if (!numeric.match(text).hasMatch())
        return 0;
    // The pattern leaves only ASCII; an overflowing exponent reads as infinity.
    const double value = std::strtod(text.trimmed().toLatin1().constData(), nullptr);
    const double rounded = rules::roundHalfEven(value);
    constexpr double lo = std::numeric_limits<std::int16_t>::min();
    constexpr double hi = std::numeric_limits<std::int16_t>::max();
    // Both bounds are tested before the cast, as casting a double outside the 16-bit range is
    // undefined. For 1e999 the value is infinity, which ends at 32767.
    if (!(rounded >= lo))
        return static_cast<std::int16_t>(lo);
    if (!(rounded <= hi))
        return static_cast<std::int16_t>(hi);
    return static_cast<std::int16_t>(rounded);
}

} // namespace karumia::settings
