// SPDX-License-Identifier: MIT
// A multimedia device for tests: it records every command string and every
// PlaySound call in order and answers from a table the test fills.
// Install it with ScopedMciBackend; the real layer is back when the guard ends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/mci/mci.h"

namespace karumia::testsupport {

// One call that reached the device.
struct MciCall {
    enum class Kind { Command, PlaySound };
    Kind kind = Kind::Command;
    std::string text; // the command string, or the sound name
    bool hasName = true; // PlaySound: false when called with no name
    std::uint32_t capacity = 0; // Command: the reply capacity the caller passed
    std::uint32_t flags = 0; // PlaySound: the flags
};

struct MciReply {
    std::string text;
    std::uint32_t code = 0;
};

class RecordingMci : public karumia::platform::MciBackend {
public:
    // Answers, looked up in this order: the queued once-only replies of the
    // exact command, the exact command, the longest matching prefix, the default.
    void reply(const std::string& command, std::string text, std::uint32_t code = 0)
    {
        m_exact[command] = MciReply { std::move(text), code };
    }
    void replyOnce(const std::string& command, std::string text, std::uint32_t code = 0)
    {
        m_once[command].push_back(MciReply { std::move(text), code });
    }
    void replyPrefix(const std::string& prefix, std::string text, std::uint32_t code = 0)
    {
        m_prefix[prefix] = MciReply { std::move(text), code };
    }
    void setDefaultReply(std::string text, std::uint32_t code = 0)
    {
        m_default = MciReply { std::move(text), code };
    }
    void forget(const std::string& command)
    {
        m_exact.erase(command);
        m_once.erase(command);
    }

    // mciGetErrorStringA: a text per code; codes without one get "MCI error <code>",
    // or a failure when setErrorStringFails(true).
    void setErrorText(std::uint32_t code, std::string text)
    {
        m_errorTexts[code] = std::move(text);
    }
    void setErrorStringFails(bool fails) { m_errorFails = fails; }

    void setWaveDevices(std::uint32_t count) { m_waveDevices = count; }
    void setPlaySoundResult(bool ok) { m_playSoundResult = ok; }

    const std::vector<MciCall>& calls() const { return m_calls; }
    // The command strings alone, in order.
    std::vector<std::string> commands() const
    {
        std::vector<std::string> out;
        for (const MciCall& c : m_calls)
            if (c.kind == MciCall::Kind::Command)
                out.push_back(c.text);
        return out;
    }
    // Commands and PlaySound calls as one list of texts, e.g.
    // "open cdaudio", "PlaySound(/tmp/a.wav, 9)", "PlaySound(NULL, 0)".
    std::vector<std::string> log() const
    {
        std::vector<std::string> out;
        for (const MciCall& c : m_calls) {
            if (c.kind == MciCall::Kind::Command)
                out.push_back(c.text);
            else
                out.push_back("PlaySound(" + (c.hasName ? c.text : std::string("NULL")) + ", "
                    + std::to_string(c.flags) + ")");
        }
        return out;
    }
    void clearCalls() { m_calls.clear(); }
    int errorStringCalls() const { return m_errorStringCalls; }

    std::uint32_t sendString(const char* command, char* reply, std::uint32_t capacity) override
    {
        const std::string text = command ? command : "";
        m_calls.push_back(MciCall { MciCall::Kind::Command, text, true, capacity, 0 });
        const MciReply r = answer(text);
        copyOut(r.text, reply, capacity);
        return r.code;
    }
    bool errorString(std::uint32_t code, char* text, std::uint32_t capacity) override
    {
        ++m_errorStringCalls;
        if (m_errorFails)
            return false;
        auto it = m_errorTexts.find(code);
        copyOut(it != m_errorTexts.end() ? it->second : "MCI error " + std::to_string(code), text,
            capacity);
        return true;
    }
    std::uint32_t waveOutDevices() override { return m_waveDevices; }
    bool playSound(const char* name, std::uint32_t flags) override
    {
        m_calls.push_back(
            MciCall { MciCall::Kind::PlaySound, name ? name : "", name != nullptr, 0, flags });
        return m_playSoundResult;
    }

private:
    MciReply answer(const std::string& command)
    {
        if (auto it = m_once.find(command); it != m_once.end() && !it->second.empty()) {
            MciReply r = it->second.front();
            it->second.pop_front();
            return r;
        }
        if (auto it = m_exact.find(command); it != m_exact.end())
            return it->second;
        const MciReply* best = nullptr;
        std::size_t bestLength = 0;
        for (const auto& [prefix, r] : m_prefix) {
            if (command.compare(0, prefix.size(), prefix) == 0 && prefix.size() >= bestLength) {
                best = &r;
                bestLength = prefix.size();
            }
        }
        return best ? *best : m_default;
    }
    static void copyOut(const std::string& text, char* out, std::uint32_t capacity)
    {
        if (!out || capacity == 0)
            return;
        const std::size_t n = std::min<std::size_t>(text.size(), capacity - 1);
        std::memcpy(out, text.data(), n);
        out[n] = '\0';
    }

    std::map<std::string, MciReply> m_exact;
    std::map<std::string, std::deque<MciReply>> m_once;
    std::map<std::string, MciReply> m_prefix;
    MciReply m_default;
    std::map<std::uint32_t, std::string> m_errorTexts;
    bool m_errorFails = false;
    std::uint32_t m_waveDevices = 1;
    bool m_playSoundResult = true;
    int m_errorStringCalls = 0;
    std::vector<MciCall> m_calls;
};

// Puts a device behind the multimedia calls for one scope.
class ScopedMciBackend {
public:
    explicit ScopedMciBackend(karumia::platform::MciBackend& backend)
    {
        karumia::platform::setMciBackend(&backend);
    }
    ~ScopedMciBackend() { karumia::platform::setMciBackend(nullptr); }
    ScopedMciBackend(const ScopedMciBackend&) = delete;
    ScopedMciBackend& operator=(const ScopedMciBackend&) = delete;
};

} // namespace karumia::testsupport
