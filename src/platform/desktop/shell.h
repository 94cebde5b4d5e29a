// SPDX-License-Identifier: MIT
// The shell's "open" verb: a web address or a file handed to the desktop,
// which opens it in the user's browser or the program it belongs to.
#pragma once

#include <cstdint>
#include <functional>

#include <QUrl>

class QWidget;

namespace karumia::platform {

constexpr int SW_SHOWNORMAL = 1;
// Results of 32 or less are failures.
constexpr std::intptr_t SE_ERR_FNF = 2;
constexpr std::intptr_t SE_ERR_NOASSOC = 31;
constexpr std::intptr_t SE_OPENED = 42;

// Only the verb "open" (or no verb) is known; texts are UTF-8.
std::intptr_t ShellExecuteA(QWidget* owner, const char* verb, const char* file,
    const char* parameters, const char* folder, int showCommand);

// Stands in for the desktop (tests); an empty opener puts back QDesktopServices.
void setUrlOpener(std::function<bool(const QUrl&)> opener);
// The address opened by the desktop's program for it (the opener's, in tests).
bool openUrl(const QUrl& url);

} // namespace karumia::platform
