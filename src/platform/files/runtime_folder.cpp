// SPDX-License-Identifier: MIT
#include "platform/files/runtime_folder.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

#include "platform/files/file_names.h"
#include "platform/logging.h"

namespace karumia::platform {

// Finds a folder for this user alone: privateRuntimeFolder takes Qt's runtime location, and only
// when that is empty does ownedFolder make or reuse one in the temp folder. Owner, type and mode
// are checked and changed through one open descriptor, so replacing the path meanwhile cannot
// redirect the chmod.
QString ownedFolder(const QString& base, const QString& name)
{
    const QString folder = QDir(base).filePath(name);
    const QByteArray path = encodeFileName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    // Opened without following a link, then judged by what was opened.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st { };
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        if (fd >= 0)
            ::close(fd);
        qCDebug(lcPlatform) << "not a folder of this user's own, refused:" << folder;
        return {};
    }
    // A folder found with 0755 has group and other bits (0755 & 077 is 055), so it is narrowed to
    // 0700; if that fails, the result is empty.
    const bool privateNow = (st.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return privateNow ? folder : QString();
}

QString privateRuntimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
    // Qt refuses its stand-in when someone else owns it.
    return ownedFolder(QDir::tempPath(), QStringLiteral("karumia-%1").arg(::geteuid()));
}

} // namespace karumia::platform
