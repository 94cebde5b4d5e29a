// SPDX-License-Identifier: MIT
// CMYK TIFF files of 16 bits a sample, as print tools write them: Qt's TIFF
// reader hands them to libtiff's RGBA interface, which takes only 8 bits.
// Decoded here with libtiff's strips, each sample brought to 8 bits and the
// inks taken off white as Qt takes those of a CMYK JPEG.
#include "platform/picture/picture_tiff.h"

#include <cstring>
#include <vector>

#include <tiffio.h>

#include <QIODevice>
#include <QTransform>

#include "platform/logging.h"
#include "platform/memory_use.h"
#include "platform/picture/picture.h"

namespace karumia::platform {

namespace {

// Turns a CMYK TIFF held in memory into an RGB image, and tells the stored depth of a TIFF on a
// device from its tags alone. Both paths open libtiff on callbacks instead of a file; this handle
// carries the borrowed bytes and the offset that reading and seeking share. The decoder checks the
// tags, reserves memory, converts row by row, then turns the result and scales it last. Each
// handle is declared before its TIFF, so it still exists when closing calls back.
struct Memory {
    const QByteArray* bytes;
    toff_t at = 0;
};

// Gives what is left when more is asked for: with 100 bytes and the offset at 90, a read of 20
// returns 10 and the next one 0.
tsize_t readMemory(thandle_t h, tdata_t to, tsize_t n)
{
    auto* m = static_cast<Memory*>(h);
    const auto size = toff_t(m->bytes->size());
    // An offset past the end has to stop here, since size - at is unsigned and would wrap to a
    // huge count.
    if (n <= 0 || m->at >= size)
        return 0;
    const auto take = std::min<toff_t>(toff_t(n), size - m->at);
    std::memcpy(to, m->bytes->constData() + m->at, take);
    m->at += take;
    return tsize_t(take);
}

tsize_t writeNothing(thandle_t, tdata_t, tsize_t)
{
    return -1;
}

// The offset is unsigned, so a step back arrives wrapped and the sum wraps again to the right
// place: from 10, an offset of -4 gives 6. Positions past the end are kept; readMemory answers
// them with 0.
toff_t seekMemory(thandle_t h, toff_t offset, int whence)
{
    auto* m = static_cast<Memory*>(h);
    const auto size = toff_t(m->bytes->size());
    toff_t to = offset;
    if (whence == SEEK_CUR)
        to = m->at + offset;
    else if (whence == SEEK_END)
        to = size + offset;
    m->at = to;
    return to;
}

int closeNothing(thandle_t)
{
    return 0;
}

toff_t memorySize(thandle_t h)
{
    return toff_t(static_cast<Memory*>(h)->bytes->size());
}

// libtiff's own complaints go to the log, not to the error output.
void quiet(const char* module, const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    qCDebug(lcGdi) << "libtiff:" << (module ? module : "") << text;
}

// libtiff's handlers are global to the process, so the first caller sets them once. This has to
// run before the open, which can already complain.
void silenceLibtiff()
{
    static const bool silenced = [] {
        TIFFSetErrorHandler(quiet);
        TIFFSetWarningHandler(quiet);
        return true;
    }();
    (void)silenced;
}

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};

// The file's orientation tag applied to pixels stored in rows from the top left.
QImage upright(const QImage& image, int orientation)
{
    switch (orientation) {
    case ORIENTATION_TOPRIGHT:
        return image.mirrored(true, false);
    case ORIENTATION_BOTRIGHT:
        return image.transformed(QTransform().rotate(180));
    case ORIENTATION_BOTLEFT:
        return image.mirrored(false, true);
    case ORIENTATION_LEFTTOP:
        // The turn sends a stored (x, y) to (h - 1 - y, x) and the mirror then to (y, x), so rows
        // become columns.
        return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case ORIENTATION_RIGHTTOP:
        return image.transformed(QTransform().rotate(90));
    case ORIENTATION_RIGHTBOT:
        return image.transformed(QTransform().rotate(270)).mirrored(true, false);
    case ORIENTATION_LEFTBOT:
        return image.transformed(QTransform().rotate(270));
    default:
        return image;
    }
}

} // namespace

int tiffStoredDepth(QIODevice& device)
{
    silenceLibtiff();
    const qint64 was = device.pos();
    struct Device {
        QIODevice* io;
    } source { &device };
    const auto read = [](thandle_t h, tdata_t to, tsize_t n) -> tsize_t {
        return tsize_t(static_cast<Device*>(h)->io->read(static_cast<char*>(to), qint64(n)));
    };
    const auto seek = [](thandle_t h, toff_t offset, int whence) -> toff_t {
        QIODevice* io = static_cast<Device*>(h)->io;
        const qint64 base = whence == SEEK_CUR ? io->pos() : whence == SEEK_END ? io->size() : 0;
        // Signed again, so that a step back works: base 100 with an offset of -20 gives 80.
        const qint64 to = base + qint64(offset);
        return to >= 0 && io->seek(to) ? toff_t(to) : toff_t(-1);
    };
    const auto size
        = [](thandle_t h) -> toff_t { return toff_t(static_cast<Device*>(h)->io->size()); };
    int depth = 0;
    if (device.seek(0)) {
        const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpen("picture", "rm", &source, read,
            writeNothing, seek, closeNothing, size, nullptr, nullptr));
        std::uint16_t bits = 0, samples = 0;
        // Missing tags count as one bit and one sample, so a bilevel file without them gives 1.
        if (tiff && TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits)
            && TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples))
            depth = int(bits) * int(samples);
    }
    // The TIFF is closed by now, so no callback moves the device after this.
    device.seek(was);
    return depth > 0 && depth <= 8 * 64 ? depth : 0;
}

std::optional<DecodedPicture> decodeCmykTiff(const QByteArray& bytes, const DecodeSizeFor& sizeFor)
{
    silenceLibtiff();
    Memory memory { &bytes };
    // "m": no mapping of a file that is not one.
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpen("picture", "rm", &memory,
        readMemory, writeNothing, seekMemory, closeNothing, memorySize, nullptr, nullptr));
    if (!tiff)
        return std::nullopt;
    TIFF* t = tiff.get();
    std::uint32_t width = 0, height = 0;
    std::uint16_t photometric = 0, bits = 0, samples = 0, planar = PLANARCONFIG_CONTIG,
                  inks = INKSET_CMYK, orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width)
        || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height)
        || !TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        return std::nullopt;
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inks);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    // The inks must lie side by side in strips, as the loop below reads whole scanlines; samples
    // after the fourth are let through and skipped there.
    if (photometric != PHOTOMETRIC_SEPARATED || inks != INKSET_CMYK || samples < 4 || samples > 8
        || (bits != 8 && bits != 16) || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(t))
        return std::nullopt;
    // Capped so that the casts stay positive: a width of 3000000000 becomes 1 << 30 here and is
    // refused by the test on the uncapped value.
    const QSize stored(int(std::min<std::uint32_t>(width, 1 << 30)),
        int(std::min<std::uint32_t>(height, 1 << 30)));
    if (stored.isEmpty() || width > (1u << 30) || height > (1u << 30)
        || overAllocationLimit(stored)) {
        qCDebug(lcGdi) << "CMYK TIFF too large or without size:" << width << height;
        return std::nullopt;
    }
    // Eight bytes a pixel are room for two 32-bit images, such as the decoded one and its turned
    // copy. The hold lasts until the function returns.
    const DecodeMemory::Hold hold
        = DecodeMemory::shared().reserve(std::int64_t(width) * height * 8);
    const tmsize_t lineBytes = TIFFScanlineSize(t);
    // The loop reads this many bytes from each line: 10000 for 1000 pixels of five 16-bit samples.
    // A size of 0 from libtiff, its sign of failure, is caught too.
    if (lineBytes < tmsize_t(width) * samples * (bits / 8))
        return std::nullopt;
    QImage image(stored, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    std::vector<std::uint8_t> line(static_cast<std::size_t>(lineBytes));
    const int step = bits / 8;
    // The high byte of a sample in the file's byte order, as libtiff leaves it (native).
    const auto sample = [&](const std::uint8_t* at) -> unsigned {
        if (step == 1)
            return *at;
        std::uint16_t v;
        std::memcpy(&v, at, 2);
        return v >> 8;
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(t, line.data(), y, 0) < 0)
            return std::nullopt;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        const std::uint8_t* p = line.data();
        for (std::uint32_t x = 0; x < width; ++x, p += samples * step) {
            const unsigned c = sample(p), m = sample(p + step), yel = sample(p + 2 * step),
                           k = sample(p + 3 * step);
            // Ink 55 under black 51 leaves 200 * 204 / 255 = 160; no ink at all gives 255, full
            // black gives 0.
            const auto off = [k](unsigned ink) { return (255 - ink) * (255 - k) / 255; };
            out[x] = qRgb(int(off(c)), int(off(m)), int(off(yel)));
        }
    }
    DecodedPicture picture;
    // Turned first, so that the size and the scaling below use the upright shape: 3000x2000 stored
    // on its side becomes 2000x3000.
    picture.image = upright(image, orientation);
    picture.size = picture.image.size();
    picture.bitsPerPixel = bits * samples;
    const QSize fit = sizeFor ? sizeFor(picture.size) : QSize();
    // Only shrinks: 4000x3000 for a fit of 1000x1000 becomes 1000x750, while picture.size keeps
    // the full size.
    if (!fit.isEmpty()
        && (picture.size.width() > fit.width() || picture.size.height() > fit.height()))
        picture.image = picture.image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

} // namespace karumia::platform
