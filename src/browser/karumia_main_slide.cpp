// SPDX-License-Identifier: MIT
// The slideshow command of the browser window.
#include "browser/karumia_main.h"

namespace karumia::browser {

void Karumia_main::Cmd_Slide_Click() {}

} // namespace karumia::browser
