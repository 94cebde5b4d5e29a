// SPDX-License-Identifier: MIT
// Presents transition frames at most once per display refresh, handling the
// window's events while it waits, so a card turn is seen on a fast machine.
#pragma once

#include <QElapsedTimer>

namespace karumia::slideshow {

class FramePacer {
public:
    // refreshHz of 0 or less (unknown) counts as 60 Hz.
    explicit FramePacer(double refreshHz = 60.0);

    void setRefreshRate(double refreshHz);
    // Called as the first frame of a transition goes out: the next one follows
    // one refresh later.
    void restart();
    // Returns when the next refresh slot has come.
    void wait();

private:
    QElapsedTimer m_clock;
    qint64 m_periodNs = 0;
    qint64 m_nextNs = 0;
};

} // namespace karumia::slideshow
