// SPDX-License-Identifier: MIT
// HEIC and AVIF: both are pictures in the HEIF container, and libheif reads
// both (H.265 through libde265, AV1 through dav1d or libaom).
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <libheif/heif.h>

#include <QColorSpace>

#include "platform/logging.h"
#include "platform/memory_use.h"
#include "platform/picture/colour_profile.h"
#include "platform/picture/heif_detail.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"
#include "platform/picture/picture_in_process.h"
#include "platform/sandbox/decoder_pool.h"

namespace karumia::platform {

namespace {

void initialiseOnce()
{
    // Never torn down: a decode given up on may still run at the program's end.
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// No side of a real picture comes near this; libheif refuses an item that
// claims more before it reads its data, grid tiles included.
constexpr int kMaxSide = 65535;

struct ContextDeleter {
    void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct ImageDeleter {
    void operator()(heif_image* i) const { heif_image_release(i); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;

// The context reads bytes that outlive it: the caller's array stays put.
Context openContext(const QByteArray& bytes)
{
    initialiseOnce();
    Context context(heif_context_alloc());
    if (!context)
        return nullptr;
    heif_context_set_maximum_image_size_limit(context.get(), kMaxSide);
    const heif_error error = heif_context_read_from_memory_without_copy(
        context.get(), bytes.constData(), std::size_t(bytes.size()), nullptr);
    if (error.code != heif_error_Ok) {
        qCDebug(lcGdi) << "not a HEIF picture:" << error.message;
        return nullptr;
    }
    return context;
}

Handle primaryHandle(heif_context* context)
{
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok)
        return nullptr;
    return Handle(handle);
}

QSize handleSize(const heif_image_handle* handle)
{
    return QSize(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
}

// The picture's interleaved 8-bit rows as libheif decodes them, upright (it
// turns, mirrors and crops as the file says); nullopt when it cannot.
struct Rows {
    Image image; // owns the rows
    const std::uint8_t* plane = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};
std::optional<Rows> decodeRows(const heif_image_handle* handle, heif_chroma chroma)
{
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (options)
        options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_error error
        = heif_decode_image(handle, &decoded, heif_colorspace_RGB, chroma, options.get());
    Rows rows { Image(decoded) };
    if (error.code != heif_error_Ok || !rows.image) {
        qCDebug(lcGdi) << "cannot decode HEIF picture:" << error.message;
        return std::nullopt;
    }
    rows.width = heif_image_get_width(rows.image.get(), heif_channel_interleaved);
    rows.height = heif_image_get_height(rows.image.get(), heif_channel_interleaved);
    rows.plane
        = heif_image_get_plane_readonly(rows.image.get(), heif_channel_interleaved, &rows.stride);
    if (!rows.plane || rows.width <= 0 || rows.height <= 0
        || overAllocationLimit(QSize(rows.width, rows.height)))
        return std::nullopt;
    return rows;
}

// The picture as 8-bit RGB(A), upright (libheif turns, mirrors and crops it as
// the file says); a null image when it cannot be decoded.
QImage decodeHandle(const heif_image_handle* handle)
{
    const QSize size = handleSize(handle);
    if (size.isEmpty() || overAllocationLimit(size)) {
        qCDebug(lcGdi) << "HEIF picture too large or without size:" << size;
        return {};
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const std::optional<Rows> rows
        = decodeRows(handle, alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    if (!rows)
        return {};
    const int w = rows->width, h = rows->height, stride = rows->stride;
    const std::uint8_t* plane = rows->plane;
    // Straight into the format every caller takes: no second full-size copy.
    QImage out(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (out.isNull())
        return {};
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = plane + std::ptrdiff_t(y) * stride;
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        if (alpha)
            for (int x = 0; x < w; ++x, src += 4)
                dst[x] = qRgba(src[0], src[1], src[2], src[3]);
        else
            for (int x = 0; x < w; ++x, src += 3)
                dst[x] = qRgb(src[0], src[1], src[2]);
    }
    return out;
}

QByteArray iccProfile(const heif_image_handle* handle)
{
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0 || size > std::size_t(16 << 20))
        return {};
    QByteArray profile(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return {};
    return profile;
}

// The colour space an nclx description names, where it is one the display
// can be converted to from (HDR curves are shown as stored); invalid for sRGB
// itself or anything unknown.
QColorSpace nclxColourSpace(const heif_image_handle* handle)
{
    heif_color_profile_nclx* nclx = nullptr;
    const heif_error read = heif_image_handle_get_nclx_color_profile(handle, &nclx);
    // libheif hands over the description it made also when it refuses one
    // of its values: it is freed either way.
    if (read.code != heif_error_Ok) {
        heif_nclx_color_profile_free(nclx);
        return {};
    }
    if (!nclx)
        return {};
    const int primaries = nclx->color_primaries;
    const int transfer = nclx->transfer_characteristics;
    heif_nclx_color_profile_free(nclx);
    QColorSpace::TransferFunction curve;
    float gamma = 0;
    switch (transfer) {
    case 1: // the BT.709 family, shown with the sRGB curve as viewers do
    case 2:
    case 6:
    case 13:
    case 14:
    case 15:
        curve = QColorSpace::TransferFunction::SRgb;
        break;
    case 4:
        curve = QColorSpace::TransferFunction::Gamma;
        gamma = 2.2f;
        break;
    case 5:
        curve = QColorSpace::TransferFunction::Gamma;
        gamma = 2.8f;
        break;
    case 8:
        curve = QColorSpace::TransferFunction::Linear;
        break;
    default:
        return {};
    }
    const QPointF d65(0.3127, 0.3290);
    switch (primaries) {
    case 1:
    case 2:
        if (curve == QColorSpace::TransferFunction::SRgb)
            return {}; // sRGB already
        return QColorSpace(QColorSpace::Primaries::SRgb, curve, gamma);
    case 9: // BT.2020
        return QColorSpace(
            d65, QPointF(0.708, 0.292), QPointF(0.170, 0.797), QPointF(0.131, 0.046), curve, gamma);
    case 12: // Display P3
        return QColorSpace(QColorSpace::Primaries::DciP3D65, curve, gamma);
    default:
        return {};
    }
}

// Into sRGB as the handle's ICC profile says, else its nclx description.
void toSrgb(QImage& image, const heif_image_handle* handle)
{
    if (const QByteArray icc = iccProfile(handle); !icc.isEmpty()) {
        convertToSrgb(image, icc);
    } else if (const QColorSpace space = nclxColourSpace(handle); space.isValid()) {
        // A space made from primaries has no ICC bytes for the profile path.
        image.setColorSpace(space);
        image.convertToColorSpace(QColorSpace::SRgb);
    }
}

// The picture of an opaque handle scaled to fit, straight from libheif's RGBX
// rows: the scaler reads that layout as it reads RGB32, and a phone's
// photograph is not copied whole once more (48 MB of fresh pages and a pass
// over them, a third of a cell's time). A null image when it cannot be decoded.
QImage decodeOpaqueScaled(const heif_image_handle* handle, QSize fit)
{
    const QSize size = handleSize(handle);
    if (size.isEmpty() || overAllocationLimit(size))
        return {};
    const std::optional<Rows> decoded = decodeRows(handle, heif_chroma_interleaved_RGBA);
    if (!decoded || decoded->stride < decoded->width * 4)
        return {};
    const int w = decoded->width, h = decoded->height;
    const QImage rows(decoded->plane, w, h, decoded->stride, QImage::Format_RGBX8888);
    if (w <= fit.width() && h <= fit.height())
        return rows.convertToFormat(QImage::Format_RGB32);
    return rows.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

QImage scaledFor(QImage image, const DecodeSizeFor& sizeFor, QSize upright)
{
    const QSize fit = sizeFor ? sizeFor(upright) : QSize();
    if (fit.isEmpty() || (image.width() <= fit.width() && image.height() <= fit.height()))
        return image;
    return image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

std::optional<DecodedPicture> decodeHeif(const QByteArray& bytes, const DecodeSizeFor& sizeFor)
{
    const Context context = openContext(bytes);
    if (!context)
        return std::nullopt;
    const Handle handle = primaryHandle(context.get());
    if (!handle)
        return std::nullopt;
    // A grid's tiles are decoded whole whatever its output size says: hundreds
    // of them, each claiming a large picture, are as much work as one picture
    // of them all, and are held to the same limit.
    if (const std::optional<std::int64_t> tiles = heif_detail::gridTilePixels(bytes); tiles
        && (*tiles > std::numeric_limits<int>::max()
            || overAllocationLimit(QSize(int(*tiles), 1)))) {
        qCDebug(lcGdi) << "HEIF grid of too many tile pixels:" << *tiles;
        return std::nullopt;
    }
    DecodedPicture picture;
    picture.size = handleSize(handle.get());
    // libheif decodes the whole picture, its planes of up to 16 bits a sample
    // and its RGBA rows, then the picture is scaled (or copied whole for a
    // full-size load): 8 bytes a pixel measured on a phone's photograph; with
    // 6 the folder of them peaked 170 MB higher.
    const std::int64_t pixels = std::max(std::int64_t(picture.size.width()) * picture.size.height(),
        heif_detail::gridTilePixels(bytes).value_or(0));
    const DecodeMemory::Hold hold = DecodeMemory::shared().reserve(pixels * 8);
    const int depth = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // Each channel at the depth the file codes it in: 24 for an 8-bit
    // picture, 30 for a 10-bit one, as a 16-bit PNG gives 48.
    picture.bitsPerPixel = (depth > 0 ? depth : 8) * (alpha ? 4 : 3);
    picture.iccProfile = iccProfile(handle.get());
    const QSize fit = sizeFor ? sizeFor(picture.size) : QSize();
    if (!alpha && !fit.isEmpty()) {
        picture.image = decodeOpaqueScaled(handle.get(), fit);
        if (picture.image.isNull())
            return std::nullopt;
    } else {
        QImage image = decodeHandle(handle.get());
        if (image.isNull())
            return std::nullopt;
        picture.image = scaledFor(std::move(image), sizeFor, picture.size);
    }
    // An ICC profile is applied by the loader; an nclx description here.
    if (picture.iccProfile.isEmpty())
        toSrgb(picture.image, handle.get());
    return picture;
}

QImage heif_detail::decodePrimary(const QByteArray& bytes)
{
    const Context context = openContext(bytes);
    const Handle handle = context ? primaryHandle(context.get()) : nullptr;
    QImage image = handle ? decodeHandle(handle.get()) : QImage();
    if (!image.isNull())
        toSrgb(image, handle.get());
    return image;
}

std::optional<HeifThumbnail> readHeifThumbnail(const QByteArray& bytes)
{
    if (std::optional<std::optional<HeifThumbnail>> thumb = sandbox::heifThumbnailInDecoder(bytes))
        return std::move(*thumb);
    return readHeifThumbnailInProcess(bytes);
}

std::optional<HeifThumbnail> readHeifThumbnailInProcess(const QByteArray& bytes)
{
    const Context context = openContext(bytes);
    if (!context)
        return std::nullopt;
    const Handle handle = primaryHandle(context.get());
    if (!handle || heif_image_handle_get_number_of_thumbnails(handle.get()) < 1)
        return std::nullopt;
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_thumbnail_IDs(handle.get(), &id, 1) != 1)
        return std::nullopt;
    heif_image_handle* thumbnail = nullptr;
    if (heif_image_handle_get_thumbnail(handle.get(), id, &thumbnail).code != heif_error_Ok)
        return std::nullopt;
    const Handle thumbnailHandle(thumbnail);
    QImage image = decodeHandle(thumbnailHandle.get());
    if (image.isNull())
        return std::nullopt;
    // In the colours of its own profile, else of the picture's.
    const bool own = heif_image_handle_get_color_profile_type(thumbnailHandle.get())
        != heif_color_profile_type_not_present;
    toSrgb(image, own ? thumbnailHandle.get() : handle.get());
    return HeifThumbnail { std::move(image), handleSize(handle.get()) };
}

} // namespace karumia::platform
