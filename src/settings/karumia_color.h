// SPDX-License-Identifier: MIT
// Karumia_Color: the colour dialog and the music-file dialog of the settings dialog.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

class QWidget;

namespace karumia::Karumia_Color {

// The colour chosen with colour (0x00BBGGRR) selected at the start, or -1 when
// the user cancels or the dialog fails. Its 16 custom colours start white on
// every call and are forgotten afterwards.
std::int32_t ShowColorDialog(QWidget* owner, std::int32_t colour);

// The MP3 or WAV file chosen in the file-open dialog opened in folder, as the
// full path; nothing when cancelled or failed.
std::optional<QString> ChooseMusicFile(QWidget* owner, const QString& folder);

} // namespace karumia::Karumia_Color
