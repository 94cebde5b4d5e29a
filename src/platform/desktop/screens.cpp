// SPDX-License-Identifier: MIT
#include "platform/desktop/screens.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace karumia::platform {

namespace {

// Chooses the monitor the program counts as its screen from where its home window stands.
// setHomeWindow stores the window here, and homeScreen passes its frame and the monitors'
// geometries to screenHolding, which compares overlaps and then distances. The QPointer becomes
// null when the window is destroyed, which sends homeScreen back to the primary screen.
QPointer<QWindow>& homeWindow()
{
    static QPointer<QWindow> window;
    return window;
}

// The squared distance from p to the nearest point of r.
qint64 distanceSquared(const QPoint& p, const QRect& r)
{
    // QRect::right() is the last column inside: for a screen 0 to 1919, a point at 1920 is 1 away.
    const qint64 dx
        = p.x() < r.left() ? r.left() - p.x() : (p.x() > r.right() ? p.x() - r.right() : 0);
    const qint64 dy
        = p.y() < r.top() ? r.top() - p.y() : (p.y() > r.bottom() ? p.y() - r.bottom() : 0);
    return dx * dx + dy * dy;
}

} // namespace

int screenHolding(const QRect& window, const QList<QRect>& screens, int fallback)
{
    if (screens.isEmpty())
        return fallback;
    const QPoint centre = window.center();
    int best = -1;
    qint64 bestArea = 0;
    for (int i = 0; i < screens.size(); ++i) {
        const QRect part = window.intersected(screens[i]);
        const qint64 area = part.isEmpty() ? 0 : qint64(part.width()) * part.height();
        // On equal areas the choice moves only to a screen that has the centre when the current
        // best lacks it. A window spanning 1820 to 2019 over two screens 1920 wide has 100 columns
        // on each; its centre, 1919, keeps the first.
        if (area > bestArea
            || (area == bestArea && area > 0 && best >= 0 && !screens[best].contains(centre)
                && screens[i].contains(centre))) {
            best = i;
            bestArea = area;
        }
    }
    if (best >= 0)
        return best;
    // Reached when no screen overlaps the window; the strict comparison keeps the earlier of two
    // equally near screens.
    int nearest = 0;
    for (int i = 1; i < screens.size(); ++i)
        if (distanceSquared(centre, screens[i]) < distanceSquared(centre, screens[nearest]))
            nearest = i;
    return nearest;
}

void setHomeWindow(QWindow* window)
{
    homeWindow() = window;
}

QScreen* homeScreen()
{
    const QList<QScreen*> all = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    QWindow* window = homeWindow();
    if (!window || all.isEmpty())
        return primary;
    // Where the platform has placed the window, as far as the program can
    // know it; a native Wayland window knows only its screen.
    if (!window->isVisible()
        || QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return window->screen() ? window->screen() : primary;
    // Filled in the order of all, so the index screenHolding returns also fits that list.
    QList<QRect> areas;
    for (QScreen* s : all)
        areas << s->geometry();
    const int index = screenHolding(window->frameGeometry(), areas, int(all.indexOf(primary)));
    return index >= 0 && index < all.size() ? all[index] : primary;
}

} // namespace karumia::platform
