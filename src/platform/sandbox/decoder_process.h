// SPDX-License-Identifier: MIT
// One decoder process as the program holds it: started from the decoder
// program with nothing open but its socket, heard from once it is walled in,
// and waited on with its processor time counted. The program's side only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <utility>

#include <sys/types.h>
#include <time.h> // NOLINT(modernize-deprecated-headers): POSIX clockid_t
#include <unistd.h>

#include <QString>
#include <QtGlobal>

namespace karumia::platform::sandbox {

// The processor time one decode may spend, as a worker's decode may: a large
// picture honestly needs seconds, only a runaway decode comes near it.
inline constexpr std::chrono::seconds kCeiling { 30 };
// kCeiling, unless a test has set another.
std::chrono::nanoseconds decoderCeiling();
void setDecoderCeiling(std::chrono::nanoseconds ceiling);
// How long a decoder may say nothing at all, however little it computes.
inline constexpr std::chrono::minutes kStuck { 2 };

std::int64_t cpuNs(clockid_t clock);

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
    LentPixels() = default;
    LentPixels(const LentPixels&) = delete;
    LentPixels& operator=(const LentPixels&) = delete;
    ~LentPixels();
};
// A 12-megapixel photograph whole (48 MB) still comes in a lent file: the
// show and the viewer decode such pictures one after the other.
inline constexpr std::size_t kMostLent = std::size_t(64) << 20;
inline constexpr std::size_t kLeastLent = std::size_t(256) << 10;
inline constexpr int kLentSlots = 2;

std::shared_ptr<LentPixels> makeLentPixels(std::size_t length, std::uint32_t generation);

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
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder();
};

// Starts a decoder; it is given nothing before awaitReady has heard it is
// walled in.
std::unique_ptr<Decoder> spawnDecoder(const QString& program, bool testHooks);
bool awaitReady(Decoder& decoder);
// Both at once: a decoder ready for its first request, or nullptr.
std::unique_ptr<Decoder> startDecoder(const QString& program, bool testHooks);

QString findDecoderProgram();

// What a wait for a decoder's answer came to.
enum class Waited {
    Answer, // it said something
    Failed, // the wait itself failed
    RanAway, // past its ceiling of processor time, or silent too long
};
Waited waitForAnswer(const Decoder& d, std::int64_t cpuFrom);

} // namespace karumia::platform::sandbox
