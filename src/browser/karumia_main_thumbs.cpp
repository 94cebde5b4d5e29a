// SPDX-License-Identifier: MIT
// The thumbnail passes and the preview of the browser window.
#include "browser/karumia_main.h"

namespace karumia::browser {

void Karumia_main::StoreCrc() {}

void Karumia_main::CreateThumbnails() {}

void Karumia_main::SetThumbSize() {}

void Karumia_main::LVPic_ItemClick(QListWidgetItem*) {}

} // namespace karumia::browser
