// SPDX-License-Identifier: MIT
// How the workers of a thumbnail batch take their files (work order) and when
// each may read (read turns): reads from slow storage one at a time, from
// fast storage side by side, and a read that never answers left behind.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace karumia::browser {

// The order in which a run takes its files: the order it was given, except
// that the files prefer() names go first (those the list shows).
class WorkOrder {
public:
    WorkOrder(std::vector<int> indices, int count)
        : m_indices(std::move(indices))
        , m_waiting(std::size_t(std::max(count, 0)), 0)
    {
        for (const int i : m_indices)
            m_waiting[std::size_t(i)] = 1;
    }
    // The next file to work on; -1 when none is left.
    int next()
    {
        std::lock_guard lock(m_mutex);
        if (m_firstAt < m_first.size())
            return m_first[m_firstAt++];
        while (m_preferredAt < m_preferred.size()) {
            const int i = m_preferred[m_preferredAt++];
            if (take(i))
                return i;
        }
        while (m_at < m_indices.size()) {
            const int i = m_indices[m_at++];
            if (take(i))
                return i;
        }
        return -1;
    }
    void prefer(std::vector<int> indices)
    {
        std::lock_guard lock(m_mutex);
        for (const int i : m_preferred)
            mark(i, false);
        m_preferred = std::move(indices);
        m_preferredAt = 0;
        for (const int i : m_preferred)
            mark(i, true);
    }
    // Tasks of the run's own numbering handed out before any file (a look
    // at each file in sight before the files are read).
    void first(std::vector<int> tasks)
    {
        std::lock_guard lock(m_mutex);
        m_first = std::move(tasks);
        m_firstAt = 0;
    }
    // Whether file i is among those prefer() named last (the list shows it).
    bool preferred(int i)
    {
        std::lock_guard lock(m_mutex);
        return i >= 0 && std::size_t(i) < m_inSight.size() && m_inSight[std::size_t(i)] != 0;
    }

private:
    void mark(int i, bool inSight)
    {
        if (i < 0 || std::size_t(i) >= m_waiting.size())
            return;
        if (m_inSight.empty())
            m_inSight.resize(m_waiting.size(), 0);
        m_inSight[std::size_t(i)] = inSight ? 1 : 0;
    }
    bool take(int i)
    {
        if (i < 0 || std::size_t(i) >= m_waiting.size() || m_waiting[std::size_t(i)] == 0)
            return false;
        m_waiting[std::size_t(i)] = 0;
        return true;
    }

    std::mutex m_mutex;
    std::vector<int> m_indices;
    std::size_t m_at = 0;
    std::vector<int> m_first;
    std::size_t m_firstAt = 0;
    std::vector<int> m_preferred;
    std::size_t m_preferredAt = 0;
    std::vector<char> m_waiting; // by index: not yet taken
    std::vector<char> m_inSight; // by index: named by the last prefer(); empty: none
};

// Reads begin in the order of the run (the first file first, so its cell comes
// first). Storage that is slow is a link shared by every read, where more reads
// at once only make each one later: one at a time. Storage that reads fast (a
// local disk, files in memory) is held up only by one read after the other:
// as many at once as there are workers, for as long as it keeps fast. A read
// that stops making progress is left alone and frees its turn.
class ReadTurns {
public:
    ReadTurns(int wide, std::shared_ptr<std::atomic<int>> busyGivenUp)
        : m_wide(std::max(wide, 1))
        , m_busyGivenUp(std::move(busyGivenUp))
    {
    }
    // Waits for a turn and takes the next file of order for it; -1 when none
    // is left or the run is cancelled meanwhile.
    int begin(WorkOrder& order, const std::function<bool()>& cancelled)
    {
        std::unique_lock lock(m_mutex);
        while (m_reading >= (m_fast ? m_wide : 1)) {
            if (cancelled())
                return -1;
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        const int i = order.next();
        if (i >= 0) {
            ++m_reading;
            const Clock::time_point now = Clock::now();
            m_active[i] = { now, now, m_reading };
        }
        return i;
    }
    // The read of file i has come this far (got bytes). Its first megabyte
    // already tells fast storage: the other workers need not wait for the
    // rest of a large file before they read too.
    void progressed(int i, std::int64_t got)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_active.find(i);
        if (it == m_active.end())
            return;
        const Clock::time_point now = Clock::now();
        it->second.progress = now;
        if (!m_fast && got >= kJudgedBytes
            && fastRead(got, now - it->second.begun, it->second.sharing)) {
            m_fast = true;
            m_changed.notify_all();
        }
    }
    // The read of file i has come back with bytes; false when it was given up
    // meanwhile (its file has its results already).
    bool end(int i, std::int64_t bytes) { return leave(i, &bytes); }
    // Turn i ends without a read: nothing is told of the storage. False as
    // for end().
    bool release(int i) { return leave(i, nullptr); }
    // The reads given up since the last read that came back whole.
    int givenUpInARow() const
    {
        std::lock_guard lock(m_mutex);
        return m_givenUpInARow;
    }
    // The reads without progress for stall: given up, their turns free.
    std::vector<int> giveUpStalled(std::chrono::milliseconds stall)
    {
        std::vector<int> stalled;
        std::lock_guard lock(m_mutex);
        const Clock::time_point now = Clock::now();
        for (auto it = m_active.begin(); it != m_active.end();) {
            if (now - it->second.progress < stall) {
                ++it;
                continue;
            }
            stalled.push_back(it->first);
            it = m_active.erase(it);
            --m_reading;
            ++*m_busyGivenUp;
            ++m_givenUpInARow;
        }
        if (!stalled.empty())
            m_changed.notify_all();
        return stalled;
    }

private:
    using Clock = std::chrono::steady_clock;
    // Ends turn i; bytes, when given, what its read brought, which tells the
    // storage's speed.
    bool leave(int i, const std::int64_t* bytes)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_active.find(i);
        if (it == m_active.end()) {
            --*m_busyGivenUp;
            return false;
        }
        if (bytes) {
            m_fast = fastRead(*bytes, Clock::now() - it->second.begun, it->second.sharing);
            m_givenUpInARow = 0;
        }
        m_active.erase(it);
        --m_reading;
        m_changed.notify_all();
        return true;
    }
    // Faster than a network link or a spinning disk gives one file.
    static constexpr double kFastBytesPerSecond = 200e6;
    static constexpr std::chrono::milliseconds kQuickRead { 5 };
    static constexpr std::int64_t kJudgedBytes = std::int64_t(1) << 20;
    // A read that shared the storage with others had its share of it.
    static bool fastRead(std::int64_t bytes, Clock::duration took, int sharing)
    {
        return took < kQuickRead
            || double(bytes) * sharing
            >= kFastBytesPerSecond * std::chrono::duration<double>(took).count();
    }
    struct Reading {
        Clock::time_point begun;
        Clock::time_point progress; // the last
        int sharing = 1; // reads under way when it began, itself included
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, Reading> m_active;
    int m_givenUpInARow = 0;
    int m_reading = 0;
    int m_wide;
    bool m_fast = false; // the last read that came back was fast
    std::shared_ptr<std::atomic<int>> m_busyGivenUp;
};

} // namespace karumia::browser
