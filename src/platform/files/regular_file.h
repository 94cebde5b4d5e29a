// SPDX-License-Identifier: MIT
// Reading a file that must be a regular file: a FIFO, a device or a folder in a
// picture folder is never opened for reading, so nothing can block on it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace karumia::platform {

// The length of a regular file; -1 when there is none (missing, a folder, a
// FIFO, a device, a bad path).
std::int64_t regularFileSize(const QString& path);

// What tells a changed file from the one read before: its length and its
// modification time to the nanosecond.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};
// nullopt where regularFileSize gives -1.
std::optional<FileStamp> regularFileStamp(const QString& path);

// A whole file read into memory, up to the length it had when it was measured,
// so that its checksum and its picture come from the same bytes.
struct WholeFile {
    enum class Outcome {
        NotThere, // missing, empty, or no regular file
        Read, // bytes holds the file's length
        // It could not be opened or read to its end; or the read was stopped,
        // and bytes holds what came before.
        Failed,
    };
    Outcome outcome = Outcome::NotThere;
    std::int64_t length = -1; // as measured, -1 when not there
    QByteArray bytes;
};
// Called after each piece with the bytes read so far (from the start of the
// buffer they are in, while the newest piece is still in the processor's
// cache); false stops the read.
using ReadProgress = std::function<bool(const char* bytes, std::int64_t got)>;
// The pieces readWholeFile reads at a time: small enough to stay in a core's
// cache until the progress has looked at them.
inline constexpr std::int64_t kReadPiece = std::int64_t(256) << 10;
// Files up to this length are read whole for their checksum and picture.
inline constexpr std::int64_t kWholeReadLimit = std::int64_t(256) << 20;
// Reads path whole; a file over maxBytes is not read (Failed, bytes empty,
// length as measured), so the caller can stream it instead. The bytes go into
// spare when it holds room enough (a buffer kept from an earlier read: fresh
// memory for every file costs more than reading it from the page cache).
WholeFile readWholeFile(const QString& path, const ReadProgress& progress = {},
    std::int64_t maxBytes = kWholeReadLimit, QByteArray spare = {});

// A thread's watch on its reads of files: while one is under way, the clock
// (steady, in nanoseconds) at which it began; -1 between reads. A read that
// never returns (a share whose server is gone) is seen from another thread.
// Set for the calling thread by ReadWatch; the reads and opens of RegularFile
// and of its devices mark it.
class ReadWatch {
public:
    explicit ReadWatch(std::atomic<std::int64_t>* inReadSince);
    ~ReadWatch();
    ReadWatch(const ReadWatch&) = delete;
    ReadWatch& operator=(const ReadWatch&) = delete;

private:
    std::atomic<std::int64_t>* m_before;
};
// The steady clock as the watch keeps it.
std::int64_t readWatchClockNs();

class RegularFile {
public:
    RegularFile() = default;
    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    // Opens without blocking and checks, on the open file, that it is regular.
    bool open(const QString& path);
    bool isOpen() const { return m_fd >= 0; }
    std::int64_t size() const { return m_size; }
    // Up to max bytes; 0 at the end, -1 on a read error.
    std::int64_t read(void* buffer, std::int64_t max);
    // Hands the file to a read-only QIODevice that owns it from then on.
    std::unique_ptr<QIODevice> takeDevice();

private:
    int m_fd = -1;
    std::int64_t m_size = -1;
};

} // namespace karumia::platform
