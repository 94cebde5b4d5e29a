// SPDX-License-Identifier: MIT
// What a screen reader sees of the program's own widgets. A Command is a push
// button named by its caption (or its accessible name, where the caption is
// only "..."), whose press action raises Click as a mouse click does; the
// caption label inside is the button's name, not a child of its own. A window
// of the program's own is a window (a frame to AT-SPI), announced by its
// accessible name when it opens, not a filler.
#pragma once

class QWidget;

namespace karumia::common {

// Puts the accessible interface of every Command in place; once is enough.
void installCommandAccessible();

// The top-level window is seen as a window.
void announceAsWindow(QWidget* window);

} // namespace karumia::common
