// SPDX-License-Identifier: MIT
#include "platform/desktop/fonts.h"

#include <QStringList>

namespace karumia::platform {

// Registers fallback families under the interface font's name, so a font that uiFont builds from
// that name is drawn with one of them where the family is missing.
void installFontSubstitutes()
{
    const QString family = QString::fromUtf16(kUiFontFamily);
    QFont::insertSubstitutions(family,
        { QStringLiteral("IPAPGothic"), QStringLiteral("IPA Pゴシック"),
            QStringLiteral("Noto Sans CJK JP") });
}

QFont uiFont()
{
    QFont font(QString::fromUtf16(kUiFontFamily));
    font.setPointSizeF(kUiFontPoints);
    return font;
}

} // namespace karumia::platform
