// SPDX-License-Identifier: MIT
#include "rebuild_large.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "common/app_settings.h"
#include "common/karumia_api.h"
#include "platform/files/program_folder.h"
#include "process_memory.h"

namespace karumia::bench {

namespace {

// A xorshift step: it changes the state in place and returns it, so 1 becomes 270369. A state of
// zero would stay zero, but no other state leads there. The same seed gives the same sequence,
// which keeps the pictures equal from run to run.
std::uint32_t next(std::uint32_t& s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

// Runs make(i) for each i below count on a thread pool, in chunks of 500: 1200 items become 0-499,
// 500-999 and 1000-1199. Since make is called from several threads at once, it must not change
// shared state. A failed item does not stop the rest.
template <typename Make> bool makeAll(int count, Make make)
{
    std::atomic<int> failed = 0;
    QThreadPool pool;
    const int chunk = 500;
    for (int from = 0; from < count; from += chunk)
        pool.start([&failed, &make, from, to = std::min(count, from + chunk)] {
            for (int i = from; i < to; ++i)
                if (!make(i))
                    ++failed;
        });
    // The tasks hold references to make and failed, so both must outlive them; the count is final
    // only after this wait.
    pool.waitForDone();
    return failed == 0;
}

// The program's, its decoder processes' included.
double peakRssMb()
{
    return familyPeakMb();
}

// The defaults are what a failed run reports: ok stays false and the numbers stay zero.
struct Measured {
    bool ok = false;
    double s = 0;
    double peakMb = 0;
    double maxGapMs = 0;
    int items = 0;
};

// env: the child's environment, the parent's when empty.
Measured measureInChild(const QString& program, const QString& work, const QString& folder,
    const QProcessEnvironment& env = {})
{
    QProcess child;
    if (!env.isEmpty())
        child.setProcessEnvironment(env);
    // The child's error messages go straight to the parent's, while its standard output stays in
    // the pipe to be parsed below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, { QStringLiteral("--measure"), work, folder });
    Measured m;
    // Waits without a time limit, as a large folder may take long. A child that could not start
    // also ends here.
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return m;
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const auto value = [&out](const char* name) {
        // The name is matched anywhere in the line, so "s" finds the first "s=". That is the
        // seconds only because measureRebuild prints them before "items=", which also ends in
        // "s=". A field that is not found reads as 0.
        const QRegularExpression re(QStringLiteral("%1=([0-9.]+)").arg(QLatin1String(name)));
        return re.match(out).captured(1).toDouble();
    };
    m.ok = out.startsWith(QLatin1String("measure"));
    m.s = value("s");
    m.peakMb = value("peak_rss_mb");
    m.maxGapMs = value("max_gap_ms");
    m.items = int(value("items"));
    return m;
}

bool makeInChild(const QString& program, const char* what, const QString& folder, int count)
{
    // The folder has to exist first, as the functions that fill it do not create it. Success is
    // exit code 0; a program that cannot start or crashes gives a negative number.
    QDir().mkpath(folder);
    return QProcess::execute(program, { QString::fromLatin1(what), folder, QString::number(count) })
        == 0;
}

} // namespace

bool makeTinyFolder(const QString& folder, int count)
{
    return makeAll(count, [&folder](int i) {
        QImage image(16, 12, QImage::Format_RGB888);
        // The multiplier is odd, so different i give different seeds modulo 2^32.
        std::uint32_t s = std::uint32_t(i) * 2654435761u + 7;
        for (int y = 0; y < image.height(); ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < 3 * image.width(); ++x)
                row[x] = uchar(next(s));
        }
        // Six digits, as in t000042.bmp; runLargeFolders builds the same names for its links, so
        // the two must change together.
        const QString path = folder + QStringLiteral("/t%1.bmp").arg(i, 6, 10, QLatin1Char('0'));
        return image.save(path, "BMP");
    });
}

bool makeSmallJpegFolder(const QString& folder, int count)
{
    return makeAll(count, [&folder](int i) {
        const int w = 160;
        const int h = 120;
        QImage image(w, h, QImage::Format_RGB888);
        std::uint32_t s = std::uint32_t(i) * 2654435761u + 3;
        // The disc's centre and the base tone are drawn in separate statements, which fixes the
        // order of the draws and so the picture for each i.
        const int cx = int(next(s) % w);
        const int cy = int(next(s) % h);
        const int base = int(next(s) % 128);
        for (int y = 0; y < h; ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < w; ++x) {
                // One draw from -8 to 7 serves all three channels, so the noise changes brightness
                // rather than colour.
                const int noise = int(next(s) & 15) - 8;
                // Compares the squared distance, so the disc's radius is about 24 pixels.
                const bool disc = (x - cx) * (x - cx) + (y - cy) * (y - cy) < 600;
                // Red can run from -8 (base 0 at the left edge with the lowest noise) to 213;
                // without the clamp a negative value would wrap to a bright one.
                row[3 * x] = uchar(std::clamp(base + x / 2 + noise, 0, 255));
                row[3 * x + 1] = uchar(std::clamp(60 + y + noise, 0, 255));
                row[3 * x + 2]
                    = uchar(std::clamp(disc ? 230 + noise : 200 - x / 2 + noise, 0, 255));
            }
        }
        const QString path = folder + QStringLiteral("/p%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        return image.save(path, "JPG", 90);
    });
}

int measureRebuild(const QString& work, const QString& folder)
{
    const QString elsewhere = work + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    // Set before the first use of SettingsFilePath, so that the settings written next are kept
    // under work.
    platform::setProgramFolderOverride(work);
    namespace sf = settings_file;
    // The window starts in the separate folder elsewhere, so that Form_Load does not already build
    // the list that is to be timed. Both settings must be written before it runs.
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, elsewhere, SettingsFilePath());
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFilter,
        QStringLiteral("*.bmp;*.jpg;*.gif;*.ico"), SettingsFilePath());
    browser::Karumia_main window;
    window.Form_Load();

    // The longest time the event loop went without running a timer: how long
    // the window could not repaint or see an end asked for.
    QElapsedTimer sinceTick;
    qint64 maxGap = 0;
    QTimer tick;
    // With nothing blocking the loop, ticks still come about 5 ms apart, so smaller gaps cannot be
    // told apart.
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        maxGap = std::max(maxGap, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    QElapsedTimer t;
    t.start();
    sinceTick.start();
    tick.start();
    window.Dir1->setPath(folder);
    // Takes in the gap still open when setPath returns. The clock is not restarted, so a gap that
    // began in the handler goes on through layout and painting until a tick runs.
    maxGap = std::max(maxGap, sinceTick.nsecsElapsed());
    // The list is laid out and painted once the handler returns: that is part
    // of the wait the user sees.
    QCoreApplication::processEvents();
    // Paints at once instead of queueing an update, so the painting falls within the measured
    // time.
    window.LVPic->viewport()->repaint();
    QCoreApplication::processEvents();
    maxGap = std::max(maxGap, sinceTick.nsecsElapsed());
    // Read before the hashing below, which is therefore not part of the seconds. The item count
    // and signature are also taken now, while the folder is still shown.
    const double s = double(t.nsecsElapsed()) / 1e9;
    const int items = window.LVPic->count();
    const QString signature = window.ImgThumb.tag;
    // One hash over every cell's pixels, keys and tags: equal between two
    // builds when the list they leave is the same.
    std::uint64_t hash = 1469598103934665603ull;
    // Each byte is mixed in before the multiplication, so the order of bytes counts as well as
    // their values. The unsigned product wraps at 64 bits by design.
    const auto mix = [&hash](const void* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i)
            hash = (hash ^ static_cast<const uchar*>(data)[i]) * 1099511628211ull;
    };
    for (int i = 0; i < window.ImgThumb.count(); ++i) {
        const auto entry = window.ImgThumb.at(i);
        // One common format gives four bytes per pixel whatever the cell was stored in. Only width
        // times 4 bytes of a row are hashed, leaving out any padding.
        const QImage cell = entry.cell.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < cell.height(); ++y)
            mix(cell.constScanLine(y), std::size_t(cell.width()) * 4);
        mix(entry.key.constData(), std::size_t(entry.key.size()) * 2);
        mix(entry.tag.constData(), std::size_t(entry.tag.size()) * 2);
    }
    // Leaving the folder lets go of everything it built.
    sinceTick.restart();
    // The clock was restarted just before, so the hashing is no gap. Leaving can raise max_gap_ms
    // but does not add to the seconds.
    window.Dir1->setPath(elsewhere);
    QCoreApplication::processEvents();
    maxGap = std::max(maxGap, sinceTick.nsecsElapsed());
    tick.stop();
    std::printf(
        "measure s=%.3f peak_rss_mb=%.0f max_gap_ms=%.1f items=%d signature=%s list_hash=%016llx\n",
        s, peakRssMb(), double(maxGap) / 1e6, items, qPrintable(signature),
        static_cast<unsigned long long>(hash));
    std::fflush(stdout);
    window.close();
    return 0;
}

// Runs its steps one after another, so no two children compete for the processors. If a folder
// cannot be made it stops there and later lines are not printed; a failed measurement still prints
// its line, marked failed=1.
void runLargeFolders(const QString& program, const QString& work)
{
    const QString tiny = work + QStringLiteral("/tiny");
    const QString jpegs = work + QStringLiteral("/jpegs");
    // The 100 000-file folder holds the 50 000 one's files and as many more,
    // so both measure the same kind of file and the second is not warmer.
    const QString half = work + QStringLiteral("/tiny_half");
    if (!makeInChild(program, "--make-tiny", tiny, 100000) || !QDir().mkpath(half)) {
        std::fprintf(stderr, "rebuild_bench: cannot make the tiny files\n");
        return;
    }
    for (int i = 0; i < 50000; ++i) {
        const QString name = QStringLiteral("/t%1.bmp").arg(i, 6, 10, QLatin1Char('0'));
        // Hard links: the same files, listed as plain files.
        ::link(
            QFile::encodeName(tiny + name).constData(), QFile::encodeName(half + name).constData());
    }
    const Measured m50 = measureInChild(program, work, half);
    const Measured m100 = measureInChild(program, work, tiny);
    // The ratio shows how time grows with the number of files: 3.0 s and 6.3 s give 2.10, where
    // 2.00 is exactly linear. The item counts are checked too, so a list that came out short is
    // marked as failed.
    std::printf("rebuild_scale files=50000 s=%.3f peak_rss_mb=%.0f max_gap_ms=%.1f "
                "files=100000 s=%.3f peak_rss_mb=%.0f max_gap_ms=%.1f ratio=%.2f%s\n",
        m50.s, m50.peakMb, m50.maxGapMs, m100.s, m100.peakMb, m100.maxGapMs,
        m50.s > 0 ? m100.s / m50.s : 0.0,
        m50.ok && m100.ok && m50.items == 50000 && m100.items == 100000 ? "" : " failed=1");
    std::fflush(stdout);

    if (!makeInChild(program, "--make-small-jpegs", jpegs, 20000)) {
        std::fprintf(stderr, "rebuild_bench: cannot make the small JPEGs\n");
        return;
    }
    const Measured large = measureInChild(program, work, jpegs);
    std::printf("rebuild_large files=20000 total_s=%.3f peak_rss_mb=%.0f max_gap_ms=%.1f%s\n",
        large.s, large.peakMb, large.maxGapMs, large.ok && large.items == 20000 ? "" : " failed=1");
    std::fflush(stdout);

    // The same folder on a screen of twice the pixels each way (1600 x 1200 at
    // QT_SCALE_FACTOR=2: the same 800 x 600 logical pixels as the offscreen
    // default above), where every cell is 240 x 240 pixels.
    const QString screens = work + QStringLiteral("/screen_1600x1200.json");
    QFile config(screens);
    if (config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        config.write(R"({ "synchronousWindowSystemEvents": true, "windowFrameMargins": false,
  "screens": [ { "name": "s", "x": 0, "y": 0, "width": 1600, "height": 1200,
    "logicalDpi": 96, "logicalBaseDpi": 96 } ] })");
        // Closing writes out what is still buffered, so the child finds the whole file when it
        // starts.
        config.close();
    }
    // Begins with the parent's environment because the child gets exactly this set; with only the
    // two variables below it would lose the rest, such as its search paths.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(
        QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screens);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    const Measured scaled = measureInChild(program, work, jpegs, env);
    std::printf(
        "rebuild_large scale=2 files=20000 total_s=%.3f peak_rss_mb=%.0f max_gap_ms=%.1f%s\n",
        scaled.s, scaled.peakMb, scaled.maxGapMs,
        scaled.ok && scaled.items == 20000 ? "" : " failed=1");
    std::fflush(stdout);
}

} // namespace karumia::bench
