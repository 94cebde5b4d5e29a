// SPDX-License-Identifier: MIT
// The settings command of the browser window.
#include "browser/karumia_main.h"

#include "settings/karumia_setting.h"

namespace karumia::browser {

void Karumia_main::Cmd_Setting_Click()
{
    settings::Karumia_setting dialog(this);
    dialog.Form_Load();
    dialog.exec();
}

} // namespace karumia::browser
