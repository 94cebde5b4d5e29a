// SPDX-License-Identifier: MIT
// The one audio output of the multimedia layer: an SDL device opened on the
// first sound, mixing every stream, closed again when nothing has played for a
// moment. Each stream decodes on its own thread into a small queue, so the
// audio callback never waits for a file or a disc.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace karumia::platform::detail {

// Frames in the output format (kOutputRate, stereo, signed 16-bit).
class AudioStream {
public:
    // Appends output frames to chunk; returns false when nothing more follows.
    using Producer = std::function<bool(std::vector<std::int16_t>& chunk)>;

    explicit AudioStream(Producer producer);
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    void setPaused(bool paused) { m_paused = paused; }
    bool paused() const { return m_paused; }
    // The producer has ended and everything it made has been played.
    bool finished() const { return m_finished; }
    std::int64_t playedFrames() const { return m_played; }
    // Waits until the producer has filled the queue or ended.
    void waitPrimed();

    // Audio thread: adds up to frames frames into acc; returns how many it had.
    int mixInto(std::int32_t* acc, int frames);

private:
    void run();

    Producer m_producer;
    std::mutex m_mutex;
    std::condition_variable m_space;
    std::condition_variable m_primed;
    std::vector<std::int16_t> m_ring; // interleaved stereo
    std::size_t m_head = 0; // in samples
    std::size_t m_count = 0; // in samples
    bool m_producerDone = false;
    bool m_stop = false;
    std::atomic<bool> m_paused { false };
    std::atomic<bool> m_finished { false };
    std::atomic<std::int64_t> m_played { 0 };
    std::thread m_thread;
};

class AudioOutput {
public:
    static AudioOutput& instance();

    // How many outputs SDL can open; 0 when its audio cannot start.
    std::uint32_t deviceCount();
    // Starts mixing the stream, opening the device when needed.
    // False when there is no audio output.
    bool add(const std::shared_ptr<AudioStream>& stream);
    // Ends the stream's mixing. With release the device closes at once when no
    // stream is left; otherwise it stays open a moment for the next play.
    void remove(const std::shared_ptr<AudioStream>& stream, bool release);
    // Opens the device again for the streams it still holds (after a pause).
    bool resume();
    // Closes the device when no stream is left.
    void releaseIfUnused();
    bool isOpen();
    void reset();

private:
    AudioOutput() = default;
    ~AudioOutput();
    bool initAudio();
    bool openDevice();
    void closeDevice();
    void watch();
    bool anyActive();
    static void callback(void* userdata, std::uint8_t* out, int bytes);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_initTried = false;
    bool m_initOk = false;
    std::uint32_t m_device = 0;
    std::mutex m_mixMutex; // held by the callback; guards m_streams besides m_mutex
    std::vector<std::shared_ptr<AudioStream>> m_streams;
    std::vector<std::int32_t> m_acc; // the callback's alone
    std::thread m_watcher;
    bool m_stopWatcher = false;
};

} // namespace karumia::platform::detail
