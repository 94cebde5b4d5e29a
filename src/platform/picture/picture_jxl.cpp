// SPDX-License-Identifier: MIT
// JPEG XL through libjxl: the header's size checked before any pixel is
// decoded; for a picture wanted at an eighth of its size or less, only its
// DC (the picture at 1/8 scale, coded first) is decoded.
#include <cstring>
#include <memory>

#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include "platform/logging.h"
#include "platform/memory_use.h"
#include "platform/picture/colour_profile.h"
#include "platform/picture/frames_detail.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"

namespace karumia::platform {

namespace {

struct DecoderDeleter {
    void operator()(JxlDecoder* d) const { JxlDecoderDestroy(d); }
};
struct RunnerDeleter {
    void operator()(void* r) const { JxlThreadParallelRunnerDestroy(r); }
};

QSize upright(const JxlBasicInfo& info)
{
    // Orientations 5 to 8 turn the picture by a quarter.
    const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
    return turned ? QSize(int(info.ysize), int(info.xsize))
                  : QSize(int(info.xsize), int(info.ysize));
}

// The header alone, read by a decoder of its own: the settings of the real
// decode (one thread or many, DC only) must be chosen before it starts.
std::optional<JxlBasicInfo> basicInfo(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    if (!decoder || JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO) != JXL_DEC_SUCCESS
        || JxlDecoderSetInput(decoder.get(), data, size) != JXL_DEC_SUCCESS)
        return std::nullopt;
    JxlDecoderCloseInput(decoder.get());
    JxlBasicInfo info {};
    if (JxlDecoderProcessInput(decoder.get()) != JXL_DEC_BASIC_INFO
        || JxlDecoderGetBasicInfo(decoder.get(), &info) != JXL_DEC_SUCCESS)
        return std::nullopt;
    return info;
}

} // namespace

std::optional<DecodedPicture> decodeJxl(const QByteArray& bytes, const DecodeSizeFor& sizeFor)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const JxlSignature signature = JxlSignatureCheck(data, std::size_t(bytes.size()));
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
        return std::nullopt;
    const std::optional<JxlBasicInfo> header = basicInfo(data, std::size_t(bytes.size()));
    if (!header)
        return std::nullopt;
    const JxlBasicInfo& info = *header;
    if (info.xsize == 0 || info.ysize == 0 || info.xsize > 65535 || info.ysize > 65535
        || overAllocationLimit(QSize(int(info.xsize), int(info.ysize)))) {
        qCDebug(lcGdi) << "JPEG XL picture too large or without size:" << info.xsize << info.ysize;
        return std::nullopt;
    }
    DecodedPicture picture;
    picture.size = upright(info);
    const QSize outSize = picture.size; // the decoder turns it upright
    const bool alpha = info.alpha_bits > 0;
    const int channels = info.num_color_channels == 1 ? 1 : 3;
    picture.bitsPerPixel = int(info.bits_per_sample) * (channels + (alpha ? 1 : 0));
    const QSize fit = sizeFor ? sizeFor(picture.size) : QSize();
    const bool dcOnly = !fit.isEmpty() && fit.width() * 8 <= picture.size.width()
        && fit.height() * 8 <= picture.size.height();
    // The decoder's own planes beside the picture's rows, as measured on
    // pictures at the pixel limit: its coarse pass alone holds nearly as much.
    const std::int64_t pixels = std::int64_t(info.xsize) * info.ysize;
    const std::int64_t estimate = pixels * (dcOnly ? 14 : 20);
    const DecodeMemory::Hold hold = DecodeMemory::shared().reserve(estimate);
    // A decode this large goes with few others beside it, or alone: the
    // processors the others would have kept busy help it.
    const bool fewBeside = estimate > DecodeMemory::shared().budget() / 4;

    std::unique_ptr<JxlDecoder, DecoderDeleter> decoder(JxlDecoderCreate(nullptr));
    if (!decoder)
        return std::nullopt;
    JxlDecoder* dec = decoder.get();
    if (JxlDecoderSubscribeEvents(
            dec, JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME_PROGRESSION | JXL_DEC_FULL_IMAGE)
        != JXL_DEC_SUCCESS)
        return std::nullopt;
    std::unique_ptr<void, RunnerDeleter> runner;
    if (dcOnly)
        JxlDecoderSetProgressiveDetail(dec, kDC);
    if (!dcOnly || fewBeside) {
        // A whole picture for the preview or the screen, or one that goes
        // nearly alone: every core helps.
        runner.reset(JxlThreadParallelRunnerCreate(
            nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads()));
        if (runner)
            JxlDecoderSetParallelRunner(dec, JxlThreadParallelRunner, runner.get());
    }
    JxlDecoderSetInput(dec, data, std::size_t(bytes.size()));
    JxlDecoderCloseInput(dec);

    // The decoder writes straight into the picture's own rows (RGBA8888 rows
    // are w * 4 bytes, with no padding), turned to ARGB32 in place at the end.
    JxlPixelFormat format { 4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0 };
    QImage image;
    for (bool finished = false; !finished;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
        switch (status) {
        case JXL_DEC_COLOR_ENCODING: {
            std::size_t size = 0;
            if (JxlDecoderGetICCProfileSize(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size)
                    == JXL_DEC_SUCCESS
                && size > 0 && size < std::size_t(16 << 20)) {
                QByteArray icc(qsizetype(size), Qt::Uninitialized);
                if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                        reinterpret_cast<std::uint8_t*>(icc.data()), size)
                    == JXL_DEC_SUCCESS)
                    picture.iccProfile = icc;
            }
            break;
        }
        case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
            std::size_t size = 0;
            if (JxlDecoderImageOutBufferSize(dec, &format, &size) != JXL_DEC_SUCCESS
                || size != std::size_t(outSize.width()) * std::size_t(outSize.height()) * 4)
                return std::nullopt;
            image = QImage(outSize, QImage::Format_RGBA8888);
            if (image.isNull() || std::size_t(image.sizeInBytes()) != size)
                return std::nullopt;
            image.fill(Qt::transparent);
            if (JxlDecoderSetImageOutBuffer(dec, &format, image.bits(), size) != JXL_DEC_SUCCESS)
                return std::nullopt;
            break;
        }
        case JXL_DEC_FRAME_PROGRESSION:
            // The DC is in: enough for a cell, the rest is never decoded.
            finished = dcOnly && !image.isNull() && JxlDecoderFlushImage(dec) == JXL_DEC_SUCCESS;
            break;
        case JXL_DEC_FULL_IMAGE:
        case JXL_DEC_SUCCESS:
            finished = true; // the first frame of an animation stands for it
            break;
        default:
            // An error, or input that ends before the picture does.
            qCDebug(lcGdi) << "cannot decode JPEG XL picture, status" << int(status);
            return std::nullopt;
        }
    }
    if (image.isNull())
        return std::nullopt;
    image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (!fit.isEmpty() && (image.width() > fit.width() || image.height() > fit.height()))
        image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture.image = std::move(image);
    return picture;
}

namespace {

// The frames of a moving JPEG XL, each decoded whole (the decoder lays
// each over the ones before) as it is asked for; the bytes stay in memory.
class JxlFrames : public FrameReader {
public:
    explicit JxlFrames(QByteArray bytes)
        : m_bytes(std::move(bytes))
    {
    }

    bool open()
    {
        const auto* data = reinterpret_cast<const std::uint8_t*>(m_bytes.constData());
        const std::size_t size = std::size_t(m_bytes.size());
        const JxlSignature signature = JxlSignatureCheck(data, size);
        if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER)
            return false;
        const std::optional<JxlBasicInfo> info = basicInfo(data, size);
        if (!info || !info->have_animation || info->animation.tps_numerator == 0
            || info->animation.tps_denominator == 0 || info->xsize == 0 || info->ysize == 0
            || info->xsize > 65535 || info->ysize > 65535)
            return false;
        m_size = upright(*info);
        m_alpha = info->alpha_bits > 0;
        m_ticksPerSecond = info->animation.tps_numerator;
        m_secondsPerTicks = info->animation.tps_denominator;
        m_plays = int(std::min<std::uint32_t>(info->animation.num_loops, 0x7FFFFFFF));
        m_decoder.reset(JxlDecoderCreate(nullptr));
        return m_decoder && rewind();
    }

    QByteArray format() const override { return "jxl"; }
    QSize size() const override { return m_size; }
    int plays() const override { return m_plays; }
    // The decoder's planes and the frame's rows, as for the still picture.
    std::int64_t bytesPerPixel() const override { return 20; }

    Step read(QImage& image, std::int64_t& delayMs) override
    {
        JxlDecoder* dec = m_decoder.get();
        JxlPixelFormat format { 4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0 };
        for (;;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
            switch (status) {
            case JXL_DEC_COLOR_ENCODING: {
                std::size_t size = 0;
                if (m_iccProfile.isEmpty()
                    && JxlDecoderGetICCProfileSize(
                           dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size)
                        == JXL_DEC_SUCCESS
                    && size > 0 && size < std::size_t(16 << 20)) {
                    QByteArray icc(qsizetype(size), Qt::Uninitialized);
                    if (JxlDecoderGetColorAsICCProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                            reinterpret_cast<std::uint8_t*>(icc.data()), size)
                        == JXL_DEC_SUCCESS)
                        m_iccProfile = icc;
                }
                break;
            }
            case JXL_DEC_FRAME: {
                JxlFrameHeader header {};
                if (JxlDecoderGetFrameHeader(dec, &header) != JXL_DEC_SUCCESS)
                    return Step::Damaged;
                delayMs
                    = std::int64_t(header.duration) * 1000 * m_secondsPerTicks / m_ticksPerSecond;
                break;
            }
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
                std::size_t size = 0;
                if (JxlDecoderImageOutBufferSize(dec, &format, &size) != JXL_DEC_SUCCESS
                    || size != std::size_t(m_size.width()) * std::size_t(m_size.height()) * 4)
                    return Step::Damaged;
                m_frame = QImage(m_size, QImage::Format_RGBA8888);
                if (m_frame.isNull() || std::size_t(m_frame.sizeInBytes()) != size)
                    return Step::Damaged;
                m_frame.fill(Qt::transparent);
                if (JxlDecoderSetImageOutBuffer(dec, &format, m_frame.bits(), size)
                    != JXL_DEC_SUCCESS)
                    return Step::Damaged;
                break;
            }
            case JXL_DEC_FULL_IMAGE:
                if (m_frame.isNull())
                    return Step::Damaged;
                image = std::move(m_frame);
                m_frame = QImage();
                image.convertTo(m_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
                convertToSrgb(image, m_iccProfile);
                return Step::Frame;
            case JXL_DEC_SUCCESS:
                return Step::End;
            default:
                // An error, or input that ends before the frame does.
                qCDebug(lcGdi) << "JPEG XL frame cannot be decoded, status" << int(status);
                return Step::Damaged;
            }
        }
    }

    bool rewind() override
    {
        // The events asked for again: libjxl 0.7 forgets those asked for
        // before a rewind that comes before any decoding.
        JxlDecoderRewind(m_decoder.get());
        if (JxlDecoderSubscribeEvents(
                m_decoder.get(), JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE)
                != JXL_DEC_SUCCESS
            || JxlDecoderSetInput(m_decoder.get(),
                   reinterpret_cast<const std::uint8_t*>(m_bytes.constData()),
                   std::size_t(m_bytes.size()))
                != JXL_DEC_SUCCESS)
            return false;
        JxlDecoderCloseInput(m_decoder.get());
        return true;
    }

private:
    QByteArray m_bytes;
    std::unique_ptr<JxlDecoder, DecoderDeleter> m_decoder;
    QSize m_size;
    bool m_alpha = false;
    // A tick lasts m_secondsPerTicks / m_ticksPerSecond seconds.
    std::int64_t m_ticksPerSecond = 1;
    std::int64_t m_secondsPerTicks = 1;
    int m_plays = 0;
    QByteArray m_iccProfile;
    QImage m_frame;
};

} // namespace

std::unique_ptr<FrameReader> jxlFrames(QByteArray bytes)
{
    auto frames = std::make_unique<JxlFrames>(std::move(bytes));
    return frames->open() ? std::move(frames) : nullptr;
}

} // namespace karumia::platform
