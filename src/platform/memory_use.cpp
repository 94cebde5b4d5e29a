// SPDX-License-Identifier: MIT
#include "platform/memory_use.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib> // names the C library (__GLIBC__)
#include <deque>
#include <mutex>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// The sanitizers' allocators watch every block: theirs stay theirs.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KARUMIA_KEEPS_BIG_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)                            \
    || __has_feature(memory_sanitizer)
#define KARUMIA_KEEPS_BIG_BLOCKS 0
#endif
#endif
#if !defined(KARUMIA_KEEPS_BIG_BLOCKS) && defined(__linux__)
#define KARUMIA_KEEPS_BIG_BLOCKS 1
#elif !defined(KARUMIA_KEEPS_BIG_BLOCKS)
#define KARUMIA_KEEPS_BIG_BLOCKS 0
#endif

namespace karumia::platform {

namespace {

// A thread's heap keeps up to its growth step free at its top, which no trim
// hands back. 8 MiB made the camera folder's warm first screen 21 ms in place
// of 12 and the viewer's open 46 ms in place of 39; 64 MiB a worker kept
// 830 MB after a rebuild of phone photographs. A show, whose decodes run on
// threads that come and go (its own and its libraries'), takes small steps:
// with 32 MiB it grew by 160 MB a lap.
constexpr int kHeapStep = 32 * 1024 * 1024;
constexpr int kSmallHeapStep = 2 * 1024 * 1024;
std::atomic<int> g_smallStepHolders = 0;
// Blocks from here up are a decode's whole picture or its planes: mapped by
// themselves, so they go back to the system the moment they are freed.
constexpr int kMappedBlock = 4 * 1024 * 1024;

// The holds this thread has now: a hold inside a hold goes at once.
thread_local int t_holds = 0;
// The holds of every thread and every DecodeMemory.
std::atomic<int> g_liveHolds = 0;

bool onUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

#if KARUMIA_KEEPS_BIG_BLOCKS
// A decoder's whole picture and its planes (libheif's come from new[]), kept
// for the next decode while decodes run: mapped afresh for each picture and
// unmapped after it, every unmapping took the process's memory map from the
// page faults of all other workers, and forty phone photographs took 1.2 s in
// place of 0.9. What is kept goes back when the last decode in flight ends.
class BigBlocks {
public:
    static constexpr std::size_t kSmallest = kMappedBlock;

    // A kept block of at least bytes (a quarter more at most), else one mapped
    // for it; null when every slot is taken (the block is then the allocator's).
    void* take(std::size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        Slot* best = nullptr;
        Slot* empty = nullptr;
        for (Slot& slot : m_slots) {
            if (!slot.block.load(std::memory_order_relaxed)) {
                empty = empty ? empty : &slot;
            } else if (!slot.inUse && slot.size >= bytes && slot.size - bytes <= bytes / 4
                && (!best || slot.size < best->size)) {
                best = &slot;
            }
        }
        if (best) {
            best->inUse = true;
            m_keptBytes -= best->size;
            return best->block.load(std::memory_order_relaxed);
        }
        if (!empty)
            return nullptr;
        void* block
            = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return nullptr;
        empty->size = bytes;
        empty->inUse = true;
        empty->block.store(block, std::memory_order_release);
        return block;
    }

    // False when p is none of these blocks.
    bool give(void* p)
    {
        Slot* slot = find(p);
        if (!slot)
            return false;
        std::lock_guard lock(m_mutex);
        slot->inUse = false;
        if (g_liveHolds.load() > 0 && m_keptBytes + slot->size <= kMostKept)
            m_keptBytes += slot->size;
        else
            unmap(*slot);
        return true;
    }

    void giveBack()
    {
        std::lock_guard lock(m_mutex);
        for (Slot& slot : m_slots)
            if (slot.block.load(std::memory_order_relaxed) && !slot.inUse)
                unmap(slot);
        m_keptBytes = 0;
    }

private:
    // The blocks of three phone photographs; the decodes in flight hold the rest.
    static constexpr std::size_t kMostKept = std::size_t(256) << 20;
    struct Slot {
        std::atomic<void*> block = nullptr;
        std::size_t size = 0; // the rest under the lock
        bool inUse = false;
    };

    // Without the lock: a block given back was handed out before, so its slot
    // was written before.
    Slot* find(const void* p)
    {
        for (Slot& slot : m_slots)
            if (slot.block.load(std::memory_order_acquire) == p)
                return &slot;
        return nullptr;
    }

    static void unmap(Slot& slot)
    {
        ::munmap(slot.block.load(std::memory_order_relaxed), slot.size);
        slot.block.store(nullptr, std::memory_order_relaxed);
        slot.size = 0;
    }

    std::mutex m_mutex;
    Slot m_slots[64];
    std::size_t m_keptBytes = 0;
};

constinit BigBlocks g_bigBlocks;
#endif

} // namespace

void tuneAllocator()
{
#if defined(__GLIBC__)
    // Every mapping, unmapping and heap growth takes the process's memory map
    // for writing, which stalls the page faults of all other threads. With a
    // block above the default 128 KiB mapped by itself, the thumbnail workers'
    // first files each waited tens of milliseconds on one another; taken from
    // heaps grown 32 MiB at a time, the memory is mapped once per worker. A
    // block of a whole picture is still mapped alone: kept in a heap, every
    // worker's heap stayed as large as the largest picture it had decoded.
    mallopt(M_MMAP_THRESHOLD, kMappedBlock);
    mallopt(M_TOP_PAD, kHeapStep);
#endif
}

SmallHeapSteps::SmallHeapSteps()
{
#if defined(__GLIBC__)
    if (g_smallStepHolders++ == 0)
        mallopt(M_TOP_PAD, kSmallHeapStep);
#endif
}

SmallHeapSteps::~SmallHeapSteps()
{
#if defined(__GLIBC__)
    if (--g_smallStepHolders == 0)
        mallopt(M_TOP_PAD, kHeapStep);
#endif
}

bool keepsBigBlocks()
{
    return KARUMIA_KEEPS_BIG_BLOCKS != 0;
}

void giveBackMemory()
{
#if defined(__GLIBC__)
    // The free pages inside every thread's heap, which the heaps keep for
    // their next blocks; walked off the caller's thread.
    QThreadPool::globalInstance()->start([] { malloc_trim(0); });
#endif
}

struct DecodeMemory::State {
    std::int64_t budget = 0;
    std::int64_t held = 0;
    std::int64_t mostHeld = 0;
    std::uint64_t nextTicket = 0;
    std::deque<std::uint64_t> line; // tickets of the waiting, in order
    mutable std::mutex mutex;
    std::condition_variable changed;
};

DecodeMemory::Hold::Hold(DecodeMemory* owner, std::int64_t bytes)
    : m_owner(owner)
    , m_bytes(bytes)
{
    ++t_holds;
    ++g_liveHolds;
}

DecodeMemory::Hold::Hold(Hold&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr))
    , m_bytes(std::exchange(other.m_bytes, 0))
{
}

DecodeMemory::Hold& DecodeMemory::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        m_owner = std::exchange(other.m_owner, nullptr);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

DecodeMemory::Hold::~Hold()
{
    release();
}

void DecodeMemory::Hold::release()
{
    if (!m_owner)
        return;
    --t_holds;
    State& s = *m_owner->m_state;
    {
        std::lock_guard lock(s.mutex);
        s.held -= m_bytes;
    }
    s.changed.notify_all();
    m_owner = nullptr;
#if KARUMIA_KEEPS_BIG_BLOCKS
    if (--g_liveHolds == 0)
        g_bigBlocks.giveBack();
#else
    --g_liveHolds;
#endif
}

DecodeMemory& DecodeMemory::shared()
{
    static DecodeMemory memory(decodeBudgetFor(
        std::int64_t(::sysconf(_SC_PHYS_PAGES)) * std::int64_t(::sysconf(_SC_PAGESIZE))));
    return memory;
}

DecodeMemory::DecodeMemory(std::int64_t budget)
    : m_state(new State)
{
    m_state->budget = budget;
}

DecodeMemory::~DecodeMemory()
{
    delete m_state;
}

DecodeMemory::Hold DecodeMemory::reserve(std::int64_t bytes)
{
    bytes = std::max<std::int64_t>(bytes, 0);
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    if (t_holds == 0 && !onUiThread()) {
        const std::uint64_t ticket = s.nextTicket++;
        s.line.push_back(ticket);
        s.changed.wait(lock, [&] {
            return s.line.front() == ticket && (s.held == 0 || s.held + bytes <= s.budget);
        });
        s.line.pop_front();
    }
    s.held += bytes;
    s.mostHeld = std::max(s.mostHeld, s.held);
    lock.unlock();
    // The next in line may fit beside this one.
    s.changed.notify_all();
    return Hold(this, bytes);
}

std::int64_t DecodeMemory::budget() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->budget;
}

std::int64_t DecodeMemory::held() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->held;
}

std::int64_t DecodeMemory::mostHeld() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->mostHeld;
}

std::int64_t decodeBudgetFor(std::int64_t physicalBytes)
{
    // A sixteenth of the machine, between 256 MB (a picture at the pixel limit
    // and its copy) and 768 MB: enough for every worker's cell of a camera
    // photograph at once, far from what a laptop can give.
    constexpr std::int64_t mb = 1024 * 1024;
    return std::clamp(physicalBytes / 16, 256 * mb, 768 * mb);
}

} // namespace karumia::platform

#if KARUMIA_KEEPS_BIG_BLOCKS
// The array forms, which libheif's planes take; everything else, and every
// smaller array, is the allocator's as it was.
void* operator new[](std::size_t bytes)
{
    if (bytes >= karumia::platform::BigBlocks::kSmallest)
        if (void* block = karumia::platform::g_bigBlocks.take(bytes))
            return block;
    return ::operator new(bytes);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new[](bytes);
    } catch (...) {
        return nullptr;
    }
}

void operator delete[](void* p) noexcept
{
    if (p && !karumia::platform::g_bigBlocks.give(p))
        ::operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    ::operator delete[](p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    ::operator delete[](p);
}
#endif
