// SPDX-License-Identifier: MIT
// A small camera RAW file written here from scratch: a DNG whose raw picture
// is a 16-bit RGGB mosaic of a scene given in linear sRGB, with the colour
// matrix that makes the camera's colours sRGB's own, and, where asked, an
// embedded JPEG preview in IFD0 as cameras write it. Every field is ours, so
// the tests know what each pixel must show.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>

namespace karumia::testing {

struct DngSpec {
    QSize size { 64, 48 }; // of the mosaic
    // The scene in linear light, 0..1 a channel, at mosaic coordinates.
    std::function<void(int x, int y, double rgb[3])> scene
        = [](int, int, double rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 0.5; };
    QByteArray previewJpeg; // none when empty
    QSize previewSize; // as IFD0 declares it; the JPEG's own size when empty
    int orientation = 1;
    int whiteLevel = 4095; // 12-bit data in 16-bit samples
    QSize declaredSize; // what the raw picture's directory claims; size when empty
};

class TiffWriter {
public:
    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count;
        QByteArray data; // count values of the type, little-endian
    };

    static QByteArray u16(std::initializer_list<int> values)
    {
        QByteArray b;
        for (int v : values)
            b += char(v & 0xFF), b += char((v >> 8) & 0xFF);
        return b;
    }
    static QByteArray u32(std::initializer_list<std::int64_t> values)
    {
        QByteArray b;
        for (std::int64_t v : values)
            for (int i = 0; i < 4; ++i)
                b += char((v >> (8 * i)) & 0xFF);
        return b;
    }
    static Entry shorts(std::uint16_t tag, std::initializer_list<int> v)
    {
        return { tag, 3, std::uint32_t(v.size()), u16(v) };
    }
    static Entry longs(std::uint16_t tag, std::initializer_list<std::int64_t> v)
    {
        return { tag, 4, std::uint32_t(v.size()), u32(v) };
    }
    static Entry bytes(std::uint16_t tag, const QByteArray& v)
    {
        return { tag, 1, std::uint32_t(v.size()), v };
    }
    static Entry ascii(std::uint16_t tag, const QByteArray& text)
    {
        return { tag, 2, std::uint32_t(text.size() + 1), text + '\0' };
    }
    // Signed or unsigned fractions with the denominator 10000.
    static Entry fractions(std::uint16_t tag, bool isSigned, std::initializer_list<double> v)
    {
        QByteArray b;
        for (double d : v)
            b += u32({ std::int64_t(std::llround(d * 10000)), 10000 });
        return { tag, std::uint16_t(isSigned ? 10 : 5), std::uint32_t(v.size()), b };
    }

    // Lays out an IFD at the end of out; offsets of values longer than 4 bytes
    // point past it. Entries whose tag is in patch get their value's offset
    // recorded so a strip offset can be filled in later. Returns where the IFD begins.
    static std::uint32_t writeIfd(QByteArray& out, std::vector<Entry> entries,
        std::uint32_t nextIfd, std::map<std::uint16_t, int>* valueAt = nullptr)
    {
        std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
        const std::uint32_t start = std::uint32_t(out.size());
        std::uint32_t extra = start + 2 + 12 * std::uint32_t(entries.size()) + 4;
        QByteArray table = u16({ int(entries.size()) });
        QByteArray values;
        for (const Entry& e : entries) {
            table += u16({ e.tag, e.type }) + u32({ e.count });
            if (e.data.size() <= 4) {
                if (valueAt)
                    (*valueAt)[e.tag] = int(start + table.size());
                table += e.data + QByteArray(4 - e.data.size(), '\0');
            } else {
                if (valueAt)
                    (*valueAt)[e.tag] = int(extra + values.size());
                table += u32({ extra + values.size() });
                values += e.data;
                if (values.size() % 2)
                    values += '\0';
            }
        }
        table += u32({ nextIfd });
        out += table + values;
        return start;
    }

    static void put32(QByteArray& out, int at, std::uint32_t v)
    {
        const QByteArray b = u32({ v });
        out.replace(at, 4, b);
    }
};

inline QByteArray makeDng(const DngSpec& spec)
{
    using W = TiffWriter;
    const int w = spec.size.width(), h = spec.size.height();
    QByteArray mosaic;
    mosaic.reserve(qsizetype(w) * h * 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double rgb[3];
            spec.scene(x, y, rgb);
            // RGGB: red at even rows and columns, blue at odd ones, green between.
            const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
            const int v = int(std::lround(std::clamp(rgb[channel], 0.0, 1.0) * spec.whiteLevel));
            mosaic += W::u16({ v });
        }

    // XYZ (D65) to linear sRGB: the camera sees sRGB's own primaries.
    const std::vector<W::Entry> dng = {
        W::bytes(50706, QByteArray("\x01\x04\x00\x00", 4)), // DNGVersion 1.4
        W::ascii(50708, "Karumia Test Camera"), // UniqueCameraModel
        W::ascii(271, "Karumia"), W::ascii(272, "Test Camera"),
        W::shorts(274, { spec.orientation }),
        W::fractions(50721, true,
            { 3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108, 0.0415560, 0.0556434,
                -0.2040259, 1.0572252 }), // ColorMatrix1
        W::shorts(50778, { 21 }), // CalibrationIlluminant1: D65
        W::fractions(50728, false, { 1.0, 1.0, 1.0 }), // AsShotNeutral
    };
    const QSize claimed = spec.declaredSize.isEmpty() ? spec.size : spec.declaredSize;
    std::vector<W::Entry> raw = {
        W::longs(254, { 0 }), // NewSubFileType: the main picture
        W::longs(256, { claimed.width() }), W::longs(257, { claimed.height() }),
        W::shorts(258, { 16 }), W::shorts(259, { 1 }), // uncompressed
        W::shorts(262, { 32803 }), // CFA
        W::longs(273, { 0 }), // StripOffsets, filled in below
        W::shorts(277, { 1 }), W::longs(278, { claimed.height() }),
        W::longs(279, { std::int64_t(mosaic.size()) }), W::shorts(284, { 1 }),
        W::shorts(33421, { 2, 2 }), // CFARepeatPatternDim
        W::bytes(33422, QByteArray("\x00\x01\x01\x02", 4)), // CFAPattern RGGB
        W::longs(50717, { spec.whiteLevel }), // WhiteLevel
    };

    QByteArray out = QByteArray("II*\0", 4) + W::u32({ 8 });
    std::map<std::uint16_t, int> rawAt, previewAt;
    if (spec.previewJpeg.isEmpty()) {
        std::vector<W::Entry> ifd0 = raw;
        ifd0.insert(ifd0.end(), dng.begin(), dng.end());
        W::writeIfd(out, ifd0, 0, &rawAt);
    } else {
        QSize declared = spec.previewSize;
        if (declared.isEmpty()) {
            QByteArray jpeg = spec.previewJpeg;
            QBuffer buffer(&jpeg);
            declared = QImage::fromData(jpeg).size();
        }
        std::vector<W::Entry> ifd0 = {
            W::longs(254, { 1 }), // a reduced picture: the preview
            W::longs(256, { declared.width() }), W::longs(257, { declared.height() }),
            W::shorts(258, { 8, 8, 8 }), W::shorts(259, { 7 }), // JPEG
            W::shorts(262, { 6 }), // YCbCr
            W::longs(273, { 0 }), W::shorts(277, { 3 }), W::longs(278, { declared.height() }),
            W::longs(279, { std::int64_t(spec.previewJpeg.size()) }),
            W::longs(330, { 0 }), // SubIFDs: the raw picture, filled in below
        };
        ifd0.insert(ifd0.end(), dng.begin(), dng.end());
        W::writeIfd(out, ifd0, 0, &previewAt);
        W::put32(out, previewAt[330], std::uint32_t(out.size()));
        W::writeIfd(out, raw, 0, &rawAt);
        W::put32(out, previewAt[273], std::uint32_t(out.size()));
        out += spec.previewJpeg;
        if (out.size() % 2)
            out += '\0';
    }
    W::put32(out, rawAt[273], std::uint32_t(out.size()));
    out += mosaic;
    return out;
}

// A JPEG whose frame header claims width x height, its data that of a small picture.
inline QByteArray jpegClaiming(QByteArray jpeg, int width, int height)
{
    for (qsizetype at = 2; at + 9 < jpeg.size();) {
        const auto marker = std::uint8_t(jpeg[at + 1]);
        const int length = (std::uint8_t(jpeg[at + 2]) << 8) | std::uint8_t(jpeg[at + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
            jpeg[at + 5] = char(height >> 8), jpeg[at + 6] = char(height & 0xFF);
            jpeg[at + 7] = char(width >> 8), jpeg[at + 8] = char(width & 0xFF);
            break;
        }
        at += 2 + length;
    }
    return jpeg;
}

// Bad camera RAW files of every sort, by name: what a loader must refuse or
// show without crashing, hanging or allocating past its pixel limit.
inline std::vector<std::pair<QString, QByteArray>> badCameraRaws()
{
    QImage previewImage(32, 24, QImage::Format_RGB32);
    previewImage.fill(qRgb(0, 0, 255));
    QByteArray preview;
    {
        QBuffer buffer(&preview);
        buffer.open(QIODevice::WriteOnly);
        previewImage.save(&buffer, "JPEG", 90);
    }
    DngSpec plain;
    plain.size = QSize(64, 48); // larger than the preview, as in a camera's file
    DngSpec withPreview = plain;
    withPreview.previewJpeg = preview;
    const QByteArray good = makeDng(withPreview);

    std::vector<std::pair<QString, QByteArray>> bad;
    DngSpec huge = plain;
    huge.declaredSize = QSize(100000, 100000);
    bad.emplace_back("huge_raw_header.dng", makeDng(huge));
    huge.declaredSize = QSize(20000, 15000); // within LibRaw's own bounds, not ours
    bad.emplace_back("big_raw_header.dng", makeDng(huge));
    // A preview of the picture's shape claiming 40000 x 30000 in its own header,
    // and one whose directory claims 100000 x 100000.
    DngSpec hugePreview = plain;
    hugePreview.previewJpeg = jpegClaiming(preview, 40000, 30000);
    hugePreview.previewSize = QSize(32, 24);
    bad.emplace_back("huge_preview.dng", makeDng(hugePreview));
    hugePreview.previewSize = QSize(100000, 100000);
    bad.emplace_back("huge_preview_directory.dng", makeDng(hugePreview));
    for (const int percent : { 5, 40, 75, 99 })
        bad.emplace_back(QStringLiteral("truncated_%1.dng").arg(percent),
            good.left(good.size() * percent / 100));
    QByteArray flipped = good;
    for (qsizetype at = 3; at < flipped.size(); at += 37)
        flipped[at] = char(flipped[at] ^ (1 << (at % 8)));
    bad.emplace_back("bitflips.dng", flipped);
    // The signatures of the other kinds, followed by nothing they need.
    const QByteArray rest = good.mid(16, 200);
    bad.emplace_back("garbage.cr2", QByteArray("II*\0\x10\0\0\0CR\x02\0", 12) + rest);
    bad.emplace_back("garbage.cr3",
        QByteArray("\0\0\0\x18"
                   "ftypcrx \0\0\0\x01",
            16)
            + rest);
    bad.emplace_back("garbage.orf", QByteArray("IIRO\x08\0\0\0", 8) + rest);
    bad.emplace_back("garbage.rw2", QByteArray("IIU\0\x08\0\0\0", 8) + rest);
    bad.emplace_back("garbage.raf", QByteArray("FUJIFILMCCD-RAW 0201FF383501", 28) + rest);
    return bad;
}

} // namespace karumia::testing
