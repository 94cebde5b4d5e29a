// SPDX-License-Identifier: MIT
// How the program takes memory: the C library's allocator, set once at the
// start of the process, before any thread but the first is made; the memory
// the decodes in flight may hold between them; and the memory given back when
// a piece of work is done.
#pragma once

#include <cstdint>

namespace karumia::platform {

// Large blocks (a picture's bytes, its rows, a decoder's buffers) come from
// the heaps and each heap grows in large steps, rather than each block being
// mapped and unmapped by itself and each heap grown a little at a time.
void tuneAllocator();

// Whether blocks of 4 MiB and more from new[] (a decoder's picture and planes)
// are kept for the next while a DecodeMemory hold lives, and handed back when
// the last hold ends; not under the sanitizers.
bool keepsBigBlocks();

// The free memory inside every heap handed back to the system, once a piece
// of work (a rebuild, a step of the show) is done; returns at once.
void giveBackMemory();

// While one is held, the heaps grow in small steps, so that the heaps of
// threads that come and go keep little (a show); else in the large steps
// tuneAllocator sets.
class SmallHeapSteps {
public:
    SmallHeapSteps();
    ~SmallHeapSteps();
    SmallHeapSteps(const SmallHeapSteps&) = delete;
    SmallHeapSteps& operator=(const SmallHeapSteps&) = delete;
};

// What the decodes in flight may hold at once, across every thread: a decode
// whose estimate would take the sum past the budget waits for others to end,
// in the order they came, and one alone always goes (the biggest alone if
// need be). Holds of a thread that already has one go at once, so a decode
// inside a decode never waits for itself; the UI thread never waits (it would
// freeze the windows), its holds only count.
class DecodeMemory {
public:
    class Hold {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept;
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold();

    private:
        friend class DecodeMemory;
        Hold(DecodeMemory* owner, std::int64_t bytes);
        void release();
        DecodeMemory* m_owner = nullptr;
        std::int64_t m_bytes = 0;
    };

    // The program's own: a share of the machine's memory.
    static DecodeMemory& shared();
    explicit DecodeMemory(std::int64_t budget);
    DecodeMemory(const DecodeMemory&) = delete;
    DecodeMemory& operator=(const DecodeMemory&) = delete;
    ~DecodeMemory();

    // Waits, as above, until bytes may be held; they are held until the Hold ends.
    Hold reserve(std::int64_t bytes);
    std::int64_t budget() const;
    std::int64_t held() const; // now
    std::int64_t mostHeld() const; // since the start

private:
    struct State;
    State* m_state;
};

// The budget of the shared DecodeMemory for a machine of this much memory.
std::int64_t decodeBudgetFor(std::int64_t physicalBytes);

} // namespace karumia::platform
