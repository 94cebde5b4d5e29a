// SPDX-License-Identifier: MIT
// The settings command and the full-size view of the browser window.
#include "browser/karumia_main.h"

namespace karumia::browser {

void Karumia_main::Cmd_Setting_Click() {}

void Karumia_main::LVPic_DblClick() {}

} // namespace karumia::browser
