// SPDX-License-Identifier: MIT
#include "browser/thumbnails/whole_read.h"

#include <utility>

#include "browser/thumbnails/exif_check.h"
#include "browser/thumbnails/file_looks.h"
#include "browser/thumbnails/shared_cells.h"
#include "browser/thumbnails/work_order.h"
#include "common/karumia_crc.h"
#include "platform/files/regular_file.h"
#include "platform/sandbox/decoder_pool.h"

namespace karumia::browser {

namespace {

// Each worker reads its files into the memory of its last one, up to this size.
constexpr qsizetype kSpareBytes = qsizetype(64) << 20;
thread_local QByteArray t_spare;

} // namespace

QByteArray takeSpare()
{
    return std::exchange(t_spare, {});
}

void keepSpare(QByteArray&& bytes)
{
    if (bytes.capacity() <= kSpareBytes)
        t_spare = std::move(bytes);
    else
        bytes = QByteArray();
}

namespace {

// A file's checksum and content digest, fed the bytes read so far as they
// come. The digest goes block by block, so the same bytes give the same
// digest however the reads were cut.
struct ContentSum {
    explicit ContentSum(common::Karumia_CRC& crcEngine)
        : engine(crcEngine)
    {
        engine.Clear();
    }
    // bytes: the start of the file's bytes, of which got are there now; last:
    // the file is whole.
    void feed(const char* bytes, std::int64_t got, bool last)
    {
        if (got < fed)
            return; // another read's bytes: the whole file comes at the end
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes);
        if (got > crcFed)
            engine.AddBytes(std::span(data + crcFed, std::size_t(got - crcFed)));
        crcFed = got;
        while (got - fed >= kBlock || (last && got > fed)) {
            const std::int64_t n = std::min(kBlock, got - fed);
            digest = qHashBits(bytes + fed, std::size_t(n), digest);
            fed += n;
        }
        if (last)
            crc = engine.Value();
    }
    static constexpr std::int64_t kBlock = platform::kReadPiece;
    common::Karumia_CRC& engine;
    std::int64_t crcFed = 0;
    std::int64_t fed = 0;
    // Any fixed seed: the cache lives only as long as the process.
    std::uint64_t digest = 0x6b61'7275'6d69'6121ull;
    std::int32_t crc = 0;
};

} // namespace

void putGivenUp(OrderedResults<FileChecksum>& sums, OrderedResults<CellResult>& cells, int i,
    const CompactCell& invalid)
{
    FileChecksum sum;
    sum.result = common::CrcValue(QStringLiteral("00000000"));
    sums.put(i, std::move(sum));
    cells.put(i, CellResult { invalid, false, true });
}

void WholeRead::operator()(int i) const
{
    if (i >= count) {
        lookAtStart(
            i, looked->file(i - count), paths, *sums, *cells, *turns, reader, *looked, tile);
        return;
    }
    std::optional<CompactCell> seen;
    if (!looked->begin(
            i, [this] { return sums->isCancelled(); }, &seen)) {
        // Its start never came: the read is given up as a stalled one is.
        if (turns->release(i))
            putGivenUp(*sums, *cells, i, invalidCompact);
        return;
    }
    if (sums->isCancelled()) {
        turns->release(i); // superseded while it waited for its look
        return;
    }
    const QString& path = paths[i];
    // Read once, whole: the checksum and the picture come from these
    // bytes, checksummed piece by piece as they come in.
    thread_local common::Karumia_CRC engine;
    ContentSum content(engine);
    CheckScan scan;
    platform::WholeFile whole;
    try {
        whole = reader(path, [this, &content, &scan, i](const char* bytes, std::int64_t got) {
            content.feed(bytes, got, false);
            scan.look(bytes, qsizetype(got));
            turns->progressed(i, got);
            return !sums->isCancelled();
        });
    } catch (...) {
        whole.outcome = platform::WholeFile::Outcome::Failed;
    }
    // Too large to hold whole: checksummed as it streams by, in the
    // same turn and under the same stall watch as every read.
    const bool streamed = whole.outcome == platform::WholeFile::Outcome::Failed
        && whole.bytes.isEmpty() && whole.length > platform::kWholeReadLimit
        && !sums->isCancelled();
    common::CrcValue streamedSum;
    if (streamed)
        streamedSum = engine.CalculateFile(path, [this, i](std::int64_t read) {
            turns->progressed(i, read);
            return !sums->isCancelled();
        });
    // A read that failed (EIO comes back at once, with nothing) is no measure
    // of the storage's speed: taken for fast storage, it let every worker read
    // at once from a slow link, and some of them starved into the stall rule.
    const bool measured = streamed || whole.outcome == platform::WholeFile::Outcome::Read;
    if (!(measured ? turns->end(i, streamed ? whole.length : whole.bytes.size())
                   : turns->release(i)))
        return; // given up as storage that does not answer
    FileChecksum sum;
    switch (whole.outcome) {
    case platform::WholeFile::Outcome::NotThere:
        break;
    case platform::WholeFile::Outcome::Read:
        sum.size = whole.length;
        content.feed(whole.bytes.constData(), whole.bytes.size(), true);
        sum.result = content.crc;
        sum.digest = content.digest;
        break;
    case platform::WholeFile::Outcome::Failed:
        sum.size = whole.length;
        sum.result = streamed ? streamedSum : common::CrcValue(QStringLiteral("00000000"));
        break;
    }
    const std::optional<CellKey> key = sum.key();
    sums->put(i, std::move(sum));
    if (cells->isCancelled())
        return;
    if (key) {
        if (std::optional<CompactCell> cell = cache->find(*key)) {
            keepSpare(std::move(whole.bytes));
            cells->put(i, CellResult { *cell, true });
            return;
        }
    }
    cells->started(i);
    const int ranAwayBefore = platform::sandbox::decodesRanAwayOnThisThread();
    QImage cell = invalid;
    if (whole.outcome == platform::WholeFile::Outcome::Read) {
        SharedForCell use;
        if (shared) {
            use.cache = shared->cache();
            // A look under way is waited for a moment: it saves a decode.
            use.found = shared->take(i, std::chrono::milliseconds(200));
        }
        cell = maker(path, whole.bytes, tile, invalid, &scan, shared ? &use : nullptr);
    } else if (streamed)
        cell = makeCell(path, tile, invalid);
    keepSpare(std::move(whole.bytes));
    // A decoder past its ceiling: given up as a runaway decode here was.
    const bool ranAway = platform::sandbox::decodesRanAwayOnThisThread() != ranAwayBefore;
    if (ranAway)
        cell = invalid;
    const bool made = cell.cacheKey() != invalid.cacheKey();
    // The cell the look showed stays, as it is, where it is this one.
    const bool asSeen = made && seen && seen->image() == cell;
    CellResult result { asSeen ? *seen
            : made             ? CompactCell(cell)
                               : invalidCompact,
        false, ranAway };
    // A cell in sight goes with its pixels, so the list paints it without
    // unpacking it, the look's cell too: its own result may reach the list
    // first, the look's then never placed.
    if (made && order->preferred(i))
        result.plain = std::move(cell);
    if (!cells->put(i, std::move(result)))
        --*busyGivenUp;
}

} // namespace karumia::browser
