// SPDX-License-Identifier: MIT
// The command-string interpreter: open and close with aliases, the verbs handed
// to the devices, reply capacities, and the looping sound player behind PlaySoundA.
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
#include "platform/mci/command_words.h"
#include "platform/mci/error_texts.h"
#include "platform/mci/mci_audio.h"
#include "platform/mci/mci_detail.h"
#include "platform/mci/mci_device.h"
#include "platform/mci/mci_sources.h"
#include "rules/utf8_cut.h"

namespace karumia::platform::detail {

namespace {

// Interprets MCI command strings and plays single sounds, one call at a time under m_mutex. A
// string is split into words; "open" creates a device under a lower-case name, "close" destroys
// it, and the other verbs go to the device found by that name, which fills the reply. Single
// sounds bypass the devices: a file is opened, wrapped in a stream whose producer rewinds it for
// looping, and given to the shared AudioOutput. The one instance lives in real(), which the free
// functions at the end of the file use.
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
        // On an error the caller's buffer is left untouched. A successful command without an
        // answer still writes an empty string.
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
        // The running sound ends before the new name is looked at, so a null name means just
        // "stop", and a sound that then fails to open leaves silence.
        stopSound();
        if (!name)
            return true;
        const bool loop = (flags & SND_LOOP) != 0;
        const bool async = (flags & SND_ASYNC) != 0;
        // A loop has no end to wait for, so a synchronous one would never return.
        if (loop && !async)
            return false;
        std::uint32_t error = 0;
        m_sound = SoundFile::open(name, error);
        if (!m_sound)
            return false;
        // The stream's producer keeps this bare pointer, so m_sound must stay alive until the
        // stream is gone.
        SoundFile* sound = m_sound.get();
        // The producer is called once per chunk and its captures are const, so the flag that has
        // to survive between calls lives on the heap.
        auto passHadFrames = std::make_shared<bool>(false);
        auto stream = std::make_shared<AudioStream>(
            [sound, loop, passHadFrames](std::vector<std::int16_t>& chunk) {
                // The chunk may already hold samples, so only growth counts as frames from this
                // pass.
                const std::size_t before = chunk.size();
                const bool more = sound->read(chunk);
                if (chunk.size() > before)
                    *passHadFrames = true;
                if (more)
                    return true;
                // A pass that gave no frames at all ends the loop; rewinding an empty file would
                // otherwise go round for ever. A file read in three chunks sets the flag, reaches
                // its end, clears the flag and starts again.
                if (!loop || !*passHadFrames)
                    return false;
                *passHadFrames = false;
                // The seek also clears the file's end-of-data state, so the next read() decodes
                // again. If it fails, the stream ends.
                return sound->seek(0);
            });
        if (!AudioOutput::instance().add(stream)) {
            stream.reset(); // its reader uses the file until it is joined
            m_sound.reset();
            return false;
        }
        m_soundStream = std::move(stream);
        // The sound is polled every 10 ms. The isOpen() test ends the wait when the output has
        // closed, since nothing would then play the stream to its end.
        if (!async)
            while (!m_soundStream->finished() && AudioOutput::instance().isOpen())
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }

    void reset()
    {
        std::lock_guard lock(m_mutex);
        // Devices and the sound take their streams out of the output first; only then is the
        // output itself reset.
        m_devices.clear();
        stopSound();
        AudioOutput::instance().reset();
    }

private:
    void stopSound()
    {
        if (m_soundStream)
            AudioOutput::instance().remove(m_soundStream, true);
        // The stream goes before the file its producer reads from.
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
        // "open" is handled before the name lookup because its second word is a file or device
        // type, not the name of an open device.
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
            // Erasing destroys the device, which stops its stream. The count is 0 when no device
            // has that name.
            return m_devices.erase(name) ? 0 : MCIERR_INVALID_DEVICE_NAME;
        }
        static const char* const kVerbs[]
            = { "play", "stop", "pause", "resume", "seek", "status", "set" };
        // The verb is checked before the device, so an unknown verb gives this error even when the
        // name is not open either.
        if (std::none_of(
                std::begin(kVerbs), std::end(kVerbs), [&](const char* v) { return verb == v; }))
            return MCIERR_UNRECOGNIZED_COMMAND;
        auto it = m_devices.find(name);
        if (it == m_devices.end())
            return MCIERR_INVALID_DEVICE_NAME;
        // "notify" is dropped for every verb, so "status cd notify" reaches the device without
        // arguments and gives MCIERR_MISSING_PARAMETER.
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
        // Without a "type", a first word that names a device type stands for the device itself and
        // no file is involved. "open waveaudio" thus ends in MCIERR_MISSING_PARAMETER further
        // down, while "open cdaudio" succeeds without a file.
        if (!type
            && (is(element, "cdaudio") || is(element, "mpegvideo") || is(element, "waveaudio"))) {
            kind = lower(element);
            element.clear();
        } else if (type) {
            kind = lower(*type);
        } else {
            // With no type given, the text from the last dot decides: "Intro.Part.MP3" gives
            // ".mp3" and so "mpegvideo".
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
        // The alias wins, then the file as written, then the device type. "open Song.wav" is later
        // addressed as "song.wav", and "open cdaudio" as "cdaudio". Lower case matches the lookup
        // in run().
        const std::string name = lower(alias ? *alias : (element.empty() ? kind : element));
        // Checked before anything is opened, so a name already in use touches neither file nor
        // drive, and the existing device carries on.
        if (m_devices.count(name))
            return alias ? MCIERR_DUPLICATE_ALIAS : MCIERR_DEVICE_OPEN;
        std::uint32_t error = 0;
        std::unique_ptr<Device> device;
        if (kind == "cdaudio") {
            // The element is not passed on: in "open d: type cdaudio" it only supplies the name
            // "d:".
            device = openCdAudio(error);
        } else if (kind == "mpegvideo" || kind == "waveaudio") {
            if (element.empty())
                return MCIERR_MISSING_PARAMETER;
            device = openFileAudio(element, error);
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
    // Declared before m_soundStream so that it is destroyed after it; the stream's producer still
    // reads from this file.
    std::unique_ptr<SoundFile> m_sound;
    std::shared_ptr<AudioStream> m_soundStream;
};

RealMci& real()
{
    // Built on first use, and only once even when several threads arrive together.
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
