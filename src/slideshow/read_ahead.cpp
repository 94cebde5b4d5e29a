// SPDX-License-Identifier: MIT
#include "slideshow/read_ahead.h"

#include <chrono>
#include <utility>

#include "platform/logging.h"

namespace karumia::slideshow {

namespace {

// On the worker. The canvas is a bitmap of the worker's own, so the drawing is
// the step's own, pixel for pixel; only a plain image leaves the thread.
ReadAhead::Composed compose(const QString& path, int W, int H, std::int32_t backColor,
    const ReadAhead::Composer& composer, const common::JobContext& context)
{
    ReadAhead::Composed out;
    // Taken before the read, so that a change while it reads shows at the take.
    out.stamp = platform::regularFileStamp(path);
    // No stamp, or a job already let go, ends here before the costly decode. The screen stays
    // null, and take() turns a null screen down.
    if (!out.stamp || context.abandoned())
        return out;
    const platform::HDC dc = platform::CreateCompatibleDC(0);
    const platform::HBITMAP bitmap = platform::CreateCompatibleBitmap(dc, W, H);
    const platform::HGDIOBJ saved = platform::SelectObject(dc, bitmap);
    platform::FillRect(dc, 0, 0, W, H, backColor);
    // The composer gets a canvas already filled with the back colour, so a picture smaller than
    // the screen has its border.
    out.composed = composer(dc, W, H, path, backColor);
    // A shallow copy: it keeps the pixels when the bitmap goes.
    if (const QImage* image = platform::dcImage(dc); image && image->size() == QSize(W, H))
        out.screen = *image;
    // The bitmap is selected out before it is deleted, because GDI does not delete an object that
    // a DC still holds.
    platform::SelectObject(dc, saved);
    platform::DeleteObject(bitmap);
    platform::DeleteDC(dc);
    return out;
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
    // Comes before the members below are overwritten: cancel() files an unfinished job under the
    // old path, size and colour.
    cancel();
    if (W <= 0 || H <= 0)
        return;
    m_path = path;
    m_W = W;
    m_H = H;
    m_backColor = backColor;
    // Results of stalled jobs that have finished meanwhile are dropped unused; the search below
    // sees the remaining ones. Calling start() twice with the same values while the worker is busy
    // thus parks the job and takes the same one back.
    std::erase_if(m_stalled, [](const Stalled& s) { return s.job.finished(); });
    for (auto it = m_stalled.begin(); it != m_stalled.end(); ++it) {
        if (it->path == path && it->W == W && it->H == H && it->backColor == backColor) {
            m_job = std::move(it->job);
            m_stalled.erase(it);
            return;
        }
    }
    // The worker gets copies of everything, composer included, and no pointer to this object,
    // since the job may still run after the destructor has let it go.
    m_job = common::BackgroundJob<Composed>(
        [path, W, H, backColor, composer = m_composer](common::JobContext& context) {
            try {
                return compose(path, W, H, backColor, composer, context);
            } catch (...) {
                qCDebug(lcSlideshow) << "read ahead failed:" << path;
                return Composed {};
            }
        });
}

bool ReadAhead::isFor(const QString& path, int W, int H, std::int32_t backColor) const
{
    return m_job.valid() && m_path == path && m_W == W && m_H == H && m_backColor == backColor;
}

void ReadAhead::prepare(const QString& path, int W, int H, std::int32_t backColor)
{
    if (!isFor(path, W, H, backColor)) {
        start(path, W, H, backColor);
        return;
    }
    if (!m_job.finished())
        return; // still reading: the step waits for it
    // The finished result is taken out here, on the calling thread, and moves into a second job
    // with the same key. The check of the file may block, so it is left to the worker; until it is
    // done, take() finds the job unfinished.
    m_job = common::BackgroundJob<Composed>(
        [ahead = m_job.take(), path, W, H, backColor, composer = m_composer](
            common::JobContext& context) {
            try {
                // A null screen also fails this test, so a failed read ahead gets a second try. A
                // file that has vanished has no stamp and differs from the one stored.
                if (!ahead.screen.isNull() && platform::regularFileStamp(path) == ahead.stamp)
                    return ahead;
                qCDebug(lcSlideshow) << "changed since it was read ahead, composed again:" << path;
                return compose(path, W, H, backColor, composer, context);
            } catch (...) {
                qCDebug(lcSlideshow) << "composing failed:" << path;
                return Composed {};
            }
        });
}

std::optional<ComposedPicture> ReadAhead::take(
    const QString& path, int W, int H, std::int32_t backColor, platform::HDC canvas)
{
    if (!m_job.valid())
        return std::nullopt;
    if (!m_job.finished()) {
        cancel();
        qCDebug(lcSlideshow) << "not composed yet, let go:" << path;
        return std::nullopt;
    }
    // Asked before the job is taken, because isFor() needs a job that is still valid.
    const bool wanted = isFor(path, W, H, backColor);
    Composed job = m_job.take();
    if (job.screen.isNull() || !wanted)
        return std::nullopt;
    QImage* target = platform::dcImage(canvas);
    // The swap replaces the canvas image whole, so size and format must match what the DC held
    // before.
    if (!target || target->size() != job.screen.size() || target->format() != job.screen.format())
        return std::nullopt;
    // The canvas takes the composed pixels over whole; its old buffer goes with the job.
    std::swap(*target, job.screen);
    return job.composed;
}

void ReadAhead::cancel()
{
    // Moved out before abandon() below, so that a running job stays in the list for start() to
    // find.
    if (m_job.valid() && !m_job.finished())
        m_stalled.push_back({ m_path, m_W, m_H, m_backColor, std::move(m_job) });
    m_job.abandon();
}

bool ReadAhead::waitForDone(int msecs) const
{
    if (!m_job.valid())
        return true;
    if (msecs < 0) {
        // A negative time means no limit: the wait is repeated in slices of an hour until the job
        // is done.
        while (!m_job.waitFor(std::chrono::hours(1))) { }
        return true;
    }
    return m_job.waitFor(std::chrono::milliseconds(msecs));
}

} // namespace karumia::slideshow
