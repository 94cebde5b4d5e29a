// SPDX-License-Identifier: MIT
// What the CD and file devices of the interpreter share: one stream at a time
// over a range of units (CD sectors or file frames), a position that stays where
// play stopped, and the verbs play, stop, pause, resume, seek, status and set.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/mci/command_words.h"
#include "platform/mci/mci.h"
#include "platform/mci/mci_audio.h"

namespace karumia::platform::detail {

class Device {
public:
    // Each device stops its stream in its own destructor, where its position
    // can still be asked; by the time this runs the device's own part is gone,
    // so a stream left over goes without asking it.
    virtual ~Device()
    {
        if (m_stream) {
            AudioOutput::instance().remove(m_stream, true);
            m_stream.reset();
        }
        AudioOutput::instance().releaseIfUnused();
    }

    std::uint32_t command(const std::string& verb, const Words& args, std::string& reply)
    {
        if (verb == "play")
            return play(args);
        if (verb == "stop") {
            stopStream();
            return 0;
        }
        if (verb == "pause") {
            if (m_stream)
                m_stream->setPaused(true);
            return 0;
        }
        if (verb == "resume") {
            if (!m_stream)
                return 0;
            m_stream->setPaused(false);
            // A long pause lets the idle output close; resuming opens it again.
            return AudioOutput::instance().resume() ? 0 : MCIERR_WAVE_OUTPUTSUNSUITABLE;
        }
        if (verb == "seek")
            return seek(args);
        if (verb == "status")
            return args.empty() ? MCIERR_MISSING_PARAMETER : status(args, reply);
        if (verb == "set")
            return set(args);
        return MCIERR_UNSUPPORTED_FUNCTION;
    }

protected:
    virtual bool ready() = 0;
    virtual std::uint32_t parsePosition(const std::string& text, std::int64_t& unit) = 0;
    virtual std::int64_t firstUnit() = 0;
    virtual std::int64_t lastUnit() = 0; // one past the end
    // Where a play with no start begins, and where it may run to.
    virtual std::uint32_t playRange(bool fromGiven, std::int64_t& from, std::int64_t& to) = 0;
    virtual AudioStream::Producer producer(std::int64_t from, std::int64_t to) = 0;
    virtual std::int64_t unitsPlayed(std::int64_t outputFrames) = 0;
    virtual std::uint32_t status(const Words& args, std::string& reply) = 0;
    virtual bool isCd() const = 0;

    std::int64_t currentUnit()
    {
        if (!m_stream)
            return m_position;
        if (m_stream->finished())
            return m_playTo;
        return std::min(m_playFrom + unitsPlayed(m_stream->playedFrames()), m_playTo);
    }

    const char* mode()
    {
        if (!ready())
            return "not ready";
        if (m_stream && !m_stream->finished())
            return m_stream->paused() ? "paused" : "playing";
        return "stopped";
    }

    // release: the device is going away, so the output may close at once.
    void stopStream(bool release = false)
    {
        if (!m_stream)
            return;
        m_position = currentUnit();
        AudioOutput::instance().remove(m_stream, release);
        m_stream.reset();
    }

    bool streaming() const { return m_stream && !m_stream->finished(); }
    void setPosition(std::int64_t unit) { m_position = unit; }

    TimeFormat m_format = TimeFormat::Milliseconds;

private:
    std::uint32_t play(const Words& args)
    {
        std::optional<std::string> from, to;
        bool wait = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (is(args[i], "from") || is(args[i], "to")) {
                if (i + 1 >= args.size())
                    return MCIERR_MISSING_PARAMETER;
                (is(args[i], "from") ? from : to) = args[i + 1];
                ++i;
            } else if (is(args[i], "wait")) {
                wait = true;
            } else if (!is(args[i], "notify")) {
                return MCIERR_UNRECOGNIZED_KEYWORD;
            }
        }
        if (!ready()) {
            stopStream();
            return MCIERR_DEVICE_NOT_READY;
        }
        std::int64_t start = currentUnit();
        std::int64_t end = lastUnit();
        if (from)
            if (const std::uint32_t code = parsePosition(*from, start))
                return code;
        if (to)
            if (const std::uint32_t code = parsePosition(*to, end))
                return code;
        std::int64_t limit = end;
        if (const std::uint32_t code = playRange(from.has_value(), start, limit))
            return code;
        end = std::min(end, limit);
        stopStream();
        m_position = start;
        if (start >= end)
            return 0;
        auto stream = std::make_shared<AudioStream>(producer(start, end));
        if (!AudioOutput::instance().add(stream))
            return MCIERR_WAVE_OUTPUTSUNSUITABLE;
        m_stream = std::move(stream);
        m_playFrom = start;
        m_playTo = end;
        if (wait)
            while (m_stream && !m_stream->finished() && AudioOutput::instance().isOpen())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    }

    std::uint32_t seek(const Words& args)
    {
        if (args.size() < 2 || !is(args[0], "to"))
            return MCIERR_MISSING_PARAMETER;
        if (!ready())
            return MCIERR_DEVICE_NOT_READY;
        std::int64_t target = 0;
        if (is(args[1], "start"))
            target = firstUnit();
        else if (is(args[1], "end"))
            target = lastUnit();
        else if (const std::uint32_t code = parsePosition(args[1], target))
            return code;
        stopStream();
        m_position = target;
        return 0;
    }

    std::uint32_t set(const Words& args)
    {
        if (args.size() >= 2 && is(args[0], "time") && is(args[1], "format")) {
            const auto format = timeFormat(args, 2, isCd());
            if (!format)
                return args.size() > 2 ? MCIERR_BAD_TIME_FORMAT : MCIERR_MISSING_PARAMETER;
            if (args.size() > 3)
                return MCIERR_UNRECOGNIZED_KEYWORD;
            m_format = *format;
            return 0;
        }
        return args.empty() ? MCIERR_MISSING_PARAMETER : MCIERR_UNRECOGNIZED_KEYWORD;
    }

    std::shared_ptr<AudioStream> m_stream;
    std::int64_t m_position = 0;
    std::int64_t m_playFrom = 0;
    std::int64_t m_playTo = 0;
};

// "open cdaudio": opens even without a drive or a disc (the device then reports "not ready").
std::unique_ptr<Device> openCdAudio(std::uint32_t& error);
// "open <file> type mpegvideo|waveaudio": nullptr with the MCI error when the file cannot be
// played.
std::unique_ptr<Device> openFileAudio(const std::string& path, std::uint32_t& error);

} // namespace karumia::platform::detail
