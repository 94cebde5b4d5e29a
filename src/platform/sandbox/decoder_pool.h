// SPDX-License-Identifier: MIT
// The program's side of its decoder processes: a pool of them, started as
// decodes first need them and kept for the next, each fed a file's bytes and
// asked for its picture. Nothing a decoder answers is trusted: sizes and
// lengths are checked, and an odd, short or missing answer (a decoder that
// crashed, was killed or ran past its bound) is a picture that cannot be
// loaded; the decoder is killed and another takes its place.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <sys/types.h>

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"
#include "platform/sandbox/decoder_protocol.h"

namespace karumia::platform::sandbox {

// Whether decodes go to decoder processes: yes, unless the environment says
// KARUMIA_SANDBOX=0 (for debugging a decoder in the program itself).
bool sandboxOn();
// Tests and the fuzz targets: decodes from now on in decoders (true) or in
// the program (false, where a sanitizer sees the decoders' faults).
void setSandboxOn(bool on);

// The picture in a decoder process, or nullopt inside when it cannot be
// loaded; nullopt outside when no decoder is there to ask (the sandbox is off,
// or no decoder program could be started): the caller decodes in process.
std::optional<std::optional<Picture>> decodeInDecoder(
    const QByteArray& bytes, const DecodeSizeRule& rule);
// The same for a device at its start (its bytes are read here, into the
// memory the decoder is given).
std::optional<std::optional<Picture>> decodeInDecoder(
    QIODevice& device, const DecodeSizeRule& rule, const QString& path);

// A HEIF file's thumbnail item and its grid's middle tile, as the loader's
// own functions give them, in a decoder; nullopt outside as above.
std::optional<std::optional<HeifThumbnail>> heifThumbnailInDecoder(const QByteArray& bytes);
std::optional<std::optional<HeifTile>> heifTileInDecoder(const QByteArray& bytes);

// The kind of picture a file's start is, as the loader's readers take it
// ("jpeg", "png", ...; empty for none), asked of a decoder; nullopt when
// there is none to ask.
std::optional<QByteArray> pictureFormatInDecoder(const QByteArray& start);

// A request of a kind served in the decoder from outside the platform (see
// RequestServer), with its flags, width and height, on bytes; the picture answered and
// the size beside it. nullopt outside as above; inside when it failed.
struct OtherAnswer {
    QImage image;
    QSize full;
};
std::optional<std::optional<OtherAnswer>> askDecoder(
    Kind kind, std::uint32_t flags, int width, const QByteArray& bytes, int height = 0);

// How many decodes this thread has had given up for a decoder that ran past
// its ceiling of processor time or was stuck: such a picture is given up as
// a runaway decode in the program was (never kept for a later visit), not
// taken for one that cannot be read.
int decodesRanAwayOnThisThread();

// Tests: the processor time a decode in a decoder may spend (30 s unless set).
void setDecoderCeilingForTests(std::chrono::nanoseconds ceiling);

// Starts the pool's decoders now, without waiting for them: at the program's
// start, so that its first rebuild finds them walled in and waiting.
void startDecoders();

// The decoder program: beside the running executable, or where an installed
// copy keeps it; empty when there is none.
QString decoderProgram();

// Tests: how many decoders have died on their pictures or answered wrongly.
int decoderFaults();
// Tests: how many requests of this kind decoders have answered.
int requestsAnswered(Kind kind);
// Tests: the decoder processes alive now.
std::vector<pid_t> decoderProcesses();
// Tests: in a decoder started with its test hooks, outside the pool: the
// errno of its open of path (0 when it opened), -1 when it did not answer.
int tryOpenInTestDecoder(const QByteArray& path);
// Tests: decodes bytes in such a decoder, which then answers as how says.
std::optional<Picture> decodeInTestDecoder(const QByteArray& bytes, Misbehaviour how);

} // namespace karumia::platform::sandbox
