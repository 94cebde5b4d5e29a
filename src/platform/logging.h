// SPDX-License-Identifier: MIT
// One logging category per subsystem, all off by default: the product stays
// silent, but QT_LOGGING_RULES="karumia.*=true" shows why something did not happen.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
Q_DECLARE_LOGGING_CATEGORY(lcGdi)
Q_DECLARE_LOGGING_CATEGORY(lcMusic)
Q_DECLARE_LOGGING_CATEGORY(lcBrowser)
Q_DECLARE_LOGGING_CATEGORY(lcThumbs)
Q_DECLARE_LOGGING_CATEGORY(lcSlideshow)
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
Q_DECLARE_LOGGING_CATEGORY(lcViewer)
