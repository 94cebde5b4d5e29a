// SPDX-License-Identifier: MIT
// Pictures of the program drawn at start-up: the waiting window's face and the
// window icon.
#pragma once

#include <QIcon>
#include <QImage>

namespace karumia::browser {

// 300 x 138: a clipboard asking the user to wait a moment, on white.
QImage waitPicture();
// The program's icon, drawn at the usual sizes.
QIcon windowIcon();

} // namespace karumia::browser
