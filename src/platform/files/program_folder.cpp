// SPDX-License-Identifier: MIT
#include "platform/files/program_folder.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "platform/logging.h"

namespace karumia::platform {
namespace {

// Picks the folders for settings and work files: the override if set, else the executable's folder
// when it is writable and not shared, else a folder under the user's config or cache location.
// Both getters take an empty result from executableFolderIfWritable as the sign to fall back.
// Nothing is remembered but the override, one static without a lock, so set it while no other
// thread asks.
QString& overrideFolder()
{
    static QString folder;
    return folder;
}

QString withoutTrailingSlash(QString path)
{
    // The size test keeps the root folder: "/a//" becomes "/a", but "//" stops at "/".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

QString executableFolderIfWritable()
{
    // Returned before the shared and writable tests, so neither applies to an override.
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    const QString exe = QCoreApplication::applicationDirPath();
    if (isSharedProgramFolder(exe)) {
        qCDebug(lcPlatform) << "program folder shared with other programs:" << exe;
        return QString();
    }
    if (!exe.isEmpty() && ::access(QFile::encodeName(exe).constData(), W_OK | X_OK) == 0)
        return withoutTrailingSlash(exe);
    qCDebug(lcPlatform) << "program folder not writable:" << exe;
    return QString();
}

QString userFolder(QStandardPaths::StandardLocation base)
{
    QString root = QStandardPaths::writableLocation(base);
    // With an empty root the folder would be relative to the working directory.
    if (root.isEmpty())
        root = QDir::homePath();
    const QString folder = QDir(root).filePath(QStringLiteral("karumia"));
    QDir().mkpath(folder);
    return withoutTrailingSlash(folder);
}

} // namespace

bool isSharedProgramFolder(const QString& folder)
{
    static const char* const kShared[] = {
        "/bin",
        "/sbin",
        "/usr/bin",
        "/usr/sbin",
        "/usr/games",
        "/usr/local/bin",
        "/usr/local/sbin",
        "/usr/local/games",
#ifdef KARUMIA_INSTALL_BINDIR
        KARUMIA_INSTALL_BINDIR,
#endif
    };
    // The comparison is by text: "/usr/./bin/" is cleaned to "/usr/bin" and matches, but a
    // symbolic link to it is not resolved.
    const QString path = withoutTrailingSlash(QDir::cleanPath(folder));
    for (const char* shared : kShared)
        if (path == withoutTrailingSlash(QString::fromUtf8(shared)))
            return true;
    // The user's own program folders (cmake --install --prefix ~/.local).
    const QString home = withoutTrailingSlash(QDir::cleanPath(QDir::homePath()));
    return !path.isEmpty()
        && (path == home + QStringLiteral("/.local/bin") || path == home + QStringLiteral("/bin"));
}

QString programFolder()
{
    QString folder = executableFolderIfWritable();
    return folder.isEmpty() ? userFolder(QStandardPaths::GenericConfigLocation) : folder;
}

QString programCacheFolder()
{
    QString folder = executableFolderIfWritable();
    return folder.isEmpty() ? userFolder(QStandardPaths::GenericCacheLocation) : folder;
}

void setProgramFolderOverride(const QString& folder)
{
    overrideFolder() = folder.isEmpty() ? QString() : withoutTrailingSlash(folder);
}

} // namespace karumia::platform
