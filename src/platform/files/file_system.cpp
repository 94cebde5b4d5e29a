// SPDX-License-Identifier: MIT
#include "platform/files/file_system.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_names.h"
#include "platform/logging.h"

namespace karumia::platform {

bool isReadableFile(const QString& path)
{
    const QByteArray p = encodeFileName(path);
    struct stat st { };
    if (p.isEmpty() || ::stat(p.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    // A FIFO, socket or device is not opened just to ask: opening one can
    // block or act on the device.
    if (!S_ISREG(st.st_mode))
        return ::access(p.constData(), R_OK) == 0;
    const int fd = ::open(p.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    const bool isFile = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return isFile;
}

bool isListableFolder(const QString& path)
{
    const QByteArray p = encodeFileName(path);
    struct stat st { };
    if (p.isEmpty() || ::stat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The effective identity, the one that will open the folder's files.
    return ::faccessat(AT_FDCWD, p.constData(), R_OK | X_OK, AT_EACCESS) == 0;
}

bool pathMissing(const QString& path)
{
    const QByteArray p = encodeFileName(path);
    struct stat st { };
    if (p.isEmpty())
        return true;
    if (::stat(p.constData(), &st) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

QStringList listFolder(
    const QString& folder, EntryKind kind, const std::function<bool(const QString&)>& accept)
{
    QStringList names;
    const QByteArray base = encodeFileName(folder);
    DIR* dir = ::opendir(base.constData());
    if (!dir) {
        qCDebug(lcPlatform) << "folder cannot be listed:" << folder;
        return names;
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // hidden, "." and ".."
        const QString name = decodeFileName(entry->d_name, qsizetype(std::strlen(entry->d_name)));
        if (accept && !accept(name))
            continue;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st { };
            if (::fstatat(dirFd, entry->d_name, &st, 0) != 0)
                continue; // a dangling link
            isDir = S_ISDIR(st.st_mode);
        }
        // A FIFO, socket or device is a file to the user; its readers refuse it
        // without blocking.
        if ((kind == EntryKind::Files) != isDir)
            names << name;
    }
    ::closedir(dir);
    return names;
}

} // namespace karumia::platform
