// SPDX-License-Identifier: MIT
// HEIC and AVIF: both are pictures in the HEIF container, and libheif reads
// both (H.265 through libde265, AV1 through dav1d or libaom).
#include <cstring>
#include <memory>
#include <mutex>

#include <libheif/heif.h>

#include "platform/heif_detail.h"
#include "platform/logging.h"
#include "platform/picture.h"
#include "platform/picture_formats.h"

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
    std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (options)
        options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_error error = heif_decode_image(handle, &decoded, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const Image image(decoded);
    if (error.code != heif_error_Ok || !image) {
        qCDebug(lcGdi) << "cannot decode HEIF picture:" << error.message;
        return {};
    }
    const int w = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int h = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane
        = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || w <= 0 || h <= 0 || overAllocationLimit(QSize(w, h)))
        return {};
    QImage out(w, h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (out.isNull())
        return {};
    const std::size_t rowBytes = std::size_t(w) * (alpha ? 4 : 3);
    for (int y = 0; y < h; ++y)
        std::memcpy(out.scanLine(y), plane + std::ptrdiff_t(y) * stride, rowBytes);
    return out.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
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
    DecodedPicture picture;
    picture.size = handleSize(handle.get());
    const int depth = heif_image_handle_get_luma_bits_per_pixel(handle.get());
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // Each channel at the depth the file codes it in: 24 for an 8-bit
    // picture, 30 for a 10-bit one, as a 16-bit PNG gives 48.
    picture.bitsPerPixel = (depth > 0 ? depth : 8) * (alpha ? 4 : 3);
    picture.iccProfile = iccProfile(handle.get());
    QImage image = decodeHandle(handle.get());
    if (image.isNull())
        return std::nullopt;
    picture.image = scaledFor(std::move(image), sizeFor, picture.size);
    return picture;
}

QImage heif_detail::decodePrimary(const QByteArray& bytes)
{
    const Context context = openContext(bytes);
    const Handle handle = context ? primaryHandle(context.get()) : nullptr;
    return handle ? decodeHandle(handle.get()) : QImage();
}

std::optional<HeifThumbnail> readHeifThumbnail(const QByteArray& bytes)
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
    // Its pixels are stored in the colours of its own profile; a thumbnail
    // without one is taken in the primary picture's.
    QByteArray profile = iccProfile(thumbnailHandle.get());
    if (profile.isEmpty())
        profile = iccProfile(handle.get());
    return HeifThumbnail { std::move(image), handleSize(handle.get()), profile };
}

} // namespace karumia::platform
