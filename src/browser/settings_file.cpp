// SPDX-License-Identifier: MIT
#include "browser/settings_file.h"

#include <chrono>
#include <limits>

#include "common/karumia_api.h"
#include "platform/files/volumes.h"
#include "platform/logging.h"

namespace karumia::settings_file {
namespace {

using namespace karumia::Karumia_Api;

// The magnitude of the whole part, nullopt beyond what any field can hold.
std::optional<std::int64_t> magnitude(const QString& digits)
{
    std::int64_t v = 0;
    for (QChar c : digits) {
        v = v * 10 + (c.unicode() - u'0');
        if (v > (std::int64_t(1) << 40))
            return std::nullopt;
    }
    return v;
}

// An exact decimal: sign, the integer part and the fraction digits, so that
// rounding never suffers from binary fractions.
struct Decimal {
    bool negative = false;
    std::int64_t whole = 0; // magnitude
    QString fraction;
};

// nullopt for text that is no decimal or whose whole part no field can hold.
std::optional<Decimal> parseDecimal(const QString& text)
{
    const QString t = text.trimmed();
    Decimal d;
    QString whole;
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        d.negative = t[i] == u'-';
        ++i;
    }
    while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
        whole += t[i++];
    if (i < t.size() && t[i] == u'.') {
        ++i;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9')
            d.fraction += t[i++];
    }
    if (i != t.size() || (whole.isEmpty() && d.fraction.isEmpty()))
        return std::nullopt;
    const auto m = magnitude(whole);
    if (!m)
        return std::nullopt;
    d.whole = *m;
    return d;
}

bool anyNonZero(const QString& digits)
{
    for (QChar c : digits)
        if (c != u'0')
            return true;
    return false;
}

// How long the start waits to hear whether a stored path is there: a local
// disk answers at once, a mount whose server is gone never does, and the
// window must come up all the same.
constexpr auto StoredPathLimit = std::chrono::milliseconds(200);

// False only when the path's volume answered that it is not there: a path it
// did not answer for in time is kept, and the window gives up on it later.
bool notThere(const QString& path, bool (*exists)(const QString&))
{
    const std::optional<bool> there = platform::answerWithin(
        path, [path, exists] { return exists(path); }, StoredPathLimit);
    if (!there)
        qCDebug(lcSettings) << "no answer in time whether it is there, kept:" << path;
    return there == false;
}

template <typename T> std::optional<T> fitting(std::int64_t v)
{
    if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        return std::nullopt;
    return static_cast<T>(v);
}

} // namespace

std::optional<std::int16_t> floorInt16(const QString& text)
{
    const auto d = parseDecimal(text);
    if (!d)
        return std::nullopt;
    std::int64_t v = d->negative ? -d->whole : d->whole;
    if (d->negative && anyNonZero(d->fraction))
        --v;
    return fitting<std::int16_t>(v);
}

std::optional<std::int32_t> roundEvenInt32(const QString& text)
{
    const auto d = parseDecimal(text);
    if (!d)
        return std::nullopt;
    std::int64_t v = d->whole;
    if (!d->fraction.isEmpty()) {
        const int first = d->fraction[0].unicode() - u'0';
        const bool rest = anyNonZero(d->fraction.mid(1));
        if (first > 5 || (first == 5 && rest) || (first == 5 && !rest && (v % 2) == 1))
            ++v;
    }
    return fitting<std::int32_t>(d->negative ? -v : v);
}

QString formatNumber(std::int64_t value)
{
    return (value >= 0 ? QStringLiteral(" ") : QString()) + QString::number(value);
}

void read(AppSettingsRecord& s, const QString& file, const QString& programFolder,
    const QString& startFolder, const QString& startFilter)
{
    auto value = [&](const QString& key) { return ReadIniValue(kSection, key, file); };
    auto number16 = [&](const QString& key, std::int16_t& field, std::int16_t empty) {
        const QString text = value(key);
        if (text.isEmpty())
            field = empty;
        else if (auto n = floorInt16(text))
            field = *n;
    };

    s.StartFolder = startFolder;
    QString folder = value(kKeyFolder);
    if (!folder.isEmpty()) {
        s.StartFolder = folder;
        if (notThere(s.StartFolder, FolderExists))
            s.StartFolder = startFolder;
    }

    s.FileFilter = startFilter;
    QString filter = value(kKeyFilter);
    if (!filter.isEmpty())
        s.FileFilter = filter;

    number16(kKeyInterval, s.SlideInterval, kDefaultInterval);

    const QString colour = value(kKeyBackColor);
    if (colour.isEmpty())
        s.SlideBackColor = kDefaultBackColor;
    else if (auto n = roundEvenInt32(colour))
        s.SlideBackColor = *n;

    number16(kKeyRotation, s.RotationSpeed, kDefaultRotation);
    number16(kKeyBgmKind, s.BgmKind, 0);
    number16(kKeyBgmRepeat, s.BgmRepeat, 0);

    s.BgmFile = value(kKeyBgmFile);
    if (!s.BgmFile.isEmpty() && notThere(s.BgmFile, FileExists))
        s.BgmFile.clear();
    if (s.BgmFile.isEmpty() && s.BgmKind == 2)
        s.BgmKind = 0;

    s.BgmFolder = s.BgmFile.isEmpty() ? programFolder : FolderOfPath(s.BgmFile);
}

QString storableFolder(const QString& folder)
{
    // One line holds the value: a folder whose path holds a line break is
    // stored as its nearest folder above that does not.
    QString at = folder;
    while (at.contains(u'\n') || at.contains(u'\r')) {
        const qsizetype slash = at.lastIndexOf(u'/');
        at = slash > 0 ? at.left(slash) : QStringLiteral("/");
    }
    if (at != folder)
        qCDebug(lcSettings) << "the folder's path holds a line break, stored as" << at
                            << "instead of" << folder;
    return at;
}

QString storableFile(const QString& path)
{
    // One line holds the value: a file has no nearest one to stand for it, so
    // it is dropped, rather than the file stored before staying in its place.
    if (!path.contains(u'\n') && !path.contains(u'\r'))
        return path;
    qCDebug(lcSettings) << "the music file's path holds a line break, not stored:" << path;
    return QString();
}

void write(const AppSettingsRecord& s, const QString& folder, const QString& file)
{
    IniWriteBatch batch(file);
    WriteIniValue(kSection, kKeyFolder, storableFolder(folder), file);
    WriteIniValue(kSection, kKeyFilter, s.FileFilter, file);
    WriteIniValue(kSection, kKeyInterval, formatNumber(s.SlideInterval), file);
    WriteIniValue(kSection, kKeyBackColor, formatNumber(s.SlideBackColor), file);
    WriteIniValue(kSection, kKeyRotation, formatNumber(s.RotationSpeed), file);
    WriteIniValue(kSection, kKeyBgmKind, formatNumber(s.BgmKind), file);
    WriteIniValue(kSection, kKeyBgmRepeat, formatNumber(s.BgmRepeat), file);
    WriteIniValue(kSection, kKeyBgmFile, storableFile(s.BgmFile), file);
    if (!batch.commit())
        qCDebug(lcSettings) << "settings not written:" << file;
}

} // namespace karumia::settings_file
