// SPDX-License-Identifier: MIT
// The user's own folders, where a desktop user keeps pictures. The program's
// folder holds none on this platform, so the browser starts in these.
#pragma once

#include <QString>

namespace karumia::platform {

// The home folder, without a trailing "/" (except the root "/").
QString homeFolder();
// The user's Pictures folder (XDG_PICTURES_DIR) when it is a folder that can
// be listed and not the home folder itself; otherwise empty.
QString picturesFolder();
// Where the browser opens with no stored folder, or one that is gone: the
// Pictures folder, else the home folder.
QString defaultStartFolder();

} // namespace karumia::platform
