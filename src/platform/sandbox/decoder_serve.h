// SPDX-License-Identifier: MIT
// The decoder process itself: it loads its libraries, walls itself in, then
// decodes what the program sends over its socket until the program hangs up.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include "platform/sandbox/decoder_protocol.h"

namespace karumia::platform::sandbox {

// Serves a request of a kind the decoder itself does not know (the browser's
// check of a camera's thumbnail) on its bytes, answering with answerPicture
// or answerFailed; false when the socket is gone.
using RequestServer = bool (*)(const Message& request, const QByteArray& bytes);

// main() of karumia-decoder; the socket is descriptor kDecoderSocketFd.
// Requests of extraKind go to serve.
int runDecoder(int argc, char** argv, Kind extraKind = Kind::Failed, RequestServer serve = nullptr);

// Inside a RequestServer: the answers.
bool answerFailed();
// image in Format_RGB32 or ARGB32; full: the size the answer gives beside it.
bool answerPicture(const QImage& image, QSize full, const QByteArray& format);

} // namespace karumia::platform::sandbox
