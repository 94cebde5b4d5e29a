// SPDX-License-Identifier: MIT
#include "platform/sandbox/decoder_pool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): POSIX clock_getcpuclockid
#include <unistd.h>

#include <QBuffer>
#include <QFileInfo>
#include <QThread>

#include "platform/logging.h"
#include "platform/memory_use.h"
#include "platform/picture/picture_formats.h"
#include "platform/picture/picture_in_process.h"
#include "platform/sandbox/decoder_channel.h"

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX, for posix_spawn

namespace karumia::platform::sandbox {

namespace {

// The processor time one decode may spend, as a worker's decode may: a large
// picture honestly needs seconds, only a runaway decode comes near it.
constexpr std::chrono::seconds kCeiling { 30 };
// How long a decoder may say nothing at all, however little it computes.
constexpr std::chrono::minutes kStuck { 2 };
// Starts that fail, none having succeeded, before decoding stays in process.
constexpr int kMostFailedStarts = 3;
// How long a decoder may take to load its libraries and wall itself in.
constexpr int kStartWaitMs = 10000;
// How often a wait for an answer looks at that time.
constexpr int kLookEveryMs = 250;
// A decode asks for its size once; a CMYK TIFF the Qt reader refused asks again.
constexpr int kMostAsks = 4;
// Decoders that died on their pictures or answered wrongly, for the tests.
std::atomic<int> faults = 0;

std::int64_t cpuNs(clockid_t clock)
{
    timespec now {};
    if (::clock_gettime(clock, &now) != 0)
        return -1;
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// A memory file the program lends a decoder to answer its pixels in, mapped
// on both sides and kept with its pages from one picture to the next while no
// picture shows it: fresh pages for each picture cost more than its decode's
// last steps. Sealed against shrinking: the decoder writes it, but can make
// no read of it fault.
struct LentPixels {
    Fd fd;
    const uchar* data = nullptr;
    std::size_t length = 0;
    std::uint32_t generation = 0;
    std::atomic<bool> held = false; // a picture shows its pixels
    ~LentPixels()
    {
        if (data)
            ::munmap(const_cast<uchar*>(data), length);
    }
};
// A 12-megapixel photograph whole (48 MB) still comes in a lent file: the
// show and the viewer decode such pictures one after the other.
constexpr std::size_t kMostLent = std::size_t(64) << 20;
constexpr std::size_t kLeastLent = std::size_t(256) << 10;
constexpr int kLentSlots = 2;

std::shared_ptr<LentPixels> makeLentPixels(std::size_t length, std::uint32_t generation)
{
    auto lent = std::make_shared<LentPixels>();
    lent->fd.reset(makeMemoryFile("karumia-pixels", std::int64_t(length)));
    if (lent->fd.get() < 0
        || ::fcntl(lent->fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return nullptr;
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, lent->fd.get(), 0);
    if (data == MAP_FAILED)
        return nullptr;
    lent->data = static_cast<const uchar*>(data);
    lent->length = length;
    lent->generation = generation;
    return lent;
}

// One decoder process and the program's end of its socket. Ending it kills
// it: a decoder is only ever ended when it is idle or has gone wrong.
struct Decoder {
    pid_t pid = -1;
    Fd socket;
    clockid_t clock {};
    bool haveClock = false;
    // The memory file each request's bytes are written into: its pages stay
    // from one picture to the next. Only written here, never mapped, so a
    // decoder that shrank it could do the program no harm.
    Fd input;
    std::int64_t inputLength = 0;
    std::shared_ptr<LentPixels> lent[kLentSlots];
    std::uint32_t sentGeneration[kLentSlots] = {};
    std::uint32_t generations = 0;
    ~Decoder()
    {
        socket.reset();
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
        }
    }
};

bool awaitReady(Decoder& decoder);

// Starts a decoder; it is given nothing before awaitReady has heard it is
// walled in.
std::unique_ptr<Decoder> spawnDecoder(const QString& program, bool testHooks)
{
    if (program.isEmpty())
        return nullptr;
    int ends[2] = { -1, -1 };
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    Fd ours(ends[0]);
    Fd theirs(ends[1]);
    if (theirs.get() == kDecoderSocketFd) // dup2 onto itself would keep it close-on-exec
        theirs.reset(::fcntl(ends[1], F_DUPFD_CLOEXEC, kDecoderSocketFd + 1));
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), kDecoderSocketFd);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray path = QFile::encodeName(program);
    char name[] = "karumia-decoder";
    char hooks[] = "--test-hooks";
    char* argv[] = { name, testHooks ? hooks : nullptr, nullptr };
    auto decoder = std::make_unique<Decoder>();
    const int failed
        = ::posix_spawn(&decoder->pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        qCDebug(lcGdi) << "cannot start the decoder" << program << std::strerror(failed);
        decoder->pid = -1;
        return nullptr;
    }
    decoder->socket.reset(ours.release());
    decoder->haveClock = ::clock_getcpuclockid(decoder->pid, &decoder->clock) == 0;
    return decoder;
}

bool awaitReady(Decoder& decoder)
{
    pollfd look { decoder.socket.get(), POLLIN, 0 };
    Message ready;
    int fd = -1;
    int polled = 0;
    do
        polled = ::poll(&look, 1, kStartWaitMs);
    while (polled < 0 && errno == EINTR);
    if (polled != 1 || receiveMessage(decoder.socket.get(), &ready, &fd) != Received::Message
        || ready.kind != Kind::Ready || fd >= 0) {
        if (fd >= 0)
            ::close(fd);
        qCDebug(lcGdi) << "a decoder did not start walled in:" << decoder.pid;
        return false;
    }
    return true;
}

std::unique_ptr<Decoder> startDecoder(const QString& program, bool testHooks)
{
    std::unique_ptr<Decoder> decoder = spawnDecoder(program, testHooks);
    if (decoder && !awaitReady(*decoder))
        return nullptr;
    return decoder;
}

QString findDecoderProgram()
{
    const QByteArray given = qgetenv("KARUMIA_DECODER");
    if (!given.isEmpty())
        return QFile::decodeName(given);
    const QString folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
    for (const QString& candidate : { folder + QStringLiteral("/karumia-decoder"),
             folder + QStringLiteral("/../libexec/karumia/karumia-decoder") }) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return QString();
}

// The decoders: as many kept idle as the thumbnail passes have workers; one
// more is started when all are busy (a preview beside a rebuild) and ended
// when it comes back to a full pool.
class Pool {
public:
    static Pool& shared()
    {
        // Never torn down: a worker left to finish a given-up decode alone may
        // still hand its decoder back at the program's end.
        static Pool* pool = new Pool;
        return *pool;
    }
    // nullptr when no decoder could be started; *unavailable then when none
    // ever has (no decoder program, or a kernel without seccomp): the
    // program decodes in process.
    std::unique_ptr<Decoder> take(bool* unavailable)
    {
        for (;;) {
            std::unique_ptr<Decoder> d;
            {
                const std::lock_guard lock(m_mutex);
                if (m_idle.empty())
                    break;
                d = std::move(m_idle.back());
                m_idle.pop_back();
            }
            // An idle decoder says nothing: one whose socket has news has
            // died (killed while it waited), and costs no picture.
            pollfd look { d->socket.get(), POLLIN, 0 };
            if (::poll(&look, 1, 0) == 0)
                return d;
            discard(std::move(d));
        }
        std::unique_ptr<Decoder> d;
        {
            const std::lock_guard lock(m_mutex);
            // Where decoders never start (a kernel without seccomp), no more
            // are tried: every decode would wait for one.
            if (!m_started && m_failedStarts >= kMostFailedStarts) {
                *unavailable = true;
                return nullptr;
            }
            if (!m_starting.empty()) {
                d = std::move(m_starting.back());
                m_starting.pop_back();
            }
        }
        if (d && !awaitReady(*d))
            d.reset();
        if (!d)
            d = startDecoder(decoderProgram(), false);
        const std::lock_guard lock(m_mutex);
        if (d) {
            m_alive.insert(d->pid);
            m_started = true;
        } else {
            ++m_failedStarts;
        }
        *unavailable = !d && !m_started;
        return d;
    }
    void giveBack(std::unique_ptr<Decoder> d)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (int(m_idle.size()) < m_keep) {
                m_idle.push_back(std::move(d));
                return;
            }
        }
        discard(std::move(d));
    }
    void discard(std::unique_ptr<Decoder> d)
    {
        const pid_t pid = d->pid;
        d.reset();
        const std::lock_guard lock(m_mutex);
        m_alive.erase(pid);
    }
    // Starts decoders until as many as the pool keeps are idle or starting.
    void startAhead()
    {
        const QString program = decoderProgram();
        const std::lock_guard lock(m_mutex);
        const int missing = m_keep - int(m_idle.size() + m_starting.size());
        for (int i = 0; i < missing; ++i)
            if (std::unique_ptr<Decoder> d = spawnDecoder(program, false))
                m_starting.push_back(std::move(d));
    }
    std::vector<pid_t> alive()
    {
        const std::lock_guard lock(m_mutex);
        return { m_alive.begin(), m_alive.end() };
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Decoder>> m_idle;
    std::vector<std::unique_ptr<Decoder>> m_starting; // spawned, not yet heard from
    std::set<pid_t> m_alive;
    bool m_started = false; // a decoder has started walled in
    int m_failedStarts = 0;
    const int m_keep = std::max(1, QThread::idealThreadCount());
};

// Waits for the decoder to say something; false when it has spent more than
// the ceiling of processor time on this decode, or the wait itself failed.
bool waitForAnswer(const Decoder& d, std::int64_t cpuFrom)
{
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        pollfd look { d.socket.get(), POLLIN, 0 };
        const int ready = ::poll(&look, 1, kLookEveryMs);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
        if (d.haveClock && cpuFrom >= 0
            && cpuNs(d.clock) - cpuFrom
                > std::chrono::duration_cast<std::chrono::nanoseconds>(kCeiling).count()) {
            qCDebug(lcGdi) << "a decoder ran past its ceiling of processor time:" << d.pid;
            return false;
        }
        // A decoder reads no storage: one that says nothing for this long,
        // busy or not, is stuck (a lock it will never get).
        if (std::chrono::steady_clock::now() - since > kStuck) {
            qCDebug(lcGdi) << "a decoder is stuck:" << d.pid;
            return false;
        }
    }
}

bool isFormatName(const char* text)
{
    const std::size_t n = ::strnlen(text, sizeof(Message::format));
    if (n >= sizeof(Message::format))
        return false;
    return std::all_of(text, text + n, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

struct PixelMapping {
    void* data;
    std::size_t length;
};

void unmapPixels(void* info)
{
    auto* mapping = static_cast<PixelMapping*>(info);
    ::munmap(mapping->data, mapping->length);
    delete mapping;
}

// The pixels a decoder answered, mapped from the memory file it passed;
// null for anything that does not add up.
QImage receivePixels(const Message& m, int fd)
{
    const QSize full(m.width, m.height);
    const QSize delivered(m.imageWidth, m.imageHeight);
    if (fd < 0 || !isFormatName(m.format) || !full.isValid() || delivered.isEmpty()
        || overAllocationLimit(full) || overAllocationLimit(delivered)
        || (m.pixelFormat != PixelFormat::Rgb32 && m.pixelFormat != PixelFormat::Argb32)
        || std::int64_t(m.bytesPerLine) != std::int64_t(m.imageWidth) * 4 || m.bitsPerPixel < 0
        || m.bitsPerPixel > 64)
        return QImage();
    const std::int64_t length = std::int64_t(m.bytesPerLine) * m.imageHeight;
    // Sealed, it can never shrink under the mapping: no read of it can fault.
    if (!isSealedMemoryFile(fd, length))
        return QImage();
    void* data = ::mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED)
        return QImage();
    auto* mapping = new PixelMapping { data, std::size_t(length) };
    const QImage image(static_cast<const uchar*>(data), m.imageWidth, m.imageHeight, m.bytesPerLine,
        m.pixelFormat == PixelFormat::Argb32 ? QImage::Format_ARGB32 : QImage::Format_RGB32,
        &unmapPixels, mapping);
    if (image.isNull())
        unmapPixels(mapping);
    return image;
}

// A memory file of at least length bytes lent for this request's pixels,
// described in answer; the descriptor to pass along with it (-1: the decoder
// has it already, or nothing is lent).
int lendPixels(Decoder& d, std::size_t length, Message* answer, int* slot)
{
    *slot = -1;
    if (length == 0 || length > kMostLent)
        return -1;
    int free = -1;
    for (int i = 0; i < kLentSlots; ++i) {
        const std::shared_ptr<LentPixels>& lent = d.lent[i];
        if (lent && lent->held)
            continue;
        if (lent && lent->length >= length) {
            free = i;
            break;
        }
        if (free < 0)
            free = i;
    }
    if (free < 0)
        return -1;
    std::shared_ptr<LentPixels>& lent = d.lent[free];
    if (!lent || lent->length < length) {
        lent = makeLentPixels(std::max(length, kLeastLent), ++d.generations);
        if (!lent)
            return -1;
    }
    *slot = free;
    answer->lent = std::uint32_t(free + 1);
    answer->lentGeneration = lent->generation;
    answer->lentLength = std::int64_t(lent->length);
    if (d.sentGeneration[free] == lent->generation)
        return -1;
    d.sentGeneration[free] = lent->generation;
    return lent->fd.get();
}

void releaseLent(void* info)
{
    auto* lent = static_cast<std::shared_ptr<LentPixels>*>(info);
    (*lent)->held = false;
    delete lent;
}

// Pixels answered in the memory file lent for them: checked as any others.
QImage receiveLentPixels(const Decoder& d, const Message& m, int slot, int fd)
{
    if (fd >= 0 || slot < 0 || m.lent != std::uint32_t(slot + 1) || !d.lent[slot])
        return QImage();
    const std::shared_ptr<LentPixels>& lent = d.lent[slot];
    const QSize full(m.width, m.height);
    const QSize delivered(m.imageWidth, m.imageHeight);
    if (!isFormatName(m.format) || !full.isValid() || delivered.isEmpty()
        || overAllocationLimit(full) || overAllocationLimit(delivered)
        || (m.pixelFormat != PixelFormat::Rgb32 && m.pixelFormat != PixelFormat::Argb32)
        || std::int64_t(m.bytesPerLine) != std::int64_t(m.imageWidth) * 4 || m.bitsPerPixel < 0
        || m.bitsPerPixel > 64
        || std::int64_t(m.bytesPerLine) * m.imageHeight > std::int64_t(lent->length))
        return QImage();
    lent->held = true;
    auto* keep = new std::shared_ptr<LentPixels>(lent);
    QImage image(lent->data, m.imageWidth, m.imageHeight, m.bytesPerLine,
        m.pixelFormat == PixelFormat::Argb32 ? QImage::Format_ARGB32 : QImage::Format_RGB32,
        &releaseLent, keep);
    if (image.isNull())
        releaseLent(keep);
    return image;
}

// What a decoder answered with its pixels.
struct Answered {
    Message message;
    QImage image;
};

// Died: the decoder's end of the socket closed (it crashed or was killed);
// Broken: it answered wrongly, or ran past its ceiling.
enum class Ended { Picture, Failed, Died, Broken };

// One request and its answers: the header's question answered with the rule,
// then the picture or its failure.
Ended exchange(
    Decoder& d, const Message& request, int bytesFd, const DecodeSizeRule& rule, Answered* out)
{
    if (!sendMessage(d.socket.get(), request, bytesFd))
        return Ended::Died;
    const std::int64_t cpuFrom = d.haveClock ? cpuNs(d.clock) : -1;
    DecodeMemory::Hold hold;
    int lentSlot = -1;
    for (int asks = 0;;) {
        if (!waitForAnswer(d, cpuFrom))
            return Ended::Broken;
        Message m;
        int passed = -1;
        const Received got = receiveMessage(d.socket.get(), &m, &passed);
        if (got != Received::Message)
            return got == Received::Closed ? Ended::Died : Ended::Broken;
        const Fd fd(passed);
        switch (m.kind) {
        case Kind::Ask: {
            if (++asks > kMostAsks || fd.get() >= 0 || !isFormatName(m.format) || m.width < 0
                || m.height < 0)
                return Ended::Broken;
            const QByteArray format(m.format);
            const QSize upright(m.width, m.height);
            const QSize size = rule ? rule(format, upright) : QSize();
            const QSize delivered = size.isEmpty()
                    || (upright.width() <= size.width() && upright.height() <= size.height())
                ? upright
                : upright.scaled(size, Qt::KeepAspectRatio);
            // The decodes in flight share one budget, whichever process runs them.
            hold = DecodeMemory::Hold();
            hold = DecodeMemory::shared().reserve(decodeHoldBytes(format, upright, delivered));
            Message answer;
            answer.kind = Kind::Answer;
            answer.width = size.width();
            answer.height = size.height();
            int lendFd = -1;
            if (asks == 1)
                lendFd = lendPixels(
                    d, std::size_t(delivered.width()) * delivered.height() * 4, &answer, &lentSlot);
            if (!sendMessage(d.socket.get(), answer, lendFd))
                return Ended::Died;
            continue;
        }
        case Kind::Failed:
            return fd.get() < 0 ? Ended::Failed : Ended::Broken;
        case Kind::Picture:
            out->message = m;
            out->image = m.lent == 0 ? receivePixels(m, fd.get())
                                     : receiveLentPixels(d, m, lentSlot, fd.get());
            return out->image.isNull() ? Ended::Broken : Ended::Picture;
        default:
            return Ended::Broken;
        }
    }
}

// The file's bytes in a sealed memory file.
int bytesFile(const char* data, std::int64_t length)
{
    Fd fd(makeMemoryFile("karumia-bytes", length));
    if (fd.get() < 0)
        return -1;
    for (std::int64_t done = 0; done < length;) {
        const ssize_t n = ::pwrite(fd.get(), data + done, std::size_t(length - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return -1;
        done += n;
    }
    if (!sealMemoryFile(fd.get()))
        return -1;
    return fd.release();
}

// A decoder keeps no more than this of its input's pages between pictures.
constexpr std::int64_t kKeptInput = std::int64_t(4) << 20;

bool writeAll(int fd, const char* data, std::int64_t length)
{
    for (std::int64_t done = 0; done < length;) {
        const ssize_t n = ::pwrite(fd, data + done, std::size_t(length - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The bytes into the decoder's input file; its descriptor, or -1.
int writeInput(Decoder& d, const char* data, std::int64_t length)
{
    if (d.input.get() < 0) {
        d.input.reset(makeMemoryFile("karumia-bytes", 0));
        d.inputLength = 0;
    }
    if (d.input.get() < 0)
        return -1;
    if (length > d.inputLength) {
        if (::ftruncate(d.input.get(), off_t(length)) != 0)
            return -1;
        d.inputLength = length;
    }
    return writeAll(d.input.get(), data, length) ? d.input.get() : -1;
}

// After a large picture, its pages go back to the system.
void trimInput(Decoder& d)
{
    if (d.inputLength > kKeptInput && ::ftruncate(d.input.get(), 0) == 0)
        d.inputLength = 0;
}

// One request to a decoder of the pool: nullopt when there is none; inside,
// nullopt for a failed decode, or a decoder that broke (it is replaced).
std::optional<std::optional<Answered>> ask(
    const Message& request, const char* bytes, const DecodeSizeRule& rule)
{
    std::optional<std::optional<Answered>> result;
    // A decoder that dies on the bytes is given one more on them: one killed
    // from outside (the memory's end, a user) then costs no picture, and a
    // file that crashes decoders costs two of them.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool unavailable = false;
        std::unique_ptr<Decoder> d = Pool::shared().take(&unavailable);
        if (!d) {
            if (unavailable)
                return std::nullopt;
            break;
        }
        Answered answered;
        const int bytesFd = writeInput(*d, bytes, request.bytes);
        const Ended ended
            = bytesFd < 0 ? Ended::Died : exchange(*d, request, bytesFd, rule, &answered);
        if (ended == Ended::Picture || ended == Ended::Failed) {
            trimInput(*d);
            Pool::shared().giveBack(std::move(d));
            result.emplace();
            if (ended == Ended::Picture)
                result->emplace(std::move(answered));
            return result;
        }
        ++faults;
        qCDebug(lcGdi) << (ended == Ended::Died ? "a decoder died on its picture:"
                                                : "a decoder answered wrongly or ran away:")
                       << d->pid;
        Pool::shared().discard(std::move(d));
        if (ended == Ended::Broken)
            break;
    }
    result.emplace(); // cannot be loaded
    return result;
}

std::optional<Picture> pictureOf(const std::optional<Answered>& answered)
{
    if (!answered)
        return std::nullopt;
    const Message& m = answered->message;
    return makePicture(QByteArray(m.format), answered->image, QSize(m.width, m.height),
        std::max(1, m.bitsPerPixel));
}

std::optional<std::optional<Picture>> decodeBytes(
    const char* bytes, std::int64_t length, const DecodeSizeRule& rule)
{
    Message request;
    request.kind = Kind::Decode;
    request.bytes = length;
    std::optional<std::optional<Answered>> answered = ask(request, bytes, rule);
    if (!answered)
        return std::nullopt;
    return pictureOf(*answered);
}

// The bytes to a decoder of the pool with a request of this kind.
std::optional<std::optional<Answered>> askAbout(Kind kind, const QByteArray& bytes)
{
    if (!sandboxOn() || decoderProgram().isEmpty())
        return std::nullopt;
    if (bytes.isEmpty() || bytes.size() > kMaxInMemoryBytes)
        return std::optional<Answered>();
    Message request;
    request.kind = kind;
    request.bytes = bytes.size();
    return ask(request, bytes.constData(), {});
}

} // namespace

namespace {
std::atomic<bool>& sandboxSwitch()
{
    static std::atomic<bool> on = qgetenv("KARUMIA_SANDBOX") != "0";
    return on;
}
} // namespace

bool sandboxOn()
{
    return sandboxSwitch().load();
}

void setSandboxOn(bool on)
{
    sandboxSwitch() = on;
}

int decoderFaults()
{
    return faults.load();
}

QString decoderProgram()
{
    static const QString program = findDecoderProgram();
    return program;
}

std::optional<std::optional<Picture>> decodeInDecoder(
    const QByteArray& bytes, const DecodeSizeRule& rule)
{
    if (!sandboxOn() || decoderProgram().isEmpty())
        return std::nullopt;
    if (bytes.isEmpty() || bytes.size() > kMaxInMemoryBytes)
        return std::optional<Picture>();
    return decodeBytes(bytes.constData(), bytes.size(), rule);
}

std::optional<std::optional<Picture>> decodeInDecoder(
    QIODevice& device, const DecodeSizeRule& rule, const QString& path)
{
    if (!sandboxOn() || decoderProgram().isEmpty())
        return std::nullopt;
    if (auto* buffer = qobject_cast<QBuffer*>(&device); buffer && buffer->pos() == 0)
        return decodeInDecoder(buffer->data(), rule);
    const std::int64_t length = device.size();
    if (length <= 0 || length > kMaxInMemoryBytes) {
        qCDebug(lcGdi) << "too large to read:" << path << length;
        return std::optional<Picture>();
    }
    // Read into memory this thread keeps (fresh pages for every file cost
    // more than the read), then into the decoder's input.
    thread_local QByteArray spare;
    spare.resize(qsizetype(length));
    std::int64_t got = 0;
    while (got < length) {
        const qint64 n = device.read(spare.data() + got, length - got);
        if (n <= 0)
            break;
        got += n;
    }
    std::optional<std::optional<Picture>> picture = got > 0
        ? decodeBytes(spare.constData(), got, rule)
        : std::optional<std::optional<Picture>>(std::optional<Picture>());
    if (spare.capacity() > kKeptInput)
        spare = QByteArray();
    // No decoder after all: the caller decodes the device from its start.
    if (!picture && !device.seek(0))
        return std::optional<Picture>();
    return picture;
}

std::optional<std::optional<HeifThumbnail>> heifThumbnailInDecoder(const QByteArray& bytes)
{
    std::optional<std::optional<Answered>> answered = askAbout(Kind::HeifThumbnail, bytes);
    if (!answered)
        return std::nullopt;
    std::optional<std::optional<HeifThumbnail>> result;
    result.emplace();
    if (*answered) {
        const Message& m = (*answered)->message;
        result->emplace(HeifThumbnail { (*answered)->image, QSize(m.width, m.height) });
    }
    return result;
}

std::optional<std::optional<HeifTile>> heifTileInDecoder(const QByteArray& bytes)
{
    std::optional<std::optional<Answered>> answered = askAbout(Kind::HeifTile, bytes);
    if (!answered)
        return std::nullopt;
    std::optional<std::optional<HeifTile>> result;
    result.emplace();
    if (*answered) {
        const Message& m = (*answered)->message;
        const QRect rect(m.rect[0], m.rect[1], m.rect[2], m.rect[3]);
        // The tile lies inside the picture, and is the size of its place.
        if (rect.isEmpty() || !QRect(0, 0, m.width, m.height).contains(rect)
            || rect.size() != (*answered)->image.size() || m.quarterTurns < 0 || m.quarterTurns > 3)
            return result;
        result->emplace(
            HeifTile { (*answered)->image, rect, QSize(m.width, m.height), m.quarterTurns });
    }
    return result;
}

void startDecoders()
{
    if (sandboxOn() && !decoderProgram().isEmpty())
        Pool::shared().startAhead();
}

std::vector<pid_t> decoderProcesses()
{
    return Pool::shared().alive();
}

int tryOpenInTestDecoder(const QByteArray& path)
{
    const std::unique_ptr<Decoder> d = startDecoder(decoderProgram(), true);
    if (!d || path.size() >= qsizetype(sizeof(Message::format)))
        return -1;
    Message request;
    request.kind = Kind::TryOpen;
    std::memcpy(request.format, path.constData(), std::size_t(path.size()));
    Message answer;
    int fd = -1;
    if (!sendMessage(d->socket.get(), request) || !waitForAnswer(*d, -1)
        || receiveMessage(d->socket.get(), &answer, &fd) != Received::Message)
        return -1;
    const Fd passed(fd);
    return answer.width;
}

std::optional<Picture> decodeInTestDecoder(const QByteArray& bytes, Misbehaviour how)
{
    const std::unique_ptr<Decoder> d = startDecoder(decoderProgram(), true);
    const Fd fd(bytesFile(bytes.constData(), bytes.size()));
    if (!d || fd.get() < 0)
        return std::nullopt;
    Message request;
    request.kind = Kind::Misbehave;
    request.flags = std::uint32_t(how);
    request.bytes = bytes.size();
    Answered answered;
    if (exchange(*d, request, fd.get(), {}, &answered) != Ended::Picture)
        return std::nullopt;
    return pictureOf(answered);
}

} // namespace karumia::platform::sandbox
