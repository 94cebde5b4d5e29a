// SPDX-License-Identifier: MIT
// The settings file as the real program's runs read it back: its eight keys
// in CP932, as the file holds them, and the file's bytes.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace karumia::e2e {

inline const QByteArray kKeys[] = {
    "\xcc\xab\xd9\xc0\xde=",
    "\x8a\x67\x92\xa3\x8e\x71=",
    "\xb2\xdd\xc0\xb0\xca\xde\xd9=",
    "\x94\x77\x8c\x69\x90\x46=",
    "\x89\xf1\x93\x5d\x91\xac\x93\x78=",
    "BGM\x8b\xe6\x95\xaa=",
    "BGM\xd8\xcb\xdf\xb0\xc4=",
    "BGM\xcc\xa7\xb2\xd9=",
};

// The whole file, or nothing when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace karumia::e2e
