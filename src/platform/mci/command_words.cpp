// SPDX-License-Identifier: MIT
#include "platform/mci/command_words.h"

#include <utility>

#include "platform/mci/mci.h"

namespace karumia::platform::detail {

// Splits a command string into words and reads the numbers and time formats in them, without
// touching a device. tokenize comes first; the other helpers then work on single words, comparing
// keywords through lower and reading colon-separated positions through number. Malformed text
// gives an error code or nullopt rather than a partial value. mciQuoted is the counterpart of
// tokenize's quote rule.
std::string lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Only word is lowered, so keyword must be written in lower case or it never matches.
bool is(const std::string& word, const char* keyword)
{
    return lower(word) == keyword;
}

// Appends to words without clearing it. The command open "a ""b""" gives two words: open, and a
// "b" with its inner quotes kept.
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
            // Inside quotes a doubled quote stands for one: a Linux file name
            // may hold a quote, and it never ends the word.
            std::string word;
            std::size_t at = i + 1;
            for (;;) {
                const std::size_t close = command.find('"', at);
                if (close == std::string::npos)
                    return MCIERR_NO_CLOSING_QUOTE;
                word += command.substr(at, close - at);
                // A second quote right after the first is text, so the search goes on behind the
                // pair; any other character ends the word.
                if (close + 1 < command.size() && command[close + 1] == '"') {
                    word += '"';
                    at = close + 2;
                    continue;
                }
                i = close + 1;
                break;
            }
            words.push_back(std::move(word));
            continue;
        }
        // A quote also ends a bare word, so ab"c d" becomes ab and c d. The first character is
        // neither blank nor quote, so i moves on every time.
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
    // Twelve digits leave room in 64 bits for the callers' multiplications by sector or sample
    // rates.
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

// A successful result has at least one entry, so callers may read the first unchecked. "3:01:20"
// gives 3, 1, 20 for a count of 3 or more and nullopt for 2; an empty field, as in "3:", fails
// too.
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

// A missing word and an unknown one both give nullopt.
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

} // namespace karumia::platform::detail

namespace karumia::platform {

// A name such as a"b becomes "a""b", which tokenize reads back as a"b.
std::string mciQuoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

} // namespace karumia::platform
