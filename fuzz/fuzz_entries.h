// SPDX-License-Identifier: MIT
// The entry points the fuzz targets feed, and the normal test run replays every
// input a target ever crashed on through them: our own code reading untrusted
// bytes (profile files, MCI command strings, Exif blocks, picture files).
#pragma once

#include <cstddef>
#include <cstdint>

namespace karumia::fuzz {

// The bytes as a settings file: the eight keys read, one key written back.
int profile(const std::uint8_t* data, std::size_t size);
// Each line a command string to the real interpreter (a small disc image as
// the CD, no audio output); every device closed at the end.
int mciCommands(const std::uint8_t* data, std::size_t size);
// The bytes as the start of a JPEG file with an Exif thumbnail.
int exifThumbnail(const std::uint8_t* data, std::size_t size);
// The bytes as a picture file, loaded whole and for a thumbnail cell (and a
// HEIF file's thumbnail item read, a TIFF also developed as a camera RAW).
int picture(const std::uint8_t* data, std::size_t size);
// The bytes as a camera RAW or TIFF file, by content and under both names: its
// embedded preview for a cell, the half-size develop for the full picture, and
// the information line (width, height, depth) the preview shows.
int raw(const std::uint8_t* data, std::size_t size);
// The bytes as a moving picture file (GIF, WebP, APNG, JPEG XL), its frames
// read in turn as the viewer shows them, over several plays.
int frames(const std::uint8_t* data, std::size_t size);
// The bytes as a HEIF file for the middle tile of its grid, read by our own
// box reader before libheif sees the tile.
int heifTile(const std::uint8_t* data, std::size_t size);

} // namespace karumia::fuzz
