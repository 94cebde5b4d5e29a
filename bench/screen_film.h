// SPDX-License-Identifier: MIT
// The whole screen of an X server filmed as a camera in front of it would:
// grab after grab of the root window through shared memory, each compared with
// the one before, and the pointer's clicks sent as the server's own (XTest).
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QRgb>
#include <QString>

namespace karumia::bench {

class ScreenFilm {
public:
    using Clock = std::chrono::steady_clock;
    explicit ScreenFilm(const QString& display);
    ~ScreenFilm();
    ScreenFilm(const ScreenFilm&) = delete;
    ScreenFilm& operator=(const ScreenFilm&) = delete;
    bool ok() const { return m_ok; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // Grabs the screen; true when it differs from the grab before.
    bool grab();
    // Whether the last grab differs from the one before within area.
    bool changedIn(const QRegion& area) const;
    // The last grab as a picture.
    QImage frame() const;
    // A pixel of the last grab.
    QRgb pixel(int x, int y) const;
    // The share of points on a grid over the screen whose pixels differ
    // between the last grab and the one kept by keep().
    double changedSinceKept() const;
    void keep();

    void movePointer(QPoint at);
    void button(bool press);

    // A step sent at a moment of the film (a click's release).
    struct Step {
        std::chrono::milliseconds at; // after start
        std::function<void()> send;
    };
    struct Result {
        double lastChangeMs = -1; // when the last change was on the screen, after start
        double firstChangeMs = -1;
        double lastChangeInAreaMs = -1; // the same within the area given
        int changes = 0;
        bool still = false; // false: the time ran out first
    };
    // Films from start on until the screen has stood still for `still` and
    // shows() says it shows what is awaited. The screen is grabbed when the
    // server reports drawing on it (DAMAGE), so the film costs the server
    // nothing while nothing is drawn; a change's time is the moment of that
    // report.
    Result filmUntilStill(Clock::time_point start, std::chrono::milliseconds still,
        std::chrono::milliseconds limit, const std::function<bool()>& shows,
        std::vector<Step> steps = {}, const QRegion& area = {});

private:
    struct Frame;
    void traceChange(double at) const;
    // True when the server reported drawing on the screen within that time.
    bool waitForDamage(std::chrono::milliseconds within);
    void* m_display = nullptr;
    unsigned long m_root = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_ok = false;
    std::vector<Frame*> m_frames; // two grabs in turn
    int m_current = 0;
    int m_damageEvent = 0;
    unsigned long m_damage = 0;
    std::vector<QRgb> m_kept;
};

} // namespace karumia::bench
