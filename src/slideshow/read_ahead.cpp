// SPDX-License-Identifier: MIT
#include "slideshow/read_ahead.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include <QImage>
#include <QThreadPool>

#include "platform/logging.h"
#include "platform/regular_file.h"

namespace karumia::slideshow {

struct ReadAhead::Job {
    QString path;
    int W = 0;
    int H = 0;
    std::int32_t backColor = 0;
    std::atomic<bool> dropped = false;

    mutable std::mutex mutex;
    mutable std::condition_variable doneChanged;
    bool done = false; // the fields below are the worker's until then
    std::optional<platform::FileStamp> stamp;
    QImage screen;
    ComposedPicture composed;
};

namespace {

using Job = ReadAhead::Job;

// On the worker. The canvas is a bitmap of the worker's own, so the drawing is
// the step's own, pixel for pixel; only a plain image leaves the thread.
void compose(Job& job, const ReadAhead::Composer& composer)
{
    // Taken before the read, so that a change while it reads shows at the take.
    job.stamp = platform::regularFileStamp(job.path);
    if (!job.stamp || job.dropped)
        return;
    const platform::HDC dc = platform::CreateCompatibleDC(0);
    const platform::HBITMAP bitmap = platform::CreateCompatibleBitmap(dc, job.W, job.H);
    const platform::HGDIOBJ saved = platform::SelectObject(dc, bitmap);
    platform::FillRect(dc, 0, 0, job.W, job.H, job.backColor);
    job.composed = composer(dc, job.W, job.H, job.path, job.backColor);
    // A shallow copy: it keeps the pixels when the bitmap goes.
    if (const QImage* image = platform::dcImage(dc); image && image->size() == QSize(job.W, job.H))
        job.screen = *image;
    platform::SelectObject(dc, saved);
    platform::DeleteObject(bitmap);
    platform::DeleteDC(dc);
}

} // namespace

ReadAhead::ReadAhead(Composer composer)
    : m_composer(std::move(composer))
{
    if (!m_composer) {
        m_composer
            = [](platform::HDC canvas, int W, int H, const QString& path, std::int32_t back) {
                  return composePicture(canvas, W, H, path, canvas, back);
              };
    }
}

ReadAhead::~ReadAhead()
{
    cancel();
}

void ReadAhead::start(const QString& path, int W, int H, std::int32_t backColor)
{
    cancel();
    if (W <= 0 || H <= 0)
        return;
    auto job = std::make_shared<Job>();
    job->path = path;
    job->W = W;
    job->H = H;
    job->backColor = backColor;
    m_job = job;
    // The global pool is waited for when the application object goes, so a
    // worker never outlives what it draws with; that wait is one decode at most.
    QThreadPool::globalInstance()->start([job, composer = m_composer] {
        try {
            compose(*job, composer);
        } catch (...) {
            job->screen = QImage();
            qCDebug(lcSlideshow) << "read ahead failed:" << job->path;
        }
        std::lock_guard lock(job->mutex);
        job->done = true;
        job->doneChanged.notify_all();
    });
}

std::optional<ComposedPicture> ReadAhead::take(
    const QString& path, int W, int H, std::int32_t backColor, platform::HDC canvas)
{
    const std::shared_ptr<Job> job = std::exchange(m_job, nullptr);
    if (!job)
        return std::nullopt;
    {
        std::lock_guard lock(job->mutex);
        if (!job->done) {
            job->dropped = true;
            qCDebug(lcSlideshow) << "read ahead not finished, the step decodes:" << path;
            return std::nullopt;
        }
    }
    if (job->screen.isNull() || job->path != path || job->W != W || job->H != H
        || job->backColor != backColor)
        return std::nullopt;
    if (platform::regularFileStamp(path) != job->stamp) {
        qCDebug(lcSlideshow) << "changed since it was read ahead, the step decodes:" << path;
        return std::nullopt;
    }
    QImage* target = platform::dcImage(canvas);
    if (!target || target->size() != job->screen.size() || target->format() != job->screen.format())
        return std::nullopt;
    // The canvas takes the composed pixels over whole; its old buffer goes with the job.
    std::swap(*target, job->screen);
    return job->composed;
}

void ReadAhead::cancel()
{
    if (const std::shared_ptr<Job> job = std::exchange(m_job, nullptr))
        job->dropped = true;
}

bool ReadAhead::waitForDone(int msecs) const
{
    if (!m_job)
        return true;
    std::unique_lock lock(m_job->mutex);
    const auto isDone = [job = m_job.get()] { return job->done; };
    if (msecs < 0) {
        m_job->doneChanged.wait(lock, isDone);
        return true;
    }
    return m_job->doneChanged.wait_for(lock, std::chrono::milliseconds(msecs), isDone);
}

} // namespace karumia::slideshow
