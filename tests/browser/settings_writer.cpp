// SPDX-License-Identifier: MIT
// Writes the settings of settings_crash_test into the file named by its
// argument, as the browser does when it closes; the test kills it meanwhile.
#include <QFile>

#include "browser/settings_file.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    karumia::AppSettingsRecord s;
    s.FileFilter = QStringLiteral("*.png;*.jpg");
    s.SlideInterval = 7;
    s.SlideBackColor = 255;
    s.RotationSpeed = 3;
    s.BgmKind = 1;
    s.BgmRepeat = 4;
    s.BgmFile = QStringLiteral("/music/new.mp3");
    karumia::settings_file::write(s, QStringLiteral("/photos/new"), QFile::decodeName(argv[1]));
    return 0;
}
