// SPDX-License-Identifier: MIT
// The settings record every window reads, filled from and written to
// かるみあ.ini by the browser window.
#pragma once

#include <cstdint>

#include <QString>

namespace karumia {

struct AppSettingsRecord {
    QString StartFolder;
    QString FileFilter;
    std::int16_t SlideInterval = 0; // seconds
    std::int32_t SlideBackColor = 0; // 0x00BBGGRR
    std::int16_t RotationSpeed = 0;
    std::int16_t BgmKind = 0; // 0 none, 1 audio CD, 2 MP3/WAV file
    std::int16_t BgmRepeat = 0;
    QString BgmFile;
    QString BgmFolder; // never stored, derived at read time
};

extern AppSettingsRecord AppSettings;

} // namespace karumia
