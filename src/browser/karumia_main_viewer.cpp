// SPDX-License-Identifier: MIT
// The double-click of the thumbnail list: the full-size view.
#include "browser/karumia_main.h"

namespace karumia::browser {

void Karumia_main::LVPic_DblClick() {}

} // namespace karumia::browser
