// SPDX-License-Identifier: MIT
// One request to a decoder and its answers, every one checked: the header's
// question answered with the caller's size rule and a lent memory file, then
// the pixels, mapped only once their sizes and their file add up.
#pragma once

#include <cstdint>
#include <optional>

#include <QImage>

#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"
#include "platform/sandbox/decoder_process.h"
#include "platform/sandbox/decoder_protocol.h"

namespace karumia::platform::sandbox {

// What a decoder answered with its pixels.
struct Answered {
    Message message;
    QImage image;
};

// Died: the decoder's end of the socket closed (it crashed or was killed);
// Broken: it answered wrongly; RanAway: past its ceiling, or stuck.
enum class Ended { Picture, Failed, Died, Broken, RanAway };

// One request and its answers: the header's question answered with the rule,
// then the picture or its failure.
Ended exchange(
    Decoder& d, const Message& request, int bytesFd, const DecodeSizeRule& rule, Answered* out);

// The file's bytes in a sealed memory file of their own.
int bytesFile(const char* data, std::int64_t length);
// The bytes into the decoder's input file; its descriptor, or -1.
int writeInput(Decoder& d, const char* data, std::int64_t length);
// After a large picture, its pages go back to the system.
void trimInput(Decoder& d);

std::optional<Picture> pictureOf(const std::optional<Answered>& answered);

} // namespace karumia::platform::sandbox
