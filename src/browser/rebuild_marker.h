// SPDX-License-Identifier: MIT
// A mark beside the settings file while a folder is read for its cells. A run
// that dies on a file of that folder leaves it behind, so the next start does
// not open the same folder and die again.
#pragma once

#include <QString>

namespace karumia::rebuild_marker {

// The mark of settingsFile (かるみあ.ini): a file beside it.
QString path(const QString& settingsFile);

// Written before the rebuild of folder, removed after it (and at a normal end).
void begin(const QString& folder, const QString& settingsFile);
void end(const QString& settingsFile);

// The folder whose rebuild a run began and never ended, or empty.
QString unfinished(const QString& settingsFile);

// The folder to start in: stored, unless a run died reading it; then the
// first of fallbacks that is not that folder. why says so, for the log.
QString safeStartFolder(const QString& stored, const QString& unfinishedFolder,
    const QStringList& fallbacks, QString* why);

} // namespace karumia::rebuild_marker
