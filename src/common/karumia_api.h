// SPDX-License-Identifier: MIT
// The small path and file functions of the module Karumia_Api, with "/" as the
// separator: a root folder is "/" and keeps its separator.
#pragma once

#include <QString>

#include "platform/files/profile.h"

namespace karumia::Karumia_Api {

// The most bytes of a value ReadIniValue gives back.
inline constexpr qsizetype kIniValueBytes = 255;

// The value of key in section of an INI file, empty when missing; a value of
// more than kIniValueBytes bytes comes back cut to its first kIniValueBytes.
QString ReadIniValue(const QString& section, const QString& key, const QString& file);
// Writes key=value into section; names are cut to 127 characters. A write that
// fails is skipped silently (the result is logged).
void WriteIniValue(
    const QString& section, const QString& key, const QString& value, const QString& file);

// While it lives, the WriteIniValue calls on file gather here; commit() puts
// them into the file as one atomic replace, so a crash leaves all or none.
class IniWriteBatch {
public:
    explicit IniWriteBatch(const QString& file);
    bool commit();

private:
    platform::ProfileBatch m_batch;
};

// True when the path (one trailing "/" removed) opens for reading as a file.
bool FileExists(const QString& path);
// Trailing spaces removed, then "/" added unless the path ends in it.
QString AppendBackslash(const QString& path);
// True when AppendBackslash(path) names a folder that can be listed.
bool FolderExists(const QString& path);
// The path up to its last "/", with that "/" removed unless it is the root.
QString FolderOfPath(const QString& path);

} // namespace karumia::Karumia_Api

namespace karumia {

// The program's own folder (platform/program_folder.h).
QString programFolder();
// programFolder() followed by "/かるみあ.ini", formed anew at each call.
QString SettingsFilePath();

} // namespace karumia
