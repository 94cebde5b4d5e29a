// SPDX-License-Identifier: MIT
#include "rebuild_bench_exif.h"

#include <time.h>

#include <cstdio>
#include <optional>
#include <vector>

#include <QFile>

#include "browser/thumbnails/exif_check.h"
#include "browser/thumbnails/exif_thumbnail.h"
#include "platform/picture/jpeg/jpeg_restarts.h"

namespace karumia::bench {

namespace {

// Counts only CPU time this thread has used, so waiting for the disk and work done on other
// threads do not show. Only differences between two calls matter.
double threadCpuMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A negative limit reads the whole file. A file that cannot be opened gives an empty array, just
// as an empty file does.
QByteArray readFile(const QString& path, qint64 limit = -1)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return limit < 0 ? f.readAll() : f.read(limit);
}

} // namespace

void printExifParts(const QStringList& paths, int rounds)
{
    std::vector<QByteArray> heads, files;
    std::vector<std::optional<browser::ExifThumbnail>> thumbs;
    for (const QString& path : paths) {
        heads.push_back(readFile(path, browser::ExifHeadBytes));
        files.push_back(readFile(path));
        thumbs.push_back(browser::readExifThumbnail(heads.back()));
    }
    // Every mean below is per file and round: 40 files over 5 rounds divide by 200. The return
    // that follows keeps an empty list or zero rounds from dividing by zero.
    const double n = double(paths.size()) * rounds;
    if (n <= 0)
        return;
    double t = threadCpuMs();
    for (int r = 0; r < rounds; ++r)
        for (const QByteArray& head : heads)
            browser::readExifThumbnail(head);
    const double thumbMs = (threadCpuMs() - t) / n;

    t = threadCpuMs();
    for (int r = 0; r < rounds; ++r)
        for (const QString& path : paths)
            readFile(path);
    const double readMs = (threadCpuMs() - t) / n;

    std::vector<platform::RestartScan> scans(
        files.size(), platform::RestartScan(browser::ExifSampleShare));
    t = threadCpuMs();
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < files.size(); ++i) {
            // Each round begins with a fresh scan, since the one before has already been fed the
            // whole file. The last round's scans stay in the vector for the decoding step.
            scans[i] = platform::RestartScan(browser::ExifSampleShare);
            scans[i].advance(files[i].constData(), files[i].size(), true);
        }
    const double scanMs = (threadCpuMs() - t) / n;

    std::vector<std::optional<platform::EighthSamples>> samples(files.size());
    t = threadCpuMs();
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < files.size(); ++i)
            samples[i] = platform::decodeRestartSamples(files[i], scans[i]);
    const double samplesMs = (threadCpuMs() - t) / n;

    // Both counters add up over all rounds and are divided by rounds when printed: 10 matching
    // files in 5 rounds count 50 and print 10.
    int same = 0, sampled = 0;
    t = threadCpuMs();
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < files.size(); ++i)
            if (samples[i] && thumbs[i]) {
                ++sampled;
                same += browser::sameSampledContent(thumbs[i]->storedImage, *samples[i]) ? 1 : 0;
            }
    // Divided by all files, also those skipped for want of a thumbnail or samples, so the mean
    // falls when few files have both.
    const double compareMs = (threadCpuMs() - t) / n;

    t = threadCpuMs();
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < files.size(); ++i)
            if (thumbs[i]) {
                // The file stays open for the callback, which reads on from where the head ended.
                // Opening and reading the head are part of the time measured here.
                QFile f(paths[int(i)]);
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray head = f.read(browser::ExifHeadBytes);
                browser::stillShowsPicture(
                    *thumbs[i], head, [&f](char* data, qint64 k) { return f.read(data, k); });
            }
    const double checkMs = (threadCpuMs() - t) / n;
    std::printf("exif_parts files=%lld sampled=%d same=%d thumbnail_ms=%.3f read_ms=%.3f "
                "scan_ms=%.3f samples_ms=%.3f compare_ms=%.3f check_ms=%.3f\n",
        static_cast<long long>(paths.size()), sampled / rounds, same / rounds, thumbMs, readMs,
        scanMs, samplesMs, compareMs, checkMs);
    std::fflush(stdout);
}

} // namespace karumia::bench
