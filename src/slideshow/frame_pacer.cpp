// SPDX-License-Identifier: MIT
#include "slideshow/frame_pacer.h"

#include <cmath>

#include <QEventLoop>
#include <QTimer>

namespace karumia::slideshow {

// Paces frames against a deadline, m_nextNs, which restart sets one period ahead and wait sleeps
// towards in an event loop, then moves on.
FramePacer::FramePacer(double refreshHz)
{
    setRefreshRate(refreshHz);
    m_clock.start();
}

void FramePacer::setRefreshRate(double refreshHz)
{
    // Written as a negation so that NaN also falls back to 60.
    if (!(refreshHz > 1.0) || !std::isfinite(refreshHz))
        refreshHz = 60.0;
    m_periodNs = static_cast<qint64>(1e9 / refreshHz);
}

void FramePacer::restart()
{
    m_nextNs = m_clock.nsecsElapsed() + m_periodNs;
}

void FramePacer::wait()
{
    const qint64 now = m_clock.nsecsElapsed();
    if (now < m_nextNs) {
        // Rounded up, so the timer is not set short of the slot: 16,666,666 ns gives 17 ms.
        const int ms = static_cast<int>((m_nextNs - now + 999'999) / 1'000'000);
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Late frames start a fresh count instead of rushing to catch up.
    const qint64 after = m_clock.nsecsElapsed();
    m_nextNs = after - m_nextNs > m_periodNs ? after + m_periodNs : m_nextNs + m_periodNs;
}

} // namespace karumia::slideshow
