// SPDX-License-Identifier: MIT
// A cell's file on the clipboard, in the forms other programs paste: the file
// itself for a file manager or a mail program (text/uri-list, and
// x-special/gnome-copied-files for the file managers that read only that), and
// the picture for an editor or a chat window (image/png, decoded and encoded
// only when a program asks for it).
#pragma once

#include <QString>

namespace karumia::browser {

void copyFileToClipboard(const QString& path);

} // namespace karumia::browser
