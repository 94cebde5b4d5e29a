// SPDX-License-Identifier: MIT
// A file handed to the desktop's other programs: the desktop's own chooser of
// an application (the OpenURI portal's OpenFile over the session bus), and the
// file manager showing it in its folder (org.freedesktop.FileManager1's
// ShowItems). Where the desktop offers neither, the file opens in its default
// application and the folder in the file manager of the desktop's choice
// (through shell.h's opener). Both return at once; the bus answers later.
#pragma once

#include <QString>

class QWidget;

namespace karumia::platform {

// window: the window the chooser belongs to (may be null).
void openWithChooser(const QString& path, const QWidget* window);
void showInFileManager(const QString& path);

// The session bus can be reached: one is named or sits in the runtime folder
// (elsewhere Qt would try to start one through X11 and wait for it).
bool sessionBusAround();

} // namespace karumia::platform
