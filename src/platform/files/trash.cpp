// SPDX-License-Identifier: MIT
#include "platform/files/trash.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "platform/files/file_names.h"
#include "platform/logging.h"

namespace karumia::platform {
namespace {

// Names tried in a trash before giving up: "a.jpg", "a.2.jpg", ... "a.999.jpg".
constexpr int kNamesTried = 999;

QByteArray parentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

std::optional<dev_t> deviceOf(const QByteArray& path)
{
    struct stat st { };
    if (::stat(path.constData(), &st) != 0)
        return std::nullopt;
    return st.st_dev;
}

// The device of path, or of its nearest folder above that is there (a home
// trash not made yet lies on the file system of the folder it would be made in).
std::optional<dev_t> deviceOfNearest(QByteArray path)
{
    for (;;) {
        if (const std::optional<dev_t> dev = deviceOf(path))
            return dev;
        if (errno != ENOENT || path == "/")
            return std::nullopt;
        path = parentOf(path);
    }
}

// The top folder of the file system that holds folder (a canonical path on device dev).
QByteArray topFolderOf(QByteArray folder, dev_t dev)
{
    while (folder != "/") {
        const QByteArray up = parentOf(folder);
        const std::optional<dev_t> upDev = deviceOf(up);
        if (!upDev || *upDev != dev)
            break;
        folder = up;
    }
    return folder;
}

QByteArray joined(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

enum class Owner : std::uint8_t { Any, Us };

// A folder at path, made (mode 0700) when missing. One on a file system other
// users share must be a real folder (no link) of ours: anyone may have made
// it. 0, or the errno that refuses it.
int ownFolder(const QByteArray& path, Owner owner = Owner::Any)
{
    if (::mkdir(path.constData(), 0700) == 0)
        return 0;
    const int made = errno;
    struct stat st { };
    const int looked
        = owner == Owner::Us ? ::lstat(path.constData(), &st) : ::stat(path.constData(), &st);
    if (made != EEXIST || looked != 0)
        return made;
    if (!S_ISDIR(st.st_mode) || (owner == Owner::Us && st.st_uid != ::geteuid()))
        return ENOTDIR;
    return 0;
}

// Every folder of path from the nearest one that is there down.
int ownFolders(const QByteArray& path)
{
    struct stat st { };
    if (::stat(path.constData(), &st) != 0 && errno == ENOENT && path != "/")
        if (const int error = ownFolders(parentOf(path)); error != 0)
            return error;
    return ownFolder(path);
}

struct Place {
    QByteArray trash; // the trash folder, holding files/ and info/
    QByteArray top; // the folder the Path key is relative to; empty: the key is absolute
    int error = 0; // when no trash could be had
};

Place trashOf(dev_t fileDevice, const QByteArray& folder)
{
    const QByteArray home = encodeFileName(homeTrashFolder());
    if (deviceOfNearest(home) == fileDevice)
        return { home, {}, ownFolders(home) };
    const QByteArray top = topFolderOf(folder, fileDevice);
    const QByteArray uid = QByteArray::number(qulonglong(::geteuid()));
    // An administrator's shared trash: a real folder with the sticky bit, one
    // folder in it for each user.
    struct stat st { };
    const QByteArray shared = joined(top, ".Trash");
    if (::lstat(shared.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        const QByteArray mine = joined(shared, uid);
        if (ownFolder(mine, Owner::Us) == 0)
            return { mine, top, 0 };
    }
    const QByteArray own = joined(top, ".Trash-" + uid);
    return { own, top, ownFolder(own, Owner::Us) };
}

TrashOutcome outcomeOf(int error)
{
    switch (error) {
    case ENOENT:
        return TrashOutcome::Gone;
    case EACCES:
    case EPERM:
        return TrashOutcome::NotPermitted;
    case EROFS:
        return TrashOutcome::ReadOnly;
    case EXDEV:
        return TrashOutcome::NoTrash;
    default:
        return TrashOutcome::Failed;
    }
}

TrashResult failure(TrashOutcome outcome, int error)
{
    TrashResult r;
    r.outcome = outcome;
    r.error = error;
    return r;
}

// The trash's own name for the n-th try: the name, then the stem numbered
// before the extension, so the file keeps its kind.
QByteArray nameInTrash(const QByteArray& name, int n)
{
    if (n == 1)
        return name;
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray number = QByteArray::number(n);
    if (dot <= 0)
        return name + '.' + number;
    return name.left(dot) + '.' + number + name.mid(dot);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString homeTrashFolder()
{
    // Only an absolute XDG_DATA_HOME counts; a relative one is ignored.
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!data.startsWith(u'/'))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/Trash"));
}

TrashResult moveToTrash(const QString& path)
{
    const QFileInfo info(path);
    const QByteArray name = encodeFileName(info.fileName());
    struct stat st { };
    const QByteArray given = encodeFileName(info.absoluteFilePath());
    if (name.isEmpty())
        return failure(TrashOutcome::Gone, ENOENT);
    if (::lstat(given.constData(), &st) != 0)
        return failure(outcomeOf(errno), errno);

    // The folder as the file system has it, for its top folder and the Path key.
    char real[PATH_MAX];
    if (!::realpath(parentOf(given).constData(), real))
        return failure(outcomeOf(errno), errno);
    const QByteArray folder(real);
    const QByteArray source = joined(folder, name);

    const Place place = trashOf(st.st_dev, folder);
    if (place.error != 0) {
        qCDebug(lcPlatform) << "trash: none to be had for" << path << "at" << place.trash << "errno"
                            << place.error;
        return failure(
            place.error == EROFS ? TrashOutcome::ReadOnly : TrashOutcome::NoTrash, place.error);
    }
    const QByteArray files = joined(place.trash, "files");
    const QByteArray infos = joined(place.trash, "info");
    for (const QByteArray& f : { files, infos })
        if (const int error = ownFolder(f); error != 0)
            return failure(error == EROFS ? TrashOutcome::ReadOnly : TrashOutcome::NoTrash, error);

    // The Path key: relative to the top folder in a trash of its own file
    // system, bytes escaped as in URLs.
    QByteArray original = source;
    if (!place.top.isEmpty())
        original = source.mid(place.top.endsWith('/') ? place.top.size() : place.top.size() + 1);
    const QByteArray record = "[Trash Info]\nPath=" + QUrl::toPercentEncoding(original, "/")
        + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1()
        + "\n";

    // The info file is made first, with O_EXCL: it claims the name in the
    // trash, so two programs trashing at once never take the same one.
    for (int n = 1; n <= kNamesTried; ++n) {
        const QByteArray inTrash = nameInTrash(name, n);
        const QByteArray infoPath = joined(infos, inTrash + ".trashinfo");
        const int fd = ::open(infoPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failure(errno == EROFS ? TrashOutcome::ReadOnly : TrashOutcome::NoTrash, errno);
        }
        const bool written = writeAll(fd, record);
        const int writeError = errno;
        ::close(fd);
        const QByteArray target = joined(files, inTrash);
        struct stat taken { };
        if (!written || ::lstat(target.constData(), &taken) == 0) {
            ::unlink(infoPath.constData());
            if (!written)
                return failure(TrashOutcome::Failed, writeError);
            continue; // a file left in the trash without its info
        }
        if (::rename(source.constData(), target.constData()) != 0) {
            const int error = errno;
            ::unlink(infoPath.constData());
            return failure(outcomeOf(error), error);
        }
        TrashResult moved;
        moved.outcome = TrashOutcome::Moved;
        moved.trashedPath = decodeFileName(target);
        return moved;
    }
    return failure(TrashOutcome::Failed, EEXIST);
}

} // namespace karumia::platform
