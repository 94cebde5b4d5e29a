// SPDX-License-Identifier: MIT
#include "browser/name_rules.h"

#include <algorithm>
#include <vector>

#include <QCollator>
#include <QLocale>

namespace karumia::browser {
namespace {

// Orders, filters and prints file names, keeping no state between calls except in a PatternList.
// Sorting sets up a collator from the default locale on each call and compares keys made once per
// name. A PatternList turns its text into expressions in the constructor, through the helper
// below, so matches() only runs them. The other functions return new strings and leave their
// arguments as they were.
QRegularExpression wildcard(const QString& pattern)
{
    QString re;
    for (QChar c : pattern) {
        if (c == u'*')
            re += QStringLiteral(".*");
        else if (c == u'?')
            re += u'.';
        else
            re += QRegularExpression::escape(QString(c));
    }
    // Anchoring makes the whole name match: "*.jp?" takes "a.JPG" but not "a.jpeg". The dot option
    // lets "*" run across a line break in a name.
    return QRegularExpression(QRegularExpression::anchoredPattern(re),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

// The user's locale, numbers by value, letter case ignored. The C locale
// has no collation of its own (Qt compares code points there), so it takes
// the common root order.
QCollator nameCollator()
{
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

void sortNames(QStringList& names)
{
    const QCollator collator = nameCollator();
    struct Keyed {
        QCollatorSortKey key;
        qsizetype index;
    };
    // One key per name: comparing keys is a byte compare, where comparing the
    // names themselves would run the collation again at every step.
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i)
        keyed.push_back({ collator.sortKey(names[i]), i });
    std::sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        const int order = a.key.compare(b.key);
        if (order != 0)
            return order < 0;
        // "a.png" and "A.png" tie in the collation, so the exact compare decides, then the index.
        const int exact = names[a.index].compare(names[b.index]);
        return exact != 0 ? exact < 0 : a.index < b.index;
    });
    QStringList sorted;
    sorted.reserve(names.size());
    // Names may be moved out only now, as the comparator reads them by index.
    for (const Keyed& k : keyed)
        sorted.append(std::move(names[k.index]));
    names = std::move(sorted);
}

PatternList::PatternList(const QString& patterns)
{
    for (const QString& piece : patterns.split(u';')) {
        const QString p = piece.trimmed();
        if (p.isEmpty())
            continue;
        // Taken literally, "*.*" would demand a dot and miss "README".
        m_expressions.push_back(wildcard(p == QStringLiteral("*.*") ? QStringLiteral("*") : p));
    }
}

bool PatternList::matches(const QString& name) const
{
    // Without expressions this is false: an empty pattern text matches no name.
    return std::any_of(m_expressions.begin(), m_expressions.end(),
        [&](const QRegularExpression& re) { return re.match(name).hasMatch(); });
}

QString joinPatternsWithin(const QStringList& patterns, qsizetype maxBytes)
{
    QByteArray joined;
    for (const QString& pattern : patterns) {
        const QByteArray bytes = pattern.toUtf8();
        // The 1 counts the ";": with 5 bytes joined and a limit of 10, a pattern of 4 bytes fits
        // and one of 5 is skipped.
        const qsizetype size = joined.size() + (joined.isEmpty() ? 0 : 1) + bytes.size();
        if (bytes.isEmpty() || size > maxBytes)
            continue;
        if (!joined.isEmpty())
            joined += ';';
        joined += bytes;
    }
    return QString::fromUtf8(joined);
}

QString visibleName(const QString& name)
{
    QString shown = name;
    for (QChar& c : shown) {
        // A tab, 0x09, becomes U+2409; 0x7F lies outside that run and has its own picture.
        if (c.unicode() < 0x20)
            c = QChar(char16_t(0x2400 + c.unicode()));
        else if (c.unicode() == 0x7F)
            c = QChar(char16_t(0x2421));
    }
    return shown;
}

} // namespace karumia::browser
