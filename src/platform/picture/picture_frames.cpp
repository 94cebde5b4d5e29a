// SPDX-License-Identifier: MIT
// The moving picture's plays, and the kinds Qt's readers give frame by frame:
// GIF, with a walk of the file's blocks one frame ahead of the decoder, and WebP.
#include "platform/picture/picture_frames.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include <QColorSpace>
#include <QImageReader>

#include "platform/files/regular_file.h"
#include "platform/logging.h"
#include "platform/memory_use.h"
#include "platform/picture/colour_profile.h"
#include "platform/picture/frames_detail.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"

namespace karumia::platform {

std::chrono::milliseconds shownFrameDelay(std::int64_t storedMs)
{
    // As browsers have done since animated GIFs began: a delay this short was
    // meant as "as fast as it goes", which nobody could watch.
    if (storedMs <= 10)
        return std::chrono::milliseconds(100);
    return std::chrono::milliseconds(std::min<std::int64_t>(storedMs, std::int64_t(1) << 31));
}

namespace {

std::unique_ptr<QIODevice> openDevice(const QString& path)
{
    RegularFile file;
    if (!file.open(path) || file.size() <= 0)
        return nullptr;
    return file.takeDevice();
}

// The blocks of a GIF file: whether each frame's data is all there, its delay
// and the loop count. Qt's reader hands out a frame cut short by the end of
// the file as if whole, the rest of it still the frame before.
class GifWalk {
public:
    enum class Step { Frame, End, Damaged };

    // Reads the header; false when it is none.
    bool start(QIODevice* device)
    {
        m_device = device;
        char head[13];
        if (!get(head, sizeof head)
            || (std::memcmp(head, "GIF87a", 6) != 0 && std::memcmp(head, "GIF89a", 6) != 0))
            return false;
        m_screen = QSize(le16(head + 6), le16(head + 8));
        const auto packed = static_cast<unsigned char>(head[10]);
        return m_screen.width() > 0 && m_screen.height() > 0
            && (!(packed & 0x80) || skip(3 * (qint64(1) << ((packed & 7) + 1))));
    }
    QSize screen() const { return m_screen; }
    int loops() const { return m_loops; } // NETSCAPE2.0 repeats, -1 without one

    Step next(int& delayHundredths)
    {
        int pendingDelay = 0;
        for (;;) {
            char introducer = 0;
            if (!get(&introducer, 1))
                return Step::Damaged;
            switch (static_cast<unsigned char>(introducer)) {
            case 0x21:
                if (!extension(pendingDelay))
                    return Step::Damaged;
                break;
            case 0x2C: {
                char descriptor[9];
                if (!get(descriptor, sizeof descriptor))
                    return Step::Damaged;
                const auto packed = static_cast<unsigned char>(descriptor[8]);
                char lzwSize = 0;
                if ((packed & 0x80 && !skip(3 * (qint64(1) << ((packed & 7) + 1))))
                    || !get(&lzwSize, 1) || !skipBlocks())
                    return Step::Damaged;
                delayHundredths = pendingDelay;
                return Step::Frame;
            }
            case 0x3B:
                return Step::End;
            default:
                return Step::Damaged;
            }
        }
    }

private:
    static int le16(const char* p)
    {
        return static_cast<unsigned char>(p[0]) | (static_cast<unsigned char>(p[1]) << 8);
    }
    bool get(char* out, qint64 n) { return m_device->read(out, n) == n; }
    bool skip(qint64 n) { return m_device->skip(n) == n; }
    // Sub-blocks up to and with the empty one that ends them.
    bool skipBlocks()
    {
        for (;;) {
            char size = 0;
            if (!get(&size, 1))
                return false;
            if (size == 0)
                return true;
            if (!skip(static_cast<unsigned char>(size)))
                return false;
        }
    }
    bool extension(int& pendingDelay)
    {
        char label = 0;
        char size = 0;
        if (!get(&label, 1) || !get(&size, 1))
            return false;
        char block[255];
        const int n = static_cast<unsigned char>(size);
        if (n > 0 && !get(block, n))
            return false;
        if (n == 0)
            return true;
        const auto kind = static_cast<unsigned char>(label);
        if (kind == 0xF9 && n >= 4)
            pendingDelay = le16(block + 1); // graphic control: the next frame's delay
        if (kind == 0xFF && n == 11
            && (std::memcmp(block, "NETSCAPE2.0", 11) == 0
                || std::memcmp(block, "ANIMEXTS1.0", 11) == 0)) {
            char sub[4];
            if (!get(sub, 1))
                return false;
            if (sub[0] == 3) {
                if (!get(sub + 1, 3))
                    return false;
                if (sub[1] == 1)
                    m_loops = le16(sub + 2);
            } else if (sub[0] != 0 && !skip(static_cast<unsigned char>(sub[0]))) {
                return false;
            }
            return sub[0] == 0 || skipBlocks();
        }
        return skipBlocks();
    }

    QIODevice* m_device = nullptr;
    QSize m_screen;
    int m_loops = -1;
};

// GIF and WebP through Qt's readers, which keep the canvas between frames.
class QtFrames : public FrameReader {
public:
    QtFrames(QByteArray format, std::unique_ptr<QIODevice> device)
        : m_format(std::move(format))
        , m_device(std::move(device))
    {
    }

    bool openGif(const QString& path)
    {
        m_walkDevice = openDevice(path);
        if (!m_walkDevice || !m_walk.start(m_walkDevice.get()))
            return false;
        m_size = m_walk.screen();
        // A GIF of one whole frame is a still picture.
        m_walked = { walk(), walk() };
        return m_walked[0].step == GifWalk::Step::Frame && m_walked[1].step == GifWalk::Step::Frame
            && startReader();
    }

    bool openWebp()
    {
        // As the still loader reads it: the profile Qt's reader drops, from the file.
        m_embeddedIcc = embeddedIccProfile(*m_device, m_format);
        if (!m_device->seek(0) || !startReader())
            return false;
        m_count = m_reader->imageCount();
        m_size = m_reader->size();
        const int loops = m_reader->loopCount(); // Qt's: repeats, -1 for ever
        m_plays = loops < 0 ? 0 : loops + 1;
        return m_reader->supportsAnimation() && m_count > 1 && m_size.isValid();
    }

    QByteArray format() const override { return m_format; }
    QSize size() const override { return m_size; }
    int plays() const override
    {
        if (m_format != "gif")
            return m_plays;
        // NETSCAPE2.0 counts the repeats after the first play, as browsers take it.
        const int loops = m_walk.loops();
        return loops < 0 ? 1 : loops == 0 ? 0 : loops + 1;
    }
    // GIF: Qt's canvas and the frame kept under the next (8), the frame given
    // and its conversion (8); WebP: the canvas, the frame, the copies.
    std::int64_t bytesPerPixel() const override { return 16; }

    Step read(QImage& image, std::int64_t& delayMs) override
    {
        if (m_format == "gif") {
            if (m_walked.empty())
                m_walked.push_back(walk());
            const Walked walked = m_walked.front();
            m_walked.pop_front();
            if (walked.step != GifWalk::Step::Frame)
                return walked.step == GifWalk::Step::End ? Step::End : Step::Damaged;
            delayMs = std::int64_t(walked.hundredths) * 10;
            // The walk stays a frame ahead of the decoder.
            if (m_walked.empty())
                m_walked.push_back(walk());
        } else if (m_index >= m_count) {
            return Step::End;
        }
        if (!m_reader->read(&image) || image.isNull() || image.size() != m_size) {
            qCDebug(lcGdi) << "moving picture: frame" << m_index << "cannot be read"
                           << m_reader->errorString();
            return Step::Damaged;
        }
        if (m_format != "gif")
            delayMs = m_reader->nextImageDelay(); // the frame just read
        ++m_index;
        // Colours as the still loader takes them.
        const QByteArray iccProfile
            = image.colorSpace().isValid() ? image.colorSpace().iccProfile() : m_embeddedIcc;
        convertToSrgb(image, iccProfile);
        return Step::Frame;
    }

    bool rewind() override
    {
        m_reader.reset();
        m_index = 0;
        m_walked.clear();
        if (!m_device->seek(0))
            return false;
        if (m_format == "gif"
            && (!m_walkDevice->seek(0) || !m_walk.start(m_walkDevice.get())
                || m_walk.screen() != m_size))
            return false;
        return startReader();
    }

private:
    struct Walked {
        GifWalk::Step step;
        int hundredths = 0;
    };
    Walked walk()
    {
        Walked walked { GifWalk::Step::Damaged };
        walked.step = m_walk.next(walked.hundredths);
        return walked;
    }

    bool startReader()
    {
        m_reader = std::make_unique<QImageReader>(m_device.get(), m_format);
        m_reader->setAutoTransform(true);
        return m_reader->canRead();
    }

    QByteArray m_format;
    std::unique_ptr<QIODevice> m_device;
    std::unique_ptr<QImageReader> m_reader;
    std::unique_ptr<QIODevice> m_walkDevice;
    GifWalk m_walk;
    std::deque<Walked> m_walked; // the frames walked, not yet decoded
    QByteArray m_embeddedIcc;
    QSize m_size;
    int m_count = 0;
    int m_index = 0;
    int m_plays = 1;
};

} // namespace

std::unique_ptr<FrameReader> gifFrames(std::unique_ptr<QIODevice> device, const QString& path)
{
    auto frames = std::make_unique<QtFrames>("gif", std::move(device));
    return frames->openGif(path) ? std::move(frames) : nullptr;
}

std::unique_ptr<FrameReader> webpFrames(std::unique_ptr<QIODevice> device)
{
    auto frames = std::make_unique<QtFrames>("webp", std::move(device));
    return frames->openWebp() ? std::move(frames) : nullptr;
}

std::unique_ptr<PictureFrames> PictureFrames::open(const QString& path)
{
    std::unique_ptr<QIODevice> device = openDevice(path);
    if (!device)
        return nullptr;
    const QByteArray head = device->peek(64);
    std::unique_ptr<FrameReader> reader;
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) {
        reader = gifFrames(std::move(device), path);
    } else if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP") {
        reader = webpFrames(std::move(device));
    } else if (head.startsWith("\x89PNG\r\n\x1A\n")) {
        reader = apngFrames(std::move(device));
    } else if (otherPictureFormat(head) == "jxl") {
        if (device->size() > kMaxInMemoryBytes)
            return nullptr;
        reader = jxlFrames(device->readAll());
    }
    if (!reader || overAllocationLimit(reader->size()))
        return nullptr;
    auto frames = std::make_unique<PictureFrames>(std::move(reader));
    if (!frames->readFirst())
        return nullptr;
    return frames;
}

bool PictureFrames::mayMove(const QByteArray& format)
{
    return format == "gif" || format == "webp" || format == "png" || format == "jxl";
}

PictureFrames::PictureFrames(std::unique_ptr<FrameReader> reader)
    : m_reader(std::move(reader))
{
}

PictureFrames::~PictureFrames() = default;

QByteArray PictureFrames::format() const
{
    return m_reader->format();
}

QSize PictureFrames::size() const
{
    return m_reader->size();
}

int PictureFrames::plays() const
{
    return m_reader->plays();
}

bool PictureFrames::readFirst()
{
    if (!m_reader->stillIsFirstFrame())
        return true;
    const QSize size = m_reader->size();
    const DecodeMemory::Hold hold = DecodeMemory::shared().reserve(
        std::int64_t(size.width()) * size.height() * m_reader->bytesPerPixel());
    QImage image;
    std::int64_t delayMs = 0;
    if (m_reader->read(image, delayMs) != FrameReader::Step::Frame)
        return false;
    m_firstDelay = shownFrameDelay(delayMs);
    m_framesThisPlay = 1;
    return true;
}

std::optional<PictureFrame> PictureFrames::next()
{
    if (m_over)
        return std::nullopt;
    const QSize size = m_reader->size();
    const DecodeMemory::Hold hold = DecodeMemory::shared().reserve(
        std::int64_t(size.width()) * size.height() * m_reader->bytesPerPixel());
    for (int attempt = 0; attempt < 2; ++attempt) {
        QImage image;
        std::int64_t delayMs = 0;
        const FrameReader::Step step = m_reader->read(image, delayMs);
        if (step == FrameReader::Step::Frame) {
            ++m_framesThisPlay;
            if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
                image.convertTo(
                    image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            return PictureFrame { std::move(image), shownFrameDelay(delayMs) };
        }
        if (step == FrameReader::Step::Damaged) {
            qCDebug(lcGdi) << "moving picture: ends on a damaged frame";
            break;
        }
        // A play of one frame is a still picture: it is not shown again and again.
        ++m_playsDone;
        const int plays = m_reader->plays();
        if (attempt > 0 || m_framesThisPlay < 2 || (plays > 0 && m_playsDone >= plays)
            || !m_reader->rewind())
            break;
        m_framesThisPlay = 0;
    }
    m_over = true;
    return std::nullopt;
}

} // namespace karumia::platform
