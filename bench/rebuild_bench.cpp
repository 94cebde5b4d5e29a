// SPDX-License-Identifier: MIT
// The cost of a folder change: the real rebuild of the browser window (checksum
// and thumbnail passes) against a one-thread full-decode baseline and against
// vipsthumbnail run as one process per processor, over the same folder; then
// the same folder again (the revisit). The first screen of a camera folder on a
// 1920 x 1080 window, and everything again on two cores.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include "bench_screen.h"
#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "common/app_settings.h"
#include "common/karumia_api.h"
#include "common/karumia_crc.h"
#include "first_screen.h"
#include "platform/files/program_folder.h"
#include "platform/memory_use.h"
#include "platform/sandbox/decoder_pool.h"
#include "rebuild_bench_exif.h"
#include "rebuild_folder.h"
#include "rebuild_heic.h"
#include "rebuild_large.h"
#include "rebuild_memory.h"
#include "rebuild_shared.h"

using namespace karumia;

namespace {

double seconds(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e9;
}

double peakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QStringList folderFiles(const QString& folder)
{
    QStringList paths;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase))
        paths << dir.filePath(name);
    return paths;
}

// Every byte of every file once, with threads readers.
double readAll(const QStringList& paths, int threads)
{
    QElapsedTimer t;
    t.start();
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    for (const QString& path : paths)
        pool.start([path] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return;
            static thread_local QByteArray buffer(4 << 20, Qt::Uninitialized);
            while (f.read(buffer.data(), buffer.size()) > 0) { }
        });
    pool.waitForDone();
    return seconds(t);
}

// The two passes of the worker threads alone, without the window.
double pipelineOnly(const QStringList& paths, double* checksumSeconds)
{
    QElapsedTimer t;
    t.start();
    browser::ThumbnailPipeline pipeline;
    const auto wanted = [] { return true; };
    auto sums = pipeline.startChecksums(paths);
    std::vector<std::optional<browser::CellKey>> keys;
    for (int i = 0; i < paths.size(); ++i)
        keys.push_back(sums->take(i, QEventLoop::AllEvents, wanted)->key());
    *checksumSeconds = seconds(t);
    auto cells = pipeline.startCells(paths, keys);
    for (int i = 0; i < paths.size(); ++i)
        cells->take(i, QEventLoop::AllEvents, wanted);
    return seconds(t);
}

// The passes as written, one file after the other: a checksum of each file,
// then each picture decoded whole and scaled into its cell.
double naive(const QStringList& paths, std::vector<QImage>* cells)
{
    QElapsedTimer t;
    t.start();
    common::Karumia_CRC engine;
    QString concatenation;
    for (const QString& path : paths)
        concatenation += browser::checksumText(engine.CalculateFile(path));
    engine.CalculateString(concatenation);
    const QImage tile = browser::thumbnailTile();
    for (const QString& path : paths) {
        QImageReader reader(path);
        reader.setAutoTransform(true);
        const QImage picture = reader.read();
        const std::optional<QRect> rect
            = browser::cellPictureRect(picture.width(), picture.height());
        cells->push_back(
            rect ? browser::composeCell(tile, picture, *rect) : browser::invalidCell(tile));
    }
    return seconds(t);
}

double vipsthumbnail(const QStringList& paths, const QString& outFolder)
{
    const int n = std::max(1, QThread::idealThreadCount());
    std::vector<QStringList> slices(static_cast<std::size_t>(n));
    for (int i = 0; i < paths.size(); ++i)
        slices[std::size_t(i % n)] << paths[i];
    QElapsedTimer t;
    t.start();
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& slice : slices) {
        if (slice.isEmpty())
            continue;
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setStandardOutputFile(QProcess::nullDevice());
        QStringList args { QStringLiteral("--size"), QStringLiteral("86x86"), QStringLiteral("-o"),
            outFolder + QStringLiteral("/%s.png") };
        p->start(QStringLiteral("vipsthumbnail"), args + slice);
        processes.push_back(std::move(p));
    }
    for (auto& p : processes)
        p->waitForFinished(-1);
    return seconds(t);
}

// The mean difference per channel between two sets of cells, 0 to 255.
double meanDifference(const std::vector<QImage>& a, const std::vector<QImage>& b)
{
    double sum = 0;
    std::int64_t count = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const QImage x = a[i].convertToFormat(QImage::Format_RGB32);
        const QImage y = b[i].convertToFormat(QImage::Format_RGB32);
        if (x.size() != y.size())
            continue;
        for (int row = 0; row < x.height(); ++row)
            for (int col = 0; col < x.width(); ++col) {
                const QRgb p = x.pixel(col, row);
                const QRgb q = y.pixel(col, row);
                sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q))
                    + std::abs(qBlue(p) - qBlue(q));
                count += 3;
            }
    }
    return count ? sum / double(count) : 0;
}

// A folder of phone photographs: the window's rebuild against vipsthumbnail,
// which reads HEIC through libheif too and takes the thumbnail item where it
// is big enough. The folder is made by a child process.
void runHeicFolder(browser::Karumia_main& window, const QString& work, const QString& elsewhere)
{
    const QString folder = work + QStringLiteral("/heic");
    const QString vipsOut = work + QStringLiteral("/heic-vips");
    QDir().mkpath(vipsOut);
    const int count = 24;
    if (QProcess::execute(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--make-heic"), folder, QString::number(count) })
        != 0) {
        std::fprintf(stderr, "rebuild_bench: cannot make the HEIC folder\n");
        return;
    }
    const QStringList paths = folderFiles(folder);
    readAll(paths, 1);
    window.Dir1->setPath(elsewhere);
    window.Combo_Kind->setEditText(QStringLiteral("*.heic"));
    window.Combo_Kind_Click();
    QElapsedTimer t;
    t.start();
    window.Dir1->setPath(folder);
    const double ours = seconds(t);
    const int items = window.LVPic->count();
    const double vips = vipsthumbnail(paths, vipsOut);
    std::printf("rebuild_heic files=%lld items=%d ours_s=%.3f vipsthumbnail_s=%.3f ratio=%.2f\n",
        static_cast<long long>(paths.size()), items, ours, vips, ours > 0 ? vips / ours : 0.0);
    std::fflush(stdout);
}

} // namespace

namespace {

// The window starts in an empty folder, with its settings file in work.
void settleSettings(const QString& work)
{
    const QString elsewhere = QDir(work).filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(elsewhere);
    platform::setProgramFolderOverride(work);
    namespace sf = settings_file;
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, elsewhere, SettingsFilePath());
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFilter,
        QStringLiteral("*.bmp;*.jpg;*.gif;*.ico;*.png"), SettingsFilePath());
}

struct Ours {
    double s = 0, revisitS = 0, noExifS = 0;
    int items = 0, revisitItems = 0;
    QString signature;
    std::vector<QImage> cells;
};

// One window: the folder, away and back (the revisit), then the folder without Exif.
Ours measureOurs(const QString& work, const QString& folder, const QString& noExif)
{
    Ours o;
    const QString elsewhere = QDir(work).filePath(QStringLiteral("elsewhere"));
    browser::Karumia_main window;
    window.Form_Load();
    QElapsedTimer t;
    t.start();
    window.Dir1->setPath(folder);
    o.s = seconds(t);
    for (int i = 0; i < window.ImgThumb.count(); ++i)
        o.cells.push_back(window.ImgThumb.at(i).cell);
    o.items = window.LVPic->count();
    window.Dir1->setPath(elsewhere);
    t.restart();
    window.Dir1->setPath(folder);
    o.revisitS = seconds(t);
    o.revisitItems = window.LVPic->count();
    o.signature = window.ImgThumb.tag;
    t.restart();
    window.Dir1->setPath(noExif);
    o.noExifS = seconds(t);
    return o;
}

// The camera pictures alone, linked from the folder (no second copy in memory).
bool linkCameraFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QString& name : source.entryList({ QStringLiteral("camera_*") }, QDir::Files))
        if (::link(QFile::encodeName(source.filePath(name)).constData(),
                QFile::encodeName(QDir(to).filePath(name)).constData())
            != 0)
            return false;
    return true;
}

// The first screen of the camera folder with and without Exif thumbnails, and
// the CPU each checked Exif cell costs, alone and within the whole rebuild;
// cores names the processors in use.
void firstScreens(const QString& work, int cores, double* cpuPerCellMs)
{
    for (const bool exif : { true, false }) {
        const bench::FirstScreen f = bench::measureFirstScreen(QDir(work).filePath(
            exif ? QStringLiteral("camera") : QStringLiteral("camera-without-exif")));
        const double reference = bench::makeCellsOnAllCores(f.visiblePaths);
        std::printf("first_screen cores=%d exif=%d items=%d visible_cells=%d first_screen_s=%.3f "
                    "all_s=%.3f reference_s=%.3f ratio=%.2f\n",
            cores, exif ? 1 : 0, f.items, f.visibleCells, f.firstScreenS, f.allS, reference,
            reference > 0 ? f.firstScreenS / reference : 0.0);
        std::fflush(stdout);
        if (exif) {
            *cpuPerCellMs
                = bench::cellCpuMs(folderFiles(QDir(work).filePath(QStringLiteral("camera"))));
            std::printf(
                "exif_cells cores=%d files=%d cpu_per_cell_ms=%.2f rebuild_cpu_per_file_ms=%.2f\n",
                cores, f.items, *cpuPerCellMs, f.items ? f.cpuS * 1000.0 / f.items : 0);
        }
    }
    // The camera folder again in a fresh window (no cell of the first is kept),
    // the libraries' and the process's first uses behind it as for every folder
    // change after the program's first, and as for the reference above: the
    // medians of five, each beside its reference.
    constexpr int kRounds = 5;
    std::vector<double> screens, alls, references;
    bench::FirstScreen warm;
    for (int r = 0; r < kRounds; ++r) {
        warm = bench::measureFirstScreen(QDir(work).filePath(QStringLiteral("camera")));
        screens.push_back(warm.firstScreenS);
        alls.push_back(warm.allS);
        references.push_back(bench::makeCellsOnAllCores(warm.visiblePaths));
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double reference = median(references);
    std::printf("first_screen_warm cores=%d exif=1 items=%d visible_cells=%d first_screen_s=%.3f "
                "all_s=%.3f reference_s=%.3f ratio=%.2f\n",
        cores, warm.items, warm.visibleCells, median(screens), median(alls), reference,
        reference > 0 ? median(screens) / reference : 0.0);
    std::fflush(stdout);
}

// One round of the side by side: the rebuild of both folders and the first
// screens of the camera folder, with and without its Exif thumbnails, in a
// fresh process (the decoder processes start with its first decode).
int sandboxRound(const QString& work)
{
    platform::sandbox::startDecoders(); // as the program's main() does
    settleSettings(work);
    const Ours o = measureOurs(work, QDir(work).filePath(QStringLiteral("pictures")),
        QDir(work).filePath(QStringLiteral("pictures-without-exif")));
    const bench::FirstScreen exif
        = bench::measureFirstScreen(QDir(work).filePath(QStringLiteral("camera")));
    const bench::FirstScreen noExif
        = bench::measureFirstScreen(QDir(work).filePath(QStringLiteral("camera-without-exif")));
    std::printf("%.4f %.4f %.4f %.4f %d\n", o.s, o.noExifS, exif.firstScreenS, noExif.firstScreenS,
        o.items);
    return 0;
}

// Rounds of in process and sandboxed in turn, their medians side by side.
void sandboxSideBySide(const QString& work)
{
    constexpr int kRounds = 5;
    std::vector<double> figures[2][4];
    int items = 0;
    for (int r = 0; r < kRounds; ++r) {
        for (const int sandboxed : { 0, 1 }) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("KARUMIA_SANDBOX"), QString::number(sandboxed));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(
                QCoreApplication::applicationFilePath(), { QStringLiteral("--sandbox-one"), work });
            if (!child.waitForFinished(-1) || child.exitCode() != 0) {
                std::fprintf(stderr, "rebuild_bench: a sandbox round failed\n");
                return;
            }
            const QByteArray out = child.readAllStandardOutput().trimmed();
            const QList<QByteArray> got = out.mid(out.lastIndexOf('\n') + 1).split(' ');
            if (got.size() != 5)
                return;
            for (int i = 0; i < 4; ++i)
                figures[sandboxed][i].push_back(got[i].toDouble());
            items = got[4].toInt();
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double m[2][4];
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 4; ++i)
            m[s][i] = median(figures[s][i]);
        std::printf("rebuild_sandbox sandbox=%d cores=%d items=%d ours_s=%.3f ours_noexif_s=%.3f "
                    "first_screen_s=%.3f first_screen_noexif_s=%.3f\n",
            s, QThread::idealThreadCount(), items, m[s][0], m[s][1], m[s][2], m[s][3]);
    }
    const auto ratio = [&](int i) { return m[0][i] > 0 ? m[1][i] / m[0][i] : 0.0; };
    std::printf("rebuild_sandbox ratio ours=%.2f ours_noexif=%.2f first_screen=%.2f "
                "first_screen_noexif=%.2f rounds=%d\n",
        ratio(0), ratio(1), ratio(2), ratio(3), kRounds);
    std::fflush(stdout);
}

// The child under `taskset -c 0,1`: the same folders, on two processors.
int twoCores(const QString& work)
{
    settleSettings(work);
    const QString folder = QDir(work).filePath(QStringLiteral("pictures"));
    const Ours o
        = measureOurs(work, folder, QDir(work).filePath(QStringLiteral("pictures-without-exif")));
    double cpuPerCell = 0;
    firstScreens(work, QThread::idealThreadCount(), &cpuPerCell);
    const QString vipsOut = QDir(work).filePath(QStringLiteral("vips-two-cores"));
    QDir().mkpath(vipsOut);
    const double vips = vipsthumbnail(folderFiles(folder), vipsOut);
    std::printf("rebuild cores=%d files=%d ours_s=%.3f ours_noexif_s=%.3f vipsthumbnail_s=%.3f "
                "revisit_s=%.3f cpu_per_cell_ms=%.2f\n",
        QThread::idealThreadCount(), o.items, o.s, o.noExifS, vips, o.revisitS, cpuPerCell);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does, so its first screens are measured as it has them.
    karumia::platform::tuneAllocator();
    // The desktop's thumbnails only where a line measures them (rebuild_shared):
    // every other line is a first visit, whatever an earlier run wrote.
    // KARUMIA_SHARED_THUMBNAILS=1 measures them all with the cache on.
    if (qgetenv("KARUMIA_SHARED_THUMBNAILS") != "1")
        qputenv("KARUMIA_SHARED_THUMBNAILS", "0");
    if (argc == 3 && QByteArray(argv[1]) == "--make-folder") {
        QCoreApplication app(argc, argv);
        return bench::makeFolder(QString::fromLocal8Bit(argv[2]), {}) ? 0 : 1;
    }
    if (argc == 4
        && (QByteArray(argv[1]) == "--make-tiny" || QByteArray(argv[1]) == "--make-small-jpegs")) {
        QCoreApplication app(argc, argv);
        const QString folder = QString::fromLocal8Bit(argv[2]);
        const int count = QByteArray(argv[3]).toInt();
        const bool tiny = QByteArray(argv[1]) == "--make-tiny";
        return (tiny ? bench::makeTinyFolder(folder, count)
                     : bench::makeSmallJpegFolder(folder, count))
            ? 0
            : 1;
    }
    if ((argc == 4 || argc == 5) && QByteArray(argv[1]) == "--make-heic") {
        QGuiApplication app(argc, argv);
        return bench::makeHeicFolder(
                   QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(), argc == 4)
            ? 0
            : 1;
    }
    if (argc == 4 && QByteArray(argv[1]) == "--make-hostile") {
        QGuiApplication app(argc, argv);
        return bench::makeHostileFolder(
                   QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt())
            ? 0
            : 1;
    }
    if (argc == 5 && QByteArray(argv[1]) == "--memory") {
        QApplication app(argc, argv);
        return bench::measureMemory(QString::fromLocal8Bit(argv[2]),
            QString::fromLocal8Bit(argv[3]), QString::fromLocal8Bit(argv[4]));
    }
    if (argc == 4 && QByteArray(argv[1]) == "--measure") {
        QApplication app(argc, argv);
        return bench::measureRebuild(
            QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 3 && QByteArray(argv[1]) == "--two-cores") {
        QApplication app(argc, argv);
        return twoCores(QString::fromLocal8Bit(argv[2]));
    }
    // The rebuild line's folder changes and vipsthumbnail alone, rounds times
    // in turn, in a work folder an earlier --keep or --first-screens run left:
    // rebuild_bench --rebuild WORK [ROUNDS] (under taskset, on its processors).
    if ((argc == 3 || argc == 4) && QByteArray(argv[1]) == "--rebuild") {
        QTemporaryDir screenDir;
        if (!bench::useOffscreenScreen(screenDir.path(), 1920, 1080))
            return 1;
        QApplication app(argc, argv);
        const QString work = QString::fromLocal8Bit(argv[2]);
        const QString folder = QDir(work).filePath(QStringLiteral("pictures"));
        const QString vipsOut = QDir(work).filePath(QStringLiteral("vips-rebuild"));
        QDir().mkpath(vipsOut);
        settleSettings(work);
        const int rounds = argc == 4 ? std::max(1, QByteArray(argv[3]).toInt()) : 1;
        for (int r = 0; r < rounds; ++r) {
            const Ours o = measureOurs(
                work, folder, QDir(work).filePath(QStringLiteral("pictures-without-exif")));
            const double vips = vipsthumbnail(folderFiles(folder), vipsOut);
            std::printf("rebuild cores=%d files=%d ours_s=%.3f ours_noexif_s=%.3f "
                        "vipsthumbnail_s=%.3f revisit_s=%.3f\n",
                QThread::idealThreadCount(), o.items, o.s, o.noExifS, vips, o.revisitS);
            std::fflush(stdout);
        }
        return 0;
    }
    // The CPU of each cell of a folder alone, without a window, as often as
    // asked (for a profiler): rebuild_bench --cells FOLDER [ROUNDS]; then,
    // with --exif-parts in place of --cells, the steps of the Exif check apart.
    if ((argc == 3 || argc == 4)
        && (QByteArray(argv[1]) == "--cells" || QByteArray(argv[1]) == "--exif-parts")) {
        QGuiApplication app(argc, argv);
        const QStringList paths = folderFiles(QString::fromLocal8Bit(argv[2]));
        const int rounds = argc == 4 ? std::max(1, QByteArray(argv[3]).toInt()) : 1;
        if (QByteArray(argv[1]) == "--exif-parts") {
            bench::printExifParts(paths, rounds);
            return 0;
        }
        for (int r = 0; r < rounds; ++r)
            std::printf("cells files=%lld cpu_per_cell_ms=%.3f\n",
                static_cast<long long>(paths.size()), bench::cellCpuMs(paths));
        return 0;
    }
    // The first screens alone, in a work folder an earlier --keep run left,
    // or made there when it holds no pictures: rebuild_bench --first-screens WORK;
    // with --shared in place of --first-screens, the shared thumbnails alone.
    // The rebuild and the first screens decoded in process and in the decoder
    // processes, side by side (rebuild_bench --sandbox WORK); --sandbox-one is
    // one round of it, in a child whose KARUMIA_SANDBOX says which.
    if (argc == 3
        && (QByteArray(argv[1]) == "--first-screens" || QByteArray(argv[1]) == "--shared"
            || QByteArray(argv[1]) == "--sandbox" || QByteArray(argv[1]) == "--sandbox-one")) {
        QTemporaryDir screenDir;
        if (!bench::useOffscreenScreen(screenDir.path(), 1920, 1080))
            return 1;
        QApplication app(argc, argv);
        const QString work = QString::fromLocal8Bit(argv[2]);
        const QString folder = QDir(work).filePath(QStringLiteral("pictures"));
        const QString noExif = QDir(work).filePath(QStringLiteral("pictures-without-exif"));
        if (!QDir(folder).exists()
            && (!QDir().mkpath(folder) || !bench::makeFolder(folder, {}) || !QDir().mkpath(noExif)
                || !bench::copyWithoutExif(folder, noExif)
                || !linkCameraFolder(folder, QDir(work).filePath(QStringLiteral("camera")))
                || !linkCameraFolder(
                    noExif, QDir(work).filePath(QStringLiteral("camera-without-exif"))))) {
            std::fprintf(stderr, "rebuild_bench: cannot make the folders\n");
            return 1;
        }
        readAll(folderFiles(folder), 1);
        settleSettings(work);
        if (QByteArray(argv[1]) == "--shared") {
            readAll(folderFiles(noExif), 1);
            bench::runSharedThumbnails(
                work, QDir(work).filePath(QStringLiteral("camera-without-exif")));
            return 0;
        }
        if (QByteArray(argv[1]) == "--sandbox-one")
            return sandboxRound(work);
        if (QByteArray(argv[1]) == "--sandbox") {
            sandboxSideBySide(work);
            return 0;
        }
        double cpuPerCell = 0;
        firstScreens(work, QThread::idealThreadCount(), &cpuPerCell);
        std::printf(
            "rebuild cores=%d cpu_per_cell_ms=%.2f\n", QThread::idealThreadCount(), cpuPerCell);
        return 0;
    }
    // Every window of this benchmark, its children's too, on a 1920 x 1080 screen.
    QTemporaryDir screenDir;
    if (!screenDir.isValid() || !bench::useOffscreenScreen(screenDir.path(), 1920, 1080)) {
        std::fprintf(stderr, "rebuild_bench: cannot describe the screen\n");
        return 1;
    }
    QApplication app(argc, argv);
    QTemporaryDir work;
    // rebuild_bench --keep: the work folder stays, for --first-screens
    if (argc == 2 && QByteArray(argv[1]) == "--keep") {
        work.setAutoRemove(false);
        std::printf("rebuild_work %s\n", qPrintable(work.path()));
    }
    // Only the large folders (rebuild_scale, rebuild_large): rebuild_bench --large
    if (argc == 2 && QByteArray(argv[1]) == "--large") {
        bench::runLargeFolders(QCoreApplication::applicationFilePath(), work.path());
        return 0;
    }
    // Only the memory of the rebuilds (rebuild_memory): rebuild_bench --memory
    if (argc == 2 && QByteArray(argv[1]) == "--memory") {
        bench::runMemory(QCoreApplication::applicationFilePath(), work.path());
        return 0;
    }
    // Only the HEIC folder (rebuild_heic): rebuild_bench --heic
    if (argc == 2 && QByteArray(argv[1]) == "--heic") {
        const QString elsewhere = work.filePath(QStringLiteral("elsewhere"));
        QDir().mkpath(elsewhere);
        platform::setProgramFolderOverride(work.path());
        Karumia_Api::WriteIniValue(
            settings_file::kSection, settings_file::kKeyFolder, elsewhere, SettingsFilePath());
        browser::Karumia_main window;
        window.Form_Load();
        runHeicFolder(window, work.path(), elsewhere);
        return 0;
    }
    const QString folder = work.filePath(QStringLiteral("pictures"));
    const QString vipsOut = work.filePath(QStringLiteral("vips"));
    QDir().mkpath(folder);
    QDir().mkpath(vipsOut);

    // The folder is made by a child process, so its buffers stay out of the peak below.
    QElapsedTimer making;
    making.start();
    if (QProcess::execute(
            QCoreApplication::applicationFilePath(), { QStringLiteral("--make-folder"), folder })
        != 0) {
        std::fprintf(stderr, "rebuild_bench: cannot make the folder\n");
        return 1;
    }
    const QStringList paths = folderFiles(folder);
    std::int64_t bytes = 0;
    for (const QString& p : paths)
        bytes += QFileInfo(p).size();
    std::printf("rebuild_folder files=%lld mb=%.0f make_s=%.1f\n",
        static_cast<long long>(paths.size()), double(bytes) / 1e6, seconds(making));

    readAll(paths, 1); // warm the page cache, as a folder just copied or browsed is
    const double read1 = readAll(paths, 1);
    const double readN = readAll(paths, std::max(1, QThread::idealThreadCount()));
    std::printf("rebuild_read read_1thread_s=%.3f read_threads_s=%.3f threads=%d\n", read1, readN,
        QThread::idealThreadCount());
    std::fflush(stdout);

    double checksumSeconds = 0;
    const double pipelineSeconds = pipelineOnly(paths, &checksumSeconds);
    std::printf(
        "rebuild_pipeline pipeline_s=%.3f checksum_s=%.3f\n", pipelineSeconds, checksumSeconds);
    std::fflush(stdout);
    settleSettings(work.path());
    // The same pictures without the cameras' thumbnails: every JPEG is decoded.
    const QString noExif = work.filePath(QStringLiteral("pictures-without-exif"));
    QDir().mkpath(noExif);
    if (!bench::copyWithoutExif(folder, noExif)
        || !linkCameraFolder(folder, work.filePath(QStringLiteral("camera")))
        || !linkCameraFolder(noExif, work.filePath(QStringLiteral("camera-without-exif")))) {
        std::fprintf(stderr, "rebuild_bench: cannot copy the folder without Exif\n");
        return 1;
    }
    readAll(folderFiles(noExif), 1);
    const Ours ours = measureOurs(work.path(), folder, noExif);
    const double peak = peakRssMb();
    std::printf("rebuild_ours items=%d revisit_items=%d signature=%s ours_s=%.3f revisit_s=%.3f "
                "ours_noexif_s=%.3f\n",
        ours.items, ours.revisitItems, qPrintable(ours.signature), ours.s, ours.revisitS,
        ours.noExifS);
    std::fflush(stdout);

    double cpuPerCell = 0;
    firstScreens(work.path(), QThread::idealThreadCount(), &cpuPerCell);
    bench::runSharedThumbnails(work.path(), work.filePath(QStringLiteral("camera-without-exif")));
    std::vector<QImage> naiveCells;
    const double naiveSeconds = naive(paths, &naiveCells);
    const double vips = vipsthumbnail(paths, vipsOut);
    std::printf(
        "rebuild_quality mean_channel_difference=%.2f\n", meanDifference(ours.cells, naiveCells));
    std::printf("rebuild cores=%d files=%lld ours_s=%.3f ours_noexif_s=%.3f naive_s=%.3f "
                "vipsthumbnail_s=%.3f revisit_s=%.3f "
                "peak_rss_mb=%.0f cpu_per_cell_ms=%.2f\n",
        QThread::idealThreadCount(), static_cast<long long>(paths.size()), ours.s, ours.noExifS,
        naiveSeconds, vips, ours.revisitS, peak, cpuPerCell);
    std::fflush(stdout);
    sandboxSideBySide(work.path());
    {
        browser::Karumia_main window;
        window.Form_Load();
        runHeicFolder(window, work.path(), work.filePath(QStringLiteral("elsewhere")));
    }
    // The same on two processors, in a child held to them.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QStringLiteral("taskset"),
        { QStringLiteral("-c"), QStringLiteral("0,1"), QCoreApplication::applicationFilePath(),
            QStringLiteral("--two-cores"), work.path() });
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        std::fprintf(stderr, "rebuild_bench: the two-core run failed\n");
    bench::runLargeFolders(
        QCoreApplication::applicationFilePath(), work.filePath(QStringLiteral("large")));
    bench::runMemory(
        QCoreApplication::applicationFilePath(), work.filePath(QStringLiteral("memory")));
    return 0;
}
