// SPDX-License-Identifier: MIT
// Work on a worker thread of its own that its owner may stop waiting for: a
// file on storage may be slow, hang or vanish, so reading waits without a
// budget and can be abandoned at once; only the decoding that follows is
// bounded, by the processor time it spends. An abandoned job finishes alone
// and its result is dropped. Every job still running is counted, so that the
// program's end asks once whether it may tear the libraries down.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include <time.h> // NOLINT(modernize-deprecated-headers): POSIX clockid_t, clock_gettime

#include "platform/files/regular_file.h"

namespace karumia::common {

// The processor time a job's decoding may spend before its owner gives it up:
// generous, as a large picture honestly needs seconds; only a runaway decode
// comes near it.
inline constexpr std::chrono::seconds kDecodeCeiling { 30 };
// A read of a file that brings nothing for this long is storage that does not
// answer: its job is given up as one that cannot be loaded.
inline constexpr std::chrono::seconds kReadStall { 2 };
// How often a window looks whether a job it waits for has settled.
inline constexpr std::chrono::milliseconds kJobPollEvery { 20 };

// Jobs (and other marks below) still running, whether anyone waits for them.
int backgroundWorkRunning();
// Tests: waits until nothing runs, at most atMost; true when nothing runs.
bool waitForBackgroundWork(std::chrono::milliseconds atMost);

// Held for as long as work runs that the program's end must not tear the
// libraries down under (a pool left to finish its given-up work alone).
class StillRunning {
public:
    StillRunning();
    ~StillRunning();
    StillRunning(const StillRunning&) = delete;
    StillRunning& operator=(const StillRunning&) = delete;
};

// The processor time one thread has spent since the mark was taken on it.
// Read from another thread only while the marked thread still runs the work
// it marked (its clock goes with the thread).
class CpuMark {
public:
    // On the thread to be measured.
    static CpuMark here();
    bool valid() const { return m_valid; }
    std::chrono::nanoseconds spent() const;

private:
    clockid_t m_clock {};
    std::int64_t m_fromNs = 0;
    bool m_valid = false;
};

namespace detail {

struct JobCore {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false; // the result is the worker's until then
    std::atomic<bool> abandoned = false;
    std::chrono::nanoseconds ceiling { kDecodeCeiling };
    clockid_t cpuClock {}; // the worker's; valid while not done
    bool haveClock = false;
    std::atomic<std::int64_t> boundedFromNs = -1; // processor time when decoding began
    std::atomic<std::int64_t> inReadSince = -1; // platform::ReadWatch of the worker
};

// Starts body on a new thread, counted as running until it returns; false
// when no thread could be made (body then never runs).
bool startThread(std::function<void()> body);
// The worker's side: takes its processor clock.
void enterWorker(JobCore& core);
// Whether the bounded part of the work has spent more than its ceiling.
bool overCeiling(JobCore& core);

} // namespace detail

// What the work sees on its worker.
class JobContext {
public:
    explicit JobContext(detail::JobCore& core)
        : m_core(core)
    {
    }
    // The owner no longer wants the result: the work may stop early.
    bool abandoned() const { return m_core.abandoned.load(); }
    // From here on the work counts against the ceiling (call it once the bytes
    // are read and the decoding begins).
    void beginBoundedWork();

private:
    detail::JobCore& m_core;
};

// The owner's handle on one job. T is the result (default-constructible); an
// exception in the work, or no thread to run it on, gives T{}.
template <typename T> class BackgroundJob {
public:
    using Work = std::function<T(JobContext&)>;

    BackgroundJob() = default;
    explicit BackgroundJob(Work work, std::chrono::nanoseconds ceiling = kDecodeCeiling)
        : m_state(std::make_shared<State>())
    {
        m_state->ceiling = ceiling;
        const bool started = detail::startThread([state = m_state, work = std::move(work)] {
            detail::enterWorker(*state);
            const platform::ReadWatch watch(&state->inReadSince);
            JobContext context(*state);
            T result {};
            try {
                result = work(context);
            } catch (...) {
                result = T {};
            }
            std::lock_guard lock(state->mutex);
            if (!state->abandoned)
                state->result = std::move(result);
            state->done = true;
            state->finished.notify_all();
        });
        if (!started) {
            std::lock_guard lock(m_state->mutex);
            m_state->done = true;
        }
    }
    // Dropping the handle abandons the job.
    ~BackgroundJob() { abandon(); }
    BackgroundJob(BackgroundJob&&) noexcept = default;
    BackgroundJob& operator=(BackgroundJob&& other) noexcept
    {
        if (this != &other) {
            abandon();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // True while the handle holds a job, finished or not.
    bool valid() const { return m_state != nullptr; }
    // A second handle on the same job, for a result of shared pixels that two
    // owners wait for (a copyable T): the job is abandoned only once every
    // handle has let go of it, and each handle takes the result once.
    BackgroundJob share() const requires std::is_copy_constructible_v<T>
    {
        BackgroundJob other;
        if (!m_state)
            return other;
        std::lock_guard lock(m_state->mutex);
        ++m_state->owners;
        other.m_state = m_state;
        return other;
    }
    bool finished() const
    {
        if (!m_state)
            return false;
        std::lock_guard lock(m_state->mutex);
        return m_state->done;
    }
    // Waits at most atMost for the job to finish; true when it has.
    template <typename Rep, typename Period>
    bool waitFor(std::chrono::duration<Rep, Period> atMost) const
    {
        if (!m_state)
            return false;
        std::unique_lock lock(m_state->mutex);
        return m_state->finished.wait_for(lock, atMost, [this] { return m_state->done; });
    }
    // True when its decoding has run past the ceiling: the owner gives it up.
    bool overCeiling() const { return m_state && detail::overCeiling(*m_state); }
    // True when one read of a file has been under way for longer than stall:
    // the storage does not answer, and the owner gives the job up.
    bool stalled(std::chrono::nanoseconds stall = kReadStall) const
    {
        if (!m_state)
            return false;
        const std::int64_t since = m_state->inReadSince.load();
        return since >= 0 && platform::readWatchClockNs() - since > stall.count();
    }
    // The result of a finished job, and the handle is empty; T{} when none.
    T take()
    {
        if (!m_state)
            return T {};
        T result {};
        {
            std::lock_guard lock(m_state->mutex);
            if (m_state->done) {
                if constexpr (std::is_copy_constructible_v<T>) {
                    if (m_state->owners > 1)
                        result = m_state->result;
                    else
                        result = std::move(m_state->result);
                } else {
                    result = std::move(m_state->result);
                }
            }
            --m_state->owners;
        }
        m_state.reset();
        return result;
    }
    // The owner's look at a job it waits for while its window goes on
    // answering (every kJobPollEvery): Done once it has finished, its result
    // in *result; a job past its ceiling, or whose read has stalled, is given
    // up here (GivenUp, *result T{}, as for one that cannot be done).
    enum class Look { Running, Done, GivenUp };
    Look look(T* result)
    {
        if (finished()) {
            *result = take();
            return Look::Done;
        }
        if (!overCeiling() && !stalled())
            return Look::Running;
        abandon();
        *result = T {};
        return Look::GivenUp;
    }
    // Lets go of the job at once: it finishes alone, its result dropped.
    void abandon()
    {
        if (!m_state)
            return;
        {
            std::lock_guard lock(m_state->mutex);
            if (--m_state->owners == 0) {
                m_state->abandoned = true;
                if (m_state->done)
                    m_state->result = T {};
            }
        }
        m_state.reset();
    }

private:
    struct State : detail::JobCore {
        T result {};
        int owners = 1; // handles on the job, under the mutex
    };
    std::shared_ptr<State> m_state;
};

} // namespace karumia::common
