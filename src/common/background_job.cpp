// SPDX-License-Identifier: MIT
#include "common/background_job.h"

#include <system_error>
#include <thread>

#include <pthread.h>

namespace karumia::common {

namespace {

// Counts the work under way in the whole process and measures the processor time of single
// threads. startThread() and StillRunning change the count through add(), under one mutex, and
// waitForBackgroundWork() sleeps until it is 0. The worker records its clock and the start of its
// bounded part in JobCore, and overCeiling() reads them from the owner's side.
std::mutex g_mutex;
std::condition_variable g_changed;
int g_running = 0;

void add(int n)
{
    std::lock_guard lock(g_mutex);
    g_running += n;
    g_changed.notify_all();
}

std::int64_t nanoseconds(const timespec& t)
{
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

} // namespace

int backgroundWorkRunning()
{
    std::lock_guard lock(g_mutex);
    return g_running;
}

bool waitForBackgroundWork(std::chrono::milliseconds atMost)
{
    std::unique_lock lock(g_mutex);
    return g_changed.wait_for(lock, atMost, [] { return g_running == 0; });
}

StillRunning::StillRunning()
{
    add(1);
}

StillRunning::~StillRunning()
{
    add(-1);
}

CpuMark CpuMark::here()
{
    CpuMark mark;
    timespec now {};
    if (pthread_getcpuclockid(pthread_self(), &mark.m_clock) == 0
        && clock_gettime(mark.m_clock, &now) == 0) {
        mark.m_fromNs = nanoseconds(now);
        mark.m_valid = true;
    }
    return mark;
}

std::chrono::nanoseconds CpuMark::spent() const
{
    timespec now {};
    if (!m_valid || clock_gettime(m_clock, &now) != 0)
        return std::chrono::nanoseconds(0);
    return std::chrono::nanoseconds(nanoseconds(now) - m_fromNs);
}

void JobContext::beginBoundedWork()
{
    timespec now {};
    // The calling thread's own clock, the same one enterWorker() stored, so overCeiling() can
    // subtract the two readings.
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0)
        m_core.boundedFromNs = nanoseconds(now);
}

namespace detail {

bool startThread(std::function<void()> body)
{
    // Counted before the thread exists, so nobody can read 0 between the start and the body; taken
    // back below when no thread could be made.
    add(1);
    try {
        // Detached: a read that hangs must hold neither its owner nor the end
        // of the program, which asks backgroundWorkRunning() instead.
        std::thread([body = std::move(body)] {
            body();
            add(-1);
        }).detach();
    } catch (const std::system_error&) {
        add(-1);
        return false;
    }
    return true;
}

void enterWorker(JobCore& core)
{
    clockid_t clock {};
    const bool have = pthread_getcpuclockid(pthread_self(), &clock) == 0;
    std::lock_guard lock(core.mutex);
    core.cpuClock = clock;
    core.haveClock = have;
}

bool overCeiling(JobCore& core)
{
    // Held to the end: the worker needs this mutex to set done, so it cannot finish while its
    // clock is read.
    std::lock_guard lock(core.mutex);
    // Still -1 until beginBoundedWork(), so time spent reading is not charged. With a start at 2 s
    // and a ceiling of 30 s, a clock at 33 s is over and one at 32 s is not.
    const std::int64_t from = core.boundedFromNs.load();
    // Not done: the worker, and so its clock, still exist.
    if (core.done || !core.haveClock || from < 0)
        return false;
    timespec now {};
    if (clock_gettime(core.cpuClock, &now) != 0)
        return false;
    return std::chrono::nanoseconds(nanoseconds(now) - from) > core.ceiling;
}

} // namespace detail

} // namespace karumia::common
