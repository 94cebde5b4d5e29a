// SPDX-License-Identifier: MIT
// The words of an MCI command string and the numbers and time formats in them:
// pure text rules, no device.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace karumia::platform::detail {

using Words = std::vector<std::string>;

// ASCII letters to lower case; other bytes stay.
std::string lower(std::string text);
// The word is the keyword in any letter case.
bool is(const std::string& word, const char* keyword);
// Splits at blanks; a double-quoted word may hold blanks, and a doubled
// quote inside it stands for one quote. 0, or
// MCIERR_NO_CLOSING_QUOTE for an unclosed quote (words then holds those before it).
std::uint32_t tokenize(const std::string& command, Words& words);
// A plain decimal number of at most 12 digits, no sign.
std::optional<std::int64_t> number(const std::string& text);
// Up to count colon-separated numbers.
std::optional<std::vector<std::int64_t>> fields(const std::string& text, std::size_t count);
// At least two digits, a leading zero added.
std::string twoDigits(std::int64_t v);

enum class TimeFormat { Milliseconds, Msf, Tmsf };
// The time format named by words[at]; msf and tmsf only for a CD.
std::optional<TimeFormat> timeFormat(const Words& words, std::size_t at, bool cd);
const char* timeFormatName(TimeFormat f);

} // namespace karumia::platform::detail
