// SPDX-License-Identifier: MIT
// The common dialogs the settings dialog opens: the colour dialog and the
// file-open dialog, filled and answered through records as the program's
// callers know them. Texts (filter, title) are UTF-8; file names are the
// program's file-name bytes (platform/file_names.h). The dialogs themselves
// are Qt's own widget dialogs, run by a runner that a test can replace.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

class QWidget;

namespace karumia::platform {

// Colours are 0x00BBGGRR.
struct CHOOSECOLORA {
    std::uint32_t lStructSize = 0;
    QWidget* hwndOwner = nullptr;
    void* hInstance = nullptr;
    std::uint32_t rgbResult = 0;
    std::uint32_t* lpCustColors = nullptr; // 16 entries, read and written back
    std::uint32_t Flags = 0;
    std::intptr_t lCustData = 0;
    void* lpfnHook = nullptr;
    const char* lpTemplateName = nullptr;
};
constexpr std::uint32_t CC_RGBINIT = 0x1;

// True when the user chose a colour (in rgbResult); false when cancelled or
// when the record cannot be used (wrong size, no custom-colour table).
bool ChooseColorA(CHOOSECOLORA* record);

struct OPENFILENAMEA {
    std::uint32_t lStructSize = 0;
    QWidget* hwndOwner = nullptr;
    void* hInstance = nullptr;
    // Pairs of description and ";"-separated patterns, each ended by a NUL,
    // the list ended by a second NUL.
    const char* lpstrFilter = nullptr;
    char* lpstrCustomFilter = nullptr;
    std::uint32_t nMaxCustFilter = 0;
    std::uint32_t nFilterIndex = 0;
    char* lpstrFile = nullptr; // the chosen full path, NUL-ended
    std::uint32_t nMaxFile = 0;
    char* lpstrFileTitle = nullptr; // the chosen name without folder, NUL-ended
    std::uint32_t nMaxFileTitle = 0;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrTitle = nullptr;
    std::uint32_t Flags = 0;
    std::uint16_t nFileOffset = 0;
    std::uint16_t nFileExtension = 0;
    const char* lpstrDefExt = nullptr;
};

constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;

// 1 when a file was chosen; 0 when cancelled, when the record cannot be used,
// or when the chosen path does not fit lpstrFile (a cut path would name
// another file).
int GetOpenFileNameA(OPENFILENAMEA* record);

// What a colour or file dialog is asked, and what the user answered. A runner
// returns nothing when the dialog could not be shown.
struct ColorDialogRequest {
    QWidget* owner = nullptr;
    QColor initial;
    bool selectInitial = false;
    std::array<QColor, 16> customColors;
};
struct ColorDialogAnswer {
    bool accepted = false;
    QColor colour;
    std::array<QColor, 16> customColors;
};
using ColorDialogRunner
    = std::function<std::optional<ColorDialogAnswer>(const ColorDialogRequest&)>;

struct FileDialogRequest {
    QWidget* owner = nullptr;
    QString title;
    // (description, patterns) pairs; patterns are matched without regard to letter case.
    std::vector<std::pair<QString, QStringList>> filters;
    QString initialFolder;
    // Without it, as without OFN_FILEMUSTEXIST, a typed name that does not exist is taken.
    bool mustExist = false;
};
struct FileDialogAnswer {
    bool accepted = false;
    QString path; // decoded as platform/file_names.h does
};
using FileDialogRunner = std::function<std::optional<FileDialogAnswer>(const FileDialogRequest&)>;

// An empty runner puts back the real dialog.
void setColorDialogRunner(ColorDialogRunner runner);
void setFileDialogRunner(FileDialogRunner runner);

} // namespace karumia::platform
