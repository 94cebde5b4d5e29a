// SPDX-License-Identifier: MIT
// Picture files that carry an ICC profile, made by the tests: the profile bytes
// put into the file's own profile chunks by hand, so a profile Qt cannot parse
// is embedded too.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QFile>
#include <QImage>
#include <QString>

#include <zlib.h>

namespace karumia::testing {

// A profile of Debian's colord-data; empty when the package is missing.
inline QByteArray colordProfile(const QString& name)
{
    QFile file(QStringLiteral("/usr/share/color/icc/colord/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray encoded(const QImage& image, const char* format, int quality = 100)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage plain = image;
    plain.setColorSpace(QColorSpace()); // the profile goes in by hand below
    plain.save(&buffer, format, quality);
    return bytes;
}

inline QByteArray be16(int v)
{
    return QByteArray(1, char((v >> 8) & 0xFF)) + QByteArray(1, char(v & 0xFF));
}

inline QByteArray be32(std::uint32_t v)
{
    return be16(int(v >> 16)) + be16(int(v & 0xFFFF));
}

// APP2 "ICC_PROFILE" segments right after the start of picture, numbered
// 1..count; pieces lists which of them are written (all when empty).
inline QByteArray jpegWithProfile(
    const QImage& image, const QByteArray& icc, int quality = 100, const QList<int>& pieces = {})
{
    const QByteArray jpeg = encoded(image, "JPEG", quality);
    constexpr int kPiece = 65519;
    const int count = int((icc.size() + kPiece - 1) / kPiece);
    QByteArray segments;
    for (int i = 0; i < count; ++i) {
        if (!pieces.isEmpty() && !pieces.contains(i + 1))
            continue;
        const QByteArray part = icc.mid(qsizetype(i) * kPiece, kPiece);
        segments += QByteArray("\xFF\xE2", 2) + be16(int(part.size()) + 16)
            + QByteArray("ICC_PROFILE\0", 12) + char(i + 1) + char(count) + part;
    }
    return jpeg.left(2) + segments + jpeg.mid(2);
}

inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    const QByteArray body = type + data;
    const auto crc
        = ::crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()));
    return be32(std::uint32_t(data.size())) + body + be32(std::uint32_t(crc));
}

// An iCCP chunk right after IHDR.
inline QByteArray pngWithProfile(const QImage& image, const QByteArray& icc)
{
    const QByteArray png = encoded(image, "PNG");
    uLongf size = compressBound(uLong(icc.size()));
    QByteArray packed(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size,
        reinterpret_cast<const Bytef*>(icc.constData()), uLong(icc.size()));
    packed.truncate(qsizetype(size));
    const QByteArray chunk = pngChunk("iCCP", QByteArray("icc\0\0", 5) + packed);
    constexpr int kAfterHeader = 8 + 25; // signature, IHDR
    return png.left(kAfterHeader) + chunk + png.mid(kAfterHeader);
}

// Through Qt's own writers, which embed the profile of a colour space they parse.
inline QByteArray writtenWithProfile(const QImage& image, const char* format, const QByteArray& icc)
{
    QImage tagged = image;
    tagged.setColorSpace(QColorSpace::fromIccProfile(icc));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tagged.save(&buffer, format, 100);
    return bytes;
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline bool nearColour(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace karumia::testing
