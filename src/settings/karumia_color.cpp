// SPDX-License-Identifier: MIT
#include "settings/karumia_color.h"

#include <array>

#include <QByteArray>

#include "platform/desktop/dialogs.h"
#include "platform/files/file_names.h"

namespace karumia::Karumia_Color {
namespace {

// Runs the two pickers by filling a Windows-style request record, calling the platform dialog and
// turning the record into a plain value or a "nothing chosen" result. The records hold raw
// pointers into local buffers, so those buffers must stay alive and unmoved until the dialog
// returns.
constexpr std::uint32_t kWhite = 0xFFFFFF;
constexpr std::uint32_t kNameCapacity = 255;

} // namespace

std::int32_t ShowColorDialog(QWidget* owner, std::int32_t colour)
{
    std::array<std::uint32_t, 16> custom;
    custom.fill(kWhite);
    platform::CHOOSECOLORA record;
    record.lStructSize = sizeof(record);
    record.hwndOwner = owner;
    // A colour is 24 bits; anything above them is no part of it.
    record.rgbResult = static_cast<std::uint32_t>(colour) & 0xFFFFFF;
    record.lpCustColors = custom.data();
    record.Flags = platform::CC_RGBINIT;
    if (!platform::ChooseColorA(&record))
        return -1;
    // The mask keeps a chosen colour within 0 to 0xFFFFFF, so it can't be mistaken for the -1
    // above.
    return static_cast<std::int32_t>(record.rgbResult & 0xFFFFFF);
}

std::optional<QString> ChooseMusicFile(QWidget* owner, const QString& folder)
{
    // One pair: description and patterns, each NUL-ended, then the closing NUL.
    QByteArray filter = QStringLiteral("BGMﾌｧｲﾙ (MP3 WAV)").toUtf8();
    // Each NUL is appended as a single character, because appending a C string stops at its first
    // NUL.
    filter.append('\0').append("*.MP3;*.WAV").append('\0').append('\0');
    QByteArray file(kNameCapacity, '\0');
    QByteArray title(kNameCapacity, '\0');
    const QByteArray initialFolder = platform::encodeFileName(folder);
    const QByteArray caption = QStringLiteral("ﾌｧｲﾙを開く").toUtf8();

    platform::OPENFILENAMEA record;
    record.lStructSize = sizeof(record);
    record.hwndOwner = owner;
    record.lpstrFilter = filter.constData();
    record.lpstrFile = file.data();
    record.nMaxFile = kNameCapacity;
    record.lpstrFileTitle = title.data();
    record.nMaxFileTitle = kNameCapacity;
    record.lpstrInitialDir = initialFolder.constData();
    record.lpstrTitle = caption.constData();
    record.Flags = 0;
    if (platform::GetOpenFileNameA(&record) <= 0)
        return std::nullopt;
    // The length scan is bounded by the buffer, so a name without a closing NUL isn't read past
    // its end.
    return platform::decodeFileName(file.constData(), qstrnlen(file.constData(), file.size()));
}

} // namespace karumia::Karumia_Color
