// SPDX-License-Identifier: MIT
// The command-string interpreter: open, close, play [from] [to], stop, pause,
// resume, seek, status and set on the devices "cdaudio" and "mpegvideo", and
// the looping sound player behind PlaySoundA.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/logging.h"
#include "platform/mci/mci_audio.h"
#include "platform/mci/mci_detail.h"
#include "platform/mci/mci_sources.h"
#include "rules/utf8_cut.h"

namespace karumia::platform::detail {

bool realErrorString(std::uint32_t code, char* text, std::uint32_t capacity);

namespace {

constexpr int kFramesPerSector = 588;
constexpr int kSectorsPerSecond = 75;
constexpr int kPregapSectors = 150; // MSF addresses count the two seconds before track 1
constexpr int kSectorsPerRead = 14;

using Words = std::vector<std::string>;

std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is(const std::string& word, const char* keyword)
{
    return lower(word) == keyword;
}

// Splits at blanks; a double-quoted word may hold blanks.
std::uint32_t tokenize(const std::string& command, Words& words)
{
    std::size_t i = 0;
    while (i < command.size()) {
        const char c = command[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == '"') {
            const std::size_t close = command.find('"', i + 1);
            if (close == std::string::npos)
                return MCIERR_NO_CLOSING_QUOTE;
            words.push_back(command.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        std::size_t end = i;
        while (end < command.size() && command[end] != ' ' && command[end] != '\t'
            && command[end] != '\r' && command[end] != '\n' && command[end] != '"')
            ++end;
        words.push_back(command.substr(i, end - i));
        i = end;
    }
    return 0;
}

std::optional<std::int64_t> number(const std::string& text)
{
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Up to count colon-separated numbers.
std::optional<std::vector<std::int64_t>> fields(const std::string& text, std::size_t count)
{
    std::vector<std::int64_t> out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = text.find(':', start);
        const auto value
            = number(text.substr(start, colon == std::string::npos ? colon : colon - start));
        if (!value || out.size() == count)
            return std::nullopt;
        out.push_back(*value);
        if (colon == std::string::npos)
            return out;
        start = colon + 1;
    }
}

std::string twoDigits(std::int64_t v)
{
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

enum class TimeFormat { Milliseconds, Msf, Tmsf };

std::optional<TimeFormat> timeFormat(const Words& words, std::size_t at, bool cd)
{
    if (at >= words.size())
        return std::nullopt;
    const std::string f = lower(words[at]);
    if (f == "milliseconds" || f == "ms")
        return TimeFormat::Milliseconds;
    if (cd && f == "msf")
        return TimeFormat::Msf;
    if (cd && f == "tmsf")
        return TimeFormat::Tmsf;
    return std::nullopt;
}

const char* timeFormatName(TimeFormat f)
{
    switch (f) {
    case TimeFormat::Milliseconds:
        return "milliseconds";
    case TimeFormat::Msf:
        return "msf";
    case TimeFormat::Tmsf:
        return "tmsf";
    }
    return "";
}

// What both devices share: one stream at a time over a range of units
// (CD sectors or file frames), a position that stays where play stopped.
class Device {
public:
    virtual ~Device()
    {
        stopStream(true);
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

class CdAudio : public Device {
public:
    // Opens even without a drive or a disc: the device then reports
    // "not ready" and looks for the drive again when asked.
    static std::unique_ptr<CdAudio> open(std::uint32_t& error)
    {
        auto device = std::make_unique<CdAudio>();
        device->m_source = CdDisc::defaultSource();
        device->m_disc.open(device->m_source);
        device->m_format = TimeFormat::Msf;
        if (device->m_disc.refresh())
            device->setPosition(device->firstUnit());
        error = 0;
        return device;
    }
    ~CdAudio() override { stopStream(true); }

protected:
    bool isCd() const override { return true; }

    bool ready() override
    {
        // While the disc plays, its reader holds the drive; asking the drive
        // about a media change then could stall the caller behind a read.
        if (streaming())
            return true;
        if (!m_disc.driveOpen() && !m_disc.open(m_source))
            return false;
        const bool wasReady = m_disc.ready();
        const bool now = m_disc.refresh();
        if (now && !wasReady) {
            stopStream();
            setPosition(firstUnit()); // a new disc starts at its beginning
        }
        return now;
    }

    std::int64_t firstUnit() override { return m_disc.tracks().front().start; }
    std::int64_t lastUnit() override { return m_disc.leadout(); }

    std::uint32_t parsePosition(const std::string& text, std::int64_t& unit) override
    {
        std::int64_t sector = 0;
        if (m_format == TimeFormat::Tmsf) {
            const auto f = fields(text, 4);
            if (!f)
                return MCIERR_BAD_INTEGER;
            const CdTrack* track = m_disc.track(static_cast<int>((*f)[0]));
            if (!track)
                return MCIERR_OUTOFRANGE;
            const std::int64_t m = f->size() > 1 ? (*f)[1] : 0;
            const std::int64_t s = f->size() > 2 ? (*f)[2] : 0;
            const std::int64_t fr = f->size() > 3 ? (*f)[3] : 0;
            sector = track->start + (m * 60 + s) * kSectorsPerSecond + fr;
        } else if (m_format == TimeFormat::Msf) {
            const auto f = fields(text, 3);
            if (!f)
                return MCIERR_BAD_INTEGER;
            const std::int64_t m = (*f)[0];
            const std::int64_t s = f->size() > 1 ? (*f)[1] : 0;
            const std::int64_t fr = f->size() > 2 ? (*f)[2] : 0;
            sector = (m * 60 + s) * kSectorsPerSecond + fr - kPregapSectors;
        } else {
            const auto ms = number(text);
            if (!ms)
                return MCIERR_BAD_INTEGER;
            sector = *ms * kSectorsPerSecond / 1000 - kPregapSectors;
        }
        if (sector < firstUnit() || sector > lastUnit())
            return MCIERR_OUTOFRANGE;
        unit = sector;
        return 0;
    }

    std::uint32_t playRange(bool fromGiven, std::int64_t& from, std::int64_t& to) override
    {
        // Play with no start at the end of the disc begins the disc again.
        if (!fromGiven && from >= lastUnit())
            from = firstUnit();
        const auto& tracks = m_disc.tracks();
        auto it = std::find_if(tracks.begin(), tracks.end(),
            [&](const CdTrack& t) { return from >= t.start && from < t.end; });
        if (!fromGiven) {
            while (it != tracks.end() && !it->audio)
                ++it;
            if (it != tracks.end() && from < it->start)
                from = it->start;
        }
        if (it == tracks.end() || !it->audio)
            return MCIERR_HARDWARE; // nothing to play as audio here
        // Audio stops where a data track begins.
        std::int64_t end = it->end;
        for (auto next = it + 1; next != tracks.end() && next->audio; ++next)
            end = next->end;
        to = end;
        return 0;
    }

    AudioStream::Producer producer(std::int64_t from, std::int64_t to) override
    {
        auto sector = std::make_shared<std::int64_t>(from);
        CdDisc* disc = &m_disc;
        return [disc, sector, to](std::vector<std::int16_t>& chunk) {
            const int count
                = static_cast<int>(std::min<std::int64_t>(kSectorsPerRead, to - *sector));
            if (count <= 0)
                return false;
            disc->readAudio(static_cast<std::int32_t>(*sector), count, chunk);
            *sector += count;
            return *sector < to;
        };
    }

    std::int64_t unitsPlayed(std::int64_t outputFrames) override
    {
        return outputFrames / kFramesPerSector;
    }

    std::string format(std::int64_t sector, bool asLength = false)
    {
        if (m_format == TimeFormat::Milliseconds)
            return std::to_string(
                (sector + (asLength ? 0 : kPregapSectors)) * 1000 / kSectorsPerSecond);
        if (m_format == TimeFormat::Tmsf && !asLength) {
            const CdTrack* track = m_disc.trackAt(static_cast<std::int32_t>(sector));
            const std::int64_t offset = std::max<std::int64_t>(0, sector - track->start);
            return twoDigits(track->number) + ":" + msf(offset);
        }
        return msf(sector + (asLength ? 0 : kPregapSectors));
    }

    static std::string msf(std::int64_t sectors)
    {
        const std::int64_t frames = sectors % kSectorsPerSecond;
        const std::int64_t seconds = sectors / kSectorsPerSecond;
        return twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60) + ":" + twoDigits(frames);
    }

    std::uint32_t trackArgument(const Words& args, std::size_t at, const CdTrack*& track)
    {
        if (at + 1 >= args.size() || !is(args[at], "track"))
            return MCIERR_MISSING_PARAMETER;
        const auto n = number(args[at + 1]);
        if (!n)
            return MCIERR_BAD_INTEGER;
        track = m_disc.track(static_cast<int>(*n));
        return track ? 0 : MCIERR_OUTOFRANGE;
    }

    std::uint32_t status(const Words& args, std::string& reply) override
    {
        const std::string item = lower(args[0]);
        auto only = [&](std::size_t n) { return args.size() == n; };
        if (item == "mode" && only(1)) {
            reply = mode();
            return 0;
        }
        if (item == "time" && args.size() == 2 && is(args[1], "format")) {
            reply = timeFormatName(m_format);
            return 0;
        }
        if (item == "media" && args.size() == 2 && is(args[1], "present")) {
            reply = ready() ? "true" : "false";
            return 0;
        }
        if (item == "ready" && only(1)) {
            reply = ready() ? "true" : "false";
            return 0;
        }
        const bool known = item == "current" || item == "number" || item == "position"
            || item == "length" || item == "start";
        if (!known)
            return MCIERR_UNRECOGNIZED_KEYWORD;
        if (!ready())
            return MCIERR_DEVICE_NOT_READY;
        if (item == "current" && args.size() == 2 && is(args[1], "track")) {
            const CdTrack* track = m_disc.trackAt(static_cast<std::int32_t>(currentUnit()));
            reply = std::to_string(track->number);
            return 0;
        }
        if (item == "number" && args.size() == 3 && is(args[1], "of") && is(args[2], "tracks")) {
            reply = std::to_string(m_disc.tracks().size());
            return 0;
        }
        if (item == "start" && args.size() == 2 && is(args[1], "position")) {
            reply = format(firstUnit());
            return 0;
        }
        if (item == "position") {
            if (only(1)) {
                reply = format(currentUnit());
                return 0;
            }
            const CdTrack* track = nullptr;
            if (const std::uint32_t code = trackArgument(args, 1, track))
                return code;
            if (args.size() != 3)
                return MCIERR_UNRECOGNIZED_KEYWORD;
            reply = format(track->start);
            return 0;
        }
        if (item == "length") {
            if (only(1)) {
                reply = format(lastUnit() - firstUnit(), true);
                return 0;
            }
            const CdTrack* track = nullptr;
            if (const std::uint32_t code = trackArgument(args, 1, track))
                return code;
            if (args.size() != 3)
                return MCIERR_UNRECOGNIZED_KEYWORD;
            reply = format(track->end - track->start, true);
            return 0;
        }
        return MCIERR_UNRECOGNIZED_KEYWORD;
    }

private:
    std::string m_source;
    CdDisc m_disc;
};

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
        const std::int64_t frame = *ms * m_sound->rate() / 1000;
        if (frame > m_sound->frames())
            return MCIERR_OUTOFRANGE;
        unit = frame;
        return 0;
    }

    std::uint32_t playRange(bool, std::int64_t&, std::int64_t& to) override
    {
        to = m_sound->frames();
        return 0;
    }

    AudioStream::Producer producer(std::int64_t from, std::int64_t to) override
    {
        SoundFile* sound = m_sound.get();
        sound->seek(from);
        // Output frames until "to"; a play to the end reads until the decoder stops,
        // as an MP3's frame count is an estimate.
        const bool toEnd = to >= sound->frames();
        auto left = std::make_shared<std::int64_t>((to - from) * kOutputRate / sound->rate());
        return [sound, left, toEnd](std::vector<std::int16_t>& chunk) {
            const bool more = sound->read(chunk);
            if (toEnd)
                return more;
            const auto frames = static_cast<std::int64_t>(chunk.size() / kOutputChannels);
            if (frames >= *left) {
                chunk.resize(static_cast<std::size_t>(*left) * kOutputChannels);
                *left = 0;
                return false;
            }
            *left -= frames;
            return more;
        };
    }

    std::int64_t unitsPlayed(std::int64_t outputFrames) override
    {
        return outputFrames * m_sound->rate() / kOutputRate;
    }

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

class RealMci : public MciBackend {
public:
    // The output is made first so that it is destroyed last, after the
    // devices that still hand it their streams.
    RealMci() { AudioOutput::instance(); }

    std::uint32_t sendString(const char* command, char* reply, std::uint32_t capacity) override
    {
        std::lock_guard lock(m_mutex);
        std::string answer;
        const std::uint32_t code = run(command, answer);
        if (code == 0 && reply && capacity > 0) {
            // Cut to the capacity, at a character boundary.
            const std::size_t n = rules::utf8CutLength(answer, capacity - 1);
            std::memcpy(reply, answer.data(), n);
            reply[n] = '\0';
        }
        if (code != 0)
            qCDebug(lcPlatform) << "mci:" << command << "->" << code;
        return code;
    }

    bool errorString(std::uint32_t code, char* text, std::uint32_t capacity) override
    {
        return realErrorString(code, text, capacity);
    }

    std::uint32_t waveOutDevices() override { return AudioOutput::instance().deviceCount(); }

    bool playSound(const char* name, std::uint32_t flags) override
    {
        std::lock_guard lock(m_mutex);
        stopSound();
        if (!name)
            return true;
        const bool loop = (flags & SND_LOOP) != 0;
        const bool async = (flags & SND_ASYNC) != 0;
        if (loop && !async)
            return false;
        std::uint32_t error = 0;
        m_sound = SoundFile::open(name, error);
        if (!m_sound)
            return false;
        SoundFile* sound = m_sound.get();
        auto passHadFrames = std::make_shared<bool>(false);
        auto stream = std::make_shared<AudioStream>(
            [sound, loop, passHadFrames](std::vector<std::int16_t>& chunk) {
                const std::size_t before = chunk.size();
                const bool more = sound->read(chunk);
                if (chunk.size() > before)
                    *passHadFrames = true;
                if (more)
                    return true;
                if (!loop || !*passHadFrames)
                    return false;
                *passHadFrames = false;
                return sound->seek(0);
            });
        if (!AudioOutput::instance().add(stream)) {
            stream.reset(); // its reader uses the file until it is joined
            m_sound.reset();
            return false;
        }
        m_soundStream = std::move(stream);
        if (!async)
            while (!m_soundStream->finished() && AudioOutput::instance().isOpen())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }

    void reset()
    {
        std::lock_guard lock(m_mutex);
        m_devices.clear();
        stopSound();
        AudioOutput::instance().reset();
    }

private:
    void stopSound()
    {
        if (m_soundStream)
            AudioOutput::instance().remove(m_soundStream, true);
        m_soundStream.reset();
        m_sound.reset();
        AudioOutput::instance().releaseIfUnused();
    }

    std::uint32_t run(const std::string& command, std::string& reply)
    {
        Words words;
        if (const std::uint32_t code = tokenize(command, words))
            return code;
        if (words.empty())
            return MCIERR_MISSING_COMMAND_STRING;
        const std::string verb = lower(words[0]);
        if (verb == "open")
            return open(words);
        if (words.size() < 2)
            return MCIERR_MISSING_DEVICE_NAME;
        const std::string name = lower(words[1]);
        Words args(words.begin() + 2, words.end());
        if (verb == "close") {
            if (name == "all") {
                m_devices.clear();
                return 0;
            }
            return m_devices.erase(name) ? 0 : MCIERR_INVALID_DEVICE_NAME;
        }
        static const char* const kVerbs[]
            = { "play", "stop", "pause", "resume", "seek", "status", "set" };
        if (std::none_of(
                std::begin(kVerbs), std::end(kVerbs), [&](const char* v) { return verb == v; }))
            return MCIERR_UNRECOGNIZED_COMMAND;
        auto it = m_devices.find(name);
        if (it == m_devices.end())
            return MCIERR_INVALID_DEVICE_NAME;
        std::erase_if(args, [](const std::string& w) { return is(w, "notify"); });
        return it->second->command(verb, args, reply);
    }

    // open cdaudio [alias A] | open <file> [type mpegvideo|waveaudio] [alias A]
    std::uint32_t open(const Words& words)
    {
        if (words.size() < 2)
            return MCIERR_MISSING_DEVICE_NAME;
        std::string element = words[1];
        std::optional<std::string> type, alias;
        for (std::size_t i = 2; i < words.size(); ++i) {
            if (is(words[i], "type") || is(words[i], "alias")) {
                if (i + 1 >= words.size())
                    return MCIERR_MISSING_STRING_ARGUMENT;
                (is(words[i], "type") ? type : alias) = words[i + 1];
                ++i;
            } else if (!is(words[i], "shareable") && !is(words[i], "wait")
                && !is(words[i], "notify")) {
                return MCIERR_UNRECOGNIZED_KEYWORD;
            }
        }
        std::string kind;
        if (!type
            && (is(element, "cdaudio") || is(element, "mpegvideo") || is(element, "waveaudio"))) {
            kind = lower(element);
            element.clear();
        } else if (type) {
            kind = lower(*type);
        } else {
            const std::string l = lower(element);
            const auto dot = l.rfind('.');
            const std::string ext = dot == std::string::npos ? "" : l.substr(dot);
            if (ext == ".mp3" || ext == ".mpg" || ext == ".mpeg" || ext == ".mp2")
                kind = "mpegvideo";
            else if (ext == ".wav")
                kind = "waveaudio";
            else
                return MCIERR_EXTENSION_NOT_FOUND;
        }
        const std::string name = lower(alias ? *alias : (element.empty() ? kind : element));
        if (m_devices.count(name))
            return alias ? MCIERR_DUPLICATE_ALIAS : MCIERR_DEVICE_OPEN;
        std::uint32_t error = 0;
        std::unique_ptr<Device> device;
        if (kind == "cdaudio") {
            device = CdAudio::open(error);
        } else if (kind == "mpegvideo" || kind == "waveaudio") {
            if (element.empty())
                return MCIERR_MISSING_PARAMETER;
            device = FileAudio::open(element, error);
        } else {
            return MCIERR_INVALID_DEVICE_NAME;
        }
        if (!device)
            return error;
        m_devices.emplace(name, std::move(device));
        return 0;
    }

    std::mutex m_mutex;
    std::map<std::string, std::unique_ptr<Device>> m_devices;
    std::unique_ptr<SoundFile> m_sound;
    std::shared_ptr<AudioStream> m_soundStream;
};

RealMci& real()
{
    static RealMci mci;
    return mci;
}

} // namespace

MciBackend& realMciBackend()
{
    return real();
}

void mciReset()
{
    real().reset();
}

bool audioOutputOpen()
{
    return AudioOutput::instance().isOpen();
}

} // namespace karumia::platform::detail
