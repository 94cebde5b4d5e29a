// SPDX-License-Identifier: MIT
#include "slideshow/slide_rules.h"
#include "rules/rounding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace karumia::slideshow {

QStringList SlideFiles;
std::int16_t SlideLastIndex = -1;

bool FillSlideFiles(QString& filePath, const QString& dirPath, const QStringList& names)
{
    if (names.isEmpty())
        return false;
    // A filePath that is already set is used as it stands, and dirPath is then ignored. With "/a"
    // as dirPath, the entry for "b.jpg" becomes "/a/b.jpg".
    if (filePath.isEmpty()) {
        filePath = dirPath;
        if (!filePath.endsWith(QLatin1Char('/')))
            filePath += QLatin1Char('/');
    }
    // 32 767 + 1, added as qsizetype; the last index is then 32 767, the largest an int16_t holds.
    constexpr qsizetype maxEntries = std::numeric_limits<std::int16_t>::max() + qsizetype(1);
    const qsizetype count = std::min(names.size(), maxEntries);
    SlideLastIndex = static_cast<std::int16_t>(count - 1);
    SlideFiles.clear();
    SlideFiles.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        SlideFiles.append(filePath + names.at(i));
    return true;
}

Placement placePicture(int W, int H, double PicW, double PicH)
{
    Placement p;
    // 800 x 600 on 1920 x 1080 goes to x 560, y 240.
    if (W >= PicW && H >= PicH) {
        p.w = static_cast<int>(PicW);
        p.h = static_cast<int>(PicH);
        p.x = (W - p.w) / 2;
        p.y = (H - p.h) / 2;
        return p;
    }
    // By the longer side of the picture, whatever the screen's proportions.
    double DestW = 0;
    double DestH = 0;
    // 4000 x 3000 on 1920 x 1080 becomes 1920 x 1440 at y -180, cut off above and below. A square
    // picture takes the other branch and fills the height.
    if (PicW > PicH) {
        DestW = W;
        DestH = W * PicH / PicW;
    } else {
        DestW = H * PicW / PicH;
        DestH = H;
    }
    p.scaled = true;
    p.x = rules::roundHalfEvenInt((W - DestW) / 2);
    p.y = rules::roundHalfEvenInt((H - DestH) / 2);
    p.w = rules::roundHalfEvenInt(DestW);
    p.h = rules::roundHalfEvenInt(DestH);
    return p;
}

std::chrono::milliseconds stepInterval(std::int16_t SlideInterval)
{
    if (SlideInterval <= 0)
        return std::chrono::milliseconds(1000);
    // At most 32 767 000, well inside 32 bits.
    return std::chrono::milliseconds(std::int32_t(SlideInterval) * 1000);
}

Music musicFor(std::int16_t BgmKind, const QString& BgmFile)
{
    if (BgmKind == 1)
        return Music::Cd;
    if (BgmKind != 2)
        return Music::None;
    // No dot is needed, and a name shorter than three letters is compared whole, so it matches
    // neither.
    const QString ending = BgmFile.right(3).toUpper();
    if (ending == QLatin1String("WAV"))
        return Music::Wav;
    if (ending == QLatin1String("MP3"))
        return Music::Mp3;
    return Music::None;
}

} // namespace karumia::slideshow
