// SPDX-License-Identifier: MIT
#include "platform/sandbox/decoder_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <QFile>
#include <QFileInfo>

#include "platform/logging.h"
#include "platform/sandbox/decoder_channel.h"
#include "platform/sandbox/decoder_protocol.h"

// Starts decoder processes, hears that they are ready, waits on their answers and ends them.
// spawnDecoder makes the socket pair and the child, and awaitReady must take its Ready message
// before any request is sent; startDecoder does both in turn. After a request, waitForAnswer
// watches the socket against two limits, processor time and silence, but reads no message itself.
// The processor ceiling is the one state shared by all decoders. Ownership does the clean-up:
// dropping a Decoder kills and reaps its process.
extern char** environ; // NOLINT(readability-redundant-declaration): POSIX, for posix_spawn

namespace karumia::platform::sandbox {

namespace {

// How long a decoder may take to load its libraries and wall itself in.
constexpr int kStartWaitMs = 10000;
// How often a wait for an answer looks at that time.
constexpr int kLookEveryMs = 250;

std::atomic<std::int64_t> ceilingNs
    = std::chrono::duration_cast<std::chrono::nanoseconds>(kCeiling).count();

} // namespace

std::chrono::nanoseconds decoderCeiling()
{
    return std::chrono::nanoseconds(ceilingNs.load());
}

void setDecoderCeiling(std::chrono::nanoseconds ceiling)
{
    ceilingNs = ceiling.count();
}

// Gives -1 when the clock cannot be read, which waitForAnswer takes as a start it cannot count
// from.
std::int64_t cpuNs(clockid_t clock)
{
    timespec now {};
    if (::clock_gettime(clock, &now) != 0)
        return -1;
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

LentPixels::~LentPixels()
{
    if (data)
        ::munmap(const_cast<uchar*>(data), length);
}

// The test on pid matters: kill with -1 would signal every process the program may signal. The
// wait after it reaps the child, so no zombie stays behind, and is repeated when a signal
// interrupts it.
Decoder::~Decoder()
{
    socket.reset();
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) { }
    }
}

// The length is fixed by seals before the file is mapped, and F_SEAL_SEAL keeps further seals from
// being added. Any failure gives nullptr, and the Fd closes the file.
std::shared_ptr<LentPixels> makeLentPixels(std::size_t length, std::uint32_t generation)
{
    auto lent = std::make_shared<LentPixels>();
    lent->fd.reset(makeMemoryFile("karumia-pixels", std::int64_t(length)));
    if (lent->fd.get() < 0
        || ::fcntl(lent->fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return nullptr;
    // Shared, so that what the decoder writes shows here; read-only, as this side only looks at
    // the pixels.
    void* data = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, lent->fd.get(), 0);
    if (data == MAP_FAILED)
        return nullptr;
    lent->data = static_cast<const uchar*>(data);
    lent->length = length;
    lent->generation = generation;
    return lent;
}

// Starts a decoder; it is given nothing before awaitReady has heard it is
// walled in.
std::unique_ptr<Decoder> spawnDecoder(const QString& program, bool testHooks)
{
    if (program.isEmpty())
        return nullptr;
    int ends[2] = { -1, -1 };
    // SOCK_SEQPACKET keeps each message whole and apart from the next. Close-on-exec keeps both
    // ends out of other programs started meanwhile.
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
    // The copy made by dup2 is not close-on-exec, so it alone of the pair outlives the exec.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), kDecoderSocketFd);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // A blocked mask and ignored signals would otherwise pass through the exec to the decoder.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const QByteArray path = QFile::encodeName(program);
    char name[] = "karumia-decoder";
    char hooks[] = "--test-hooks";
    char* argv[] = { name, testHooks ? hooks : nullptr, nullptr };
    auto decoder = std::make_unique<Decoder>();
    // posix_spawn returns its error number, hence strerror on the result and not on errno.
    const int failed
        = ::posix_spawn(&decoder->pid, path.constData(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        qCDebug(lcGdi) << "cannot start the decoder" << program << std::strerror(failed);
        // After a failed spawn the pid is unspecified; -1 keeps the destructor from killing a
        // stranger.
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
    // A decoder that died also makes the socket readable, so only a Ready message with no
    // descriptor beside it counts.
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
    // A path given in the environment wins over the search and is not looked up here.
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

Waited waitForAnswer(const Decoder& d, std::int64_t cpuFrom)
{
    const auto since = std::chrono::steady_clock::now();
    // Read once, so a change made meanwhile counts from the next wait. The poll interval follows
    // from it: 30 s is 30000 ms, cut to 250; a ceiling of 20 ms gives 20.
    const std::int64_t ceiling = ceilingNs.load();
    // A short ceiling (a test's) is looked at as often as it asks.
    const int lookEveryMs = int(std::clamp<std::int64_t>(ceiling / 1'000'000, 1, kLookEveryMs));
    for (;;) {
        pollfd look { d.socket.get(), POLLIN, 0 };
        const int ready = ::poll(&look, 1, lookEveryMs);
        // A hang-up counts as an answer too; the caller's receive tells them apart.
        if (ready > 0)
            return Waited::Answer;
        if (ready < 0 && errno != EINTR)
            return Waited::Failed;
        // The clock counts the process's whole life, so the start is subtracted: from 2 s, a 30 s
        // ceiling is passed after 32 s. A negative cpuFrom leaves only the limit on silence.
        if (d.haveClock && cpuFrom >= 0 && cpuNs(d.clock) - cpuFrom > ceiling) {
            qCDebug(lcGdi) << "a decoder ran past its ceiling of processor time:" << d.pid;
            return Waited::RanAway;
        }
        // A decoder reads no storage: one that says nothing for this long,
        // busy or not, is stuck (a lock it will never get).
        if (std::chrono::steady_clock::now() - since > kStuck) {
            qCDebug(lcGdi) << "a decoder is stuck:" << d.pid;
            return Waited::RanAway;
        }
    }
}

} // namespace karumia::platform::sandbox
