// SPDX-License-Identifier: MIT
// The program's own folder: where its settings file and its work files live.
#pragma once

#include <QString>

namespace karumia::platform {

// The executable's folder when it is writable; otherwise ~/.config/karumia
// (made when missing). No trailing "/" except for the root folder "/".
QString programFolder();

// Where the slideshow's work picture goes: the executable's folder when it is
// writable; otherwise ~/.cache/karumia (made when missing).
QString programCacheFolder();

// Tests and copies that keep their settings apart: a folder to use instead
// (empty restores the rule above). Not a user setting.
void setProgramFolderOverride(const QString& folder);

} // namespace karumia::platform
