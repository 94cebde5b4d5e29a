// SPDX-License-Identifier: MIT
// The rules of the browser's name lists, apart from their widgets: the order
// names are shown in and the file pattern list. They need no window, so their
// tests and benchmark link only Qt Core.
#pragma once

#include <vector>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace karumia::browser {

// The user's locale order with numbers by value (写真2 before 写真10) and
// letter case ignored; names equal by that order stand in exact order.
void sortNames(QStringList& names);

// A name as a list shows it: control characters (a line break, a tab, ...)
// as their visible pictures (U+240A for a line feed), so that every name
// stands on one row and none hides such a character.
QString visibleName(const QString& name);

// True when name matches one of the ";"-separated wildcard patterns ("*", "?"),
// without regard to letter case. "*.*" matches every name.
class PatternList {
public:
    explicit PatternList(const QString& patterns = QString());
    bool matches(const QString& name) const;

private:
    std::vector<QRegularExpression> m_expressions;
};

// The patterns joined by ";", in their order, within maxBytes bytes: a pattern
// that would take the text past them is left out, and the ones after it still
// go in where they fit.
QString joinPatternsWithin(const QStringList& patterns, qsizetype maxBytes);

} // namespace karumia::browser
