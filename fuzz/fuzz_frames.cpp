// SPDX-License-Identifier: MIT
#include "fuzz_entries.h"

// The bytes belong to libFuzzer and are valid during this call.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return karumia::fuzz::frames(data, size);
}
