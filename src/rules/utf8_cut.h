// SPDX-License-Identifier: MIT
// Cutting UTF-8 text to a byte capacity without splitting a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace karumia::rules {

// The longest prefix of text of at most limit bytes that ends on a character
// boundary (a continuation byte 10xxxxxx never starts the cut-off part).
inline std::size_t utf8CutLength(std::string_view text, std::size_t limit)
{
    std::size_t n = text.size() < limit ? text.size() : limit;
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return n;
}

} // namespace karumia::rules
