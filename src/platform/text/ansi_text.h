// SPDX-License-Identifier: MIT
// Text at the boundary of the ANSI interfaces: the system's code page is CP932.
#pragma once

#include <QByteArray>
#include <QString>

namespace karumia::platform {

// CP932 bytes of text when CP932 holds all of it and fromAnsi() reads those
// bytes back as the same text; otherwise its UTF-8 bytes, so that a name
// CP932 cannot represent is not lost.
QByteArray toAnsi(const QString& text);

// Bytes that are valid UTF-8 and contain non-ASCII bytes are read as UTF-8,
// anything else as CP932 (an invalid byte becomes U+FFFD). With mayBeCut (a
// value cut at a buffer's end) an incomplete last character is dropped.
QString fromAnsi(const QByteArray& bytes, bool mayBeCut = false);

// Strict UTF-8 check: no overlong forms, no surrogates; allowCutEnd accepts an
// incomplete last character.
bool isValidUtf8(const QByteArray& bytes, bool allowCutEnd = false);

// True when CP932 can represent every character of text.
bool fitsCp932(const QString& text);

} // namespace karumia::platform
