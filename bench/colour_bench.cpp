// SPDX-License-Identifier: MIT
// What colour profiles cost the loader: camera-like 12-megapixel JPEGs decoded
// for a cell and at full size, without a profile, with an sRGB profile (which
// is recognised and skipped), with Adobe RGB (converted by Qt) and with a
// colour-table profile (converted by lcms2). Prints
//   colour_cell files=N plain_ms=... srgb_ms=... adobe_ms=... table_ms=...
//   colour_full files=N plain_ms=... srgb_ms=... adobe_ms=... table_ms=...
// (milliseconds a file, the median of five runs over the files).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <lcms2.h>

#include "platform/picture/picture.h"
#include "support/icc_fixtures.h"

using namespace karumia;

namespace {

// Fills the picture with a red ramp across, a green ramp down and an x ^ y pattern in blue, which
// gives the JPEG encoder fine detail. The seed shifts red and blue so the files differ: at w =
// 4000, x = 2000 and seed 1, red is 127 + 13 = 140. The & 0xFF wraps sums past 255 to the dark
// end.
QImage photo(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        // RGB32 stores one 32-bit QRgb a pixel, so a scan line can be written as an array of them.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb((x * 255 / w + seed * 13) & 0xFF, (y * 255 / h) & 0xFF,
                ((x ^ y) + seed * 7) & 0xFF);
    }
    return image;
}

// A profile of one colour table (no matrix), which Qt does not parse.
QByteArray tableProfile()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Sixteen bits on both sides, to match the words the sampler below passes in and takes out.
    cmsHTRANSFORM toLab
        = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    // 17 grid points on each of three inputs, 17 * 17 * 17 = 4913 nodes of three outputs; the null
    // table leaves them for the sampler to fill.
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 17, 3, 3, nullptr);
    // The lambda must stay without captures to convert to the C callback lcms2 expects, so the
    // transform travels as cargo. Returning 0 would stop the sampling.
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), in, out, 1);
            return 1;
        },
        toLab, 0);
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    // Null curves are identities. They stand on both sides of the table because a version 4 AToB
    // tag stores a colour table between two sets of curves.
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // The pipeline owns its stages from here on, so table is not freed on its own.
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    // With no buffer this call only reports the size needed; the second one writes the bytes.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsPipelineFree(pipeline);
    cmsCloseProfile(profile);
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    return bytes;
}

// Times whole passes over the files and divides by their number, so files must not be empty. A
// picture that fails to load is reported on stderr, but its time still counts.
double medianMsPerFile(const QStringList& files, QSize size)
{
    std::vector<double> runs;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (const QString& f : files)
            if (!platform::loadPicture(f, size))
                std::fprintf(stderr, "cannot load %s\n", qPrintable(f));
        runs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count()
            / files.size());
    }
    std::sort(runs.begin(), runs.end());
    // Of five sorted runs this is index 2, the third fastest, so one slow run does not move the
    // result.
    return runs[runs.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QByteArray srgb = testing::colordProfile(QStringLiteral("sRGB.icc"));
    const QByteArray adobe = testing::colordProfile(QStringLiteral("AdobeRGB1998.icc"));
    if (srgb.isEmpty() || adobe.isEmpty()) {
        std::fprintf(stderr, "colord-data is not installed\n");
        return 1;
    }
    const QByteArray table = tableProfile();
    QTemporaryDir dir;
    constexpr int kFiles = 6;
    const struct {
        const char* key;
        // An empty profile marks the plain kind, which is encoded without one below.
        QByteArray profile;
    } kinds[] = { { "plain", {} }, { "srgb", srgb }, { "adobe", adobe }, { "table", table } };
    std::vector<QStringList> files(std::size(kinds));
    for (int i = 0; i < kFiles; ++i) {
        // One picture serves all four kinds at the same quality, so within a row the timings
        // differ by the profile and not by the content.
        const QImage picture = photo(4000, 3000, i);
        for (std::size_t k = 0; k < std::size(kinds); ++k) {
            const QString path = dir.filePath(QStringLiteral("%1_%2.jpg").arg(kinds[k].key).arg(i));
            const QByteArray bytes = kinds[k].profile.isEmpty()
                ? testing::encoded(picture, "JPEG", 90)
                : testing::jpegWithProfile(picture, kinds[k].profile, 90);
            testing::writeFile(path, bytes);
            files[k] << path;
        }
    }
    // The default QSize() is invalid rather than zero, and stands for full size here.
    for (const auto& [line, size] :
        { std::pair { "colour_cell", QSize(84, 84) }, std::pair { "colour_full", QSize() } }) {
        std::printf("%s files=%d", line, kFiles);
        for (std::size_t k = 0; k < std::size(kinds); ++k)
            std::printf(" %s_ms=%.2f", kinds[k].key, medianMsPerFile(files[k], size));
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
