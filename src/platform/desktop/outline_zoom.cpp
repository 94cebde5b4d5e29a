// SPDX-License-Identifier: MIT
#include "platform/desktop/outline_zoom.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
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

    // The window's picture in place of the outline, where the outline stands.
    void setPicture(QPixmap picture)
    {
        m_picture = std::move(picture);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (!m_picture.isNull() && m_outline.contains(rect())) {
            painter.drawPixmap(m_outline, m_picture);
            return;
        }
        if (!m_screen.isNull())
            painter.drawPixmap(rect(), m_screen);
        else {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(rect(), Qt::transparent);
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
        if (!m_picture.isNull()) {
            painter.drawPixmap(m_outline, m_picture);
            return;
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
    QPixmap m_picture;
    QRect m_outline;
};

// Keeps the zoom's last frame on the screen until the window it led to has
// drawn itself: hidden at once, it let the screen behind show for a frame or
// two before the window's first paint. Deletes itself and the overlay.
class HeldOverlay : public QObject {
public:
    HeldOverlay(OutlineOverlay* overlay, QWidget* window)
        : m_overlay(overlay)
        , m_window(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
        connect(window, &QObject::destroyed, this, &HeldOverlay::release);
        QTimer::singleShot(kHoldMs, this, &HeldOverlay::release);
    }
    ~HeldOverlay() override
    {
        m_overlay->hide();
        delete m_overlay;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Where the window is shown but not drawn soon (a window manager
        // that keeps it under the overlay, unexposed), the overlay goes anyway.
        if (event->type() == QEvent::Show && watched == m_window)
            QTimer::singleShot(kAfterShowMs, this, &HeldOverlay::release);
        // A paint of the window once it is on the screen: the overlay goes
        // after it, when the window's pixels have reached the screen.
        if (event->type() == QEvent::Paint && !m_released && m_window && m_window->isVisible()) {
            const auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == m_window) {
                m_released = true;
                QTimer::singleShot(0, this, &HeldOverlay::release);
            }
        }
        return false;
    }

private:
    void release() { deleteLater(); }

    // However long the window takes to come (a slow picture makes it wait half
    // a second), the overlay goes after this.
    static constexpr int kHoldMs = 800;
    static constexpr int kAfterShowMs = 100;
    OutlineOverlay* m_overlay;
    QPointer<QWidget> m_window;
    bool m_released = false;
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

bool drawOutlineZoom(
    const QRect& from, const QRect& to, std::chrono::milliseconds duration, QWidget* leadsTo)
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
    // Held past the call when it leads to a window; otherwise gone with it.
    auto* held = new OutlineOverlay(shot, shot.isNull());
    std::unique_ptr<OutlineOverlay> owned(held);
    OutlineOverlay& overlay = *held;
    auto* target = dynamic_cast<ZoomTarget*>(leadsTo);
    QPixmap lastFrame;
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
        // The window's picture is asked for a frame ahead, so drawing it
        // does not make the last frame late.
        if (target && lastFrame.isNull() && total - clock.elapsed() <= 2 * kFrameMs)
            lastFrame = target->zoomLastFrame();
        const qint64 elapsed = clock.elapsed();
        const QRegion moved
            = overlay.setOutline(outlineAt(from, to, double(elapsed) / double(total)));
        if (elapsed >= total && !lastFrame.isNull()) {
            overlay.setPicture(lastFrame);
            overlay.repaint();
        } else
            overlay.repaint(moved);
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
    if (drawn && leadsTo && !leadsTo->isVisible())
        new HeldOverlay(owned.release(), leadsTo);
    else
        overlay.hide();
    return drawn;
}

} // namespace karumia::platform
