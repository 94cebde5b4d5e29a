// SPDX-License-Identifier: MIT
#include "platform/picture/jpeg/jpeg_restarts.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <QImageReader>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <jpeglib.h>

#include "platform/picture/jpeg/jpeg_glue.h"

namespace karumia::platform {

namespace {

int be16(const uchar* p)
{
    return (p[0] << 8) | p[1];
}

void putBe16(QByteArray& bytes, qsizetype at, int value)
{
    bytes[at] = char(value >> 8);
    bytes[at + 1] = char(value & 0xFF);
}

// What the segments before the entropy-coded data say.
struct Layout {
    QByteArray tables; // JFIF, Adobe, quantisation and Huffman segments, in file order
    QByteArray frame; // the frame header segment
    QByteArray scan; // the scan header segment
    qsizetype dataStart = 0;
    int width = 0, height = 0, components = 0;
    int hMax = 1, vMax = 1;
    int blocksPerMcu = 0; // of all components, where there are several
    int restartInterval = 0;
};

enum class LayoutRead { Ok, NeedMore, Refused };

// The segments before the scan; NeedMore where jpeg stops before its scan header.
LayoutRead readLayout(const QByteArray& jpeg, Layout* out)
{
    const auto* b = reinterpret_cast<const uchar*>(jpeg.constData());
    const qsizetype size = jpeg.size();
    if (size >= 2 && (b[0] != 0xFF || b[1] != 0xD8))
        return LayoutRead::Refused;
    qsizetype pos = 2;
    while (pos + 4 <= size) {
        if (b[pos] != 0xFF)
            return LayoutRead::Refused;
        const int marker = b[pos + 1];
        if (marker == 0xFF) {
            ++pos; // a fill byte before a marker
            continue;
        }
        // Markers without a length (start, end, restart, TEM) have no place here.
        if (marker == 0xD8 || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD7)
            || marker == 0x01)
            return LayoutRead::Refused;
        const int length = be16(b + pos + 2);
        if (length < 2)
            return LayoutRead::Refused;
        if (pos + 2 + length > size)
            return LayoutRead::NeedMore;
        const QByteArray segment = jpeg.mid(pos, 2 + length);
        const uchar* s = b + pos + 4; // the segment's contents
        switch (marker) {
        case 0xC0: // baseline
        case 0xC1: { // extended sequential, Huffman coded
            if (length < 8 || s[0] != 8)
                return LayoutRead::Refused;
            out->height = be16(s + 1);
            out->width = be16(s + 3);
            out->components = s[5];
            if (out->components != 1 && out->components != 3)
                return LayoutRead::Refused;
            if (length != 8 + 3 * out->components)
                return LayoutRead::Refused;
            for (int c = 0; c < out->components; ++c) {
                const int h = s[6 + 3 * c + 1] >> 4, v = s[6 + 3 * c + 1] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4)
                    return LayoutRead::Refused;
                out->hMax = std::max(out->hMax, h);
                out->blocksPerMcu += h * v;
                out->vMax = std::max(out->vMax, v);
            }
            out->frame = segment;
            break;
        }
        case 0xC4: // Huffman tables
        case 0xDB: // quantisation tables
        case 0xE0: // JFIF
        case 0xEE: // Adobe: how the components are to be converted
            out->tables += segment;
            break;
        case 0xDD: // restart interval
            if (length != 4)
                return LayoutRead::Refused;
            out->restartInterval = be16(s);
            break;
        case 0xDA: { // the scan: all components in one, else no help here
            if (out->frame.isEmpty() || length < 3 || s[0] != out->components)
                return LayoutRead::Refused;
            out->scan = segment;
            out->dataStart = pos + 2 + length;
            return out->restartInterval > 0 && out->width > 0 && out->height > 0
                ? LayoutRead::Ok
                : LayoutRead::Refused;
        }
        default:
            // Progressive, lossless, hierarchical and arithmetic-coded frames.
            if ((marker >= 0xC2 && marker <= 0xCF))
                return LayoutRead::Refused;
            break; // other application segments, comments
        }
        pos += 2 + length;
    }
    return LayoutRead::NeedMore;
}

#if defined(__x86_64__)
// 64 bytes from p on with no marker in them, 32 at a time, where the processor
// has AVX2 (twice the bytes of an SSE2 step for the same instructions).
__attribute__((target("avx2"))) qsizetype skipWithoutMarkersAvx2(
    const uchar* b, qsizetype p, qsizetype size)
{
    const __m256i ff = _mm256_set1_epi8(char(0xFF)), zero = _mm256_setzero_si256();
    for (; p + 65 <= size; p += 64) {
        const auto* at = reinterpret_cast<const __m256i*>(b + p);
        const auto* after = reinterpret_cast<const __m256i*>(b + p + 1);
        const __m256i first
            = _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(after), zero),
                _mm256_cmpeq_epi8(_mm256_loadu_si256(at), ff));
        const __m256i second
            = _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_loadu_si256(after + 1), zero),
                _mm256_cmpeq_epi8(_mm256_loadu_si256(at + 1), ff));
        if (_mm256_movemask_epi8(_mm256_or_si256(first, second)) != 0)
            break;
    }
    return p;
}
#endif

std::atomic<bool> wideScanAllowed = true;

// The same with SSE2, which every x86-64 processor has.
qsizetype skipWithoutMarkers(const uchar* b, qsizetype p, qsizetype size)
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && wideScanAllowed.load(std::memory_order_relaxed))
        return skipWithoutMarkersAvx2(b, p, size);
#endif
#if defined(__SSE2__)
    const __m128i ff = _mm_set1_epi8(char(0xFF)), zero = _mm_setzero_si128();
    // 16 bytes from at: 0xFF where a byte is 0xFF and the next one is not 0x00.
    const auto starts = [b, ff, zero](qsizetype at) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at + 1));
        return _mm_andnot_si128(_mm_cmpeq_epi8(next, zero), _mm_cmpeq_epi8(here, ff));
    };
    for (; p + 65 <= size; p += 64) {
        const __m128i any = _mm_or_si128(
            _mm_or_si128(starts(p), starts(p + 16)), _mm_or_si128(starts(p + 32), starts(p + 48)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
#endif
    return p;
}

// The first 0xFF at or after p that is not followed by 0x00 (a stuffed data
// byte): where a marker begins, fill bytes included; -1 where there is none
// before the last byte. 64 bytes at a time without a branch on the stuffed
// bytes, which come every few hundred bytes too irregularly to be foreseen; a
// marker comes only every few kilobytes.
qsizetype nextMarker(const uchar* b, qsizetype p, qsizetype size)
{
    for (p = skipWithoutMarkers(b, p, size); p + 1 < size; ++p)
        if (b[p] == 0xFF && b[p + 1] != 0x00)
            return p;
    return -1;
}

using jpeg_glue::ErrorManager;

// Only the decoder's own structures and plain values live in this frame, so
// the jump out of the decoder on an error passes no destructor. stream holds
// images pictures one after the other, each width x rowHeight at 1/8 scale:
// they go one below the other into out.
bool decodeEighths(jpeg_decompress_struct* cinfo, ErrorManager* err, const QByteArray* stream,
    int images, int width, int rowHeight, QImage* out)
{
    if (setjmp(err->jump))
        return false;
    *out = QImage(width, images * rowHeight, QImage::Format_RGB32);
    if (out->isNull())
        return false;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(stream->constData()),
        static_cast<unsigned long>(stream->size()));
    for (int i = 0; i < images; ++i) {
        if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK)
            return false;
        jpeg_glue::atAnEighthFast(cinfo);
        jpeg_start_decompress(cinfo);
        if (int(cinfo->output_width) != width || int(cinfo->output_height) != rowHeight)
            return false;
        while (cinfo->output_scanline < cinfo->output_height) {
            JSAMPROW row = out->scanLine(i * rowHeight + int(cinfo->output_scanline));
            jpeg_read_scanlines(cinfo, &row, 1);
        }
        jpeg_finish_decompress(cinfo);
    }
    return err->pub.num_warnings == 0;
}

std::optional<QImage> decodeStream(const QByteArray& stream, int images, int width, int rowHeight)
{
    jpeg_glue::Decompressor decoder;
    jpeg_decompress_struct& cinfo = decoder.cinfo;
    ErrorManager& err = decoder.err;
    QImage image;
    const bool ok = decodeEighths(&cinfo, &err, &stream, images, width, rowHeight, &image);
    if (!ok)
        return std::nullopt;
    return image;
}

} // namespace

// Which intervals are decoded, and how the picture falls into them.
struct Plan {
    int mcuW = 0, mcuH = 0; // an MCU's pixels
    int outW = 0, outH = 0; // an MCU's pixels at 1/8 scale
    int mcusPerRow = 0;
    int every = 0; // MCUs per interval
    std::vector<int> chosen; // the intervals decoded, from the top down
};

std::optional<Plan> planFor(const Layout& layout, double share)
{
    const int limitMb = QImageReader::allocationLimit() > 0 ? QImageReader::allocationLimit() : 256;
    if (std::int64_t(layout.width) * layout.height * 4 > std::int64_t(limitMb) * 1024 * 1024)
        return std::nullopt;
    Plan plan;
    // A single component is coded block by block; several, in MCUs of hMax x vMax blocks.
    const bool single = layout.components == 1;
    plan.mcuW = single ? 8 : 8 * layout.hMax;
    plan.mcuH = single ? 8 : 8 * layout.vMax;
    plan.outW = plan.mcuW / 8;
    plan.outH = plan.mcuH / 8;
    plan.mcusPerRow = (layout.width + plan.mcuW - 1) / plan.mcuW;
    const int mcuRows = (layout.height + plan.mcuH - 1) / plan.mcuH;
    const std::int64_t mcus = std::int64_t(plan.mcusPerRow) * mcuRows;
    plan.every = layout.restartInterval;
    // Each interval is decoded as one row of a picture every MCUs wide.
    if (std::int64_t(plan.every) * plan.mcuW > 65500)
        return std::nullopt;
    const std::int64_t intervals = (mcus + plan.every - 1) / plan.every;
    // A last interval shorter than the others would end its row early: left out.
    const std::int64_t usable = mcus % plan.every == 0 ? intervals : intervals - 1;
    if (usable < 1 || usable > 1 << 24)
        return std::nullopt;
    // share is of a 4:2:0 picture's intervals, 1.5 blocks for 64 pixels: where
    // there are more blocks for its pixels (4:4:4 has 3), fewer intervals are
    // decoded, so a band costs the same and lies at the same place whatever
    // the sampling.
    const int blocks = single ? 1 : layout.blocksPerMcu;
    const double perBlocks = 1.5 * plan.mcuW * plan.mcuH / (64.0 * blocks);
    // Intervals spread evenly over the picture.
    const int count = int(std::clamp<std::int64_t>(std::llround(share * perBlocks * double(usable)),
        std::min<std::int64_t>(2, usable), usable));
    for (int s = 0; s < count; ++s)
        plan.chosen.push_back(int((s + 0.5) * double(usable) / count));
    return plan;
}

void detail::allowWideMarkerScan(bool allowed)
{
    wideScanAllowed = allowed;
}

RestartScan::State RestartScan::advance(const char* jpeg, qsizetype size, bool atEnd)
{
    if (m_state != State::Reading)
        return m_state;
    const State more = atEnd ? State::Refused : State::Reading;
    if (!m_inData) {
        Layout layout;
        switch (readLayout(QByteArray::fromRawData(jpeg, size), &layout)) {
        case LayoutRead::NeedMore:
            return m_state = more;
        case LayoutRead::Refused:
            return m_state = State::Refused;
        case LayoutRead::Ok:
            break;
        }
        const std::optional<Plan> plan = planFor(layout, m_share);
        if (!plan)
            return m_state = State::Refused;
        m_wanted = plan->chosen.back() + 1;
        m_inData = true;
        m_next = layout.dataStart;
        m_starts.push_back(m_next);
    }
    const auto* b = reinterpret_cast<const uchar*>(jpeg);
    for (;;) {
        const qsizetype ff = nextMarker(b, m_next, size);
        if (ff < 0) {
            // Every byte but the last is known not to begin a marker.
            m_next = std::max(m_next, size - 1);
            return m_state = more;
        }
        qsizetype m = ff + 1;
        while (m < size && b[m] == 0xFF)
            ++m;
        if (m >= size) {
            m_next = ff; // fill bytes up to the end so far: looked at again
            return m_state = more;
        }
        m_ends.push_back(ff);
        const bool restart = b[m] >= 0xD0 && b[m] <= 0xD7;
        if (restart && b[m] != 0xD0 + int((m_starts.size() - 1) % 8))
            return m_state = State::Refused;
        // The intervals below the last one decoded are not needed.
        if (qsizetype(m_ends.size()) >= m_wanted)
            return m_state = State::Found;
        if (!restart)
            return m_state = State::Refused; // the scan ends short of them
        m_starts.push_back(m + 1);
        m_next = m + 1;
    }
}

std::optional<EighthSamples> decodeRestartSamples(const QByteArray& jpeg, double share)
{
    RestartScan scan(share);
    scan.advance(jpeg.constData(), jpeg.size(), true);
    return decodeRestartSamples(jpeg, scan);
}

QByteArray restartSampleStream(const QByteArray& jpeg, const RestartScan& scan)
{
    Layout layout;
    if (scan.state() != RestartScan::State::Found || readLayout(jpeg, &layout) != LayoutRead::Ok)
        return QByteArray();
    const std::optional<Plan> plan = planFor(layout, scan.share());
    const std::vector<qsizetype>& starts = scan.starts();
    const std::vector<qsizetype>& ends = scan.ends();
    if (!plan || starts.empty() || starts.front() != layout.dataStart
        || ends.size() <= std::size_t(plan->chosen.back()) || ends.size() > starts.size())
        return QByteArray();
    // Each interval decoded as a picture of its own one MCU high and every
    // MCUs wide (as a picture the decoder keeps to its fast path, which it
    // leaves wherever restart markers are).
    QByteArray frame = layout.frame;
    putBe16(frame, 5, plan->mcuH);
    putBe16(frame, 7, plan->every * plan->mcuW);
    QByteArray stream;
    for (const int chosen : plan->chosen) {
        const std::size_t k = std::size_t(chosen);
        if (starts[k] < 0 || ends[k] < starts[k] || ends[k] > jpeg.size())
            return QByteArray();
        stream += QByteArray("\xFF\xD8", 2);
        stream += layout.tables;
        stream += frame;
        stream += layout.scan;
        stream.append(jpeg.constData() + starts[k], ends[k] - starts[k]);
        stream += QByteArray("\xFF\xD9", 2);
    }
    return stream;
}

std::optional<EighthSamples> decodeRestartStream(
    const QByteArray& start, const QByteArray& stream, double share)
{
    Layout layout;
    if (stream.isEmpty() || readLayout(start, &layout) != LayoutRead::Ok)
        return std::nullopt;
    const std::optional<Plan> plan = planFor(layout, share);
    if (!plan)
        return std::nullopt;
    const int outW = plan->outW, outH = plan->outH;
    const int mcusPerRow = plan->mcusPerRow, every = plan->every;
    const std::vector<int>& chosen = plan->chosen;
    const int count = int(chosen.size());

    EighthSamples samples;
    samples.pictureSize = QSize(layout.width, layout.height);
    samples.eighthSize = QSize((layout.width + 7) / 8, (layout.height + 7) / 8);
    const std::optional<QImage> decoded = decodeStream(stream, count, every * outW, outH);
    if (!decoded)
        return std::nullopt;

    // Row i of the decoded picture is interval chosen[i]: its MCUs in runs
    // along the rows of the picture.
    for (int i = 0; i < count; ++i) {
        std::int64_t mcu = std::int64_t(chosen[std::size_t(i)]) * every;
        int j = 0;
        while (j < every) {
            const int row = int(mcu / mcusPerRow), col = int(mcu % mcusPerRow);
            const int run = std::min(every - j, mcusPerRow - col);
            const QRect area = QRect(col * outW, row * outH, run * outW, outH)
                                   .intersected(QRect(QPoint(0, 0), samples.eighthSize));
            if (!area.isEmpty())
                samples.pieces.push_back(
                    { area, decoded->copy(j * outW, i * outH, area.width(), area.height()) });
            j += run;
            mcu += run;
        }
    }
    return samples;
}

std::optional<EighthSamples> decodeRestartSamples(const QByteArray& jpeg, const RestartScan& scan)
{
    return decodeRestartStream(jpeg, restartSampleStream(jpeg, scan), scan.share());
}

} // namespace karumia::platform
