// SPDX-License-Identifier: MIT
#include "viewer/viewer_load.h"
#include "platform/desktop/screens.h"

#include <cmath>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "platform/logging.h"
#include "viewer/viewer_rules.h"

namespace karumia::viewer {

// The size callback answers with the size to decode to, and an empty QSize leaves the picture at
// full size. A 4000x3000 JPEG on a 1920x1080 screen is placed at 1920x1440, so it is decoded at
// 4/8, 2000x1500, the smallest eighth that still covers that.
std::optional<platform::Picture> loadForScreen(const QString& key, QSize screenPx)
{
    const int sw = screenPx.width();
    const int sh = screenPx.height();
    return platform::loadPicture(key, [sw, sh](const QByteArray& format, QSize upright) {
        const ShownPicture shown = placeShown(sw, sh, upright.width(), upright.height());
        // A camera RAW is scaled as it is decoded anyway: straight to the drawn size.
        if (format == "raw")
            return shown.scaled ? QSize(shown.w, shown.h) : QSize();
        if (format != "jpeg" && format != "jpg")
            return QSize();
        return shown.scaled ? reducedDecodeSize(upright, QSize(shown.w, shown.h)) : QSize();
    });
}

QSize primaryScreenPixels()
{
    QScreen* screen = platform::homeScreen();
    if (!screen)
        return {};
    // Rounded the same way as Karumia_pre::Form_Load does it: begin() finds a prefetch only when
    // both sizes are equal. 1536x864 at 1.25 gives 1920x1080.
    const qreal ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    const QRect g = screen->geometry();
    return { static_cast<int>(std::lround(g.width() * ratio)),
        static_cast<int>(std::lround(g.height() * ratio)) };
}

ViewerLoad::ViewerLoad()
    : ViewerLoad(Options {})
{
}

ViewerLoad::ViewerLoad(Options options)
    : m_options(std::move(options))
{
    if (!m_options.load)
        m_options.load = loadForScreen;
    if (!m_options.screen)
        m_options.screen = primaryScreenPixels;
}

ViewerLoad::~ViewerLoad() = default;

// The worker's function holds copies of the loader, key and size and nothing of this object, so it
// does not depend on the ViewerLoad staying alive.
ViewerLoad::Job ViewerLoad::startLoad(const QString& key, QSize screenPx) const
{
    return Job(
        [load = m_options.load, key, screenPx](common::JobContext& context) {
            // A prefetch replaced before its worker began is not decoded at all.
            if (context.abandoned())
                return platform::SharedPicture();
            // Processor time: the read's waits for the storage never count.
            context.beginBoundedWork();
            // A failed load ends as a null picture, which the viewer draws as an empty one.
            std::optional<platform::Picture> picture = load(key, screenPx);
            return picture ? std::make_shared<const platform::Picture>(std::move(*picture))
                           : platform::SharedPicture();
        },
        m_options.ceiling);
}

bool ViewerLoad::aheadIs(const QString& key, QSize screenPx) const
{
    // A double-click comes within its interval of the press that began it.
    const auto fresh = std::chrono::milliseconds(2 * QApplication::doubleClickInterval() + 1000);
    // With a double-click interval of 500 ms a prefetch counts for 2000 ms; after that the key is
    // loaded anew.
    return m_ahead.valid() && m_aheadKey == key && m_aheadScreen == screenPx
        && std::chrono::steady_clock::now() - m_aheadStarted <= fresh;
}

void ViewerLoad::prefetch(const QString& key)
{
    const QSize screen = m_options.screen();
    // A match keeps its first start time, so repeated presses do not prolong it. An empty key
    // passes on and just drops the prefetch.
    if (!key.isEmpty() && aheadIs(key, screen))
        return;
    m_ahead.abandon();
    if (key.isEmpty() || screen.isEmpty())
        return;
    m_aheadKey = key;
    m_aheadScreen = screen;
    m_aheadStarted = std::chrono::steady_clock::now();
    m_ahead = startLoad(key, screen);
}

ViewerLoad::Job ViewerLoad::share(const QString& key)
{
    prefetch(key);
    return m_ahead.share();
}

ViewerLoad::Job ViewerLoad::begin(const QString& key, QSize screenPx)
{
    // Asked before the move, since aheadIs() looks at m_ahead itself. The prefetch leaves m_ahead
    // either way: handed to the caller or abandoned.
    const bool ahead = aheadIs(key, screenPx);
    Job job = std::move(m_ahead);
    if (!ahead) {
        job.abandon();
        return startLoad(key, screenPx);
    }
    qCDebug(lcViewer) << "picture loaded ahead:" << key;
    return job;
}

} // namespace karumia::viewer
