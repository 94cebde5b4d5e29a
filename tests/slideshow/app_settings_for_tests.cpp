// SPDX-License-Identifier: MIT
// The settings record for test binaries built without the browser's settings library.
#include "browser/app_settings.h"

namespace karumia {
AppSettingsRecord AppSettings;
}
