// SPDX-License-Identifier: MIT
// Qt's own texts (the buttons and labels of the colour and file dialogs, the
// standard buttons) in Japanese, like the rest of the program, whatever the
// user's locale.
#pragma once

#include <QString>

namespace karumia::platform {

// Loads Qt's Japanese catalogue from folder (empty: Qt's own translations
// folder) into the application. False, logged, when it is not there: the
// dialogs then speak English.
bool installQtTranslations(const QString& folder = QString());

} // namespace karumia::platform
