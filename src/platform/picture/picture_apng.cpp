// SPDX-License-Identifier: MIT
// APNG, of which Qt's PNG reader gives the still picture alone: the file's
// chunks are read here, each checked by its CRC, each frame's data is handed
// to Qt's reader as a PNG of its own, and the frames are laid over one another
// as their controls say. Every length is checked against the frame's own
// size before anything is read into memory.
#include <algorithm>
#include <optional>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QPainter>
#include <QRect>

#include <zlib.h>

#include "platform/logging.h"
#include "platform/picture/colour_profile.h"
#include "platform/picture/frames_detail.h"

namespace karumia::platform {

namespace {

const QByteArray kSignature("\x89PNG\r\n\x1A\n", 8);

std::uint32_t be32(const char* p)
{
    return (std::uint32_t(static_cast<unsigned char>(p[0])) << 24)
        | (std::uint32_t(static_cast<unsigned char>(p[1])) << 16)
        | (std::uint32_t(static_cast<unsigned char>(p[2])) << 8) | static_cast<unsigned char>(p[3]);
}

std::uint16_t be16(const char* p)
{
    return std::uint16_t(
        (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]));
}

void putBe32(QByteArray& out, std::uint32_t v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

std::uint32_t crcOf(const QByteArray& type, const QByteArray& body)
{
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.constData()), 4);
    // Bodies are checked against the frame's size first: far below 4 GB.
    return std::uint32_t(
        crc32(crc, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size())));
}

QByteArray chunk(const QByteArray& type, const QByteArray& body)
{
    QByteArray out;
    putBe32(out, std::uint32_t(body.size()));
    out += type;
    out += body;
    putBe32(out, crcOf(type, body));
    return out;
}

// The chunks before the first frame's data that tell how that data decodes.
bool decodesWith(const QByteArray& type)
{
    return type == "PLTE" || type == "tRNS" || type == "gAMA" || type == "cHRM" || type == "sRGB"
        || type == "iCCP" || type == "sBIT";
}

// What the file gives before the data: none of them is near this.
constexpr qint64 kMaxSharedBytes = kMaxIccProfileBytes + (qint64(1) << 20);

enum Dispose { DisposeNone = 0, DisposeBackground = 1, DisposePrevious = 2 };
enum Blend { BlendSource = 0, BlendOver = 1 };

struct Control {
    QRect rect;
    std::int64_t delayMs = 0;
    int dispose = DisposeNone;
    int blend = BlendSource;
};

class ApngFrames : public FrameReader {
public:
    explicit ApngFrames(std::unique_ptr<QIODevice> device)
        : m_device(std::move(device))
    {
    }

    bool open() { return readHead(); }

    QByteArray format() const override { return "apng"; }
    QSize size() const override { return m_size; }
    int plays() const override { return m_plays; }
    bool stillIsFirstFrame() const override { return m_defaultIsFrame; }
    // The canvas, the part kept under a frame, the frame decoded, the copy
    // given and its conversion.
    std::int64_t bytesPerPixel() const override { return 24; }

    Step read(QImage& image, std::int64_t& delayMs) override
    {
        if (m_broken)
            return Step::Damaged;
        if (m_ended || m_framesRead >= m_frameCount)
            return Step::End;
        if (!m_next) {
            // The first frame of an animation that keeps the still picture apart.
            for (;;) {
                Head head;
                if (!takeHead(head))
                    return Step::Damaged;
                if (head.type == "IEND")
                    return Step::End;
                if (head.type == "fcTL") {
                    m_next = readControl(head);
                    if (!m_next)
                        return Step::Damaged;
                    break;
                }
                if (!skip(head))
                    return Step::Damaged;
            }
        }
        const Control control = *m_next;
        m_next.reset();
        const QByteArray dataType = m_defaultIsFrame && m_framesRead == 0 ? "IDAT" : "fdAT";
        const qint64 cap = dataCap(control.rect.size());
        QByteArray data;
        // The frame's data, up to the next frame's control or the end: a file
        // cut short before either may have lost part of it.
        for (;;) {
            Head head;
            if (!takeHead(head))
                return Step::Damaged;
            if (head.type == dataType) {
                QByteArray piece;
                if (!body(head, piece, cap - data.size() + 4))
                    return Step::Damaged;
                if (dataType == "fdAT") {
                    if (piece.size() < 4)
                        return Step::Damaged;
                    piece.remove(0, 4); // the sequence number
                }
                data += piece;
            } else if (head.type == "fcTL") {
                m_next = readControl(head);
                m_broken = !m_next; // this frame is whole: it is shown
                break;
            } else if (head.type == "IEND") {
                m_ended = true;
                break;
            } else if (!skip(head)) {
                return Step::Damaged;
            }
        }
        const QImage frame = decodeFrame(data, control.rect.size());
        if (frame.isNull())
            return Step::Damaged;
        compose(control, frame);
        ++m_framesRead;
        image = m_canvas.convertToFormat(QImage::Format_ARGB32);
        convertToSrgb(image, m_iccProfile);
        delayMs = control.delayMs;
        return Step::Frame;
    }

    bool rewind() override { return m_device->seek(0) && readHead(); }

private:
    struct Head {
        std::uint32_t length = 0;
        QByteArray type;
    };

    bool nextHead(Head& head)
    {
        char bytes[8];
        if (m_device->read(bytes, 8) != 8)
            return false;
        head.length = be32(bytes);
        head.type = QByteArray(bytes + 4, 4);
        return head.length <= 0x7FFFFFFFu
            && std::all_of(head.type.cbegin(), head.type.cend(),
                [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    }
    bool takeHead(Head& head)
    {
        if (m_held) {
            head = *m_held;
            m_held.reset();
            return true;
        }
        return nextHead(head);
    }
    // The chunk's body, at most max bytes, and its CRC checked.
    bool body(const Head& head, QByteArray& out, qint64 max)
    {
        if (qint64(head.length) > max)
            return false;
        out = m_device->read(qint64(head.length));
        char crc[4];
        return out.size() == qint64(head.length) && m_device->read(crc, 4) == 4
            && be32(crc) == crcOf(head.type, out);
    }
    bool skip(const Head& head)
    {
        const qint64 n = qint64(head.length) + 4;
        return m_device->skip(n) == n;
    }

    std::optional<Control> readControl(const Head& head)
    {
        QByteArray b;
        if (!body(head, b, 26) || b.size() != 26)
            return std::nullopt;
        const char* p = b.constData();
        const std::uint32_t w = be32(p + 4), h = be32(p + 8), x = be32(p + 12), y = be32(p + 16);
        const std::uint16_t num = be16(p + 20);
        const std::uint16_t den = be16(p + 22);
        Control control;
        control.dispose = static_cast<unsigned char>(p[24]);
        control.blend = static_cast<unsigned char>(p[25]);
        if (w == 0 || h == 0 || std::uint64_t(x) + w > std::uint64_t(m_size.width())
            || std::uint64_t(y) + h > std::uint64_t(m_size.height()) || control.dispose > 2
            || control.blend > 1) {
            qCDebug(lcGdi) << "APNG: a frame outside its picture or of unknown kind";
            return std::nullopt;
        }
        control.rect = QRect(int(x), int(y), int(w), int(h));
        // A denominator of 0 means hundredths.
        control.delayMs = std::int64_t(num) * 1000 / (den == 0 ? 100 : den);
        return control;
    }

    // From the signature to the first data: the picture's header, the chunks
    // its data decodes with, the animation's control and, where the still
    // picture is its first frame, that frame's control.
    bool readHead()
    {
        m_held.reset();
        m_next.reset();
        m_shared.clear();
        m_framesRead = 0;
        m_ended = false;
        m_broken = false;
        if (m_device->read(8) != kSignature)
            return false;
        Head head;
        if (!nextHead(head) || head.type != "IHDR" || !body(head, m_header, 13)
            || m_header.size() != 13)
            return false;
        const std::uint32_t w = be32(m_header.constData());
        const std::uint32_t h = be32(m_header.constData() + 4);
        if (w == 0 || h == 0 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu)
            return false;
        m_size = QSize(int(w), int(h));
        bool animated = false;
        for (;;) {
            if (!nextHead(head) || head.type == "IEND")
                return false;
            if (head.type == "IDAT") {
                m_held = head;
                break;
            }
            if (head.type == "acTL") {
                QByteArray b;
                if (!body(head, b, 8) || b.size() != 8)
                    return false;
                m_frameCount = be32(b.constData());
                m_plays = int(std::min<std::uint32_t>(be32(b.constData() + 4), 0x7FFFFFFF));
                animated = true;
            } else if (head.type == "fcTL") {
                m_next = readControl(head);
                if (!m_next)
                    return false;
            } else if (decodesWith(head.type)) {
                QByteArray b;
                if (!body(head, b, kMaxSharedBytes))
                    return false;
                m_shared += chunk(head.type, b);
                if (m_shared.size() > kMaxSharedBytes)
                    return false;
            } else if (!skip(head)) {
                return false;
            }
        }
        m_defaultIsFrame = m_next.has_value();
        return animated && m_frameCount >= 2;
    }

    // The most a frame's compressed data can honestly take: its rows as
    // stored, and what deflate adds to data it cannot shrink.
    qint64 dataCap(QSize frame) const
    {
        static constexpr int channels[] = { 1, 0, 3, 1, 2, 0, 4 };
        const int depth = static_cast<unsigned char>(m_header[8]);
        const int type = static_cast<unsigned char>(m_header[9]);
        const int bits = (type <= 6 ? std::max(channels[type], 1) : 4) * std::clamp(depth, 1, 16);
        const qint64 raw = (qint64(frame.width()) * bits / 8 + 2) * frame.height();
        return raw + raw / 64 + (qint64(1) << 20);
    }

    QImage decodeFrame(const QByteArray& data, QSize size)
    {
        if (data.isEmpty())
            return {};
        // The picture's header with the frame's own size.
        QByteArray header;
        putBe32(header, std::uint32_t(size.width()));
        putBe32(header, std::uint32_t(size.height()));
        header += m_header.mid(8);
        QByteArray png = kSignature + chunk("IHDR", header) + m_shared + chunk("IDAT", data)
            + chunk("IEND", {});
        QBuffer buffer(&png);
        if (!buffer.open(QIODevice::ReadOnly))
            return {};
        QImageReader reader(&buffer, "png");
        QImage frame = reader.read();
        if (frame.isNull() || frame.size() != size) {
            qCDebug(lcGdi) << "APNG: frame" << m_framesRead << "cannot be decoded"
                           << reader.errorString();
            return {};
        }
        if (!m_iccKnown) {
            // As the still loader takes a PNG's colours.
            m_iccProfile = frame.colorSpace().iccProfile();
            if (!frame.colorSpace().isValid() && buffer.seek(0))
                m_iccProfile = embeddedIccProfile(buffer, "png");
            m_iccKnown = true;
        }
        return frame;
    }

    void compose(Control control, const QImage& frame)
    {
        if (m_framesRead == 0) {
            m_canvas = QImage(m_size, QImage::Format_ARGB32_Premultiplied);
            m_canvas.fill(Qt::transparent);
            m_saved = QImage();
            // The first frame has nothing before it to go back to.
            if (control.dispose == DisposePrevious)
                control.dispose = DisposeBackground;
        } else {
            QPainter painter(&m_canvas);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            if (m_last.dispose == DisposeBackground)
                painter.fillRect(m_last.rect, Qt::transparent);
            else if (m_last.dispose == DisposePrevious && !m_saved.isNull())
                painter.drawImage(m_last.rect.topLeft(), m_saved);
        }
        m_saved = control.dispose == DisposePrevious ? m_canvas.copy(control.rect) : QImage();
        QPainter painter(&m_canvas);
        painter.setCompositionMode(control.blend == BlendSource
                ? QPainter::CompositionMode_Source
                : QPainter::CompositionMode_SourceOver);
        painter.drawImage(control.rect.topLeft(), frame);
        m_last = control;
    }

    std::unique_ptr<QIODevice> m_device;
    QByteArray m_header; // IHDR's body
    QByteArray m_shared; // whole chunks, copied into each frame's PNG
    QSize m_size;
    std::uint32_t m_frameCount = 0;
    int m_plays = 0;
    bool m_defaultIsFrame = false;
    std::optional<Head> m_held; // read, and to be taken again
    std::optional<Control> m_next; // the next frame's control, read ahead
    std::uint32_t m_framesRead = 0; // of this play
    bool m_ended = false;
    bool m_broken = false;
    QImage m_canvas;
    QImage m_saved;
    Control m_last;
    QByteArray m_iccProfile;
    bool m_iccKnown = false;
};

} // namespace

std::unique_ptr<FrameReader> apngFrames(std::unique_ptr<QIODevice> device)
{
    auto frames = std::make_unique<ApngFrames>(std::move(device));
    return frames->open() ? std::move(frames) : nullptr;
}

} // namespace karumia::platform
