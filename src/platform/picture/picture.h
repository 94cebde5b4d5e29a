// SPDX-License-Identifier: MIT
// The picture loader: a file as a bitmap or an icon, taken upright as its EXIF
// orientation says, and the writer of a canvas as a BMP file.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include "platform/gdi/gdi.h"

class QIODevice;

namespace karumia::platform {

enum class PictureType { Bitmap, Icon };

// The size a caller asks the decoder for, given the file's format ("jpeg",
// "png", ... in lower case) and the upright picture's full size; an empty size
// asks for the full picture.
using DecodeSizeRule = std::function<QSize(const QByteArray& format, QSize upright)>;

// A loaded picture. It owns its handle (a bitmap for bitmaps, an icon handle
// for which GetObjectA fails) until released. The handle is made the first
// time it is asked for: most pictures (every cell's) are only ever pixels, and
// a handle is a registration under the handle table's one lock, and for a
// picture with transparent parts a copy laid over white.
class Picture {
public:
    Picture() = default;
    Picture(Picture&& other) noexcept;
    Picture& operator=(Picture&& other) noexcept;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture();

    PictureType type() const { return m_type; }
    int width() const { return m_width; } // of the upright picture, full size
    int height() const { return m_height; }
    int bitsPerPixel() const { return m_bitsPerPixel; } // depth the file stores
    // The file's kind as the loader found it in its bytes ("jpeg", "gif", ...).
    const QByteArray& format() const { return m_format; }
    const QImage& image() const { return m_image; } // Format_RGB32 or ARGB32
    HGDIOBJ handle() const;
    // Gives the handle to the caller; the picture no longer deletes it.
    HGDIOBJ release();

private:
    friend std::optional<Picture> makePicture(const QByteArray&, const QImage&, QSize, int);
    PictureType m_type = PictureType::Bitmap;
    int m_width = 0;
    int m_height = 0;
    int m_bitsPerPixel = 0;
    QByteArray m_format;
    QImage m_image;
    mutable HGDIOBJ m_handle = 0;
    bool m_released = false;
};

// One loaded picture that several showings of it share (a preview and the
// full-size view read the same pixels).
using SharedPicture = std::shared_ptr<const Picture>;

// Loads a picture file; nullopt when it cannot be loaded (missing, not a
// picture, corrupt, over Qt's allocation limit, a JPEG of more than
// kMaxJpegScans scans, a FIFO or device). A non-empty
// maxSize lets the decoder deliver the pixels scaled down to fit it (JPEG at
// reduced DCT scale); width() and height() still give the full size.
std::optional<Picture> loadPicture(const QString& path, QSize maxSize = {});
// The same, with the size to decode at chosen once the header is read: pixels
// come scaled to fit the rule's size, as for maxSize above.
std::optional<Picture> loadPicture(const QString& path, const DecodeSizeRule& rule);

// The same for a file's bytes already in memory (read once for its checksum
// and its picture): the same checks and the same pixels as loadPicture.
std::optional<Picture> decodePicture(const QByteArray& bytes, QSize maxSize = {});
std::optional<Picture> decodePicture(const QByteArray& bytes, const DecodeSizeRule& rule);
// The decoding of both, from a device at its start; path only for the log.
std::optional<Picture> decodePictureFrom(
    QIODevice& device, const DecodeSizeRule& rule, const QString& path);

// A picture of the given format ("jpeg", "heif", ... in lower case) from pixels
// already decoded; size is the upright picture's full size.
std::optional<Picture> makePicture(
    const QByteArray& format, const QImage& image, QSize size, int bitsPerPixel);

// The file name patterns of every kind the loader reads ("*.bmp", "*.heic",
// ...): the classic four kinds first, then the others, each once.
QStringList readablePicturePatterns();

// Whether a picture of this stored size (32 bits a pixel) is over the
// allocation limit every load keeps; such a picture is not decoded.
bool overAllocationLimit(QSize stored);

// Saves as a BMP file that other programs read, 24 bits (or 32), bottom-up,
// written beside the target and renamed over it, so a reader never sees half
// a file; false on failure.
bool saveBmp(const QImage& image, const QString& path, int bitsPerPixel = 24);

} // namespace karumia::platform
