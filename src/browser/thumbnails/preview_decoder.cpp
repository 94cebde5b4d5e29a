// SPDX-License-Identifier: MIT
#include "browser/thumbnails/preview_decoder.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/logging.h"

namespace karumia::browser {

namespace {
// Decoding threads not yet finished, whether anyone still waits for them.
std::atomic<int> g_running { 0 };
} // namespace

int previewDecodesRunning()
{
    return g_running.load();
}

// Shared by the window and the decoding thread; whoever lets go last frees it.
struct PreviewDecoder::Job {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<Picture> picture;
};

PreviewDecoder::PreviewDecoder()
    : PreviewDecoder(Options {})
{
}

PreviewDecoder::PreviewDecoder(Options options)
    : m_options(std::move(options))
{
    if (!m_options.decode)
        m_options.decode = [](const QString& path) { return platform::loadPicture(path); };
    if (!m_options.now)
        m_options.now = [] { return Clock::now(); };
}

PreviewDecoder::~PreviewDecoder() = default;

void PreviewDecoder::start(const QString& path, Done done)
{
    cancel(); // an earlier decode finishes unheard
    m_done = std::move(done);
    m_started = m_options.now();
    auto job = std::make_shared<Job>();
    m_job = job;
    try {
        // Detached: a decode that outlives its budget must not hold the window
        // nor the end of the program (which then ends without tearing down the
        // libraries under it).
        ++g_running;
        std::thread([job, decode = m_options.decode, path] {
            std::optional<Picture> picture = decode(path);
            {
                std::lock_guard lock(job->mutex);
                job->picture = std::move(picture);
                job->done = true;
                job->finished.notify_all();
            }
            --g_running;
        }).detach();
    } catch (const std::system_error&) {
        --g_running;
        qCDebug(lcThumbs) << "preview: no thread for" << path;
        return finish(std::nullopt);
    }
    std::unique_lock lock(job->mutex);
    if (job->finished.wait_for(lock, m_options.wait, [&] { return job->done; })) {
        std::optional<Picture> picture = std::move(job->picture);
        lock.unlock();
        finish(std::move(picture));
    }
}

bool PreviewDecoder::poll()
{
    if (!m_job)
        return false;
    std::unique_lock lock(m_job->mutex);
    if (m_job->done) {
        std::optional<Picture> picture = std::move(m_job->picture);
        lock.unlock();
        finish(std::move(picture));
    } else if (m_options.now() - m_started >= m_options.budget) {
        lock.unlock();
        qCDebug(lcThumbs) << "preview: decode over its budget, cannot be loaded";
        finish(std::nullopt);
    }
    return m_job != nullptr;
}

void PreviewDecoder::cancel()
{
    m_job.reset();
    m_done = nullptr;
}

void PreviewDecoder::finish(std::optional<Picture> picture)
{
    m_job.reset();
    Done done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(std::move(picture));
}

} // namespace karumia::browser
