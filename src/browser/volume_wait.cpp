// SPDX-License-Identifier: MIT
#include "browser/volume_wait.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include <QCoreApplication>
#include <QTimer>

#include "platform/files/volumes.h"

namespace karumia::browser {
namespace {

// As long as the window may stand still before it handles events meanwhile.
constexpr auto QuietWait = std::chrono::milliseconds(50);

// Held by shared_ptr from both the waiting caller and the callback, so an answer that comes after
// askInTime has returned still has somewhere to go. Once shared, value is touched only under lock.
struct Answer {
    std::mutex lock;
    std::condition_variable arrived;
    std::optional<bool> value;
};

} // namespace

std::optional<bool> askInTime(const QString& volume, std::function<bool()> question,
    std::chrono::milliseconds limit, const std::function<bool()>& wanted)
{
    auto answer = std::make_shared<Answer>();
    const bool asked = platform::askVolume(volume, std::move(question), [answer](bool result) {
        {
            const std::lock_guard<std::mutex> hold(answer->lock);
            answer->value = result;
        }
        answer->arrived.notify_all();
        // The condition variable cannot reach a caller that is already inside processEvents; a
        // posted event can, even one that does nothing.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection); // wakes the wait below
    });
    if (!asked)
        return std::nullopt; // still silent since the last question
    const auto deadline = std::chrono::steady_clock::now() + limit;
    {
        std::unique_lock<std::mutex> hold(answer->lock);
        const bool app = QCoreApplication::instance() != nullptr;
        // With an application, a limit of 2 s blocks here for 50 ms and a limit of 30 ms for 30
        // ms. Without one there are no events to handle, so the whole limit is spent here.
        if (answer->arrived.wait_for(hold, app ? std::min(QuietWait, limit) : limit,
                [&] { return answer->value.has_value(); }))
            return answer->value;
        if (!app)
            return std::nullopt;
    }
    QTimer wake; // its timeout ends the last wait for events
    wake.setSingleShot(true);
    wake.start(limit);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            // Let go again before processEvents, so that the callback can store its answer while
            // handlers run.
            const std::lock_guard<std::mutex> hold(answer->lock);
            if (answer->value)
                return answer->value;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (wanted && !wanted())
            return std::nullopt;
    }
    // An answer that came during the last round of events still counts; otherwise value is empty
    // and the caller gets nullopt.
    const std::lock_guard<std::mutex> hold(answer->lock);
    return answer->value;
}

QString volumeOf(const QString& folder)
{
    std::vector<QString> points;
    for (const platform::Mount& m : platform::mountTable())
        points.push_back(m.point);
    return platform::mountPointOf(folder, points);
}

} // namespace karumia::browser
