// SPDX-License-Identifier: MIT
// The settings command of the browser window.
#include "browser/karumia_main.h"

namespace karumia::browser {

void Karumia_main::Cmd_Setting_Click() {}

} // namespace karumia::browser
