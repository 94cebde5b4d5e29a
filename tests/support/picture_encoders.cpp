// SPDX-License-Identifier: MIT
#include "support/picture_encoders.h"

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <QBuffer>
#include <QHash>
#include <QPainter>

#include <jxl/encode.h>
#include <libheif/heif.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

namespace karumia::test {

namespace {

// libheif calls this with the bytes of the finished file while heif_context_write runs; userdata
// is the QByteArray that encodeHeif passes in. Appending lets the file arrive in one piece or in
// several.
heif_error appendTo(heif_context*, const void* data, size_t size, void* userdata)
{
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), qsizetype(size));
    return heif_error { heif_error_Ok, heif_suberror_Unspecified, "" };
}

// Copies a picture into a new libheif image with one interleaved plane, RGB or RGBA depending on
// whether the source has an alpha channel. The caller owns the result and must release it. Null
// means libheif refused the image or its plane.
heif_image* heifImage(const QImage& source, int bitDepth)
{
    const bool alpha = source.hasAlphaChannel();
    const QImage image
        = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    heif_image* out = nullptr;
    const heif_chroma chroma = bitDepth > 8
        ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
        : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    if (heif_image_create(image.width(), image.height(), heif_colorspace_RGB, chroma, &out).code)
        return nullptr;
    if (heif_image_add_plane(out, heif_channel_interleaved, image.width(), image.height(), bitDepth)
            .code) {
        // The image already exists when adding its plane fails, so it has to be released here; the
        // caller gets null and has nothing to free.
        heif_image_release(out);
        return nullptr;
    }
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(out, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        // libheif chooses the stride of its plane and QImage pads its own rows, so the two layouts
        // can differ and the pixels are copied row by row.
        std::uint8_t* dst = plane + std::ptrdiff_t(y) * stride;
        if (bitDepth <= 8) {
            std::memcpy(dst, row, std::size_t(image.width() * channels));
            continue;
        }
        for (int i = 0; i < image.width() * channels; ++i) {
            // Stretches 0..255 to the 10-bit range 0..1023: 255 becomes 1023, and 128 becomes 513,
            // which is 0x0201 and is stored as 0x01, 0x02, the low byte first as the _LE chroma
            // demands.
            const int v = row[i] * 1023 / 255;
            dst[2 * i] = std::uint8_t(v & 0xFF);
            dst[2 * i + 1] = std::uint8_t(v >> 8);
        }
    }
    return out;
}

// Reads a big-endian number. The casts to uchar keep bytes from 0x80 up from being sign-extended
// into the higher bits. There is no bounds check, so four bytes must exist from at on.
quint32 be32(const QByteArray& b, qsizetype at)
{
    return (quint32(uchar(b[at])) << 24) | (quint32(uchar(b[at + 1])) << 16)
        | (quint32(uchar(b[at + 2])) << 8) | uchar(b[at + 3]);
}

// Big-endian, as HEIF and PNG want it. Just the low 16 bits are kept, so 0x12345 would be written
// as 0x2345.
void put16(QByteArray& b, quint32 v)
{
    b.append(char(v >> 8)).append(char(v));
}

void put32(QByteArray& b, quint32 v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}

// An ISO media box: a 32-bit size, a type of four characters, then the body. The size counts its
// own 8-byte header, so an empty body gives 8.
QByteArray box(const char* type, const QByteArray& body)
{
    QByteArray out;
    put32(out, quint32(8 + body.size()));
    return out.append(type, 4).append(body);
}

QByteArray fullBox(const char* type, int version, quint32 flags, const QByteArray& body)
{
    QByteArray head;
    // The version fills the top byte and the flags the lower 24 bits: version 2 with flag 1 gives
    // 0x02000001.
    put32(head, (quint32(version) << 24) | flags);
    return box(type, head + body);
}

// The body of the top-level box of this type, empty when there is none.
QByteArray topLevelBody(const QByteArray& file, const char* type)
{
    // Steps from box to box by their sizes, without looking inside them. For a full box such as
    // meta the body returned still begins with its version and flags.
    for (qsizetype at = 0; at + 8 <= file.size();) {
        const quint32 size = be32(file, at);
        // A size below 8 cannot cover the box's own header, and 0 would keep the loop on the same
        // spot for good. The special sizes 0 (to the end of the file) and 1 (a 64-bit size
        // follows) therefore end the search too.
        if (size < 8 || at + size > file.size())
            break;
        if (file.mid(at + 4, 4) == type)
            return file.mid(at + 8, size - 8);
        at += size;
    }
    return {};
}

} // namespace

// Encodes through libheif in a fixed order: encoder settings, pixels with their colour
// description, the main picture, its thumbnail, then the file. The thumbnail is attached to the
// main picture's handle, so that one has to be encoded first. An empty result means a step failed.
// codedAlone also uses this to get the coded data for grids.
QByteArray encodeHeif(const QImage& image, const HeifOptions& options)
{
    std::unique_ptr<heif_context, void (*)(heif_context*)> context(
        heif_context_alloc(), heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    const heif_compression_format format
        = options.kind == HeifKind::Avif ? heif_compression_AV1 : heif_compression_HEVC;
    if (heif_context_get_encoder_for_format(context.get(), format, &rawEncoder).code)
        return {};
    // Takes over the raw pointer once libheif has filled it, so the returns below release the
    // encoder as well.
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(
        rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), options.quality);
    if (options.kind == HeifKind::Avif) {
        heif_encoder_set_parameter_integer(encoder.get(), "speed", 9);
        // Debian 12's aom stops on an assertion for 4:2:0 and 4:4:4 through libheif.
        heif_encoder_set_parameter_string(encoder.get(), "chroma", "422");
    } else
        heif_encoder_set_parameter_string(encoder.get(), "preset", "ultrafast");
    heif_image* picture = heifImage(image, options.bitDepth);
    if (!picture)
        return {};
    // Has to be set before the encoding below, which reads the profile from the image.
    if (!options.iccProfile.isEmpty())
        heif_image_set_raw_color_profile(picture, "prof", options.iccProfile.constData(),
            std::size_t(options.iccProfile.size()));
    // libheif writes no nclx box by default, for another program's sake.
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> encoding(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> nclx(
        heif_nclx_color_profile_alloc(), heif_nclx_color_profile_free);
    // With no primaries given, both the image and the encoding options keep libheif's defaults for
    // the nclx profile.
    if (options.nclxPrimaries > 0) {
        heif_nclx_color_profile_set_color_primaries(nclx.get(), quint16(options.nclxPrimaries));
        heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), 13);
        heif_nclx_color_profile_set_matrix_coefficients(nclx.get(), 6);
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(picture, nclx.get());
        // The options hold a plain pointer to the profile, which nclx still owns; it must stay
        // alive until heif_context_encode_image has returned.
        encoding->output_nclx_profile = nclx.get();
        encoding->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_image_handle* handle = nullptr;
    const bool encoded
        = heif_context_encode_image(context.get(), picture, encoder.get(), encoding.get(), &handle)
              .code
        == heif_error_Ok;
    // Released before the result is looked at, so that a failed encoding frees it too. The
    // thumbnail branches below work from images of their own.
    heif_image_release(picture);
    if (!encoded)
        return {};
    // Stays true when no thumbnail is asked for. A failure is noted here instead of returned at
    // once, so the handles below are released on either path.
    bool thumbnailMade = true;
    if (!options.thumbnail.isNull()) {
        // A given thumbnail is coded as a picture of its own, with 8 bits a sample whatever the
        // main picture's depth, and then linked to the main one. It may thus show something else
        // than the main picture does.
        heif_image* small = heifImage(options.thumbnail, 8);
        heif_image_handle* smallHandle = nullptr;
        thumbnailMade = small
            && heif_context_encode_image(context.get(), small, encoder.get(), nullptr, &smallHandle)
                    .code
                == heif_error_Ok
            && heif_context_assign_thumbnail(context.get(), handle, smallHandle).code
                == heif_error_Ok;
        if (small)
            heif_image_release(small);
        if (smallHandle)
            heif_image_handle_release(smallHandle);
    } else if (options.thumbnailSide > 0) {
        // Without a given thumbnail libheif scales one down from the picture itself, bounded by
        // thumbnailSide. The source is built again with 8 bits a sample.
        heif_image* again = heifImage(image, 8);
        heif_image_handle* smallHandle = nullptr;
        thumbnailMade = again
            && heif_context_encode_thumbnail(context.get(), again, handle, encoder.get(), nullptr,
                   options.thumbnailSide, &smallHandle)
                    .code
                == heif_error_Ok;
        if (again)
            heif_image_release(again);
        if (smallHandle)
            heif_image_handle_release(smallHandle);
    }
    heif_image_handle_release(handle);
    if (!thumbnailMade)
        return {};
    QByteArray out;
    // Version 1 of the writer structure, with appendTo as its callback; &out below comes back
    // there as userdata.
    heif_writer writer { 1, appendTo };
    if (heif_context_write(context.get(), &writer, &out).code)
        return {};
    return out;
}

namespace {

// What a grid needs from a picture that was coded alone: the decoder configuration and the
// compressed data it belongs to.
struct Coded {
    QByteArray hvcC; // the whole property box
    QByteArray data;
};

// Encodes the picture as a file of its own and cuts the two parts out. The whole mdat body is
// taken as the picture's data, so that file must hold one coded item and nothing else.
std::optional<Coded> codedAlone(const QImage& image, int quality)
{
    const QByteArray single = encodeHeif(image, { .quality = quality });
    const QByteArray meta = topLevelBody(single, "meta");
    const QByteArray data = topLevelBody(single, "mdat");
    // Finds the type's four letters within meta; the box begins 4 bytes earlier, at its size. The
    // test at < 4 covers both the -1 of no match and a match with no room for the size.
    const qsizetype at = meta.indexOf("hvcC");
    if (meta.isEmpty() || data.isEmpty() || at < 4)
        return std::nullopt;
    return Coded { meta.mid(at - 4, be32(meta, at - 4)), data };
}

// A grid picture: tiles[i] is the coded data of tile i (indices into datas),
// all sharing one decoder configuration.
QByteArray assembleGrid(const QByteArray& hvcC, const std::vector<QByteArray>& datas,
    const std::vector<int>& tiles, QSize tileSize, int columns, int rows, QSize output,
    const std::optional<Coded>& thumbnail, QSize thumbnailSize, int quarterTurns)
{
    // Item ids: 1 is the grid, 2 to count + 1 are the tiles, and count + 2 is the thumbnail. With
    // 6 tiles they are 2 to 7 and the thumbnail is 8.
    const int count = int(tiles.size());
    const quint32 thumbId = quint32(count + 2);
    QByteArray gridData;
    // Version 0, then flags 0, which make the output size below two 16-bit fields. Rows and
    // columns are stored less one, so a byte holds 1 to 256.
    gridData.append(char(0)).append(char(0)).append(char(rows - 1)).append(char(columns - 1));
    put16(gridData, quint32(output.width()));
    put16(gridData, quint32(output.height()));
    // The payload: the grid's descriptor, each distinct tile once, the thumbnail.
    QByteArray payload = gridData;
    std::vector<quint32> dataAt;
    for (const QByteArray& d : datas) {
        // The offset counts from the start of the payload, where the 8 bytes of gridData come
        // first, so the first tile's data is at 8.
        dataAt.push_back(quint32(payload.size()));
        payload += d;
    }
    const quint32 thumbAt = quint32(payload.size());
    if (thumbnail)
        payload += thumbnail->data;

    const QByteArray ftyp = box("ftyp", QByteArray("heic\0\0\0\0mif1heic", 16));
    // Builds the whole meta box for a given start of mdat. That start goes into fixed 32-bit
    // fields alone, so the box is equally long whatever value is passed.
    auto makeMeta = [&](quint32 mdatStart) {
        QByteArray hdlr(4, '\0');
        // "pict" marks the file as holding still pictures. The 13 zeros are 12 reserved bytes and
        // the end of an empty name.
        hdlr.append("pict").append(QByteArray(13, '\0'));
        QByteArray pitm;
        put16(pitm, 1);
        QByteArray infos;
        put16(infos, quint32(count + 1 + (thumbnail ? 1 : 0)));
        // One item: its id, protection index 0 for none, its type and an empty name. Flag 1 hides
        // the item, which keeps the tiles from being shown as pictures of their own.
        auto infe = [](quint32 id, const char* type, quint32 flags) {
            QByteArray body;
            put16(body, id);
            put16(body, 0);
            body.append(type, 4).append('\0');
            return fullBox("infe", 2, flags, body);
        };
        infos += infe(1, "grid", 0);
        for (int t = 0; t < count; ++t)
            infos += infe(quint32(t + 2), "hvc1", 1);
        if (thumbnail)
            infos += infe(thumbId, "hvc1", 0);
        // The grid is derived from the tiles. The order of the ids listed here places them, left
        // to right and then down, so tiles must be given row by row.
        QByteArray dimg;
        put16(dimg, 1);
        put16(dimg, quint32(count));
        for (int t = 0; t < count; ++t)
            put16(dimg, quint32(t + 2));
        QByteArray refs = box("dimg", dimg);
        if (thumbnail) {
            // This reference runs from the thumbnail to the grid: from id, one target, target id
            // 1.
            QByteArray thmb;
            put16(thmb, thumbId);
            put16(thmb, 1);
            put16(thmb, 1);
            refs += box("thmb", thmb);
        }
        auto ispe = [](QSize size) {
            QByteArray body;
            put32(body, quint32(size.width()));
            put32(body, quint32(size.height()));
            return fullBox("ispe", 0, 0, body);
        };
        // Properties: 1 tiles' hvcC, 2 tile ispe, 3 grid ispe, 4 irot, 5 and 6
        // the thumbnail's hvcC and ispe.
        QByteArray ipco = hvcC + ispe(tileSize) + ispe(output)
            + box("irot", QByteArray(1, char(quarterTurns & 3)));
        if (thumbnail)
            ipco += thumbnail->hvcC + ispe(thumbnailSize);
        // Ties the properties to the items by their position in ipco, counted from 1. The top bit
        // of an association marks it essential: 0x81 is property 1, which a reader must
        // understand, while a plain 2 is property 2, which it may ignore.
        QByteArray ipma;
        put32(ipma, quint32(count + 1 + (thumbnail ? 1 : 0)));
        put16(ipma, 1);
        // The grid gets its size (3) and, when turned, the rotation (4) after it. Without a turn
        // irot stays in ipco but no item refers to it.
        ipma.append(char(quarterTurns ? 2 : 1)).append(char(3));
        if (quarterTurns)
            ipma.append(char(0x84));
        for (int t = 0; t < count; ++t) {
            put16(ipma, quint32(t + 2));
            ipma.append(char(2)).append(char(0x81)).append(char(2));
        }
        if (thumbnail) {
            put16(ipma, thumbId);
            // The thumbnail carries the same rotation as the grid, since a transformation of one
            // item does not reach another.
            ipma.append(char(quarterTurns ? 3 : 2)).append(char(0x85)).append(char(6));
            if (quarterTurns)
                ipma.append(char(0x84));
        }
        QByteArray iloc;
        // 0x44 gives 4-byte offsets and 4-byte lengths; the 0 after it means no base offset, so
        // the offsets count from the start of the file.
        iloc.append(char(0x44)).append(char(0));
        put16(iloc, quint32(count + 1 + (thumbnail ? 1 : 0)));
        auto location = [&](quint32 id, quint32 offset, quint32 length) {
            put16(iloc, id);
            put16(iloc, 0);
            put16(iloc, 1);
            // The 8 skips the header of mdat. If mdat starts at 424, the grid's descriptor is at
            // 432 and the first tile's data at 440.
            put32(iloc, mdatStart + 8 + offset);
            put32(iloc, length);
        };
        location(1, 0, quint32(gridData.size()));
        // Tiles with the same index in tiles get the same offset and length, so repeated tiles add
        // no coded data to the file.
        for (int t = 0; t < count; ++t)
            location(quint32(t + 2), dataAt[std::size_t(tiles[std::size_t(t)])],
                quint32(datas[std::size_t(tiles[std::size_t(t)])].size()));
        if (thumbnail)
            location(thumbId, thumbAt, quint32(thumbnail->data.size()));
        return fullBox("meta", 0, 0,
            fullBox("hdlr", 0, 0, hdlr) + fullBox("pitm", 0, 0, pitm) + fullBox("iinf", 0, 0, infos)
                + fullBox("iref", 0, 0, refs)
                + box("iprp", box("ipco", ipco) + fullBox("ipma", 0, 0, ipma))
                + fullBox("iloc", 0, 0, iloc));
    };
    // A first pass with 0 just measures meta; the second writes the true offsets. ftyp, meta and
    // mdat must follow one another in this order with nothing between, or the offsets miss the
    // data.
    const quint32 mdatStart = quint32(ftyp.size() + makeMeta(0).size());
    return ftyp + makeMeta(mdatStart) + box("mdat", payload);
}

} // namespace

// Codes one tile and lets all places of the grid point at it, so a very large picture takes little
// more than one tile's data. The output size goes into the file as given, without a check against
// the tiles.
QByteArray heifGrid(const QImage& tile, int columns, int rows, int outputW, int outputH)
{
    const std::optional<Coded> coded = codedAlone(tile, 50);
    if (!coded)
        return {};
    return assembleGrid(coded->hvcC, { coded->data },
        std::vector<int>(std::size_t(columns * rows), 0), tile.size(), columns, rows,
        QSize(outputW, outputH), std::nullopt, {}, 0);
}

// Cuts the picture into square tiles, codes each by itself and joins them, as phones store photos.
// Empty if a tile or the thumbnail cannot be coded. tileSide must be above 0, as it is divided by.
QByteArray heifPhoto(const QImage& picture, const HeifPhotoOptions& options)
{
    const int side = options.tileSide;
    // Rounds up: a width of 1000 with tiles of 512 gives 1511 / 512 = 2 columns, the second partly
    // outside the picture.
    const int columns = (picture.width() + side - 1) / side;
    const int rows = (picture.height() + side - 1) / side;
    // The grid stores rows and columns less one in a byte each, so 256 is the most it can express.
    if (columns > 256 || rows > 256)
        return {};
    std::vector<QByteArray> datas;
    std::vector<int> tiles;
    QByteArray hvcC;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // The last row and column are filled out past the picture's edge.
            QImage tile(side, side, QImage::Format_RGB32);
            tile.fill(Qt::black);
            // The painter is a temporary that ends with this statement, so the painting is
            // finished before the tile is coded below.
            QPainter(&tile).drawImage(0, 0, picture.copy(c * side, r * side, side, side));
            const std::optional<Coded> coded = codedAlone(tile, options.quality);
            if (!coded)
                return {};
            // The last tile's configuration serves the whole grid. This relies on the tiles
            // sharing one size, format and quality.
            hvcC = coded->hvcC;
            tiles.push_back(int(datas.size()));
            datas.push_back(coded->data);
        }
    std::optional<Coded> thumbnail;
    if (!options.thumbnail.isNull() && !(thumbnail = codedAlone(options.thumbnail, 80)))
        return {};
    return assembleGrid(hvcC, datas, tiles, QSize(side, side), columns, rows, picture.size(),
        thumbnail, options.thumbnail.size(), options.quarterTurns);
}

// Overwrites the size in the ispe boxes and leaves the coded data as it was, so the file claims w
// x h while its pixels stay the same.
QByteArray withItemSizes(QByteArray heif, quint32 w, quint32 h)
{
    // From the type's letters on, 4 bytes are version and flags, the width is at +8 and the height
    // at +12, so 16 bytes must be there. A search without a match gives -1 and ends the loop.
    for (qsizetype at = heif.indexOf("ispe"); at >= 4 && at + 16 <= heif.size();
         at = heif.indexOf("ispe", at + 4)) {
        for (int i = 0; i < 4; ++i) {
            heif[at + 8 + i] = char((w >> (24 - 8 * i)) & 0xFF);
            heif[at + 12 + i] = char((h >> (24 - 8 * i)) & 0xFF);
        }
    }
    return heif;
}

// libjxl wants the steps in this order: basic info, colour, frame settings, pixels, closing the
// input, then fetching the output. An empty result means that one of the checked steps failed.
QByteArray encodeJxl(const QImage& source, const JxlOptions& options)
{
    const bool alpha = source.hasAlphaChannel();
    const QImage image
        = source.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> encoder(
        JxlEncoderCreate(nullptr), JxlEncoderDestroy);
    JxlEncoder* enc = encoder.get();
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = quint32(image.width());
    info.ysize = quint32(image.height());
    info.bits_per_sample = quint32(options.bitsPerSample);
    info.num_color_channels = 3;
    info.alpha_bits = alpha ? quint32(options.bitsPerSample) : 0;
    info.num_extra_channels = alpha ? 1 : 0;
    // Lossless coding must keep the samples in their own colour space, and a given profile is to
    // describe them as they are. Otherwise libjxl may convert to its internal one.
    info.uses_original_profile = options.distance == 0 || !options.iccProfile.isEmpty();
    if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS)
        return {};
    if (!options.iccProfile.isEmpty()) {
        if (JxlEncoderSetICCProfile(enc,
                reinterpret_cast<const uint8_t*>(options.iccProfile.constData()),
                std::size_t(options.iccProfile.size()))
            != JXL_ENC_SUCCESS)
            return {};
    } else {
        JxlColorEncoding colour;
        JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
        if (JxlEncoderSetColorEncoding(enc, &colour) != JXL_ENC_SUCCESS)
            return {};
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
    JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 3);
    if (options.distance == 0)
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
    else
        JxlEncoderSetFrameDistance(settings, options.distance);
    const int channels = alpha ? 4 : 3;
    QByteArray pixels;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int i = 0; i < image.width() * channels; ++i) {
            if (options.bitsPerSample == 16) {
                // 257 maps the 8-bit range exactly onto 16 bits: 255 becomes 65535 and 128 becomes
                // 32896, or 0x8080. The low byte goes first to match JXL_LITTLE_ENDIAN in the
                // format below.
                const quint16 v = quint16(row[i] * 257);
                pixels.append(char(v & 0xFF)).append(char(v >> 8));
            } else {
                pixels.append(char(row[i]));
            }
        }
    }
    const JxlPixelFormat format { quint32(channels),
        options.bitsPerSample == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_LITTLE_ENDIAN, 0 };
    if (JxlEncoderAddImageFrame(settings, &format, pixels.constData(), std::size_t(pixels.size()))
        != JXL_ENC_SUCCESS)
        return {};
    // Tells the encoder that no more frames come; without it the output could not be finished.
    JxlEncoderCloseInput(enc);
    QByteArray out(4096, '\0');
    std::size_t used = 0;
    for (;;) {
        // Worked out anew on every turn, because the resize below may move the buffer; just the
        // offset in used stays valid.
        auto* next = reinterpret_cast<uint8_t*>(out.data()) + used;
        std::size_t avail = std::size_t(out.size()) - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
        used = std::size_t(next - reinterpret_cast<uint8_t*>(out.data()));
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return {};
        // Doubling keeps the bytes written so far, and the encoder goes on right after them.
        out.resize(out.size() * 2);
    }
    out.truncate(qsizetype(used));
    return out;
}

// A bare JPEG XL header that claims w x h with no picture behind it, just zeros. The fields add up
// to 1 + 20 + 3 + 20 + 1 = 45 bits, which fit into bits and fill 6 bytes.
QByteArray jxlHeaderClaiming(quint32 w, quint32 h)
{
    // Bits go in from the lowest of each byte up.
    QByteArray out("\xFF\x0A");
    quint64 bits = 0;
    int count = 0;
    auto put = [&](quint64 value, int n) {
        bits |= value << count;
        count += n;
    };
    // A side in the distribution for up to 2^18 pixels.
    auto side = [&](quint32 v) {
        // Selector 2 says that 18 bits follow, holding the side less one: 40000 is stored as
        // 39999. The range is 1 to 262144; larger values lose their upper bits.
        put(2, 2);
        put((v - 1) & 0x3FFFF, 18);
    };
    put(0, 1); // not small
    side(h);
    put(0, 3); // no ratio: the width follows
    side(w);
    put(1, 1); // all the picture's metadata at its defaults
    for (int i = 0; i < count; i += 8)
        out.append(char((bits >> i) & 0xFF));
    return out + QByteArray(256, '\0');
}

namespace {

void le16(QByteArray& b, int v)
{
    b.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

// GIF's variable-width LZW, codes packed from the lowest bit up.
QByteArray lzw(const QImage& indexed, int minCodeSize)
{
    QByteArray out;
    quint32 acc = 0;
    int bits = 0;
    int width = minCodeSize + 1;
    const int clear = 1 << minCodeSize;
    auto putCode = [&](int code) {
        // At most 7 bits are left over from the last code and a code has at most 12, so 32 bits
        // are ample.
        acc |= quint32(code) << bits;
        bits += width;
        while (bits >= 8) {
            out.append(char(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    QHash<quint32, int> table;
    // With minCodeSize 2 the clear code is 4, the end code 5 and the first free code 6, and codes
    // start 3 bits wide.
    int next = clear + 2;
    putCode(clear);
    int prefix = -1;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* row = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            const int pixel = row[x];
            if (prefix < 0) {
                prefix = pixel;
                continue;
            }
            // A known string plus one pixel names the longer string. Prefix codes stay below 4096,
            // so the key needs 20 bits.
            const quint32 key = quint32(prefix) << 8 | quint32(pixel);
            if (const auto found = table.constFind(key); found != table.cend()) {
                prefix = *found;
                continue;
            }
            putCode(prefix);
            if (next < 4096) {
                table.insert(key, next);
                // A decoder adds its entries one code later than this table does, so the width
                // grows once the code 1 << width itself is assigned: from 3 to 4 bits on adding
                // code 8, not 7.
                if (next == (1 << width) && width < 12)
                    ++width;
                ++next;
            } else {
                // Codes have 12 bits at most, so a full table is dropped. The clear code must
                // still go out at the old width, before the width is reset.
                putCode(clear);
                table.clear();
                next = clear + 2;
                width = minCodeSize + 1;
            }
            // The pixel that broke the match has not been written yet; it starts the next string,
            // also after a clear.
            prefix = pixel;
        }
    }
    if (prefix >= 0)
        putCode(prefix);
    putCode(clear + 1);
    if (bits > 0)
        out.append(char(acc & 0xFF));
    return out;
}

} // namespace

QByteArray encodeGif(QSize canvas, const std::vector<MovingFrame>& frames, int loops)
{
    QByteArray g("GIF89a");
    le16(g, canvas.width());
    le16(g, canvas.height());
    g.append('\0'); // no global colour table: each frame brings its own
    g.append('\0').append('\0');
    // A negative count leaves the loop block out, so the file says nothing about repeating; 0
    // means endless.
    if (loops >= 0) {
        g.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        le16(g, loops);
        g.append('\0');
    }
    for (const MovingFrame& frame : frames) {
        const QImage indexed = frame.image.convertToFormat(QImage::Format_Indexed8,
            Qt::ThresholdDither | Qt::AvoidDither | Qt::ThresholdAlphaDither);
        QVector<QRgb> colours = indexed.colorTable();
        int tableBits = 1;
        // GIF tables have a power of two of colours: 5 colours need tableBits 3 and are padded
        // with black to 8. The frame's flags below store that as 3 - 1 = 2.
        while ((1 << tableBits) < colours.size())
            ++tableBits;
        colours.resize(1 << tableBits, qRgb(0, 0, 0));
        g.append("\x21\xF9\x04", 3);
        g.append(char(1 << 2)); // kept under the next frame, no transparency
        // GIF counts in hundredths of a second, so a delay of 45 ms is written as 4.
        le16(g, frame.delayMs / 10);
        g.append('\0').append('\0');
        g.append(',');
        le16(g, frame.at.x());
        le16(g, frame.at.y());
        le16(g, indexed.width());
        le16(g, indexed.height());
        g.append(char(0x80 | (tableBits - 1)));
        for (QRgb c : colours)
            g.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
        // The format asks for at least 2 here, even for a table of two colours.
        const int minCodeSize = std::max(2, tableBits);
        g.append(char(minCodeSize));
        const QByteArray data = lzw(indexed, minCodeSize);
        // A block's length is one byte, hence 255 at most. The zero after the loop ends the
        // frame's data.
        for (qsizetype i = 0; i < data.size(); i += 255) {
            const QByteArray block = data.mid(i, 255);
            g.append(char(block.size()));
            g.append(block);
        }
        g.append('\0');
    }
    g.append(';');
    return g;
}

// The first frame sets the canvas, and libwebp takes just frames of that size; another size gives
// an empty result. Of a frame, just the picture and its delay are used.
QByteArray encodeMovingWebp(const std::vector<MovingFrame>& frames, int plays)
{
    if (frames.empty())
        return {};
    const QSize size = frames.front().image.size();
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options))
        return {};
    options.anim_params.loop_count = plays;
    options.allow_mixed = 0;
    std::unique_ptr<WebPAnimEncoder, void (*)(WebPAnimEncoder*)> encoder(
        WebPAnimEncoderNew(size.width(), size.height(), &options), WebPAnimEncoderDelete);
    if (!encoder)
        return {};
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return {};
    config.lossless = 1;
    int timestamp = 0;
    for (const MovingFrame& frame : frames) {
        const QImage rgba = frame.image.convertToFormat(QImage::Format_RGBA8888);
        WebPPicture picture;
        if (!WebPPictureInit(&picture))
            return {};
        picture.use_argb = 1;
        picture.width = rgba.width();
        picture.height = rgba.height();
        const bool ok = WebPPictureImportRGBA(&picture, rgba.constBits(), int(rgba.bytesPerLine()))
            && WebPAnimEncoderAdd(encoder.get(), &picture, timestamp, &config);
        // Frees the imported pixels before ok is tested, so a refused frame does not leak them.
        WebPPictureFree(&picture);
        if (!ok)
            return {};
        timestamp += frame.delayMs;
    }
    // Frames are added with their start times, so the last one needs this closing call to get its
    // length: delays of 100 and 50 ms give starts 0 and 100 and the end 150.
    WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr);
    WebPData data;
    WebPDataInit(&data);
    if (!WebPAnimEncoderAssemble(encoder.get(), &data))
        return {};
    // Copies the bytes, as WebPDataClear frees libwebp's own buffer right after.
    const QByteArray out(reinterpret_cast<const char*>(data.bytes), qsizetype(data.size));
    WebPDataClear(&data);
    return out;
}

namespace {

QByteArray pngChunk(const char* type, const QByteArray& body)
{
    QByteArray chunk;
    put32(chunk, quint32(body.size()));
    const QByteArray typed = QByteArray(type, 4) + body;
    chunk += typed;
    // The checksum covers the type and the body but not the length, which counts the body alone.
    put32(chunk,
        quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))));
    return chunk;
}

// The chunks of a PNG file (after its signature), type and body.
std::vector<std::pair<QByteArray, QByteArray>> pngChunks(const QByteArray& png)
{
    std::vector<std::pair<QByteArray, QByteArray>> chunks;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const quint32 length = be32(png, at);
        chunks.emplace_back(png.mid(at + 4, 4), png.mid(at + 8, qsizetype(length)));
        // 12 is the length, type and checksum around a body. The checksum is dropped, since
        // pngChunk works out a new one.
        at += 12 + qsizetype(length);
    }
    return chunks;
}

} // namespace

// Takes apart the PNGs that Qt writes and puts their data under one header. If apart is given, it
// is the still picture for readers without animation and not a frame.
QByteArray encodeApng(const std::vector<MovingFrame>& frames, int plays, const QImage& apart)
{
    if (frames.empty())
        return {};
    const auto chunksOf = [](const QImage& image) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // One format for all pictures keeps their colour type and depth the same, which is needed
        // as the file has a single IHDR.
        image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
        return pngChunks(png);
    };
    QByteArray out("\x89PNG\r\n\x1A\n", 8);
    for (const auto& [type, body] : chunksOf(apart.isNull() ? frames.front().image : apart))
        if (type == "IHDR")
            out += pngChunk("IHDR", body);
    QByteArray actl;
    put32(actl, quint32(frames.size()));
    put32(actl, quint32(plays));
    out += pngChunk("acTL", actl);
    // Picture data ahead of the first fcTL does not belong to the animation.
    if (!apart.isNull())
        for (const auto& [type, body] : chunksOf(apart))
            if (type == "IDAT")
                out += pngChunk("IDAT", body);
    // Shared by fcTL and fdAT, in file order; IDAT takes no number. Two frames of one IDAT each,
    // without apart, give fcTL 0, IDAT, fcTL 1, fdAT 2.
    quint32 sequence = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const MovingFrame& frame = frames[i];
        QByteArray fctl;
        put32(fctl, sequence++);
        put32(fctl, quint32(frame.image.width()));
        put32(fctl, quint32(frame.image.height()));
        put32(fctl, quint32(frame.at.x()));
        put32(fctl, quint32(frame.at.y()));
        // The delay is a fraction of a second, here thousandths; its 16 bits hold up to 65535 ms.
        put16(fctl, quint32(frame.delayMs));
        put16(fctl, 1000);
        fctl.append(char(frame.dispose));
        fctl.append(char(frame.blend));
        out += pngChunk("fcTL", fctl);
        for (const auto& [type, body] : chunksOf(frame.image)) {
            if (type != "IDAT")
                continue;
            if (i == 0 && apart.isNull()) {
                out += pngChunk("IDAT", body);
            } else {
                QByteArray fdat;
                put32(fdat, sequence++);
                out += pngChunk("fdAT", fdat + body);
            }
        }
    }
    out += pngChunk("IEND", {});
    return out;
}

// Codes the frames without loss as 8-bit RGB, so transparency is dropped. The canvas has the first
// frame's size; the frames' position, dispose and blend values are not used.
QByteArray encodeMovingJxl(const std::vector<MovingFrame>& frames, int plays)
{
    if (frames.empty())
        return {};
    std::unique_ptr<JxlEncoder, void (*)(JxlEncoder*)> encoder(
        JxlEncoderCreate(nullptr), JxlEncoderDestroy);
    JxlEncoder* enc = encoder.get();
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = quint32(frames.front().image.width());
    info.ysize = quint32(frames.front().image.height());
    info.bits_per_sample = 8;
    info.num_color_channels = 3;
    info.uses_original_profile = JXL_TRUE;
    info.have_animation = JXL_TRUE;
    // 1000 ticks a second make one tick a millisecond, so delayMs can serve as the duration below
    // unchanged.
    info.animation.tps_numerator = 1000;
    info.animation.tps_denominator = 1;
    info.animation.num_loops = quint32(plays);
    if (JxlEncoderSetBasicInfo(enc, &info) != JXL_ENC_SUCCESS)
        return {};
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    if (JxlEncoderSetColorEncoding(enc, &colour) != JXL_ENC_SUCCESS)
        return {};
    for (const MovingFrame& frame : frames) {
        JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(enc, nullptr);
        JxlEncoderFrameSettingsSetOption(settings, JXL_ENC_FRAME_SETTING_EFFORT, 1);
        JxlEncoderSetFrameLossless(settings, JXL_TRUE);
        JxlFrameHeader header;
        JxlEncoderInitFrameHeader(&header);
        header.duration = quint32(frame.delayMs);
        if (JxlEncoderSetFrameHeader(settings, &header) != JXL_ENC_SUCCESS)
            return {};
        const QImage rgb = frame.image.convertToFormat(QImage::Format_RGB888);
        QByteArray pixels;
        // RGB888 rows are padded to 4 bytes in QImage, while the format below has alignment 0, so
        // just the pixels are taken: 15 of 16 bytes for a width of 5.
        for (int y = 0; y < rgb.height(); ++y)
            pixels.append(
                reinterpret_cast<const char*>(rgb.constScanLine(y)), qsizetype(rgb.width()) * 3);
        const JxlPixelFormat format { 3, JXL_TYPE_UINT8, JXL_LITTLE_ENDIAN, 0 };
        if (JxlEncoderAddImageFrame(
                settings, &format, pixels.constData(), std::size_t(pixels.size()))
            != JXL_ENC_SUCCESS)
            return {};
    }
    JxlEncoderCloseInput(enc);
    QByteArray out(4096, '\0');
    std::size_t used = 0;
    for (;;) {
        auto* next = reinterpret_cast<uint8_t*>(out.data()) + used;
        std::size_t avail = std::size_t(out.size()) - used;
        const JxlEncoderStatus status = JxlEncoderProcessOutput(enc, &next, &avail);
        used = std::size_t(next - reinterpret_cast<uint8_t*>(out.data()));
        if (status == JXL_ENC_SUCCESS)
            break;
        if (status != JXL_ENC_NEED_MORE_OUTPUT)
            return {};
        out.resize(out.size() * 2);
    }
    out.truncate(qsizetype(used));
    return out;
}

} // namespace karumia::test
