// SPDX-License-Identifier: MIT
#include "common/karumia_crc.h"

#include <limits>

#include "common/crc32_kernels.h"
#include "platform/files/regular_file.h"
#include "platform/logging.h"
#include "platform/text/codepage.h"

namespace karumia::common {

namespace {

// Large enough that a read costs little next to the checksum, small enough
// that a file of any size is checksummed in bounded memory.
constexpr std::size_t kFilePiece = 256 << 10;

} // namespace

// Computes a 16-bit or 32-bit checksum over bytes, text or a file. The selected algorithm decides
// which register is fed and read; choosing one builds its table on first use and clears both
// registers. Text becomes CP932 bytes and joins the byte-array path, which ends in feed, while a
// file is fed piece by piece into a local register. Add calls continue from the current register,
// whereas Calculate calls start afresh.
Karumia_CRC::Karumia_CRC()
{
    setAlgorithm(1);
}

void Karumia_CRC::setAlgorithm(std::int32_t New_Value)
{
    m_crc32Selected = New_Value != 0;
    if (m_crc32Selected && !m_crc32Prepared)
        PrepareCrc32();
    if (!m_crc32Selected && !m_crc16Prepared)
        PrepareCrc16();
    // Clears even when the same algorithm is selected again, so a running checksum is lost.
    Clear();
}

void Karumia_CRC::Clear()
{
    m_crc16 = 0;
    m_crc32 = 0xFFFFFFFF;
}

std::int32_t Karumia_CRC::Value() const
{
    if (m_crc32Selected)
        return static_cast<std::int32_t>(~m_crc32);
    return static_cast<std::int32_t>(m_crc16 & 0xFFFF);
}

void Karumia_CRC::setValue(std::int32_t New_Value)
{
    // The register is stored uncomplemented, so in CRC-32 mode Value does not return the number
    // set: after setValue(0) it gives -1. To resume from an earlier CRC-32 Value, pass its
    // complement.
    if (m_crc32Selected)
        m_crc32 = static_cast<std::uint32_t>(New_Value);
    else
        m_crc16 = static_cast<std::uint32_t>(New_Value);
}

bool Karumia_CRC::setValue(const CrcValue& New_Value)
{
    if (std::holds_alternative<std::monostate>(New_Value)) {
        setValue(std::int32_t { 0 });
        return true;
    }
    if (const auto* number = std::get_if<std::int32_t>(&New_Value)) {
        setValue(*number);
        return true;
    }
    bool ok = false;
    // Parsed as 64 bits so that a number such as 2147483648 is seen as out of range and refused.
    // The text "00000000" from CalculateFile is accepted as 0.
    const qlonglong number = std::get<QString>(New_Value).trimmed().toLongLong(&ok);
    if (!ok || number < std::numeric_limits<std::int32_t>::min()
        || number > std::numeric_limits<std::int32_t>::max())
        return false;
    setValue(static_cast<std::int32_t>(number));
    return true;
}

void Karumia_CRC::PrepareCrc16()
{
    // Each entry is the register after byte i is shifted in, high bit first, from zero. For i = 1
    // the set bit reaches 0x8000 only in the last round, giving 0x1021. Bits above the 16th are
    // not cut off here, so feed masks them.
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = 0;
        std::uint32_t k = i * 256;
        for (int b = 0; b < 8; ++b) {
            r = ((r ^ k) & 0x8000) ? (r * 2) ^ 0x1021 : r * 2;
            k *= 2;
        }
        m_crc16Table[i] = r;
    }
    m_crc16Prepared = true;
}

void Karumia_CRC::PrepareCrc32()
{
    m_crc32Table = &crc32kernels::kTable;
    m_crc32Prepared = true;
}

std::uint32_t Karumia_CRC::feed(std::uint32_t reg, const std::uint8_t* data, std::size_t n) const
{
    if (m_crc32Selected)
        return crc32kernels::update(reg, data, n);
    const auto& table = m_crc16Table;
    // From register 0, byte 0x01 gives 0x1021; a following 0x00 picks entry 0x10 (0x1231), and
    // 0x2100 ^ 0x1231 gives 0x3331.
    for (std::size_t i = 0; i < n; ++i)
        reg = ((reg << 8) ^ (table[((reg >> 8) ^ data[i]) & 0xFF] & 0xFFFF)) & 0xFFFF;
    return reg;
}

std::int32_t Karumia_CRC::AddBytes(std::span<const std::uint8_t> bytes, bool* ok)
{
    if (ok)
        *ok = !bytes.empty();
    if (bytes.empty())
        return Value();
    std::uint32_t& reg = m_crc32Selected ? m_crc32 : m_crc16;
    reg = feed(reg, bytes.data(), bytes.size());
    return Value();
}

std::int32_t Karumia_CRC::AddBytes(const ByteArray& bytes, bool* ok)
{
    // Tested before the span overload, which would report the missing elements as an error.
    if (!bytes.isSized()) {
        if (ok)
            *ok = true;
        return Value();
    }
    const QByteArray& data = bytes.data();
    return AddBytes(std::span(reinterpret_cast<const std::uint8_t*>(data.constData()),
                        static_cast<std::size_t>(data.size())),
        ok);
}

std::int32_t Karumia_CRC::AddString(const QString& Text, bool* ok)
{
    return AddBytes(ByteArray(platform::toCp932(Text)), ok);
}

std::int32_t Karumia_CRC::CalculateBytes(const ByteArray& bytes, bool* ok)
{
    // Clearing comes first, so an empty array still discards the earlier checksum and returns 0
    // with either algorithm.
    Clear();
    return AddBytes(bytes, ok);
}

std::int32_t Karumia_CRC::CalculateBytes(std::span<const std::uint8_t> bytes, bool* ok)
{
    Clear();
    return AddBytes(bytes, ok);
}

std::int32_t Karumia_CRC::CalculateString(const QString& Text, bool* ok)
{
    return CalculateBytes(ByteArray(platform::toCp932(Text)), ok);
}

CrcValue Karumia_CRC::CalculateFile(
    const QString& Filename, const std::function<bool(std::int64_t read)>& progress)
{
    const std::int64_t length = platform::regularFileSize(Filename);
    if (length <= 0)
        return {};
    const CrcValue unreadable = QStringLiteral("00000000");
    platform::RegularFile file;
    if (!file.open(Filename))
        return unreadable;
    if (m_fileBuffer.empty())
        m_fileBuffer.resize(kFilePiece);
    // The file is checksummed up to the length it had when it was measured;
    // one that shrank meanwhile could not be read whole.
    std::uint32_t reg = m_crc32Selected ? 0xFFFFFFFF : 0;
    std::int64_t left = length;
    // A read may return less than asked; only the bytes received are counted. With full reads,
    // 614400 bytes take pieces of 262144, 262144 and 90112.
    while (left > 0) {
        const std::int64_t want
            = std::min<std::int64_t>(left, static_cast<std::int64_t>(m_fileBuffer.size()));
        const std::int64_t got = file.read(m_fileBuffer.data(), want);
        if (got <= 0) {
            qCDebug(lcPlatform) << "cannot read" << Filename << "to its end";
            return unreadable;
        }
        reg = feed(reg, m_fileBuffer.data(), static_cast<std::size_t>(got));
        left -= got;
        if (progress && !progress(length - left))
            return unreadable;
    }
    // Reached only after a complete read, so a failed or stopped one leaves the earlier checksum
    // intact.
    Clear();
    (m_crc32Selected ? m_crc32 : m_crc16) = reg;
    return Value();
}

} // namespace karumia::common
