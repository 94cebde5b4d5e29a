// SPDX-License-Identifier: MIT
#include "viewer/viewer_load.h"

#include <cmath>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>

#include "platform/logging.h"
#include "viewer/viewer_rules.h"

namespace karumia::viewer {

namespace {

// How often a waiting load lets the user-interface thread handle its other events.
constexpr std::chrono::milliseconds kEventsEvery { 10 };

} // namespace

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
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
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

ViewerLoad::Job ViewerLoad::startLoad(const QString& key, QSize screenPx) const
{
    return Job([load = m_options.load, key, screenPx](common::JobContext& context) {
        // A prefetch replaced before its worker began is not decoded at all.
        if (context.abandoned())
            return std::optional<platform::Picture>();
        return load(key, screenPx);
    });
}

void ViewerLoad::prefetch(const QString& key)
{
    m_ahead.abandon();
    const QSize screen = m_options.screen();
    if (key.isEmpty() || screen.isEmpty())
        return;
    m_aheadKey = key;
    m_aheadScreen = screen;
    m_aheadStarted = std::chrono::steady_clock::now();
    m_ahead = startLoad(key, screen);
}

bool ViewerLoad::aheadServes(const QString& key, QSize screenPx) const
{
    // A double-click comes within its interval of the press that began it.
    const auto fresh = std::chrono::milliseconds(2 * QApplication::doubleClickInterval() + 1000);
    return m_ahead.valid() && m_aheadKey == key && m_aheadScreen == screenPx
        && std::chrono::steady_clock::now() - m_aheadStarted <= fresh;
}

void ViewerLoad::begin(const QString& key, QSize screenPx)
{
    if (key.isEmpty() || aheadServes(key, screenPx))
        return;
    m_ahead.abandon();
    m_aheadKey = key;
    m_aheadScreen = screenPx;
    m_aheadStarted = std::chrono::steady_clock::now();
    m_ahead = startLoad(key, screenPx);
}

std::optional<platform::Picture> ViewerLoad::load(const QString& key, QSize screenPx)
{
    const bool ahead = aheadServes(key, screenPx);
    Job job = std::move(m_ahead);
    if (!ahead)
        job.abandon();
    if (ahead)
        qCDebug(lcViewer) << "picture loaded ahead:" << key;
    else
        job = startLoad(key, screenPx);

    QElapsedTimer waited;
    waited.start();
    while (!job.waitFor(kEventsEvery)) {
        if (waited.elapsed() >= m_options.budget.count() || job.overCeiling()) {
            job.abandon();
            qCDebug(lcViewer) << "load over its budget, cannot be loaded:" << key;
            return std::nullopt;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    return job.take();
}

} // namespace karumia::viewer
