// SPDX-License-Identifier: MIT
// Writes the seed corpora of the fuzz targets into the folder it is given:
// small real files of each kind the targets read.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include "browser/thumbnails/thumbnail_fixtures.h"
#include "platform/text/ansi_text.h"
#include "support/dng_fixture.h"
#include "support/hostile_jpeg.h"
#include "support/picture_encoders.h"

namespace {

// Set in main before the first seed() call; every seed path starts with it.
QString g_root;

void seed(const char* target, const char* name, const QByteArray& bytes)
{
    // The target's name is the subfolder. mkpath also makes missing parents and accepts a folder
    // that exists, so a second run simply replaces the files.
    const QString folder = g_root + '/' + target;
    QDir().mkpath(folder);
    QFile f(folder + '/' + name);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QByteArray ansi(const char* utf8)
{
    // The profile target turns its keys into bytes with the same toAnsi, so seeds must do so too
    // or its lookups would miss them.
    return karumia::platform::toAnsi(QString::fromUtf8(utf8));
}

QByteArray encoded(const QImage& image, const char* format, bool progressive = false)
{
    // The buffer writes straight into this array, which is declared first so that it outlives the
    // buffer.
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    writer.write(image);
    return out;
}

QImage pattern(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    // Drawn in RGB32 and converted afterwards, because setPixel on an indexed image takes a
    // palette index and not a colour. The alpha formats therefore come out fully opaque. qRgb
    // keeps the low eight bits, so the ramps wrap: x = 7 gives 280, stored as 24.
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 40, y * 40, (x ^ y) * 20));
    return image.convertToFormat(format);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Exactly one argument, the corpus folder, is accepted; otherwise nothing is written and the
    // exit code is 2.
    if (argc != 2)
        return 2;
    g_root = QFile::decodeName(argv[1]);
    using karumia::testing::jpegBytes;
    using karumia::testing::withExifThumbnail;

    // The same eight keys that the profile target looks up, under the section it asks for, with
    // CRLF line ends.
    const QByteArray keys = "[Section]\r\n" + ansi("ﾌｫﾙﾀﾞ") + "=/tmp\r\n" + ansi("拡張子")
        + "=*.bmp;*.jpg;*.gif;*.ico\r\n" + ansi("ｲﾝﾀｰﾊﾞﾙ") + "= 1\r\n" + ansi("背景色")
        + "= 16777215\r\n" + ansi("回転速度") + "= 1\r\n" + ansi("BGM区分") + "= 0\r\n"
        + ansi("BGMﾘﾋﾟｰﾄ") + "= 0\r\n" + ansi("BGMﾌｧｲﾙ") + "=\r\n";
    seed("profile", "defaults.ini", keys);
    // The loose forms in one file: a byte order mark, a comment, LF line ends, spaces around the
    // section name, key and value, and a last line with neither '=' nor newline.
    seed("profile", "lf_other_sections.ini",
        "\xEF\xBB\xBF; note\n[Other]\nk=v\n[ section ]\n  " + ansi("ｲﾝﾀｰﾊﾞﾙ")
            + " = 2.5 \n[Last]\nz");
    // Values in both kinds of quotes, then a line with an empty key and a section bracket that is
    // never closed.
    seed("profile", "quoted.ini",
        "[Section]\r\n" + ansi("ﾌｫﾙﾀﾞ") + "=\"/tmp\"\r\n" + ansi("ｲﾝﾀｰﾊﾞﾙ") + "='3'\r\n=\r\n[\r\n");

    // In tmsf the first field is the track, so 02:00:00:00 is the start of track 2, the last one
    // on the disc the target prepares.
    seed("mci", "cd_repeat.txt",
        "open cdaudio\nset cdaudio time format tmsf\nstatus cdaudio current track\n"
        "status cdaudio number of tracks\nstatus cdaudio mode\nstatus cdaudio position track 2\n"
        "play cdaudio from 02:00:00:00\nstop cdaudio\nclose cdaudio\n");
    // Here the times are msf: 00:01:00 is one second in, where that disc's second track begins.
    seed("mci", "cd_plain.txt",
        "open cdaudio alias cd\nset cd time format msf\nplay cd\npause cd\nresume cd\n"
        "status cd length track 1\nseek cd to 00:01:00\nset cd time format milliseconds\n"
        "status cd position\nclose all\n");
    // The file does not exist, so the commands after the open meet an alias with no file behind
    // it. The blank line gives an empty command with reply capacity 0, and the last has an open
    // quote.
    seed("mci", "file.txt",
        "open \"/nonexistent/a b.mp3\" type MPEGVideo Alias MP3Play\nplay MP3Play\n"
        "status MP3Play mode\nstop MP3Play\nplay MP3Play from 0\nclose MP3Play\n\n\"unclosed\n");

    const QImage photo = pattern(64, 48);
    const QByteArray jpeg = jpegBytes(photo);
    const QByteArray thumb = jpegBytes(pattern(16, 12));
    seed("exif", "thumbnail.jpg", withExifThumbnail(jpeg, thumb, 1));
    seed("exif", "turned.jpg", withExifThumbnail(jpeg, thumb, 6));
    seed("exif", "plain.jpg", jpeg);

    seed("picture", "colour.bmp", encoded(pattern(6, 4), "bmp"));
    seed("picture", "palette.bmp", encoded(pattern(6, 4, QImage::Format_Indexed8), "bmp"));
    seed("picture", "baseline.jpg", jpeg);
    seed("picture", "progressive.jpg", encoded(photo, "jpeg", true));
    seed("picture", "exif.jpg", withExifThumbnail(jpeg, thumb, 8));
    seed("picture", "scans.jpg", karumia::testsupport::scanBombJpeg(16, 16, 120));
    seed("picture", "alpha.png", encoded(pattern(5, 5, QImage::Format_ARGB32), "png"));
    seed("picture", "icon.ico", encoded(pattern(16, 16, QImage::Format_ARGB32), "ico"));
    using namespace karumia::test;
    seed("picture", "photo.heic", encodeHeif(photo, { .thumbnailSide = 32 }));
    seed("picture", "deep.heic", encodeHeif(photo, { .bitDepth = 10 }));
    seed("picture", "alpha.heic", encodeHeif(pattern(16, 16, QImage::Format_ARGB32)));
    // Four columns and three rows of 16 x 16 tiles fill the 64 x 48 picture exactly.
    seed("picture", "tiles.heic", heifGrid(pattern(16, 16), 4, 3, 64, 48));
    seed("picture", "photo.avif", encodeHeif(photo, { .kind = HeifKind::Avif }));
    seed("picture", "lossy.jxl", encodeJxl(photo));
    seed("picture", "lossless.jxl", encodeJxl(photo, { .distance = 0 }));
    seed("picture", "alpha.jxl", encodeJxl(pattern(16, 16, QImage::Format_ARGB32)));
    // Camera RAW: a DNG of a 32 x 24 mosaic, bare and with a 16 x 12 preview.
    karumia::testing::DngSpec dng;
    dng.size = QSize(32, 24);
    seed("picture", "mosaic.dng", karumia::testing::makeDng(dng));
    // The same spec is changed from here on, so the order of these lines decides what each DNG
    // holds. Orientation 6 is a quarter turn in TIFF.
    dng.previewJpeg = jpegBytes(pattern(16, 12));
    dng.orientation = 6;
    seed("picture", "preview.dng", karumia::testing::makeDng(dng));
    seed("heif_tile", "tiles.heic", heifGrid(pattern(16, 16), 4, 3, 64, 48));
    // Tiles of 32 split the 96 x 64 picture into three columns and two rows.
    seed("heif_tile", "turned.heic",
        heifPhoto(
            pattern(96, 64), { .tileSide = 32, .thumbnail = pattern(24, 16), .quarterTurns = 1 }));
    // The RAW and TIFF paths: the same DNGs, and TIFFs that are not camera files.
    seed("raw", "preview.dng", karumia::testing::makeDng(dng));
    // Preview and orientation are put back, or this mosaic.dng would be a second copy of
    // preview.dng.
    dng.previewJpeg.clear();
    dng.orientation = 1;
    seed("raw", "mosaic.dng", karumia::testing::makeDng(dng));
    seed("raw", "colour.tif", encoded(pattern(6, 4), "tiff"));
    seed("raw", "alpha.tif", encoded(pattern(5, 5, QImage::Format_ARGB32), "tiff"));
    // Moving pictures of each kind, with a frame laid over part of the one before.
    const std::vector<karumia::test::MovingFrame> moving { { pattern(16, 12), 40 },
        { pattern(16, 12, QImage::Format_ARGB32), 0 }, { pattern(8, 6), 100, QPoint(4, 3) } };
    seed("frames", "moving.gif", karumia::test::encodeGif(QSize(16, 12), moving, 2));
    seed("frames", "moving.png", karumia::test::encodeApng(moving, 2));
    seed("frames", "apart.png", karumia::test::encodeApng(moving, 0, pattern(16, 12)));
    // The first two frames, which both fill 16 x 12; the 8 x 6 one placed at (4, 3) is left out
    // for WebP and JPEG XL.
    const std::vector<karumia::test::MovingFrame> whole(moving.begin(), moving.begin() + 2);
    seed("frames", "moving.webp", karumia::test::encodeMovingWebp(whole, 2));
    seed("frames", "moving.jxl", karumia::test::encodeMovingJxl(whole, 2));
    // Written by path and not through seed(), so it relies on the picture folder made by the calls
    // above.
    const QString gif = g_root + "/picture/solid.gif";
    karumia::testing::writeSolidGif(gif, QSize(7, 5), Qt::red);
    return 0;
}
