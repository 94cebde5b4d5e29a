// SPDX-License-Identifier: MIT
#include "browser/app_settings.h"

namespace karumia {

AppSettingsRecord AppSettings;

} // namespace karumia
