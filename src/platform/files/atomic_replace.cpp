// SPDX-License-Identifier: MIT
#include "platform/files/atomic_replace.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karumia::platform {

namespace {

// close, keeping the errno of what failed before it.
void closeKeepingErrno(int fd)
{
    const int error = errno;
    ::close(fd);
    errno = error;
}

// Readies the new file before it takes its final name, stopping at the first step that fails with
// that step's errno. The mask drops the file type from a whole st_mode: 0100644 gives 0644. fsync
// comes last so that it covers what fill wrote.
bool finish(int fd, const std::function<bool(int fd)>& fill, const ReplaceOptions& options)
{
    return (!options.mode || ::fchmod(fd, *options.mode & 07777) == 0) && fill(fd)
        && (!options.sync || ::fsync(fd) == 0);
}

// Both names lie in one folder, as rename cannot cross file systems. On failure from is removed,
// and errno stays rename's.
bool renameOver(const QByteArray& from, const QByteArray& target)
{
    if (::rename(from.constData(), target.constData()) == 0)
        return true;
    const int error = errno;
    ::unlink(from.constData());
    errno = error;
    return false;
}

// -1 with errno where the file system has no files without a name (or the
// folder is none): the caller then goes through a named file.
int namelessIn(const QByteArray& folder)
{
    return ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// A kernel that does not know O_TMPFILE sees a folder opened for writing: EISDIR. A missing folder
// passes here too, and fails at the named file's open.
bool namelessUnsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

} // namespace

bool writeAll(int fd, const char* data, std::int64_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<std::size_t>(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // write may take less than asked: if 4 of 10 bytes went, the next round offers the other
        // 6.
        data += n;
        size -= n;
    }
    return true;
}

bool replaceFile(const QByteArray& target, const std::function<bool(int fd)>& fill,
    const ReplaceOptions& options)
{
    if (target.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    const qsizetype slash = target.lastIndexOf('/');
    // "/a/b" gives folder "/a", prefix "/a/" and base "b"; plain "b" gives "." and an empty
    // prefix.
    const QByteArray folder = slash < 0 ? QByteArray(".")
        : slash == 0                    ? QByteArray("/")
                                        : target.left(slash);
    const QByteArray prefix = slash < 0 ? QByteArray() : target.left(slash + 1);
    const QByteArray base = slash < 0 ? target : target.mid(slash + 1);

    if (const int fd = namelessIn(folder); fd >= 0) {
        bool ok = finish(fd, fill, options);
        const QByteArray hidden = prefix + '.' + base + ".new";
        // linkat refuses a name that exists, so a leftover is removed first.
        if (ok) {
            ::unlink(hidden.constData());
            const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
            // The first form needs /proc mounted; the second does without it but may need a
            // privilege.
            ok = (::linkat(
                      AT_FDCWD, self.constData(), AT_FDCWD, hidden.constData(), AT_SYMLINK_FOLLOW)
                         == 0
                     || ::linkat(fd, "", AT_FDCWD, hidden.constData(), AT_EMPTY_PATH) == 0)
                && renameOver(hidden, target);
        }
        closeKeepingErrno(fd);
        return ok;
    } else if (!namelessUnsupported(errno)) {
        return false;
    }

    static std::atomic<unsigned> serial = 0;
    QByteArray temporary;
    int fd = -1;
    // O_EXCL never opens a file already there: a taken name moves on to the next serial, any other
    // error ends the search.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary
            = target + ".tmp" + QByteArray::number(::getpid()) + '.' + QByteArray::number(serial++);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return false;
    const bool written = finish(fd, fill, options);
    const int error = errno;
    // close can report a late write error, so it is checked before the rename touches target.
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.constData());
        errno = written ? errno : error;
        return false;
    }
    return renameOver(temporary, target);
}

} // namespace karumia::platform
