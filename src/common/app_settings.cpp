// SPDX-License-Identifier: MIT
#include "common/app_settings.h"

namespace karumia {

AppSettingsRecord AppSettings;

} // namespace karumia
