// SPDX-License-Identifier: MIT
#include "rebuild_folder.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QThreadPool>

#include <jpeglib.h>

#include "browser/thumbnails/thumbnail_fixtures.h"

namespace karumia::bench {

// Draws a picture from its size and seed alone, so the same arguments give the same pixels: smooth
// gradients and waves, a disc with a hard edge, and noise over all of it.
QImage photo(int w, int h, std::uint32_t seed)
{
    QImage image(w, h, QImage::Format_RGB888);
    // The product wraps modulo 2^32. The 1 added keeps seed 0 from starting the xorshift below at
    // zero, a state it could not leave.
    std::uint32_t s = seed * 2654435761u + 1;
    // Wave frequencies from 0.5 to 2.3 across and 0.4 to 1.8 down; seed 8 gives 0.8 and 1.45. The
    // pair repeats after 35 seeds, the noise still differs.
    const double fx = 0.5 + (seed % 7) * 0.3;
    const double fy = 0.4 + (seed % 5) * 0.35;
    for (int y = 0; y < h; ++y) {
        uchar* row = image.scanLine(y);
        const double v = double(y) / h;
        for (int x = 0; x < w; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            const double u = double(x) / w;
            // The low five bits, shifted to the range -16 to 15.
            const int noise = int(s & 31) - 16;
            const double wave = std::sin(u * 6.283 * fx * 4) * std::cos(v * 6.283 * fy * 3);
            // Radius 0.2 in relative units, so an ellipse unless the picture is square: at 4000 x
            // 3000 it is centred on (2400, 1200) and reaches 800 pixels sideways and 600 up and
            // down.
            const bool disc = (u - 0.6) * (u - 0.6) + (v - 0.4) * (v - 0.4) < 0.04;
            int r = int(90 + 120 * u + 30 * wave) + noise;
            int g = int(60 + 150 * v - 20 * wave) + noise / 2;
            int b = disc ? 220 + noise : int(160 - 100 * u * v + 40 * wave) + noise;
            row[3 * x] = uchar(std::clamp(r, 0, 255));
            row[3 * x + 1] = uchar(std::clamp(g, 0, 255));
            row[3 * x + 2] = uchar(std::clamp(b, 0, 255));
        }
    }
    return image;
}

namespace {

// A camera writes its Exif block with a 160-pixel thumbnail and restart
// markers; other JPEGs carry neither.
bool writeJpeg(const QImage& image, const QString& path, bool subsample, bool camera)
{
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // With a null buffer libjpeg allocates the memory itself and enlarges it as needed; buffer and
    // size are final only after jpeg_finish_compress, and freeing is left to this function.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    // The defaults halve the colour channels both ways (4:2:0). A luma factor of 1 x 1 gives all
    // channels full size (4:4:4), and has to be set after jpeg_set_defaults, which would overwrite
    // it.
    if (!subsample) {
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    // Cameras mark restart intervals, a row of blocks or less each.
    if (camera)
        cinfo.restart_in_rows = 1;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    if (camera) {
        // The longer side becomes 160: 4000 x 3000 gives 160 x 120, an upright picture 120 x 160.
        const QImage small = image.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        bytes = testing::withExifThumbnail(bytes, testing::jpegBytes(small, 85));
    }
    return testing::writeBytes(path, bytes);
}

struct Job {
    QString path;
    int w, h;
    enum Kind { Jpeg420, Jpeg444, Png, Bmp, Gif, Ico } kind;
    std::uint32_t seed;
    bool camera;
};

bool make(const Job& job)
{
    const QImage image = photo(job.w, job.h, job.seed);
    switch (job.kind) {
    case Job::Jpeg420:
    case Job::Jpeg444:
        return writeJpeg(image, job.path, job.kind == Job::Jpeg420, job.camera);
    case Job::Png:
    case Job::Bmp:
    case Job::Ico:
        // The format follows from the path's extension, so the extension given to add must agree
        // with the kind.
        return image
            .convertToFormat(job.kind == Job::Ico ? QImage::Format_ARGB32 : QImage::Format_RGB32)
            .save(job.path);
    case Job::Gif: {
        // Qt reads GIF but does not write it: the picture tool does.
        const QString ppm = job.path + QStringLiteral(".ppm");
        if (!image.save(ppm, "PPM"))
            return false;
        const int rc = QProcess::execute(QStringLiteral("convert"), { ppm, job.path });
        // Removed whether or not convert succeeded, so that the PPM is not counted as one of the
        // folder's pictures.
        QFile::remove(ppm);
        return rc == 0;
    }
    }
    return false;
}

} // namespace

// Lists all jobs on this thread first, then draws and writes them on a pool. Names, sizes and
// seeds therefore do not depend on which thread finishes first. One failed job makes the result
// false, but the others still run.
bool makeFolder(const QString& folder, const FolderPlan& plan)
{
    std::vector<Job> jobs;
    // Runs on across all calls of add, so no two files of a folder share a seed.
    std::uint32_t seed = 1;
    auto add = [&](int n, const char* prefix, const char* ext, int w, int h, Job::Kind kind) {
        for (int i = 0; i < n; ++i) {
            const QString name = QStringLiteral("%1_%2.%3")
                                     .arg(QLatin1String(prefix))
                                     .arg(i, 4, 10, QLatin1Char('0'))
                                     .arg(QLatin1String(ext));
            // Among the JPEGs odd numbers are 4:4:4 and every third is upright: number 2 is
            // upright 4:2:0, number 5 upright 4:4:4.
            Job::Kind k = kind;
            if (kind == Job::Jpeg420 && i % 2)
                k = Job::Jpeg444;
            const bool upright = kind == Job::Jpeg420 && i % 3 == 2;
            jobs.push_back({ folder + QLatin1Char('/') + name, upright ? h : w, upright ? w : h, k,
                seed++, QLatin1String(prefix) == QLatin1String("camera") });
        }
    };
    add(plan.large, "camera", "jpg", 4000, 3000, Job::Jpeg420);
    add(plan.medium, "phone", "jpg", 1920, 1080, Job::Jpeg420);
    add(plan.png, "screen", "png", 1600, 1200, Job::Png);
    add(plan.bmp, "scan", "bmp", 1024, 768, Job::Bmp);
    add(plan.gif, "anim", "gif", 640, 480, Job::Gif);
    add(plan.ico, "icon", "ico", 48, 48, Job::Ico);
    std::atomic<int> failed = 0;
    QThreadPool pool;
    for (const Job& job : jobs)
        pool.start([&failed, job] {
            if (!make(job))
                ++failed;
        });
    // The jobs hold a reference to failed, so they must be done before it is read or goes out of
    // scope.
    pool.waitForDone();
    return failed == 0;
}

namespace {

// The JPEG's segments up to its first scan, less every Exif APP1 segment.
QByteArray stripExif(const QByteArray& jpeg)
{
    if (jpeg.size() < 4 || uchar(jpeg[0]) != 0xFF || uchar(jpeg[1]) != 0xD8)
        return jpeg;
    QByteArray out = jpeg.left(2);
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg[pos]) == 0xFF) {
        const int marker = uchar(jpeg[pos + 1]);
        if (marker == 0xDA) // start of scan: the rest is picture data
            break;
        // Big-endian, counting its own two bytes but not the marker's two: 00 10 means 16, and the
        // next segment starts 18 bytes on.
        const qsizetype length = (uchar(jpeg[pos + 2]) << 8) | uchar(jpeg[pos + 3]);
        // APP1 also carries other data such as XMP, hence the look at the signature. The explicit
        // 6 keeps its two zero bytes in the comparison.
        const bool exif = marker == 0xE1 && jpeg.mid(pos + 4, 6) == QByteArray("Exif\0\0", 6);
        if (!exif)
            out += jpeg.mid(pos, 2 + length);
        pos += 2 + length;
    }
    // Everything from where the walk stopped is copied as it is; a length reaching past the end
    // leaves nothing to add.
    return out + jpeg.mid(pos);
}

} // namespace

// Only the segment is cut out and nothing is encoded again, so the pictures decode to the same
// pixels as before. Other files are copied whole. The first failure ends the copying and leaves
// the files already written.
bool copyWithoutExif(const QString& from, const QString& to)
{
    const QDir source(from);
    for (const QString& name : source.entryList(QDir::Files)) {
        QFile in(source.filePath(name));
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = in.readAll();
        const bool jpeg = name.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive);
        if (!testing::writeBytes(to + QLatin1Char('/') + name, jpeg ? stripExif(bytes) : bytes))
            return false;
    }
    return true;
}

} // namespace karumia::bench
