// SPDX-License-Identifier: MIT
#include "platform/picture/colour_profile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QColorSpace>
#include <QColorTransform>
#include <QHash>

#include <lcms2.h>

#include "platform/logging.h"

namespace karumia::platform {

namespace {

// How one profile's pixels become sRGB, worked out once per profile: the
// cells of a folder of camera files all carry the same few profiles.
struct Conversion {
    // Says which member apply() reads: qt, lcms or the grey table. Identity and Unusable both
    // leave the pixels alone, but convertToSrgb() returns true for the first and false for the
    // second.
    enum class Kind { Identity, Qt, Lcms, Grey, Unusable };
    Kind kind = Kind::Unusable;
    QColorTransform qt;
    cmsHTRANSFORM lcms = nullptr;
    std::array<QRgb, 256> grey {};

    Conversion() = default;
    // The destructor deletes the lcms2 transform, so a copy would delete the same handle twice;
    // users share one object through ConversionPtr.
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    ~Conversion()
    {
        if (lcms)
            cmsDeleteTransform(lcms);
    }
};
using ConversionPtr = std::shared_ptr<const Conversion>;

// QImage's 32-bit pixels as lcms2 sees their bytes in memory.
constexpr cmsUInt32Number kPixelType
    = std::endian::native == std::endian::little ? TYPE_BGRA_8 : TYPE_ARGB_8;

void quietLcms()
{
    static std::once_flag once;
    std::call_once(once, [] {
        cmsSetLogErrorHandler([](cmsContext, cmsUInt32Number code, const char* text) {
            qCDebug(lcGdi) << "lcms2:" << code << text;
        });
    });
}

// A full-size picture is converted in bands on several threads (lcms2 works
// on one); a cell, small and already on a worker of its own, on this one.
// The transforms keep no state between calls (cmsFLAGS_NOCACHE).
void inBands(QImage& image, const std::function<void(int top, int bottom)>& convert)
{
    constexpr qint64 kPixelsPerBand = 1 << 20;
    const qint64 pixels = qint64(image.width()) * image.height();
    // hardware_concurrency() may return 0, hence the floor of 1. A 4000 x 3000 picture has
    // 12,000,000 pixels, 11 whole bands of 1,048,576, which the clamp cuts to 8 on a machine with
    // eight or more threads; below 2,097,152 pixels there is one band.
    const qint64 most = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const int bands = int(std::clamp<qint64>(pixels / kPixelsPerBand, 1, most));
    image.detach(); // before the threads share its lines
    if (bands == 1) {
        convert(0, image.height());
        return;
    }
    std::vector<std::thread> threads;
    // Rounded up so that the bands cover every row: 3001 rows in 8 bands give 376 each, and the
    // last runs from 2632 to 3001. In a very wide, low picture a late band may start past the last
    // row; its loop then does nothing.
    const int rows = (image.height() + bands - 1) / bands;
    for (int b = 1; b < bands; ++b)
        threads.emplace_back(convert, b * rows, std::min(image.height(), (b + 1) * rows));
    convert(0, std::min(image.height(), rows));
    for (std::thread& t : threads)
        t.join();
}

void apply(const Conversion& conversion, QImage& image)
{
    switch (conversion.kind) {
    case Conversion::Kind::Qt:
        image.applyColorTransform(conversion.qt);
        break;
    case Conversion::Kind::Lcms:
        inBands(image, [&](int top, int bottom) {
            for (int y = top; y < bottom; ++y) {
                uchar* line = image.scanLine(y);
                cmsDoTransform(
                    conversion.lcms, line, line, static_cast<cmsUInt32Number>(image.width()));
            }
        });
        break;
    case Conversion::Kind::Grey:
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            // A grey picture has equal channels, so blue alone serves as the level. With
            // grey[0x40] at 0xFF505050, the pixel 0x80404040 becomes 0x80505050: new colour, old
            // alpha.
            for (int x = 0; x < image.width(); ++x)
                line[x] = (line[x] & 0xFF000000) | (conversion.grey[qBlue(line[x])] & 0x00FFFFFF);
        }
        break;
    case Conversion::Kind::Identity:
    case Conversion::Kind::Unusable:
        break;
    }
}

// A profile that maps every colour to itself within one step is sRGB in all
// but name (cameras and phones embed their own copies); such pictures skip
// the conversion.
bool keepsColours(const Conversion& conversion)
{
    constexpr int kSteps = 18; // 0, 15, ..., 255 on each channel
    QImage grid(kSteps * kSteps, kSteps, QImage::Format_RGB32);
    // Blue picks the row, green a block of 18 columns and red the column in it, so the 324 x 18
    // grid holds all 5832 combinations of the 18 levels.
    for (int b = 0; b < kSteps; ++b)
        for (int g = 0; g < kSteps; ++g)
            for (int r = 0; r < kSteps; ++r)
                grid.setPixel(g * kSteps + r, b, qRgb(r * 15, g * 15, b * 15));
    const QImage before = grid.copy();
    apply(conversion, grid);
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x) {
            const QRgb p = grid.pixel(x, y), q = before.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1
                || std::abs(qBlue(p) - qBlue(q)) > 1)
                return false;
        }
    return true;
}

// Leaves conversion as Unusable whenever a step fails, so the caller needs no separate error. Both
// profiles are closed here; a finished lcms2 transform no longer needs them.
void buildWithLcms(const QByteArray& iccProfile, Conversion& conversion)
{
    quietLcms();
    cmsHPROFILE source = cmsOpenProfileFromMem(
        iccProfile.constData(), static_cast<cmsUInt32Number>(iccProfile.size()));
    if (!source)
        return;
    const cmsProfileClassSignature kind = cmsGetDeviceClass(source);
    const cmsColorSpaceSignature space = cmsGetColorSpace(source);
    // Device links, abstract and named-colour profiles do not describe a picture's own colours,
    // and a colour space other than RGB or grey cannot match the pixels handed over here.
    const bool picturesUseIt = kind == cmsSigInputClass || kind == cmsSigDisplayClass
        || kind == cmsSigOutputClass || kind == cmsSigColorSpaceClass;
    if (picturesUseIt && (space == cmsSigRgbData || space == cmsSigGrayData)) {
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        if (space == cmsSigRgbData) {
            // One transform may be used by several threads at once, through inBands() and through
            // the cache, so lcms2's one-pixel cache inside it has to be off. The alpha flag
            // carries the fourth byte over unchanged.
            conversion.lcms = cmsCreateTransform(source, kPixelType, srgb, kPixelType,
                INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
            if (conversion.lcms)
                conversion.kind = Conversion::Kind::Lcms;
        } else if (cmsHTRANSFORM toRgb = cmsCreateTransform(source, TYPE_GRAY_8, srgb, TYPE_RGB_8,
                       INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE)) {
            // A grey transform has just 256 possible inputs, so all are converted in one call and
            // kept as a table; the transform is then no longer needed.
            std::array<std::uint8_t, 256> levels {};
            std::array<std::uint8_t, 256 * 3> rgb {};
            for (int i = 0; i < 256; ++i)
                levels[i] = static_cast<std::uint8_t>(i);
            cmsDoTransform(toRgb, levels.data(), rgb.data(), 256);
            for (int i = 0; i < 256; ++i)
                conversion.grey[i] = qRgb(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
            cmsDeleteTransform(toRgb);
            conversion.kind = Conversion::Kind::Grey;
        }
        cmsCloseProfile(srgb);
    }
    cmsCloseProfile(source);
}

ConversionPtr build(const QByteArray& iccProfile, detail::ColourEngine engine)
{
    auto conversion = std::make_shared<Conversion>();
    if (engine == detail::ColourEngine::Automatic) {
        const QColorSpace space = QColorSpace::fromIccProfile(iccProfile);
        if (space.isValid()) {
            if (space == QColorSpace(QColorSpace::SRgb)) {
                conversion->kind = Conversion::Kind::Identity;
                return conversion;
            }
            conversion->qt = space.transformationToColorSpace(QColorSpace::SRgb);
            conversion->kind = Conversion::Kind::Qt;
        }
    }
    // Still Unusable here when Qt could not parse the profile, or when the caller asked for lcms2
    // and Qt was not tried.
    if (conversion->kind == Conversion::Kind::Unusable)
        buildWithLcms(iccProfile, *conversion);
    // A grey table never passes this check: it would have to turn both (0,0,0) and (255,0,0),
    // which share blue level 0, into nearly themselves.
    if (conversion->kind != Conversion::Kind::Unusable && keepsColours(*conversion)) {
        auto identity = std::make_shared<Conversion>();
        identity->kind = Conversion::Kind::Identity;
        return identity;
    }
    return conversion;
}

ConversionPtr conversionFor(const QByteArray& iccProfile, detail::ColourEngine engine)
{
    // A handful of profiles is all a folder holds; a run through many is
    // simply worked out again.
    constexpr int kKept = 32;
    static std::mutex mutex;
    static QHash<QByteArray, ConversionPtr> kept[2];
    auto& cache = kept[engine == detail::ColourEngine::Lcms ? 1 : 0];
    {
        // The lock is not held while a conversion is built, so a slow profile does not hold up
        // lookups of others. Two threads may then build the same one; the later insert replaces
        // the earlier, whose users keep it alive through their own pointer.
        std::lock_guard lock(mutex);
        if (const auto found = cache.constFind(iccProfile); found != cache.constEnd())
            return found.value();
    }
    ConversionPtr conversion = build(iccProfile, engine);
    std::lock_guard lock(mutex);
    if (cache.size() >= kKept)
        cache.clear();
    // Unusable results are kept as well, which spares parsing a bad profile again for each
    // picture.
    cache.insert(iccProfile, conversion);
    return conversion;
}

} // namespace

namespace detail {

bool convertToSrgb(QImage& image, const QByteArray& iccProfile, ColourEngine engine)
{
    // apply() reads pixels as four-byte QRgb values, so one of these two layouts is set before
    // anything else, also on the paths that return without converting.
    const QImage::Format wanted
        = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (image.format() != wanted)
        image = image.convertToFormat(wanted);
    if (iccProfile.isEmpty() || image.isNull())
        return true;
    if (iccProfile.size() > kMaxIccProfileBytes)
        return false;
    const ConversionPtr conversion = conversionFor(iccProfile, engine);
    if (conversion->kind == Conversion::Kind::Unusable) {
        qCDebug(lcGdi) << "colour profile not usable; taken as sRGB";
        return false;
    }
    apply(*conversion, image);
    // Marks the pixels as what they now are; with the old colour space still attached, a later
    // convertToSrgb(image) would convert them a second time.
    image.setColorSpace(QColorSpace(QColorSpace::SRgb));
    return true;
}

} // namespace detail

bool convertToSrgb(QImage& image, const QByteArray& iccProfile)
{
    return detail::convertToSrgb(image, iccProfile, detail::ColourEngine::Automatic);
}

bool convertToSrgb(QImage& image)
{
    // A colour space a reader made without a profile (a PNG's gAMA) is no
    // profile: such pictures are taken as sRGB, as they always were.
    return convertToSrgb(image, image.colorSpace().iccProfile());
}

} // namespace karumia::platform
