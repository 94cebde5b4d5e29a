// SPDX-License-Identifier: MIT
#include "platform/logging.h"

// Defines the Qt logging categories that other sources use, each with a warning threshold, so
// debug and info messages stay silent until a filter rule enables them.
Q_LOGGING_CATEGORY(lcPlatform, "karumia.platform", QtWarningMsg)
Q_LOGGING_CATEGORY(lcGdi, "karumia.gdi", QtWarningMsg)
Q_LOGGING_CATEGORY(lcMusic, "karumia.music", QtWarningMsg)
Q_LOGGING_CATEGORY(lcBrowser, "karumia.browser", QtWarningMsg)
Q_LOGGING_CATEGORY(lcThumbs, "karumia.thumbs", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSlideshow, "karumia.slideshow", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSettings, "karumia.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(lcViewer, "karumia.viewer", QtWarningMsg)
