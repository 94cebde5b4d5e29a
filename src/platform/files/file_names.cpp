// SPDX-License-Identifier: MIT
#include "platform/files/file_names.h"

#include <algorithm>

namespace karumia::platform {
namespace {

// Byte b (0x80..0xFF) of an invalid sequence stands as U+F700 + b.
constexpr char32_t kEscapeBase = 0xF700;
constexpr char32_t kFirstEscape = kEscapeBase + 0x80;
constexpr char32_t kLastEscape = kEscapeBase + 0xFF;

bool isEscape(char32_t c)
{
    return c >= kFirstEscape && c <= kLastEscape;
}

bool isContinuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at p (shortest form, no surrogates,
// at most U+10FFFF) and its code point; 0 when the bytes there are not one.
int validSequence(const unsigned char* p, qsizetype left, char32_t& code)
{
    const unsigned char b0 = p[0];
    int length = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(p[i]))
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString decodeFileName(const char* bytes, qsizetype size)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    if (std::all_of(p, p + size, [](unsigned char b) { return b < 0x80; }))
        return QString::fromLatin1(bytes, size);
    QString name;
    name.reserve(size);
    for (qsizetype i = 0; i < size;) {
        if (p[i] < 0x80) {
            name += QChar(p[i]);
            ++i;
            continue;
        }
        char32_t code = 0;
        const int length = validSequence(p + i, size - i, code);
        // A name that really holds an escape code point is kept as its bytes,
        // so that encoding cannot mistake it for an escaped byte.
        if (length > 0 && !isEscape(code)) {
            name += QString::fromUcs4(&code, 1);
            i += length;
            continue;
        }
        const int bad = length > 0 ? length : 1;
        for (int k = 0; k < bad; ++k)
            name += QChar(char16_t(kEscapeBase + p[i + k]));
        i += bad;
    }
    return name;
}

QString decodeFileName(const QByteArray& bytes)
{
    return decodeFileName(bytes.constData(), bytes.size());
}

QByteArray encodeFileName(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    const auto* s = reinterpret_cast<const char16_t*>(name.utf16());
    const qsizetype n = name.size();
    auto put = [&](char32_t c) {
        if (c < 0x80) {
            bytes += char(c);
        } else if (c < 0x800) {
            bytes += char(0xC0 | (c >> 6));
            bytes += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes += char(0xE0 | (c >> 12));
            bytes += char(0x80 | ((c >> 6) & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        } else {
            bytes += char(0xF0 | (c >> 18));
            bytes += char(0x80 | ((c >> 12) & 0x3F));
            bytes += char(0x80 | ((c >> 6) & 0x3F));
            bytes += char(0x80 | (c & 0x3F));
        }
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i];
        if (isEscape(u)) {
            bytes += char(u - kEscapeBase);
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            put(QChar::surrogateToUcs4(u, s[i + 1]));
            ++i;
        } else if (QChar::isSurrogate(u)) {
            put(0xFFFD); // a lone half of a pair has no UTF-8 form
        } else {
            put(u);
        }
    }
    return bytes;
}

QUrl fileUrl(const QString& path)
{
    // QUrl::fromLocalFile would write a name's stray bytes as the UTF-8 of
    // their stand-in code points: another file's address.
    return QUrl::fromEncoded("file://" + QUrl::toPercentEncoding(encodeFileName(path), "/"));
}

} // namespace karumia::platform
