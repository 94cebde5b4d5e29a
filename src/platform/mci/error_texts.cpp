// SPDX-License-Identifier: MIT
#include "platform/mci/error_texts.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/mci/mci.h"
#include "rules/utf8_cut.h"

namespace karumia::platform::detail {

namespace {

// Looks up the Japanese message for an MCI error code and copies it into the caller's buffer. The
// table pairs codes with literals that live as long as the program, and realErrorString searches
// it from the front, then cuts the text to fit and terminates it.
struct ErrorText {
    std::uint32_t code;
    std::string_view text;
};

// The order does not matter, as the search compares each entry in turn; a code listed twice would
// give its first text.
constexpr ErrorText kErrorTexts[] = {
    { MCIERR_INVALID_DEVICE_ID, "デバイス ID が正しくありません。" },
    { MCIERR_UNRECOGNIZED_KEYWORD, "コマンドのパラメータを認識できません。" },
    { MCIERR_UNRECOGNIZED_COMMAND, "コマンドを認識できません。" },
    { MCIERR_HARDWARE, "デバイスでハードウェアのエラーが起きました。" },
    { MCIERR_INVALID_DEVICE_NAME, "指定されたデバイスは開かれていないか、認識できません。" },
    { MCIERR_DEVICE_OPEN, "デバイス名はすでに使われています。" },
    { MCIERR_CANNOT_LOAD_DRIVER, "デバイスのドライバを読み込めません。" },
    { MCIERR_MISSING_COMMAND_STRING, "コマンドが指定されていません。" },
    { MCIERR_PARAM_OVERFLOW, "出力文字列が長すぎて返却用のバッファに入りません。" },
    { MCIERR_MISSING_STRING_ARGUMENT, "コマンドに文字列のパラメータが必要です。" },
    { MCIERR_BAD_INTEGER, "指定された整数が正しくありません。" },
    { MCIERR_MISSING_PARAMETER, "コマンドに必要なパラメータがありません。" },
    { MCIERR_UNSUPPORTED_FUNCTION, "このデバイスはこのコマンドに対応していません。" },
    { MCIERR_FILE_NOT_FOUND, "ファイルが見つかりません。" },
    { MCIERR_DEVICE_NOT_READY, "デバイスの準備ができていません。" },
    { MCIERR_EXTENSION_NOT_FOUND, "ファイルの拡張子に対応するデバイスがありません。" },
    { MCIERR_OUTOFRANGE, "指定された値が範囲外です。" },
    { MCIERR_DEVICE_TYPE_REQUIRED, "デバイスの種類を指定してください。" },
    { MCIERR_DUPLICATE_ALIAS, "指定された別名はすでに使われています。" },
    { MCIERR_BAD_CONSTANT, "パラメータの値が正しくありません。" },
    { MCIERR_MISSING_DEVICE_NAME, "デバイス名が指定されていません。" },
    { MCIERR_BAD_TIME_FORMAT, "時間の形式が正しくありません。" },
    { MCIERR_NO_CLOSING_QUOTE, "閉じる二重引用符がありません。" },
    { MCIERR_INVALID_FILE,
        "ファイルを再生できません。ファイルが壊れているか、形式に対応していません。" },
    { MCIERR_EXTRA_CHARACTERS, "文字列パラメータは二重引用符で囲んでください。" },
    { MCIERR_DEVICE_NOT_INSTALLED, "指定されたデバイスはインストールされていません。" },
    { MCIERR_WAVE_OUTPUTSUNSUITABLE, "この形式を再生できるオーディオ出力がありません。" },
};

} // namespace

// text must be writable and capacity at least 1, because both paths write a terminator. With
// capacity 0, capacity - 1 would wrap to a huge limit; mciGetErrorStringA turns such calls away
// before they get here.
bool realErrorString(std::uint32_t code, char* text, std::uint32_t capacity)
{
    const auto* it = std::find_if(std::begin(kErrorTexts), std::end(kErrorTexts),
        [code](const ErrorText& e) { return e.code == code; });
    // An unknown code still leaves a valid empty string behind.
    if (it == std::end(kErrorTexts)) {
        text[0] = '\0';
        return false;
    }
    // Cut at a character boundary so the text stays valid UTF-8.
    const std::size_t n = rules::utf8CutLength(it->text, capacity - 1);
    // A string_view carries a length and not a terminator, so the bytes are copied by count and
    // the zero is added by hand, in the byte that capacity - 1 kept free.
    std::memcpy(text, it->text.data(), n);
    text[n] = '\0';
    return true;
}

} // namespace karumia::platform::detail
