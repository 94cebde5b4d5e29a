// SPDX-License-Identifier: MIT
// The libjpeg glue the partial decodes share: a decompressor whose errors
// jump back to the setjmp of its caller and whose messages go nowhere.
#pragma once

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE

#include <jpeglib.h>

namespace karumia::platform::jpeg_glue {

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Made and destroyed with its scope. Only the decoder's own structures and
// plain values may live in the frame that calls setjmp(err.jump): the jump
// out of the decoder on an error passes no destructor.
class Decompressor {
public:
    Decompressor()
    {
        cinfo.err = jpeg_std_error(&err.pub);
        err.pub.error_exit = errorExit;
        err.pub.output_message = noOutput;
        jpeg_create_decompress(&cinfo);
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct cinfo {};
    ErrorManager err {};

private:
    static void errorExit(j_common_ptr c)
    {
        std::longjmp(reinterpret_cast<ErrorManager*>(c->err)->jump, 1);
    }
    static void noOutput(j_common_ptr) { }
};

// The decode the partial looks take: an eighth a side, the fastest DCT, no
// smoothing, rows in QImage::Format_RGB32's byte order (alpha 0xFF).
inline void atAnEighthFast(jpeg_decompress_struct* cinfo)
{
    cinfo->scale_num = 1;
    cinfo->scale_denom = 8;
    cinfo->dct_method = JDCT_IFAST;
    cinfo->do_fancy_upsampling = FALSE;
    cinfo->do_block_smoothing = FALSE;
    cinfo->out_color_space = JCS_EXT_BGRA;
}

} // namespace karumia::platform::jpeg_glue
