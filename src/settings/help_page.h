// SPDX-License-Identifier: MIT
// The program's own help page, shown by the settings dialog's link: a Japanese
// HTML page installed with the program, so it opens offline on every install.
#pragma once

#include <QString>

namespace karumia::settings {

inline constexpr char16_t kHelpCaption[] = u"かるみあの使い方";

// Where the page stands relative to the program's folder: installed,
// <prefix>/bin/karumia beside <prefix>/share/karumia/help/; in the build tree,
// build/karumia above build/share/karumia/help/.
inline constexpr char kHelpPageInstalled[] = "../share/karumia/help/index.html";
inline constexpr char kHelpPageBuildTree[] = "share/karumia/help/index.html";

// The page for a program in executableFolder, or empty when none is there.
QString helpPageFor(const QString& executableFolder);
// The page of the running program.
QString helpPage();

} // namespace karumia::settings
