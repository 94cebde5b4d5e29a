// SPDX-License-Identifier: MIT
#include "rebuild_memory.h"

#include <cstdio>
#include <cstring>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "common/karumia_api.h"
#include "platform/files/program_folder.h"
#include "process_memory.h"
#include "support/picture_encoders.h"

namespace karumia::bench {

namespace {

// A run that fails keeps these defaults, and runMemory looks at ok before it prints any number.
struct Measured {
    bool ok = false;
    double s = 0, peakMb = 0, afterMb = 0;
    int items = 0;
};

Measured inChild(
    const QString& program, const QString& work, const QString& folder, const QString& pattern)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, { QStringLiteral("--memory"), work, folder, pattern });
    Measured m;
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return m;
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const auto value = [&out](const char* name) {
        // The leading space ties the match to a whole field name: " s=" finds the seconds but not
        // the end of "items=". Every field printed by measureMemory therefore needs a space before
        // it.
        const QRegularExpression re(QStringLiteral(" %1=([0-9.]+)").arg(QLatin1String(name)));
        return re.match(out).captured(1).toDouble();
    };
    m.ok = out.startsWith(QLatin1String("memory"));
    m.s = value("s");
    m.peakMb = value("peak_mb");
    m.afterMb = value("after_10s_mb");
    m.items = int(value("items"));
    return m;
}

} // namespace

bool makeHostileFolder(const QString& folder, int count)
{
    QDir().mkpath(folder);
    // 8000 x 7900 at 32 bits is 253 MB, just under the pixel limit.
    QImage big(8000, 7900, QImage::Format_RGB32);
    for (int y = 0; y < big.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(big.scanLine(y));
        // All three channels fit a byte without clamping: at most 249 for red, 246 for green and
        // 127 for blue.
        for (int x = 0; x < big.width(); ++x)
            row[x] = qRgb(x / 32, y / 32, (x ^ y) / 64);
    }
    struct Kind {
        const char* suffix;
        QByteArray bytes;
    };
    // Encodes the big picture into memory. Quality or compression of -1 leaves the choice to the
    // format's writer. The result of write is not passed on; an encoder that produced nothing
    // shows as an empty array, which the loop below turns into an error.
    const auto qtBytes = [&](const char* format, int quality, int compression) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(quality);
        writer.setCompression(compression);
        writer.write(big);
        return out;
    };
    // Each format is encoded once and its bytes reused, so 60 files cost four encodings and not
    // 60.
    const Kind kinds[] = {
        { "png", qtBytes("png", -1, -1) },
        { "tif", qtBytes("tiff", -1, 1) }, // LZW
        { "webp", qtBytes("webp", 10, -1) },
        { "jxl", test::encodeJxl(big, { .distance = 4 }) },
    };
    // Each file its own bytes, so no two share a cell: a number past the picture's end.
    for (int i = 0; i < count; ++i) {
        // The kinds take turns: file 5 is kind 1 and becomes x005.tif, ending in the digit 5.
        const Kind& kind = kinds[i % std::size(kinds)];
        if (kind.bytes.isEmpty()) {
            std::fprintf(stderr, "rebuild_bench: cannot write the %s picture\n", kind.suffix);
            return false;
        }
        QFile f(QStringLiteral("%1/x%2.%3")
                    .arg(folder)
                    .arg(i, 3, 10, QLatin1Char('0'))
                    .arg(QLatin1String(kind.suffix)));
        const QByteArray bytes = kind.bytes + QByteArray::number(i);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
    }
    return true;
}

// Measures one folder change in this process: settings first, then the window on another folder,
// then the peak during the change and the memory held ten seconds later. The order matters, since
// the window reads its settings on loading and start-up should not count towards the peak.
int measureMemory(const QString& work, const QString& folder, const QString& pattern)
{
    const QString elsewhere = work + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    platform::setProgramFolderOverride(work);
    Karumia_Api::WriteIniValue(
        settings_file::kSection, settings_file::kKeyFolder, elsewhere, SettingsFilePath());
    Karumia_Api::WriteIniValue(
        settings_file::kSection, settings_file::kKeyFilter, pattern, SettingsFilePath());
    browser::Karumia_main window;
    window.Form_Load();
    resetPeak();
    double peak = 0;
    QElapsedTimer t;
    double s = 0;
    {
        // The watch lives only for this block, and its peak is read before it goes. The clock
        // starts after it is set up, so its start is not timed.
        const PeakWatch watch;
        t.start();
        window.Dir1->setPath(folder);
        // Ends when setPath returns; unlike measureRebuild, later layout and painting are not
        // included.
        s = double(t.nsecsElapsed()) / 1e9;
        peak = watch.peakMb();
    }
    QElapsedTimer after;
    after.start();
    // Keeps the event loop running for ten seconds, so that timers and queued work which release
    // memory get their turn; a plain sleep would hold them up. The short sleep in each pass avoids
    // a busy loop.
    while (after.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    // The peak is the larger of the watch's figure and VmHWM, the kernel's own high-water mark for
    // a process's resident memory. The names and their order must fit what inChild parses.
    std::printf("memory s=%.3f peak_mb=%.0f after_10s_mb=%.0f items=%d\n", s,
        std::max(peak, statusMb("VmHWM:")), heldMb(), window.LVPic->count());
    return 0;
}

void runMemory(const QString& program, const QString& work)
{
    const QString heic = work + QStringLiteral("/memory-heic");
    const QString hostile = work + QStringLiteral("/memory-hostile");
    const int heicCount = 40, hostileCount = 60;
    // The second folder is not attempted when the first fails. Both are made in child processes,
    // so the large pictures never weigh on this one.
    if (QProcess::execute(program,
            { QStringLiteral("--make-heic"), heic, QString::number(heicCount),
                QStringLiteral("--bare") })
            != 0
        || QProcess::execute(program,
               { QStringLiteral("--make-hostile"), hostile, QString::number(hostileCount) })
            != 0) {
        std::fprintf(stderr, "rebuild_bench: cannot make the memory folders\n");
        return;
    }
    // Each folder is measured in a new child, so the first run's peak and leftovers cannot colour
    // the second.
    const Measured h = inChild(program, work, heic, QStringLiteral("*.heic"));
    const Measured x = inChild(program, work, hostile, QStringLiteral("*.png;*.tif;*.webp;*.jxl"));
    if (!h.ok || !x.ok) {
        std::fprintf(stderr, "rebuild_bench: a memory run failed\n");
        return;
    }
    // The file counts are those the lists really showed, not the numbers asked for, so they can be
    // compared with 40 and 60.
    std::printf("rebuild_memory heic_files=%d heic_s=%.3f heic_peak_mb=%.0f heic_after_10s_mb=%.0f "
                "hostile_files=%d hostile_s=%.3f hostile_peak_mb=%.0f hostile_after_10s_mb=%.0f\n",
        h.items, h.s, h.peakMb, h.afterMb, x.items, x.s, x.peakMb, x.afterMb);
    std::fflush(stdout);
}

} // namespace karumia::bench
