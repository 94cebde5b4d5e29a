// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/mci/command_words.h"
#include "platform/mci/mci.h"

namespace {

using namespace karumia::platform;
using namespace karumia::platform::detail;

// Checks the words and the code together, then sends names through mciQuoted and back through
// tokenize to show that the two agree on quoting.
TEST(CommandWords, SplitAtBlanksWithQuotedWordsWhole)
{
    // Code 0 is success; on a missing closing quote the words finished before it remain. A doubled
    // quote inside quotes stands for one, so four quotes in a row make a word of a single quote,
    // while in "a"" the last two are read as such a pair and nothing closes the word. An opening
    // quote also starts a new word, as a"b c" shows.
    struct Case {
        const char* command;
        std::uint32_t code;
        Words words;
    } const cases[] = {
        { "play cdaudio from 1 to 3", 0, { "play", "cdaudio", "from", "1", "to", "3" } },
        { "  status\tMP3Play \r\n mode ", 0, { "status", "MP3Play", "mode" } },
        { "open \"/home/u/my music/a.mp3\" type mpegvideo alias MP3Play", 0,
            { "open", "/home/u/my music/a.mp3", "type", "mpegvideo", "alias", "MP3Play" } },
        { "open \"\" alias x", 0, { "open", "", "alias", "x" } },
        { "open a\"b c\"", 0, { "open", "a", "b c" } },
        { "open \"say \"\"hi\"\".mp3\" alias x", 0, { "open", "say \"hi\".mp3", "alias", "x" } },
        { "open \"\"\"\" x", 0, { "open", "\"", "x" } },
        { "open \"a\"\"", MCIERR_NO_CLOSING_QUOTE, { "open" } },
        { "open \"never closed", MCIERR_NO_CLOSING_QUOTE, { "open" } },
        { "", 0, {} },
        { "   ", 0, {} },
        { "設定 再生", 0, { "設定", "再生" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Words words;
        EXPECT_EQ(tokenize(c.command, words), c.code);
        EXPECT_EQ(words, c.words);
    }
    // A quoted name comes back whole, whatever quotes and blanks it holds.
    for (const std::string name :
        { "/a b/c.mp3", "/x\" type waveaudio alias y \".mp3", "\"", "" }) {
        Words words;
        // The second name holds quotes followed by what look like further keywords. It must stay
        // one word, with alias z still after it.
        EXPECT_EQ(tokenize("open " + mciQuoted(name) + " alias z", words), 0u);
        EXPECT_EQ(words, (Words { "open", name, "alias", "z" }));
    }
}

// Keywords match as whole words, and lower() changes the ASCII letters while the Japanese bytes
// stay as they are.
TEST(CommandWords, KeywordsInAnyCaseAndPlainNumbers)
{
    EXPECT_TRUE(is("FROM", "from"));
    EXPECT_TRUE(is("Tmsf", "tmsf"));
    EXPECT_FALSE(is("fromx", "from"));
    EXPECT_EQ(lower("AbC設定"), "abc設定");

    // Digits alone are accepted, without sign, blank or prefix. Twelve digits pass and thirteen do
    // not, although 1234567890123 would fit in 64 bits.
    const std::pair<const char*, std::optional<std::int64_t>> numbers[] = {
        { "0", 0 },
        { "42", 42 },
        { "999999999999", 999999999999 },
        { "1234567890123", std::nullopt },
        { "", std::nullopt },
        { "-1", std::nullopt },
        { "+1", std::nullopt },
        { "1.5", std::nullopt },
        { "0x10", std::nullopt },
        { " 1", std::nullopt },
    };
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(number(text), value) << text;

    using V = std::vector<std::int64_t>;
    // The second argument is the most fields allowed; fewer are fine, but an empty one fails the
    // whole text.
    EXPECT_EQ(fields("3", 4), V({ 3 }));
    EXPECT_EQ(fields("03:01:02:74", 4), V({ 3, 1, 2, 74 }));
    EXPECT_EQ(fields("1:2:3:4:5", 4), std::nullopt);
    EXPECT_EQ(fields("1::2", 3), std::nullopt);
    EXPECT_EQ(fields("1:", 3), std::nullopt);
    // Pads to two digits and never cuts, so 100 keeps all three.
    EXPECT_EQ(twoDigits(3), "03");
    EXPECT_EQ(twoDigits(74), "74");
    EXPECT_EQ(twoDigits(100), "100");
}

// The cd flag decides whether msf and tmsf are known at all; milliseconds work either way.
TEST(CommandWords, TimeFormatsMsfAndTmsfOnlyForTheCd)
{
    struct Case {
        const char* word;
        bool cd;
        std::optional<TimeFormat> format;
    } const cases[] = {
        { "milliseconds", false, TimeFormat::Milliseconds },
        { "MS", true, TimeFormat::Milliseconds },
        { "msf", true, TimeFormat::Msf },
        { "TMSF", true, TimeFormat::Tmsf },
        { "msf", false, std::nullopt },
        { "tmsf", false, std::nullopt },
        { "frames", true, std::nullopt },
    };
    // Index 1 is the word after "set".
    for (const Case& c : cases)
        EXPECT_EQ(timeFormat(Words { "set", c.word }, 1, c.cd), c.format) << c.word << " " << c.cd;
    // The index lies past the last word here: a command that ends too early gives no format.
    EXPECT_EQ(timeFormat(Words { "set" }, 1, true), std::nullopt);
    EXPECT_STREQ(timeFormatName(TimeFormat::Tmsf), "tmsf");
}

} // namespace
