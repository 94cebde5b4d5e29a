// SPDX-License-Identifier: MIT
#include "platform/desktop/outline_zoom.h"

#include <algorithm>
#include <cmath>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "platform/logging.h"

namespace karumia::platform {

namespace {

// One frame per display refresh at 60 Hz.
constexpr int kFrameMs = 16;
// However slow the desktop, the call returns this long after its own time.
constexpr int kGraceMs = 800;

class OutlineOverlay : public QWidget {
public:
    OutlineOverlay(QPixmap screen, bool translucent)
        : QWidget(nullptr,
            Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus
                | Qt::WindowTransparentForInput | Qt::Tool)
        , m_screen(std::move(screen))
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_DeleteOnClose, false);
        if (translucent) {
            setAttribute(Qt::WA_TranslucentBackground);
            setAttribute(Qt::WA_NoSystemBackground);
        } else {
            setAttribute(Qt::WA_OpaquePaintEvent);
        }
    }

    // Moves the outline; returns what changed on the overlay: the old
    // outline's lines and the new one's.
    QRegion setOutline(const QRect& global)
    {
        const QRegion before = lines(m_outline);
        m_outline = QRect(mapFromGlobal(global.topLeft()), global.size());
        return before.united(lines(m_outline));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (!m_screen.isNull())
            painter.drawPixmap(rect(), m_screen);
        else {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        // A dark line with a light one inside, seen on any background.
        const QRect r = m_outline.adjusted(0, 0, -1, -1);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(0, 0, 0), 1));
        painter.drawRect(r);
        painter.setPen(QPen(QColor(255, 255, 255), 1));
        painter.drawRect(r.adjusted(1, 1, -1, -1));
        painter.setPen(QPen(QColor(0, 0, 0), 1));
        painter.drawRect(r.adjusted(2, 2, -2, -2));
    }

private:
    // The three lines paintEvent draws along r's edges.
    static QRegion lines(const QRect& r)
    {
        if (r.isEmpty())
            return {};
        return QRegion(r).subtracted(QRegion(r.adjusted(kLines, kLines, -kLines, -kLines)));
    }
    static constexpr int kLines = 3;

    QPixmap m_screen;
    QRect m_outline;
};

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

} // namespace

QRect outlineAt(const QRect& from, const QRect& to, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    const auto edge = [t](int a, int b) { return static_cast<int>(std::lround(lerp(a, b, t))); };
    const int left = edge(from.x(), to.x());
    const int top = edge(from.y(), to.y());
    const int right = edge(from.x() + from.width(), to.x() + to.width());
    const int bottom = edge(from.y() + from.height(), to.y() + to.height());
    return QRect(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
}

bool drawOutlineZoom(const QRect& from, const QRect& to, std::chrono::milliseconds duration)
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        qCDebug(lcPlatform) << "outline zoom: no overlay on the" << platform << "platform";
        return false;
    }
    QScreen* screen = QGuiApplication::screenAt(to.united(from).center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return false;

    // A picture of the screen as it is now serves with or without a compositor.
    QPixmap shot = screen->grabWindow(0);
    const bool wayland = platform.startsWith(QLatin1String("wayland"));
    // XWayland cannot read the screen (its root window is not the desktop),
    // but the Wayland compositor blends its windows: a translucent overlay serves.
    const bool xwayland = !wayland && qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
    if (shot.isNull() && !wayland && !xwayland) {
        qCDebug(lcPlatform) << "outline zoom: the screen cannot be read";
        return false;
    }
    OutlineOverlay overlay(shot, shot.isNull());
    overlay.setGeometry(screen->geometry());
    overlay.setOutline(outlineAt(from, to, 0.0));
    if (wayland)
        overlay.showFullScreen(); // a client cannot place its windows there
    else
        overlay.show();

    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    const auto total = std::max<std::int64_t>(duration.count(), 1);
    QTimer frames;
    frames.setSingleShot(true);
    bool drawn = false;
    // Each frame repaints only the lines that moved (a whole screen each
    // frame made the frames late on a slow display), and the last frame
    // falls on the zoom's end, not on the next tick after it.
    QObject::connect(&frames, &QTimer::timeout, &loop, [&] {
        const qint64 elapsed = clock.elapsed();
        overlay.repaint(overlay.setOutline(outlineAt(from, to, double(elapsed) / double(total))));
        if (elapsed >= total) {
            drawn = true;
            loop.quit();
            return;
        }
        frames.start(int(std::clamp<qint64>(total - clock.elapsed(), 0, kFrameMs)));
    });
    QTimer::singleShot(static_cast<int>(duration.count()) + kGraceMs, &loop, &QEventLoop::quit);
    frames.start(kFrameMs);
    // A key or click waits for the window the zoom leads to.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    overlay.hide();
    return drawn;
}

} // namespace karumia::platform
