// SPDX-License-Identifier: MIT
#include "platform/picture/jpeg/jpeg_top.h"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include <QImageReader>

#include <jpeglib.h>

#include "platform/picture/jpeg/jpeg_glue.h"

#include "platform/picture/picture.h"

namespace karumia::platform {

namespace {

using jpeg_glue::ErrorManager;

struct Source {
    jpeg_source_mgr pub;
    const ByteSource* read = nullptr;
    bool ended = false;
    JOCTET buffer[64 * 1024];
};

void initSource(j_decompress_ptr) { }
void termSource(j_decompress_ptr) { }

boolean fillInput(j_decompress_ptr cinfo)
{
    auto* s = reinterpret_cast<Source*>(cinfo->src);
    qint64 n
        = s->ended ? 0 : (*s->read)(reinterpret_cast<char*>(s->buffer), qint64(sizeof s->buffer));
    if (n <= 0) {
        // A file cut short ends in an end marker, as the decoder's own sources
        // do it; the warning it gives makes the check refuse the file.
        s->ended = true;
        ++cinfo->err->num_warnings;
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        n = 2;
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = std::size_t(n);
    return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long n)
{
    auto* s = reinterpret_cast<Source*>(cinfo->src);
    while (n > long(s->pub.bytes_in_buffer)) {
        n -= long(s->pub.bytes_in_buffer);
        fillInput(cinfo);
    }
    if (n > 0) {
        s->pub.next_input_byte += n;
        s->pub.bytes_in_buffer -= std::size_t(n);
    }
}

// Only the decoder's own structures and plain values live in this frame, so
// the jump out of the decoder on an error passes no destructor.
bool decodeRows(jpeg_decompress_struct* cinfo, ErrorManager* err, double share,
    std::int64_t limitBytes, QImage* out)
{
    if (setjmp(err->jump))
        return false;
    jpeg_read_header(cinfo, TRUE);
    // A progressive picture gives its first rows only after all of its data:
    // no cheaper than decoding it. A picture the loader refuses as too large
    // is not looked at either: its rows alone could take gigabytes.
    if (cinfo->progressive_mode
        || std::int64_t(cinfo->image_width) * cinfo->image_height * 4 > limitBytes)
        return false;
    jpeg_glue::atAnEighthFast(cinfo);
    jpeg_start_decompress(cinfo);
    const JDIMENSION rows = std::min<JDIMENSION>(cinfo->output_height,
        std::max<JDIMENSION>(1, JDIMENSION(cinfo->output_height * share + 0.999)));
    *out = QImage(int(cinfo->output_width), int(rows), QImage::Format_RGB32);
    if (out->isNull())
        return false;
    while (cinfo->output_scanline < rows) {
        JSAMPROW row = out->scanLine(int(cinfo->output_scanline));
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    return err->pub.num_warnings == 0;
}

bool decodeWhole(
    jpeg_decompress_struct* cinfo, ErrorManager* err, const QByteArray* jpeg, QImage* out)
{
    if (setjmp(err->jump))
        return false;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(jpeg->constData()),
        static_cast<unsigned long>(jpeg->size()));
    // Only whether there is a profile: Qt's reader would give it to the image.
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 12);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK || cinfo->num_components != 3
        || (cinfo->jpeg_color_space != JCS_YCbCr && cinfo->jpeg_color_space != JCS_RGB)
        || overAllocationLimit(QSize(int(cinfo->image_width), int(cinfo->image_height))))
        return false;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m != nullptr; m = m->next)
        if (m->data_length >= 12 && std::memcmp(m->data, "ICC_PROFILE", 12) == 0)
            return false;
    // The library's defaults, as Qt's reader keeps them at its default quality:
    // the accurate integer transform and smooth upsampling.
    cinfo->out_color_space = JCS_EXT_BGRA; // QImage::Format_RGB32 byte order, alpha 0xFF
    jpeg_start_decompress(cinfo);
    *out = QImage(int(cinfo->output_width), int(cinfo->output_height), QImage::Format_RGB32);
    if (out->isNull())
        return false;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = out->scanLine(int(cinfo->output_scanline));
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return err->pub.num_warnings == 0;
}

int limitMegabytes()
{
    // The picture loader's limit, Qt's allocation limit for images.
    return QImageReader::allocationLimit() > 0 ? QImageReader::allocationLimit() : 256;
}

} // namespace

std::optional<QImage> decodeColourJpeg(const QByteArray& jpeg)
{
    jpeg_glue::Decompressor decoder;
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    ErrorManager& err = decoder.err;
    QImage image;
    const bool ok = decodeWhole(&cinfo, &err, &jpeg, &image);
    if (!ok || image.isNull())
        return std::nullopt;
    return image;
}

std::optional<QImage> decodeTopAtEighth(const ByteSource& source, double share)
{
    jpeg_glue::Decompressor decoder;
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    ErrorManager& err = decoder.err;
    auto src = std::make_unique<Source>();
    src->read = &source;
    src->pub.init_source = initSource;
    src->pub.fill_input_buffer = fillInput;
    src->pub.skip_input_data = skipInput;
    src->pub.resync_to_restart = jpeg_resync_to_restart;
    src->pub.term_source = termSource;
    cinfo.src = &src->pub;
    const int limitMb = limitMegabytes();
    QImage band;
    const bool ok = decodeRows(&cinfo, &err, share, std::int64_t(limitMb) * 1024 * 1024, &band);
    if (!ok || band.isNull())
        return std::nullopt;
    return band;
}

} // namespace karumia::platform
