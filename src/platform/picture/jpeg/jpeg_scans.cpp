// SPDX-License-Identifier: MIT
#include "platform/picture/jpeg/jpeg_scans.h"

#include <cstring>
#include <memory>

#include <QBuffer>

namespace karumia::platform {

namespace {

// Forward reads in large blocks; the entropy-coded data, nearly all of a
// file, is skipped with memchr for its next 0xFF.
class ByteWalk {
public:
    explicit ByteWalk(QIODevice& device)
        : m_device(device)
        , m_buffer(new unsigned char[kBlock])
    {
    }

    // The next byte, -1 at the end.
    int next()
    {
        if (m_at == m_end && !fill())
            return -1;
        return m_buffer[m_at++];
    }

    bool skip(qint64 n)
    {
        while (n > 0) {
            if (m_at == m_end && !fill())
                return false;
            const qint64 step = std::min<qint64>(n, m_end - m_at);
            m_at += static_cast<int>(step);
            n -= step;
        }
        return true;
    }

    // Moves to the next 0xFF and takes it; false at the end.
    bool toNextFF()
    {
        for (;;) {
            if (m_at == m_end && !fill())
                return false;
            const void* ff
                = std::memchr(m_buffer.get() + m_at, 0xFF, static_cast<std::size_t>(m_end - m_at));
            if (ff) {
                m_at = static_cast<int>(static_cast<const unsigned char*>(ff) - m_buffer.get()) + 1;
                return true;
            }
            m_at = m_end;
        }
    }

private:
    bool fill()
    {
        const qint64 got = m_device.read(reinterpret_cast<char*>(m_buffer.get()), kBlock);
        if (got <= 0)
            return false;
        m_at = 0;
        m_end = static_cast<int>(got);
        return true;
    }

    static constexpr int kBlock = 64 * 1024;
    QIODevice& m_device;
    std::unique_ptr<unsigned char[]> m_buffer; // off the stack of worker threads
    int m_at = 0;
    int m_end = 0;
};

bool isStandalone(int marker)
{
    return marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7);
}

} // namespace

int countJpegScans(QIODevice& device, int stopAbove)
{
    ByteWalk walk(device);
    if (walk.next() != 0xFF || walk.next() != 0xD8)
        return 0;
    int scans = 0;
    int marker = -1; // a marker already found inside entropy-coded data
    for (;;) {
        if (marker < 0) {
            // Bytes between segments are skipped up to the next marker, as a
            // decoder does with extraneous data.
            if (!walk.toNextFF())
                return scans;
            do
                marker = walk.next();
            while (marker == 0xFF);
            if (marker < 0)
                return scans;
            if (marker == 0x00) {
                marker = -1;
                continue;
            }
        }
        const int m = marker;
        marker = -1;
        if (m == 0xD9)
            return scans;
        if (isStandalone(m))
            continue;
        const int hi = walk.next();
        const int lo = walk.next();
        if (lo < 0)
            return scans;
        const int length = hi << 8 | lo;
        if (length < 2 || !walk.skip(length - 2))
            return scans;
        if (m != 0xDA)
            continue;
        if (++scans > stopAbove)
            return scans;
        // Entropy-coded data runs to the first marker that is neither a
        // stuffed 0xFF 0x00 nor a restart marker; fill bytes may precede it.
        for (;;) {
            if (!walk.toNextFF())
                return scans;
            int c;
            do
                c = walk.next();
            while (c == 0xFF);
            if (c < 0)
                return scans;
            if (c == 0x00 || (c >= 0xD0 && c <= 0xD7))
                continue;
            marker = c;
            break;
        }
    }
}

int countJpegScans(const QByteArray& bytes, int stopAbove)
{
    QByteArray copy = bytes; // shared, not copied
    QBuffer buffer(&copy);
    if (!buffer.open(QIODevice::ReadOnly))
        return 0;
    return countJpegScans(buffer, stopAbove);
}

} // namespace karumia::platform
