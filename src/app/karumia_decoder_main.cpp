// SPDX-License-Identifier: MIT
// karumia-decoder: the process the program decodes every picture file in.
#include "browser/thumbnails/exif_cell.h"
#include "platform/sandbox/decoder_serve.h"

int main(int argc, char** argv)
{
    return karumia::platform::sandbox::runDecoder(
        argc, argv, karumia::platform::sandbox::Kind::ExifCell, &karumia::browser::serveExifCell);
}
