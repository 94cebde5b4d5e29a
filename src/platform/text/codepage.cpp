// SPDX-License-Identifier: MIT
#include "platform/text/codepage.h"

#include <algorithm>
#include <cerrno>

#include <iconv.h>

#include "platform/logging.h"

namespace karumia::platform {

namespace {

// Turns text into CP932 bytes and back through iconv, putting a replacement where something cannot
// be converted instead of giving up. Pure ASCII skips iconv in both directions. Other input goes
// through a converter that each thread builds on first use, one for each direction, and keeps for
// later calls; every conversion therefore begins by resetting the descriptor's state.
bool isAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// iconv descriptors are not shared between threads; one pair per thread.
class Converter {
public:
    Converter(const char* to, const char* from)
        : m_cd(iconv_open(to, from))
    {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            qCWarning(lcPlatform) << "iconv cannot convert" << from << "to" << to;
    }
    ~Converter()
    {
        if (isValid())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool isValid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts in, putting `replacement` (in the output code) for each unit of
    // `unit` input bytes that cannot be converted.
    QByteArray convert(const QByteArray& in, std::size_t unit, const QByteArray& replacement)
    {
        QByteArray out;
        // Without a descriptor the result is empty, not a row of replacements.
        if (!isValid())
            return out;
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // A first guess only: a one-byte half-width katakana becomes three bytes of UTF-8, so 100
        // of them outgrow these 216 bytes and take the E2BIG path.
        out.resize(in.size() * 2 + 16);
        char* src = const_cast<char*>(in.constData());
        std::size_t srcLeft = static_cast<std::size_t>(in.size());
        std::size_t written = 0;
        while (srcLeft > 0) {
            // Worked out afresh on each pass from written, since a resize may move the buffer and
            // leave an older pointer dangling.
            char* dst = out.data() + written;
            std::size_t dstLeft = static_cast<std::size_t>(out.size()) - written;
            const std::size_t r = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            written = static_cast<std::size_t>(dst - out.data());
            if (r != static_cast<std::size_t>(-1))
                break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL: replace one unit and go on.
            if (static_cast<std::size_t>(out.size()) - written
                < static_cast<std::size_t>(replacement.size()))
                out.resize(out.size() * 2);
            std::copy(replacement.begin(), replacement.end(), out.data() + written);
            written += static_cast<std::size_t>(replacement.size());
            // Fewer than unit bytes may remain; the minimum keeps srcLeft from wrapping below
            // zero.
            const std::size_t skip = std::min(unit, srcLeft);
            src += skip;
            srcLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        out.resize(static_cast<qsizetype>(written));
        return out;
    }

private:
    iconv_t m_cd;
};

} // namespace

QByteArray toCp932(const QString& text)
{
    if (isAscii(text))
        return text.toLatin1();
    thread_local Converter converter("CP932", "UTF-32LE");
    QByteArray utf32;
    utf32.reserve(text.size() * 4);
    for (char32_t c : text.toUcs4()) {
        // Low byte first whatever the machine's own order, to match UTF-32LE: U+3042 becomes 42 30
        // 00 00. Four bytes per code point is also the unit skipped on failure, so one lost
        // character gives one question mark.
        for (int b = 0; b < 4; ++b)
            utf32.append(static_cast<char>((c >> (8 * b)) & 0xFF));
    }
    return converter.convert(utf32, 4, QByteArrayLiteral("?"));
}

QString fromCp932(const QByteArray& bytes)
{
    bool ascii = true;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii)
        return QString::fromLatin1(bytes);
    thread_local Converter converter("UTF-8", "CP932");
    return QString::fromUtf8(converter.convert(bytes, 1, QByteArrayLiteral("\xEF\xBF\xBD")));
}

} // namespace karumia::platform
