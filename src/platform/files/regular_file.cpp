// SPDX-License-Identifier: MIT
#include "platform/files/regular_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "platform/files/file_names.h"
#include "platform/logging.h"

namespace karumia::platform {

std::int64_t regularFileSize(const QString& path)
{
    const QByteArray native = encodeFileName(path);
    struct stat st { };
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::optional<FileStamp> regularFileStamp(const QString& path)
{
    const QByteArray native = encodeFileName(path);
    struct stat st { };
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp { static_cast<std::int64_t>(st.st_size),
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec };
}

namespace {

constexpr std::int64_t kFreshRoom = std::int64_t(8) << 20;

} // namespace

WholeFile readWholeFile(
    const QString& path, const ReadProgress& progress, std::int64_t maxBytes, QByteArray spare)
{
    WholeFile whole;
    const std::int64_t length = regularFileSize(path);
    if (length <= 0)
        return whole;
    whole.length = length;
    whole.outcome = WholeFile::Outcome::Failed;
    if (length > maxBytes)
        return whole;
    RegularFile file;
    if (!file.open(path))
        return whole;
    // Pieces, so that a slow read reports how far it has come, and each is
    // looked at (checksummed) while it is still in the cache.
    QByteArray bytes = std::move(spare);
    const bool fresh = bytes.capacity() < qsizetype(length);
    // Fresh memory with room to spare: the next file, a little larger, fits
    // in it too (photographs of one camera differ in length by a quarter).
    if (fresh)
        bytes.reserve(qsizetype(std::min(maxBytes, std::max(length + length / 4, kFreshRoom))));
    bytes.resize(qsizetype(length)); // within its room: no new memory
    // Fresh memory is faulted in by one call, not a page at a time inside the
    // read: workers starting together into new buffers slowed each other's reads.
    if (fresh) {
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        const auto from = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) & ~(page - 1);
        const auto to = (reinterpret_cast<std::uintptr_t>(bytes.data()) + std::uintptr_t(length))
            & ~(page - 1);
        if (to > from)
            madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
    }
    std::int64_t got = 0;
    while (got < length) {
        const std::int64_t n = file.read(bytes.data() + got, std::min(kReadPiece, length - got));
        if (n <= 0)
            return whole;
        got += n;
        if (progress && !progress(bytes.constData(), got)) {
            bytes.truncate(qsizetype(got));
            whole.bytes = std::move(bytes);
            return whole;
        }
    }
    whole.outcome = WholeFile::Outcome::Read;
    whole.bytes = std::move(bytes);
    return whole;
}

RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(other.m_fd)
    , m_size(other.m_size)
{
    other.m_fd = -1;
    other.m_size = -1;
}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_size = other.m_size;
        other.m_fd = -1;
        other.m_size = -1;
    }
    return *this;
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

namespace {

thread_local std::atomic<std::int64_t>* t_inReadSince = nullptr;

// Marks the calling thread's watch for the length of one read or open.
class InRead {
public:
    InRead()
    {
        if (t_inReadSince)
            t_inReadSince->store(readWatchClockNs());
    }
    ~InRead()
    {
        if (t_inReadSince)
            t_inReadSince->store(-1);
    }
    InRead(const InRead&) = delete;
    InRead& operator=(const InRead&) = delete;
};

// The open file as a device whose reads mark the watch of the thread that
// reads. Unbuffered to Qt, with a read-ahead of its own: the decoders read in
// small pieces, one system call each would cost a viewer's open milliseconds.
class WatchedFile : public QIODevice {
public:
    WatchedFile(int fd, qint64 size)
        : m_fd(fd)
        , m_size(size)
    {
    }
    ~WatchedFile() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WatchedFile(const WatchedFile&) = delete;
    WatchedFile& operator=(const WatchedFile&) = delete;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 pos) override
    {
        if (pos < 0 || !QIODevice::seek(pos))
            return false;
        m_offset = pos;
        return true;
    }

protected:
    // Fills data as far as the file goes: a short read tells the reader the
    // file ends there.
    qint64 readData(char* data, qint64 max) override
    {
        qint64 done = 0;
        while (done < max) {
            const qint64 aheadEnd = m_aheadAt + qint64(m_aheadLength);
            if (m_offset >= m_aheadAt && m_offset < aheadEnd) {
                const qint64 n = std::min(max - done, aheadEnd - m_offset);
                std::memcpy(data + done, m_ahead.data() + (m_offset - m_aheadAt), std::size_t(n));
                m_offset += n;
                done += n;
                continue;
            }
            if (max - done >= kAhead) { // large enough to go straight in
                const qint64 n = readAt(data + done, max - done);
                if (n <= 0)
                    return done > 0 ? done : n;
                done += n;
                continue;
            }
            const qint64 at = m_offset;
            const qint64 n = readAt(m_ahead.data(), kAhead);
            if (n <= 0)
                return done > 0 ? done : n;
            m_aheadAt = at;
            m_aheadLength = std::size_t(n);
            m_offset = at;
        }
        return done;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    static constexpr qint64 kAhead = 64 * 1024;
    // Reads at the offset and moves it on; -1 on an error.
    qint64 readAt(char* data, qint64 max)
    {
        const InRead marked;
        for (;;) {
            const ssize_t n = ::pread(m_fd, data, static_cast<std::size_t>(max), m_offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0)
                m_offset += n;
            return n;
        }
    }
    int m_fd;
    qint64 m_size;
    qint64 m_offset = 0;
    std::vector<char> m_ahead = std::vector<char>(std::size_t(kAhead));
    qint64 m_aheadAt = 0;
    std::size_t m_aheadLength = 0;
};

} // namespace

std::int64_t readWatchClockNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ReadWatch::ReadWatch(std::atomic<std::int64_t>* inReadSince)
    : m_before(std::exchange(t_inReadSince, inReadSince))
{
    if (inReadSince)
        inReadSince->store(-1);
}

ReadWatch::~ReadWatch()
{
    t_inReadSince = m_before;
}

bool RegularFile::open(const QString& path)
{
    const InRead marked; // a lookup on a dead share never returns either
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        m_size = -1;
    }
    const QByteArray native = encodeFileName(path);
    struct stat st { };
    // A device is not even opened: opening one can act on it.
    if (native.isEmpty() || ::stat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        qCDebug(lcPlatform) << "not a regular file:" << path;
        return false;
    }
    // O_NONBLOCK: opening a FIFO without a writer must not wait for one.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        qCDebug(lcPlatform) << "cannot open" << path << ::strerror(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        qCDebug(lcPlatform) << "not a regular file:" << path;
        ::close(fd);
        return false;
    }
    // Regular files ignore O_NONBLOCK, but clear it so later reads are plain.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    m_fd = fd;
    m_size = static_cast<std::int64_t>(st.st_size);
    return true;
}

std::int64_t RegularFile::read(void* buffer, std::int64_t max)
{
    if (m_fd < 0 || max < 0)
        return -1;
    const InRead marked;
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, static_cast<std::size_t>(max));
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

std::unique_ptr<QIODevice> RegularFile::takeDevice()
{
    if (m_fd < 0)
        return nullptr;
    auto file = std::make_unique<WatchedFile>(m_fd, qint64(m_size));
    m_fd = -1;
    m_size = -1;
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return nullptr;
    return file;
}

} // namespace karumia::platform
