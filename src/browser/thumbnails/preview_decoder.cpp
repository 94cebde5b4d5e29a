// SPDX-License-Identifier: MIT
#include "browser/thumbnails/preview_decoder.h"

#include "platform/logging.h"

namespace karumia::browser {

// Holds one decode job and one callback at a time. start() replaces both, taking a shared load if
// there is a valid one, and waits briefly; a job that outlasts the wait is left for poll() to
// collect. Either way the result passes through finish(), while cancel() drops job and callback
// together.
PreviewDecoder::PreviewDecoder()
    : PreviewDecoder(Options {})
{
}

PreviewDecoder::PreviewDecoder(Options options)
    : m_options(std::move(options))
{
    if (!m_options.decode)
        m_options.decode = [](const QString& path) { return platform::loadPicture(path); };
}

PreviewDecoder::~PreviewDecoder() = default;

void PreviewDecoder::start(
    const QString& path, Done done, std::optional<std::chrono::milliseconds> wait)
{
    cancel(); // an earlier decode finishes unheard
    m_done = std::move(done);
    if (m_options.shared)
        m_job = m_options.shared(path);
    // The ceiling counts processor time, so the read's waits for the storage
    // never count against it.
    if (!m_job.valid())
        m_job = Job(
            [decode = m_options.decode, path](common::JobContext& context) {
                context.beginBoundedWork();
                std::optional<Picture> picture = decode(path);
                return picture ? std::make_shared<const Picture>(std::move(*picture))
                               : platform::SharedPicture();
            },
            m_options.ceiling);
    if (m_job.waitFor(wait.value_or(m_options.wait)))
        finish(m_job.take());
}

bool PreviewDecoder::poll()
{
    if (!m_job.valid())
        return false;
    platform::SharedPicture picture;
    const auto look = m_job.look(&picture);
    if (look == decltype(m_job)::Look::Running)
        return true;
    if (look == decltype(m_job)::Look::GivenUp)
        qCDebug(lcThumbs) << "preview: decode past its ceiling, or its file does not answer";
    // After a job was given up, picture is still null, which tells done that nothing could be
    // loaded.
    finish(std::move(picture));
    // Asked again because done may have called start() and left a new job pending.
    return m_job.valid();
}

void PreviewDecoder::cancel()
{
    m_job.abandon();
    m_done = nullptr;
}

void PreviewDecoder::finish(platform::SharedPicture picture)
{
    // Job and callback are cleared before done runs, since done may call start() on this same
    // object; clearing them afterwards would wipe out the new decode.
    m_job.abandon();
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(std::move(picture));
}

} // namespace karumia::browser
