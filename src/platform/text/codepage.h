// SPDX-License-Identifier: MIT
// Text in the Japanese ANSI code page (CP932) at the boundaries that store or
// checksum bytes: each character becomes its one or two CP932 bytes.
#pragma once

#include <QByteArray>
#include <QString>

namespace karumia::platform {

// A character CP932 has no bytes for becomes "?", as the system conversion gives.
QByteArray toCp932(const QString& text);
// Bytes that are not CP932 become U+FFFD.
QString fromCp932(const QByteArray& bytes);

} // namespace karumia::platform
