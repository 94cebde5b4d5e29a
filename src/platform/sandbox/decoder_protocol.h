// SPDX-License-Identifier: MIT
// What the program and its decoder processes say to each other over their
// socket pair: messages of one fixed size, the file's bytes and the decoded
// pixels as sealed memory files passed beside them.
#pragma once

#include <cstdint>

namespace karumia::platform::sandbox {

// The descriptor a decoder finds its socket on.
inline constexpr int kDecoderSocketFd = 3;

enum class Kind : std::uint32_t {
    Decode = 1, // program: decode the bytes in the memory file passed along
    Ask = 2, // decoder: the header's format and upright size; what size to decode at?
    Answer = 3, // program: that size (empty: the full picture)
    Picture = 4, // decoder: the picture, its pixels in the memory file passed along
    Failed = 5, // decoder: the bytes are no picture it can load
    Ready = 8, // decoder: walled in, waiting for requests
    HeifThumbnail = 6, // program: a HEIF file's thumbnail item (answered as a Picture)
    HeifTile = 7, // program: a HEIF grid's middle tile (a Picture with rect and turns)
    // program: a JPEG's Exif thumbnail for a cell width pixels wide, checked
    // against its photograph unless flags has kExifUnchecked; answered as a
    // Picture (upright, in sRGB; width and height the photograph's) or Failed.
    ExifCell = 9,
    // program: a memory file lent for the pixels of the request that follows
    // (lent, lentGeneration, lentLength as in an Answer); not answered.
    Lend = 12,
    Sniff = 10, // program: the kind of picture a file's start is
    Sniffed = 11, // decoder: that kind in format[] ("" for none)
    // Test hooks, honoured only by a decoder started with kTestHooksFlag.
    TryOpen = 100, // open the path in format[] and answer errno in width
    Misbehave = 101, // decode, then answer as in flags (a Misbehaviour)
};

// How a decoder under test answers wrongly.
enum class Misbehaviour : std::uint32_t {
    None = 0,
    ShortMemory = 1, // a memory file shorter than the rows it claims
    Oversized = 2, // a picture larger than the pixel limit
    ShortMessage = 3, // half a message
    Unsealed = 4, // a memory file its writer could still shrink
    Crash = 5, // dies in the middle of the decode
};

// ExifCell: the bytes are the file's start alone; the thumbnail is not checked.
inline constexpr std::uint32_t kExifUnchecked = 1;
// ExifCell: the bytes are the file's start (height of them) followed by the
// row of the photograph's sampled restart intervals it is checked against.
inline constexpr std::uint32_t kExifSampled = 2;

inline constexpr const char* kTestHooksFlag = "--test-hooks";

enum class PixelFormat : std::uint32_t { Rgb32 = 0, Argb32 = 1 };

struct Message {
    Kind kind = Kind::Failed;
    std::uint32_t flags = 0;
    std::int64_t bytes = 0; // Decode: the length of the file's bytes
    std::int32_t width = 0; // Ask: upright full size; Answer: size to decode at;
    std::int32_t height = 0; // Picture: upright full size
    std::int32_t imageWidth = 0; // Picture: the pixels delivered
    std::int32_t imageHeight = 0;
    std::int32_t bytesPerLine = 0;
    std::int32_t bitsPerPixel = 0; // Picture: the depth the file stores
    PixelFormat pixelFormat = PixelFormat::Rgb32;
    std::int32_t quarterTurns = 0; // HeifTile: the turn the file asks for
    std::int32_t rect[4] = {}; // HeifTile: where the tile lies, x y width height
    // Answer: the slot (1 or 2) of a memory file the program lends for the
    // pixels, its length in bytes; passed along when generation is new.
    // Picture: the slot the pixels are in (0: in the file passed along).
    std::uint32_t lent = 0;
    std::uint32_t lentGeneration = 0;
    std::int64_t lentLength = 0;
    char format[64] = {}; // Ask, Picture: "jpeg", "png", ... NUL-terminated
};

} // namespace karumia::platform::sandbox
