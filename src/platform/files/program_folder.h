// SPDX-License-Identifier: MIT
// The program's own folder: where its settings file and its work files live.
#pragma once

#include <QString>

namespace karumia::platform {

// The executable's folder when it is writable and the program's own; otherwise
// ~/.config/karumia (made when missing). No trailing "/" except for the root folder "/".
QString programFolder();

// Where the slideshow's work picture goes: the executable's folder when it is
// writable; otherwise ~/.cache/karumia (made when missing).
QString programCacheFolder();

// A folder that holds many programs (/usr/bin, /usr/local/bin, the folder the
// build installs into, ...) is never the program's own, even for a user who may
// write there (root): its settings then go to the user's folders too.
bool isSharedProgramFolder(const QString& folder);

// Tests and copies that keep their settings apart: a folder to use instead
// (empty restores the rule above). Not a user setting.
void setProgramFolderOverride(const QString& folder);

} // namespace karumia::platform
