// SPDX-License-Identifier: MIT
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "platform/logging.h"

namespace karumia::platform {

// Asks the kernel whether a path can be opened for reading or listed as a folder, and collects a
// folder's entry names. Paths go through QFile::encodeName on the way in and names through
// QFile::decodeName on the way out. The functions share no state, and failure comes back as false
// or an empty list.
bool isReadableFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    // O_NONBLOCK: a FIFO of that name must not hang the test.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st { };
    // A folder opens read-only too, so the type is asked, and of the descriptor: it stays the same
    // file even if the path changes meanwhile.
    const bool isFile = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return isFile;
}

bool isListableFolder(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    struct stat st { };
    if (p.isEmpty() || ::stat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return ::access(p.constData(), R_OK | X_OK) == 0;
}

QStringList listFolder(
    const QString& folder, EntryKind kind, const std::function<bool(const QString&)>& accept)
{
    QStringList names;
    const QByteArray base = QFile::encodeName(folder);
    DIR* dir = ::opendir(base.constData());
    if (!dir) {
        qCDebug(lcPlatform) << "folder cannot be listed:" << folder;
        return names;
    }
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // hidden, "." and ".."
        const QString name = QFile::decodeName(entry->d_name);
        if (accept && !accept(name))
            continue;
        bool isDir = entry->d_type == DT_DIR;
        bool isFile = entry->d_type == DT_REG;
        // A link counts as what it points to, and some file systems leave the type unknown; only
        // these cost a stat.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st { };
            if (::fstatat(dirFd, entry->d_name, &st, 0) != 0)
                continue; // a dangling link
            isDir = S_ISDIR(st.st_mode);
            isFile = S_ISREG(st.st_mode);
        }
        // A FIFO, socket or device is neither kind and appears in no listing.
        if ((kind == EntryKind::Files && isFile) || (kind == EntryKind::Folders && isDir))
            names << name;
    }
    ::closedir(dir);
    return names;
}

} // namespace karumia::platform
