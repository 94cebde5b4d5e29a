// SPDX-License-Identifier: MIT
// Karumia_CRC: CRC-16/XMODEM or CRC-32/ISO-HDLC over byte arrays, texts and
// whole files, in one call or incrementally. Each instance owns its registers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <variant>
#include <vector>

#include <QByteArray>
#include <QString>

namespace karumia::common {

// Nothing, a checksum, or the text "00000000" of a file that could not be read.
using CrcValue = std::variant<std::monostate, std::int32_t, QString>;

// A one-dimensional byte array with bounds, as callers hand it over: either
// never sized, or the elements lowerBound() .. upperBound(), which may be none.
class ByteArray {
public:
    ByteArray() = default; // never sized
    explicit ByteArray(QByteArray data, std::int32_t lowerBound = 0)
        : m_data(std::move(data))
        , m_lowerBound(lowerBound)
        , m_sized(true)
    {
    }
    bool isSized() const { return m_sized; }
    std::int32_t lowerBound() const { return m_lowerBound; }
    std::int32_t upperBound() const
    {
        return m_lowerBound + static_cast<std::int32_t>(m_data.size()) - 1;
    }
    const QByteArray& data() const { return m_data; }

private:
    QByteArray m_data;
    std::int32_t m_lowerBound = 0;
    bool m_sized = false;
};

class Karumia_CRC {
public:
    Karumia_CRC();

    // 0 selects CRC-16, any other value CRC-32; prepares it and clears.
    void setAlgorithm(std::int32_t New_Value);
    // 0 for CRC-16, -1 for CRC-32.
    std::int32_t Algorithm() const { return m_crc32Selected ? -1 : 0; }

    void Clear();

    // CRC-32: the complement of the register as a signed number; CRC-16: 0..65535.
    std::int32_t Value() const;
    // Stores the raw register of the selected algorithm.
    void setValue(std::int32_t New_Value);
    // A variant: a number, a text holding a signed 32-bit decimal number, or
    // nothing (0). Anything else fails and leaves the register as it was.
    bool setValue(const CrcValue& New_Value);

    // The calls below return Value after their work. An array of zero elements
    // (and so an empty text) is an error: *ok is set false and the registers
    // stay as they were; a never-sized array adds nothing and is no error.
    std::int32_t AddBytes(const ByteArray& bytes, bool* ok = nullptr);
    std::int32_t AddBytes(std::span<const std::uint8_t> bytes, bool* ok = nullptr);
    std::int32_t AddString(const QString& Text, bool* ok = nullptr);
    std::int32_t CalculateBytes(const ByteArray& bytes, bool* ok = nullptr);
    std::int32_t CalculateBytes(std::span<const std::uint8_t> bytes, bool* ok = nullptr);
    std::int32_t CalculateString(const QString& Text, bool* ok = nullptr);

    // The checksum of a whole file; nothing for a missing, empty or non-regular
    // file (a folder, FIFO or device); "00000000" when it cannot be opened or
    // read to its end, with the registers unchanged in both failures.
    // progress, when given, is told the bytes read so far after each piece;
    // false from it stops the read as a failed one.
    CrcValue CalculateFile(
        const QString& Filename, const std::function<bool(std::int64_t read)>& progress = {});

private:
    void PrepareCrc16();
    void PrepareCrc32();
    std::uint32_t feed(std::uint32_t reg, const std::uint8_t* data, std::size_t n) const;

    bool m_crc32Selected = false;
    std::uint32_t m_crc16 = 0;
    std::uint32_t m_crc32 = 0xFFFFFFFF;
    std::array<std::uint32_t, 256> m_crc16Table {};
    const std::array<std::uint32_t, 256>* m_crc32Table = nullptr;
    bool m_crc16Prepared = false;
    bool m_crc32Prepared = false;
    // Files are read in pieces into this buffer, kept between calls.
    std::vector<std::uint8_t> m_fileBuffer;
};

} // namespace karumia::common
