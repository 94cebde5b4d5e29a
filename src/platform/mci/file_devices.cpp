// SPDX-License-Identifier: MIT
// The "mpegvideo" and "waveaudio" devices: one decoded sound file, positions in
// milliseconds.
#include <memory>
#include <string>
#include <vector>

#include "platform/mci/mci_detail.h"
#include "platform/mci/mci_device.h"
#include "platform/mci/mci_sources.h"

namespace karumia::platform::detail {

namespace {

// Plays one decoded sound file through the Device interface, counting positions in frames at the
// file's own rate. Commands and replies use milliseconds, converted in parsePosition and status,
// while producer and unitsPlayed convert between the file's rate and the output rate. The decoder
// is opened before the device is built, so every device that open returns has a sound.
class FileAudio : public Device {
public:
    static std::unique_ptr<FileAudio> open(const std::string& path, std::uint32_t& error)
    {
        auto sound = SoundFile::open(path, error);
        if (!sound)
            return nullptr;
        auto device = std::make_unique<FileAudio>();
        device->m_sound = std::move(sound);
        return device;
    }
    // Stops the stream before m_sound is destroyed, as the producer reads through a bare pointer
    // to it.
    ~FileAudio() override { stopStream(true); }

protected:
    bool isCd() const override { return false; }
    bool ready() override { return true; }
    std::int64_t firstUnit() override { return 0; }
    std::int64_t lastUnit() override { return m_sound->frames(); }

    std::uint32_t parsePosition(const std::string& text, std::int64_t& unit) override
    {
        const auto ms = number(text);
        if (!ms)
            return MCIERR_BAD_INTEGER;
        // Rounds down to a frame: 1500 ms at 44100 Hz is frame 66150. The frame count itself is
        // accepted, so a position may stand at the very end.
        const std::int64_t frame = *ms * m_sound->rate() / 1000;
        if (frame > m_sound->frames())
            return MCIERR_OUTOFRANGE;
        unit = frame;
        return 0;
    }

    // The whole file is playable, so the range simply runs to its end and the start stays as
    // given.
    std::uint32_t playRange(bool, std::int64_t&, std::int64_t& to) override
    {
        to = m_sound->frames();
        return 0;
    }

    AudioStream::Producer producer(std::int64_t from, std::int64_t to) override
    {
        SoundFile* sound = m_sound.get();
        // The seek happens here, when the function is made, and later reads continue from there.
        sound->seek(from);
        // Output frames until "to"; a play to the end reads until the decoder stops,
        // as an MP3's frame count is an estimate.
        const bool toEnd = to >= sound->frames();
        // Counts output frames, because chunks are measured at the output rate: one second of the
        // file is rate() source frames and becomes kOutputRate. It is shared so that it survives
        // from call to call.
        auto left = std::make_shared<std::int64_t>((to - from) * kOutputRate / sound->rate());
        return [sound, left, toEnd](std::vector<std::int16_t>& chunk) {
            const bool more = sound->read(chunk);
            if (toEnd)
                return more;
            const auto frames = static_cast<std::int64_t>(chunk.size() / kOutputChannels);
            // The chunk that reaches the limit is trimmed to it: with 100 frames left, a chunk of
            // 1000 keeps its first 100 and ends the stream.
            if (frames >= *left) {
                chunk.resize(static_cast<std::size_t>(*left) * kOutputChannels);
                *left = 0;
                return false;
            }
            *left -= frames;
            return more;
        };
    }

    // The reverse of the conversion in producer, rounded down to a whole source frame.
    std::int64_t unitsPlayed(std::int64_t outputFrames) override
    {
        return outputFrames * m_sound->rate() / kOutputRate;
    }

    // args must hold at least one word, since the first is read unchecked.
    std::uint32_t status(const Words& args, std::string& reply) override
    {
        const std::string item = lower(args[0]);
        if (item == "mode" && args.size() == 1) {
            reply = mode();
            return 0;
        }
        if (item == "position" && args.size() == 1) {
            reply = std::to_string(currentUnit() * 1000 / m_sound->rate());
            return 0;
        }
        if (item == "length" && args.size() == 1) {
            reply = std::to_string(m_sound->milliseconds());
            return 0;
        }
        if (item == "ready" && args.size() == 1) {
            reply = "true";
            return 0;
        }
        if (item == "time" && args.size() == 2 && is(args[1], "format")) {
            reply = timeFormatName(m_format);
            return 0;
        }
        return MCIERR_UNRECOGNIZED_KEYWORD;
    }

private:
    std::unique_ptr<SoundFile> m_sound;
};

} // namespace

std::unique_ptr<Device> openFileAudio(const std::string& path, std::uint32_t& error)
{
    return FileAudio::open(path, error);
}

} // namespace karumia::platform::detail
