// SPDX-License-Identifier: MIT
// File names are bytes on Linux; the program handles them as text. Valid UTF-8
// reads as usual. Each byte of a sequence that is not valid UTF-8 becomes one of
// the private-use code points U+F780..U+F7FF (byte 0x80..0xFF), and encoding
// turns them back, so a listed name always opens the very file it came from.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace karumia::platform {

QString decodeFileName(const char* bytes, qsizetype size);
QString decodeFileName(const QByteArray& bytes);
QByteArray encodeFileName(const QString& name);
// The file: address of a path, its bytes as they are on the disk (escaped).
QUrl fileUrl(const QString& path);

} // namespace karumia::platform
