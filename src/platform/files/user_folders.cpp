// SPDX-License-Identifier: MIT
#include "platform/files/user_folders.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/files/file_system.h"

namespace karumia::platform {
namespace {

QString clean(const QString& folder)
{
    return folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
}

} // namespace

QString homeFolder()
{
    const QString home = clean(QDir::homePath());
    return home.isEmpty() ? QStringLiteral("/") : home;
}

QString picturesFolder()
{
    // Qt names $HOME/Pictures even when it was never made; the home folder
    // itself is what xdg-user-dirs gives for a folder the user switched off.
    const QString pictures
        = clean(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    if (pictures.isEmpty() || pictures == homeFolder() || !isListableFolder(pictures))
        return QString();
    return pictures;
}

QString defaultStartFolder()
{
    const QString pictures = picturesFolder();
    return pictures.isEmpty() ? homeFolder() : pictures;
}

} // namespace karumia::platform
