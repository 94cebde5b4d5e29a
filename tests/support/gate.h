// SPDX-License-Identifier: MIT
// A gate a worker waits at until the test opens it, so the test can act while
// the worker is known to be in the middle of its job.
#pragma once

#include <condition_variable>
#include <mutex>

namespace karumia::testsupport {

class Gate {
public:
    // Worker: marks itself arrived, then waits for the gate to open.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_arrived = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void waitUntilArrived()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_arrived; });
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_arrived = false;
    bool m_open = false;
};

} // namespace karumia::testsupport
