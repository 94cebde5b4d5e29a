// SPDX-License-Identifier: MIT
// The texts of the MCI error codes that the real layer answers with.
#pragma once

#include <cstdint>

namespace karumia::platform::detail {

// The text of code cut to capacity bytes at a character boundary, terminated;
// false (and an empty text) for a code without one. capacity is at least 1.
bool realErrorString(std::uint32_t code, char* text, std::uint32_t capacity);

} // namespace karumia::platform::detail
