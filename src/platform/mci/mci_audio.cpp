// SPDX-License-Identifier: MIT
#include "platform/mci/mci_audio.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <SDL.h>

#include "platform/logging.h"
#include "platform/mci/mci_detail.h"

namespace karumia::platform::detail {

namespace {

// About 0.37 s of sound waits in each stream's queue.
constexpr std::size_t kRingSamples = 16384 * kOutputChannels;
// The device stays open this long after the last sound ends, so a track that
// restarts at once does not close and reopen the output.
constexpr auto kIdleClose = std::chrono::seconds(2);
// How often the watcher looks for idleness, so the device closes up to about this much after
// kIdleClose has passed.
constexpr auto kWatchInterval = std::chrono::milliseconds(100);
constexpr std::size_t kMixFrames = 4096; // the callback mixes in pieces of this size

} // namespace

// The thread enters run() during construction, so the members run() uses must be declared before
// m_thread, as members are initialised in declaration order.
AudioStream::AudioStream(Producer producer)
    : m_producer(std::move(producer))
    , m_ring(kRingSamples)
    , m_thread([this] { run(); })
{
}

// The flag is set under the mutex so that run() cannot miss it between testing its condition and
// going to sleep. The join waits for a producer call already in progress.
AudioStream::~AudioStream()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_space.notify_all();
    m_thread.join();
}

void AudioStream::run()
{
    std::vector<std::int16_t> chunk;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // Waits for room for 4096 samples before asking for more, so the producer is not
            // called for every few samples played.
            m_space.wait(lock, [this] { return m_stop || m_ring.size() - m_count >= 4096; });
            if (m_stop)
                return;
        }
        chunk.clear();
        // Called without the lock: a slow disc or decoder read must not hold up mixInto, which
        // needs the same mutex in the audio callback.
        const bool more = m_producer(chunk);
        std::size_t offset = 0;
        while (offset < chunk.size()) {
            std::unique_lock lock(m_mutex);
            m_space.wait(lock, [this] { return m_stop || m_count < m_ring.size(); });
            if (m_stop)
                return;
            const std::size_t n = std::min(chunk.size() - offset, m_ring.size() - m_count);
            // Writes behind the waiting samples and wraps at the end: in a ring of 8 with head 6
            // and count 1, the next two samples go to slots 7 and 0.
            for (std::size_t i = 0; i < n; ++i)
                m_ring[(m_head + m_count + i) % m_ring.size()] = chunk[offset + i];
            m_count += n;
            offset += n;
            if (m_count > m_ring.size() / 2)
                m_primed.notify_all();
        }
        // Looked at only after the chunk is queued, because a producer may return false along with
        // its last samples.
        if (!more) {
            std::lock_guard lock(m_mutex);
            m_producerDone = true;
            m_primed.notify_all();
            return;
        }
    }
}

// Returns once the ring is over half full or the producer has ended, which covers sounds shorter
// than that. After two seconds it gives up waiting, so a slow source starts with what it has.
void AudioStream::waitPrimed()
{
    std::unique_lock lock(m_mutex);
    m_primed.wait_for(lock, std::chrono::seconds(2),
        [this] { return m_producerDone || m_count > m_ring.size() / 2; });
}

// Adds this stream's samples to acc and returns the frames it had. When the ring runs short, the
// rest of acc stays untouched, so the stream is silent there, and m_played does not count the gap.
int AudioStream::mixInto(std::int32_t* acc, int frames)
{
    std::unique_lock lock(m_mutex);
    const std::size_t wanted = static_cast<std::size_t>(frames) * kOutputChannels;
    const std::size_t n = std::min(wanted, m_count);
    for (std::size_t i = 0; i < n; ++i)
        acc[i] += m_ring[(m_head + i) % m_ring.size()];
    m_head = (m_head + n) % m_ring.size();
    m_count -= n;
    // The end needs both conditions: an empty ring alone may only mean that the producer is late.
    const bool ended = m_producerDone && m_count == 0;
    lock.unlock();
    m_space.notify_one();
    m_played += static_cast<std::int64_t>(n / kOutputChannels);
    if (ended)
        m_finished = true;
    return static_cast<int>(n / kOutputChannels);
}

AudioOutput& AudioOutput::instance()
{
    static AudioOutput output;
    return output;
}

AudioOutput::~AudioOutput()
{
    reset();
}

// The outcome is remembered, failure included, until reset() clears it. Callers hold m_mutex.
bool AudioOutput::initAudio()
{
    if (m_initTried)
        return m_initOk;
    m_initTried = true;
    // Hints must be set before SDL starts; this one keeps SDL from installing its own SIGINT and
    // SIGTERM handlers.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The name the desktop's volume control shows for our stream.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "かるみあ");
    m_initOk = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!m_initOk)
        qCDebug(lcPlatform) << "no audio output:" << SDL_GetError();
    return m_initOk;
}

std::uint32_t AudioOutput::deviceCount()
{
    std::lock_guard lock(m_mutex);
    if (!initAudio())
        return 0;
    const int n = SDL_GetNumAudioDevices(0);
    // A driver that cannot list its outputs still has its default one.
    return n < 0 ? 1u : static_cast<std::uint32_t>(n);
}

// Callers hold m_mutex but not m_mixMutex. Does nothing if the device is already open.
bool AudioOutput::openDevice()
{
    if (m_device != 0)
        return true;
    if (!initAudio())
        return false;
    SDL_AudioSpec want {};
    want.freq = kOutputRate;
    want.format = AUDIO_S16SYS;
    want.channels = kOutputChannels;
    want.samples = 1024;
    want.callback = &AudioOutput::callback;
    want.userdata = this;
    SDL_AudioSpec have {};
    // Sized before the device exists, because the callback writes to it as soon as the device
    // runs.
    m_acc.assign(kMixFrames * kOutputChannels, 0);
    // With no changes allowed (the last 0), SDL converts as needed and the callback gets exactly
    // the format asked for.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
        qCDebug(lcPlatform) << "audio output cannot be opened:" << SDL_GetError();
        return false;
    }
    // SDL opens devices paused, so without this the callback would never run.
    SDL_PauseAudioDevice(m_device, 0);
    // The watcher is started once and outlives device closings; only reset() ends it.
    if (!m_watcher.joinable()) {
        m_stopWatcher = false;
        m_watcher = std::thread([this] { watch(); });
    }
    m_wake.notify_all();
    return true;
}

// Must not be called with m_mixMutex held: closing waits for a running callback, which may itself
// be waiting for that mutex.
void AudioOutput::closeDevice()
{
    if (m_device == 0)
        return;
    SDL_CloseAudioDevice(m_device);
    m_device = 0;
}

bool AudioOutput::anyActive()
{
    return std::any_of(m_streams.begin(), m_streams.end(),
        [](const auto& s) { return !s->finished() && !s->paused(); });
}

// Holds m_mutex except while waiting. Closing an idle device leaves the streams listed, so a
// paused one can go on after resume().
void AudioOutput::watch()
{
    std::unique_lock lock(m_mutex);
    auto idleSince = std::chrono::steady_clock::now();
    while (!m_stopWatcher) {
        if (m_device == 0) {
            m_wake.wait(lock, [this] { return m_stopWatcher || m_device != 0; });
            // Starts the idle time afresh, or the time spent without a device would count against
            // the new one.
            idleSince = std::chrono::steady_clock::now();
            continue;
        }
        m_wake.wait_for(lock, kWatchInterval);
        const auto now = std::chrono::steady_clock::now();
        if (anyActive())
            idleSince = now;
        else if (now - idleSince >= kIdleClose)
            closeDevice();
    }
}

bool AudioOutput::add(const std::shared_ptr<AudioStream>& stream)
{
    // Filled first, so the sound starts with the device rather than after a
    // stretch of silence.
    stream->waitPrimed();
    std::lock_guard lock(m_mutex);
    if (!openDevice())
        return false;
    // Taken after openDevice and always after m_mutex. The list changes under both locks while the
    // device is open, so the watcher may read it under one and the callback under the other.
    std::lock_guard mix(m_mixMutex);
    m_streams.push_back(stream);
    m_wake.notify_all();
    return true;
}

void AudioOutput::remove(const std::shared_ptr<AudioStream>& stream, bool release)
{
    std::lock_guard lock(m_mutex);
    {
        // The inner scope releases the mix lock before closeDevice. Once it is left, the callback
        // no longer touches the stream.
        std::lock_guard mix(m_mixMutex);
        std::erase(m_streams, stream);
    }
    if (release && m_streams.empty())
        closeDevice();
}

bool AudioOutput::resume()
{
    std::lock_guard lock(m_mutex);
    return openDevice();
}

void AudioOutput::releaseIfUnused()
{
    std::lock_guard lock(m_mutex);
    if (m_streams.empty())
        closeDevice();
}

bool AudioOutput::isOpen()
{
    std::lock_guard lock(m_mutex);
    return m_device != 0;
}

// Stops output, the watcher and SDL audio in that order. A later call can start everything again.
void AudioOutput::reset()
{
    {
        std::lock_guard lock(m_mutex);
        closeDevice();
        m_streams.clear(); // no callback runs once the device is closed
        m_stopWatcher = true;
    }
    m_wake.notify_all();
    // Joined without m_mutex, which the watcher needs to wake up and leave its loop.
    if (m_watcher.joinable())
        m_watcher.join();
    std::lock_guard lock(m_mutex);
    if (m_initOk)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    m_initTried = false;
    m_initOk = false;
}

// Runs on SDL's audio thread and takes m_mixMutex but never m_mutex, so closing the device under
// m_mutex cannot deadlock with it.
void AudioOutput::callback(void* userdata, std::uint8_t* out, int bytes)
{
    auto* self = static_cast<AudioOutput*>(userdata);
    auto* pcm = reinterpret_cast<std::int16_t*>(out);
    int frames = bytes / static_cast<int>(sizeof(std::int16_t) * kOutputChannels);
    std::lock_guard mix(self->m_mixMutex);
    while (frames > 0) {
        // A request larger than m_acc is mixed in several rounds: 5000 frames become 4096 and 904.
        const int piece = std::min<int>(frames, kMixFrames);
        const std::size_t samples = static_cast<std::size_t>(piece) * kOutputChannels;
        // Cleared each round, so with no active stream the output is silence.
        std::fill_n(self->m_acc.begin(), samples, 0);
        for (const auto& stream : self->m_streams)
            if (!stream->paused())
                stream->mixInto(self->m_acc.data(), piece);
        // Streams are summed in 32 bits and limited only here: 30000 + 10000 gives 32767 instead
        // of wrapping to a negative sample.
        for (std::size_t i = 0; i < samples; ++i)
            *pcm++ = static_cast<std::int16_t>(std::clamp(self->m_acc[i], -32768, 32767));
        frames -= piece;
    }
}

} // namespace karumia::platform::detail
