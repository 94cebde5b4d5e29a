// SPDX-License-Identifier: MIT
#include "browser/rebuild_marker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace karumia::rebuild_marker {

namespace {

// Folders compared as the folder list names them: with or without the last "/".
QString plain(const QString& folder)
{
    return QDir::cleanPath(folder);
}

} // namespace

QString path(const QString& settingsFile)
{
    const QFileInfo ini(settingsFile);
    return ini.path() + u'/' + ini.completeBaseName() + QStringLiteral(".rebuilding");
}

void begin(const QString& folder, const QString& settingsFile)
{
    // Not synced: the mark only has to outlive the process, not the machine.
    QFile mark(path(settingsFile));
    if (mark.open(QIODevice::WriteOnly | QIODevice::Truncate))
        mark.write(folder.toUtf8());
}

void end(const QString& settingsFile)
{
    QFile::remove(path(settingsFile));
}

QString unfinished(const QString& settingsFile)
{
    QFile mark(path(settingsFile));
    if (!mark.open(QIODevice::ReadOnly))
        return {};
    // A path is far shorter; a longer file is not a mark of ours.
    const QByteArray bytes = mark.read(64 * 1024);
    return QString::fromUtf8(bytes);
}

QString safeStartFolder(const QString& stored, const QString& unfinishedFolder,
    const QStringList& fallbacks, QString* why)
{
    if (unfinishedFolder.isEmpty() || plain(stored) != plain(unfinishedFolder))
        return stored;
    for (const QString& fallback : fallbacks) {
        if (!fallback.isEmpty() && plain(fallback) != plain(unfinishedFolder)) {
            *why = QStringLiteral("the last run ended while it read %1; starting in %2 instead")
                       .arg(unfinishedFolder, fallback);
            return fallback;
        }
    }
    return stored;
}

} // namespace karumia::rebuild_marker
