// SPDX-License-Identifier: MIT
// The settings file かるみあ.ini: its keys, the number rules and the reading and
// writing of AppSettings, as functions that need no window.
#pragma once

#include <cstdint>
#include <optional>

#include <QString>

#include "common/app_settings.h"

namespace karumia::settings_file {

inline const QString kSection = QStringLiteral("Section");
inline const QString kKeyFolder = QStringLiteral("ﾌｫﾙﾀﾞ");
inline const QString kKeyFilter = QStringLiteral("拡張子");
inline const QString kKeyInterval = QStringLiteral("ｲﾝﾀｰﾊﾞﾙ");
inline const QString kKeyBackColor = QStringLiteral("背景色");
inline const QString kKeyRotation = QStringLiteral("回転速度");
inline const QString kKeyBgmKind = QStringLiteral("BGM区分");
inline const QString kKeyBgmRepeat = QStringLiteral("BGMﾘﾋﾟｰﾄ");
inline const QString kKeyBgmFile = QStringLiteral("BGMﾌｧｲﾙ");

inline const QString kDefaultFilter = QStringLiteral("*.bmp;*.jpg;*.gif;*.ico");
constexpr std::int16_t kDefaultInterval = 1;
constexpr std::int32_t kDefaultBackColor = 16777215;
constexpr std::int16_t kDefaultRotation = 1;

// A stored number: surrounding spaces ignored, an optional sign, digits with an
// optional fraction. nullopt when the text is not such a number or the result
// does not fit the field.
std::optional<std::int16_t> floorInt16(const QString& text); // rounded down
std::optional<std::int32_t> roundEvenInt32(const QString& text); // halves to even

// Decimal text after a sign position: " 1", "-1".
QString formatNumber(std::int64_t value);

// The reading steps: fills s from file; a numeric value that is not a number
// leaves its field as it was (zero in a fresh record). startFolder stands in
// for a folder that is not stored or is gone, startFilter for a pattern list
// that is not stored or empty; the music dialog's folder falls back to
// programFolder.
void read(AppSettingsRecord& s, const QString& file, const QString& programFolder,
    const QString& startFolder, const QString& startFilter);
// The same with the program folder as the start folder and kDefaultFilter, as
// on Windows.
inline void read(AppSettingsRecord& s, const QString& file, const QString& programFolder)
{
    read(s, file, programFolder, programFolder, kDefaultFilter);
}

// The folder as the file can hold it: the nearest folder at or above folder
// whose path has no line break.
QString storableFolder(const QString& folder);

// The music file as the file can hold it: dropped (empty) when its path has a
// line break.
QString storableFile(const QString& path);

// The eight writes, in key order, committed to the file as one atomic replace;
// folder is the folder list's current folder.
void write(const AppSettingsRecord& s, const QString& folder, const QString& file);

} // namespace karumia::settings_file
