// SPDX-License-Identifier: MIT
// Pictures that carry a colour profile come out of the loader in sRGB: at full
// size and scaled down for a cell, through Qt where it parses the profile and
// through lcms2 where it does not; sRGB, damaged and missing profiles leave
// the stored numbers.
#include <gtest/gtest.h>

#include <QColorSpace>
#include <QFile>
#include <QTemporaryDir>

#include <lcms2.h>

#include "platform/picture/colour_profile.h"
#include "platform/picture/picture.h"
#include "support/icc_fixtures.h"

using namespace karumia::platform;
using namespace karumia::testing;

namespace {

// Small pictures are given an ICC profile, written to a temporary folder and loaded with
// loadPicture, and the pixels that come out are compared with colours worked out beforehand. Where
// lcms2 itself is to be tried, detail::convertToSrgb is called with that engine named, past the
// loader. The fixture supplies three installed profiles, and two more are built here with lcms2
// for the forms those do not cover. Tolerances leave room for rounding and compression, except
// where the stored numbers must stay untouched.
const QRgb kStored = qRgb(255, 128, 0);
// What kStored becomes when red and green trade places. The two differ by 127 in both channels,
// far beyond the tolerances used, so an unconverted picture cannot pass.
const QRgb kSwapped = qRgb(128, 255, 0);

// A single colour keeps the centre pixel the same whether the picture is scaled or not. The fill
// is done in RGB32 and converted afterwards, so callers give an ordinary RGB value for grey
// formats too.
QImage flat(QRgb colour, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    return image.convertToFormat(format);
}

// Compares colours through pixel(), so a different pixel format or an attached colour space does
// not count as a difference, as it could with QImage's own operator. Sizes go first because
// pixel() needs coordinates inside both images.
bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// Measures the image itself: the picture's width() still says 64 when its pixels were scaled down
// for a cell.
QRgb centreOf(const Picture& picture)
{
    const QImage& image = picture.image();
    return image.pixel(image.width() / 2, image.height() / 2);
}

// An RGB profile of one colour table only (no matrix, no curves), which Qt
// does not parse: red and green trade places, sRGB otherwise.
QByteArray swappingTableProfile()
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // Gives the Lab value of an sRGB colour in 16 bits; the sampler below calls it once for each
    // node of the table.
    cmsHTRANSFORM toLab
        = cmsCreateTransform(srgb, TYPE_RGB_16, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    // 33 nodes a side and three outputs make 33 * 33 * 33 * 3 = 107811 numbers of 16 bits, about
    // 215 kB, which is what pushes the profile past one JPEG segment.
    cmsStage* table = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
    cmsStageSampleCLut16bit(
        table,
        [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
            // The swap happens before the conversion: the node for red 1, green 0 stores the Lab
            // value of pure green.
            const cmsUInt16Number swapped[3] = { in[1], in[0], in[2] };
            cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), swapped, out, 1);
            // Zero would stop the sampling and leave the rest of the table unfilled.
            return 1;
        },
        toLab, 0);
    // Curves on both sides, as the table tag's layout asks; they change nothing.
    cmsPipeline* pipeline = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    // The pipeline owns the stages put into it, so freeing it below frees the table as well.
    cmsPipelineInsertStage(pipeline, cmsAT_END, table);
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    // A version 4 profile reads its 16-bit Lab numbers in the encoding that TYPE_Lab_16 wrote into
    // the table.
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigDisplayClass);
    cmsSetColorSpace(profile, cmsSigRgbData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    cmsUInt32Number size = 0;
    // With no buffer the call only reports the size needed; the second call fills an array of that
    // size.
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

// A grey profile whose curve is linear: a stored 128 is half the light, which
// sRGB writes as 1.055 * 0.5^(1/2.4) - 0.055 = 0.7354, 187.5 of 255.
QByteArray linearGreyProfile()
{
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    // The profile keeps its own copy of the curve, so this one is still ours to free.
    cmsFreeToneCurve(linear);
    return bytes;
}

// Holds the folder the pictures are written to, which is removed with the fixture, and the
// profiles from colord-data.
class ColourProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        swapped = colordProfile(QStringLiteral("SwappedRedAndGreen.icc"));
        adobe = colordProfile(QStringLiteral("AdobeRGB1998.icc"));
        srgb = colordProfile(QStringLiteral("sRGB.icc"));
        // One missing profile skips the test at hand, even if that test uses only the others.
        if (swapped.isEmpty() || adobe.isEmpty() || srgb.isEmpty())
            GTEST_SKIP() << "colord-data is not installed";
    }

    // A failed write is recorded but does not stop the test; the path is returned all the same and
    // the load that follows has to fail.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    QTemporaryDir dir;
    QByteArray swapped, adobe, srgb;
};

TEST_F(ColourProfile, EveryFormatShowsTheColoursItsProfileMeansAtFullSizeAndInACell)
{
    const QImage stored = flat(kStored);
    const struct {
        const char* name;
        QByteArray format;
        QByteArray bytes;
        // The largest difference allowed in a channel: wider for JPEG and WebP, whose compression
        // may move the values, and a single step for PNG and TIFF.
        int tolerance;
    } files[] = {
        { "p.jpg", "jpeg", jpegWithProfile(stored, swapped), 3 },
        { "p.png", "png", pngWithProfile(stored, swapped), 1 },
        { "p.webp", "webp", writtenWithProfile(stored, "WEBP", swapped), 3 },
        { "p.tif", "tiff", writtenWithProfile(stored, "TIFF", swapped), 1 },
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString path = write(f.name, f.bytes);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Checked before the colours, so that a profile lost in writing or reading is told apart
        // from a wrong conversion.
        EXPECT_EQ(embeddedIccProfile(file, f.format), swapped) << "the profile is not in the file";
        // The empty QSize asks for full size, the other for a cell, where the picture is scaled as
        // well as converted.
        for (const QSize size : { QSize(), QSize(16, 16) }) {
            const std::optional<Picture> picture = loadPicture(path, size);
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->width(), 64);
            EXPECT_TRUE(nearColour(centreOf(*picture), kSwapped, f.tolerance))
                << std::hex << centreOf(*picture) << " at " << size.width();
        }
    }
    // The same numbers without a profile are sRGB already.
    const std::optional<Picture> plain = loadPicture(write("plain.png", encoded(stored, "PNG")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(centreOf(*plain), kStored);
}

TEST_F(ColourProfile, ColourTablesAndGreyProfilesAreConverted)
{
    const QByteArray table = swappingTableProfile();
    const QByteArray grey = linearGreyProfile();
    // A JPEG segment holds at most 65535 bytes; 2 go to its length and 14 to the ICC label and
    // numbering, which leaves 65519 for the profile.
    ASSERT_GT(table.size(), 65519) << "the table should need more than one JPEG segment";
    // If Qt could parse this profile, the table cases below would no longer reach lcms2.
    ASSERT_FALSE(QColorSpace::fromIccProfile(table).isValid());
    // Qt parses grey profiles; lcms2 must agree where it is asked.
    QImage greyByLcms = flat(qRgb(128, 128, 128));
    ASSERT_TRUE(detail::convertToSrgb(greyByLcms, grey, detail::ColourEngine::Lcms));
    EXPECT_TRUE(nearColour(greyByLcms.pixel(0, 0), qRgb(188, 188, 188), 1))
        << std::hex << greyByLcms.pixel(0, 0);
    const QImage stored = flat(kStored);
    // One channel, so that the files are truly grey and match the grey profile they carry.
    const QImage greyImage = flat(qRgb(128, 128, 128), QImage::Format_Grayscale8);
    const struct {
        const char* name;
        QByteArray bytes;
        QRgb expected;
    } files[] = {
        { "table.jpg", jpegWithProfile(stored, table), kSwapped },
        { "table.png", pngWithProfile(stored, table), kSwapped },
        { "grey.jpg", jpegWithProfile(greyImage, grey), qRgb(188, 188, 188) },
        { "grey.png", pngWithProfile(greyImage, grey), qRgb(188, 188, 188) },
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const QString path = write(f.name, f.bytes);
        for (const QSize size : { QSize(), QSize(16, 16) }) {
            const std::optional<Picture> picture = loadPicture(path, size);
            ASSERT_TRUE(picture);
            EXPECT_TRUE(nearColour(centreOf(*picture), f.expected, 4))
                << std::hex << centreOf(*picture);
        }
    }
}

// Adobe RGB (1998) as colord-data gives it: the curve is a power of 563/256 and
// the columns of the matrix are rXYZ (0.60963, 0.31104, 0.01947), gXYZ (0.20540,
// 0.62576, 0.06090), bXYZ (0.14917, 0.06319, 0.74452). Each stored value is
// raised to 2.19921875, multiplied by that matrix, by the inverse of sRGB's D50
// matrix (columns 0.43607 0.22250 0.01393, 0.38506 0.71688 0.09710, 0.14308
// 0.06062 0.71417), and written with sRGB's curve: (200,100,50) becomes linear
// (0.7686, 0.1276, 0.0235) and so (227.1, 100.1, 42.3).
TEST_F(ColourProfile, AdobeRgbComesOutAsItsMatrixAndCurveSay)
{
    // The neutral rows test the curves alone, since both matrices take equal channels to the same
    // white: 128 is 0.2196 in linear light and sRGB writes that as 129. Black and white have to
    // stay at the ends.
    const struct {
        QRgb stored, expected;
    } cases[] = {
        { qRgb(200, 100, 50), qRgb(227, 100, 42) },
        { qRgb(100, 150, 200), qRgb(66, 151, 203) },
        { qRgb(128, 128, 128), qRgb(129, 129, 129) },
        { qRgb(255, 255, 255), qRgb(255, 255, 255) },
        { qRgb(0, 0, 0), qRgb(0, 0, 0) },
    };
    // One pixel for each case, side by side; PNG is lossless, so neighbours do not bleed into one
    // another.
    QImage stored(int(std::size(cases)), 1, QImage::Format_RGB32);
    for (int i = 0; i < stored.width(); ++i)
        stored.setPixel(i, 0, cases[i].stored);
    const std::optional<Picture> loaded
        = loadPicture(write("adobe.png", pngWithProfile(stored, adobe)));
    ASSERT_TRUE(loaded);
    // The conversion changes its image in place, so it gets a copy and stored remains as it was.
    QImage byLcms = stored;
    ASSERT_TRUE(detail::convertToSrgb(byLcms, adobe, detail::ColourEngine::Lcms));
    for (int i = 0; i < stored.width(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(nearColour(loaded->image().pixel(i, 0), cases[i].expected, 2))
            << std::hex << loaded->image().pixel(i, 0);
        EXPECT_TRUE(nearColour(byLcms.pixel(i, 0), cases[i].expected, 2))
            << std::hex << byLcms.pixel(i, 0);
    }
    // A full-size picture, converted in bands on several threads: every band.
    QImage large(2048, 2048, QImage::Format_RGB32);
    large.fill(cases[0].stored);
    ASSERT_TRUE(detail::convertToSrgb(large, adobe, detail::ColourEngine::Lcms));
    // Walks down the diagonal in 17 steps, so columns vary along with rows. The last step is row
    // 2032, which is why the bottom corner is checked separately.
    for (int y = 0; y < large.height(); y += 127)
        ASSERT_TRUE(nearColour(large.pixel(y % 2048, y), cases[0].expected, 2)) << "row " << y;
    EXPECT_TRUE(nearColour(large.pixel(2047, 2047), cases[0].expected, 2));
}

TEST_F(ColourProfile, SrgbDamagedAndIncompleteProfilesLeaveTheStoredNumbers)
{
    // The slopes stay within a byte: red ends at 63 * 4 = 252, green at 47 * 5 = 235 and blue at
    // 255 - 126 = 129. With so many colours, a conversion applied by mistake has little chance of
    // going unseen.
    QImage stored(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            stored.setPixel(x, y, qRgb(x * 4, y * 5, 255 - x * 2));
    const QByteArray table = swappingTableProfile();
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        { "srgb.jpg", jpegWithProfile(stored, srgb) },
        { "garbage.jpg", jpegWithProfile(stored, QByteArray(3000, 'x')) },
        { "cut.jpg", jpegWithProfile(stored, adobe.left(300)) },
        { "half.jpg", jpegWithProfile(stored, table, 100, { 2 }) },
        { "srgb.png", pngWithProfile(stored, srgb) },
    };
    // JPEG does not keep the drawn numbers exactly, so the reference is the same picture without a
    // profile, taken through the same loader.
    const QImage jpegPixels = loadPicture(write("plain.jpg", encoded(stored, "JPEG")))->image();
    const QImage pngPixels = loadPicture(write("plain.png", encoded(stored, "PNG")))->image();
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const std::optional<Picture> picture = loadPicture(write(f.name, f.bytes));
        ASSERT_TRUE(picture);
        // No tolerance here: a profile that is not applied may not move a pixel by even one step.
        EXPECT_TRUE(
            samePixels(picture->image(), QString(f.name).endsWith("jpg") ? jpegPixels : pngPixels));
    }
}

} // namespace
