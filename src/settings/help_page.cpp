// SPDX-License-Identifier: MIT
#include "settings/help_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace karumia::settings {

QString helpPageFor(const QString& executableFolder)
{
    // QDir takes an empty path as the current directory, which would make the result depend on
    // where the program was started.
    if (executableFolder.isEmpty())
        return QString();
    const QDir folder(executableFolder);
    // The installed place wins when both exist: /usr/bin gives /usr/share/karumia/help/index.html.
    for (const char* relative : { kHelpPageInstalled, kHelpPageBuildTree }) {
        const QFileInfo page(QDir::cleanPath(folder.filePath(QString::fromLatin1(relative))));
        if (page.isFile() && page.isReadable())
            return page.filePath();
    }
    return QString();
}

QString helpPage()
{
    return helpPageFor(QCoreApplication::applicationDirPath());
}

} // namespace karumia::settings
