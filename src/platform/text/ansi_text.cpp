// SPDX-License-Identifier: MIT
#include "platform/text/ansi_text.h"

#include <cerrno>
#include <optional>

#include <iconv.h>

#include "platform/logging.h"

namespace karumia::platform {
namespace {

// Moves text between QString and bytes that may be CP932 or UTF-8, with nothing in the bytes to
// say which. Writing tries CP932, reads the result back with the reading function and keeps it
// only if the text survives; otherwise it writes UTF-8. Reading takes pure ASCII as it is, then
// tries strict UTF-8, then falls back to CP932, so writing depends on that order. Each iconv
// conversion opens its own descriptor and closes it on leaving, so no state passes between calls.
class Iconv {
public:
    Iconv(const char* to, const char* from)
        : m_cd(iconv_open(to, from))
    {
    }
    ~Iconv()
    {
        if (ok())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Converts the whole input; nullopt when a character cannot be converted.
std::optional<QByteArray> utf8ToCp932(const QByteArray& utf8)
{
    Iconv cd("CP932", "UTF-8");
    if (!cd.ok()) {
        qCDebug(lcPlatform) << "iconv has no CP932";
        return std::nullopt;
    }
    // CP932 needs no more bytes for a character than UTF-8 does, so a single call has room enough
    // and needs no E2BIG loop.
    QByteArray out(utf8.size() * 2 + 8, Qt::Uninitialized);
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = utf8.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    if (iconv(cd.get(), &in, &inLeft, &dst, &outLeft) == static_cast<size_t>(-1))
        return std::nullopt;
    out.truncate(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

QString cp932ToText(const QByteArray& bytes, bool mayBeCut)
{
    Iconv cd("UTF-8", "CP932");
    if (!cd.ok())
        return QString::fromLatin1(bytes);
    QByteArray out;
    out.reserve(bytes.size() * 3 / 2 + 8);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = bytes.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* dst = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(cd.get(), &in, &inLeft, &dst, &outLeft);
        // Appended before the result is looked at: a call that stops early has still converted
        // everything up to the stopping point.
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - outLeft));
        if (r != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        if (errno == EINVAL) {
            if (!mayBeCut)
                out.append("\xEF\xBF\xBD");
            break; // a lead byte without its trail byte at the end
        }
        out.append("\xEF\xBF\xBD"); // EILSEQ: one invalid byte
        ++in;
        --inLeft;
    }
    return QString::fromUtf8(out);
}

} // namespace

bool isValidUtf8(const QByteArray& bytes, bool allowCutEnd)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        unsigned char c = p[i];
        int len;
        unsigned int min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            min = 0x10000;
        } else {
            return false;
        }
        // Keeps the lead byte's payload bits: mask 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E3
        // 81 82 gives 3, then 0xC1, then 0x3042.
        unsigned int cp = c & (0x7F >> len);
        for (int k = 1; k < len; ++k) {
            if (i + k >= n)
                return allowCutEnd;
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // min catches overlong forms: C0 80 decodes to 0, below the 0x80 where two-byte characters
        // start.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool fitsCp932(const QString& text)
{
    // One way only, without the reading back in toAnsi(), so true here does not promise that
    // toAnsi() picks CP932.
    return utf8ToCp932(text.toUtf8()).has_value();
}

QByteArray toAnsi(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // CP932 only where the reading gives the same text back: it folds some
    // characters into others (the wave dash into the full-width tilde), and
    // some CP932 bytes are also valid UTF-8.
    if (auto cp = utf8ToCp932(utf8); cp && fromAnsi(*cp) == text)
        return *cp;
    return utf8;
}

QString fromAnsi(const QByteArray& bytes, bool mayBeCut)
{
    bool ascii = true;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    if (isValidUtf8(bytes, mayBeCut)) {
        QByteArray whole = bytes;
        // Drop an incomplete last character (a value cut at the buffer's end).
        qsizetype i = whole.size();
        // Walks back over continuation bytes to the last lead byte. E3 81 82 E3 81 stops at the
        // second E3, whose two bytes fail the strict check, so the first three bytes stay; a
        // complete last character is kept.
        while (i > 0 && (static_cast<unsigned char>(whole[i - 1]) & 0xC0) == 0x80)
            --i;
        if (i > 0 && static_cast<unsigned char>(whole[i - 1]) >= 0xC0
            && !isValidUtf8(whole.mid(i - 1), false))
            whole.truncate(i - 1);
        return QString::fromUtf8(whole);
    }
    return cp932ToText(bytes, mayBeCut);
}

} // namespace karumia::platform
