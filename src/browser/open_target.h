// SPDX-License-Identifier: MIT
// What a path handed to the program opens, from its command line or from a
// later start: a folder opens itself, a picture its folder with the picture
// selected. A path that cannot be opened opens nothing.
#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace karumia::browser {

struct OpenTarget {
    QString folder; // the folder the folder list goes to
    QString file; // the full path of the file to select in it; empty for a folder
};

// The path as the running program can use it whatever its own working folder:
// absolute, relative to base (empty: the working folder), a file: address taken
// as its local file. Empty for an empty path.
QString absoluteOpenPath(const QString& path, const QString& base = QString());

// The target of an absolute path, or nothing with the reason in why: the path
// does not exist, cannot be read, or is neither a file nor a folder.
std::optional<OpenTarget> openTargetOf(const QString& path, QString* why = nullptr);

// The path a command line opens: its first argument (several files open the
// folder of the first). arguments holds what follows the program's name, after
// Qt took its own options; each is a file name as the system gave it.
QString commandLinePath(int argc, char** argv);

} // namespace karumia::browser
