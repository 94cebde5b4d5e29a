// SPDX-License-Identifier: MIT
// The program as a user sees it, filmed on an Xvfb screen of 1920 x 1080: from
// the exec of the real program at its first start (no settings file, nothing
// in the desktop's thumbnails, the page cache warm) in a Pictures folder of
// 300 camera photographs with Exif thumbnails, until the first screen of
// cells is painted and the screen stands still; beside it the same for a
// bare Qt program that makes the same cells on a pool (first_screen_reference):
//   first_screen_exec cores=... files=... ours_ms=... reference_ms=... ratio=...
//   ours_window_ms=... reference_window_ms=... ours_cells_ms=...
//   reference_cells_ms=... cells_ratio=...
// (the _window_ms: when the screen first changed; the _cells_ms: when the
// list's own area last changed, its cells whole, while the rest of the window
// may still move: our progress bar and waiting window). Then a double-click on the
// first cell, from its second press until the viewer's picture is on the
// screen and still, the opening zoom included:
//   viewer_exec cores=... ms=... zoom_start_ms=...
// Medians of three rounds, ours and the reference in turn; then all again with
// the programs held to two processors (taskset -c 0,1).
//   exec_bench [--work DIR] [--rounds N] [--cores-2-only | --all-cores-only]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "rebuild_folder.h"
#include "screen_film.h"

using namespace std::chrono;
using karumia::bench::ScreenFilm;

namespace {

constexpr int kFiles = 300;
constexpr milliseconds kStill(600); // a screen unchanged this long has settled
constexpr milliseconds kLimit(20000);
// The first cell's icon in the browser's list (and the reference's, which
// stands in the same place): the list at 312, 8, the first item 4 in.
const QPoint kFirstCell(312 + 2 + 4 + 60, 8 + 2 + 4 + 60);
// The list (on the 1920 x 1080 screen), whose last change is the cells', less
// the middle of the screen, where our waiting window stands over it.
const QRegion kList
    = QRegion(312, 8, 1920 - 317, 1080 - 23).subtracted(QRegion(800, 460, 320, 160));

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A picture stands in the first cell: the cell's middle is no plain colour,
// as a tile, an empty list or a blank window would be.
bool pictureInFirstCell(const ScreenFilm& film)
{
    std::vector<QRgb> seen;
    for (int y = -12; y <= 12; y += 3)
        for (int x = -12; x <= 12; x += 3) {
            const QRgb p = film.pixel(kFirstCell.x() + x, kFirstCell.y() + y);
            if (std::find(seen.begin(), seen.end(), p) == seen.end())
                seen.push_back(p);
        }
    return seen.size() >= 8;
}

// KARUMIA_EXEC_SHOTS=FOLDER keeps each settled screen there, to look at.
void keepShot(const ScreenFilm& film, const char* name)
{
    static int n = 0;
    const QString folder = qEnvironmentVariable("KARUMIA_EXEC_SHOTS");
    if (!folder.isEmpty())
        film.frame().save(
            QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(++n).arg(QLatin1String(name))));
}

void readAll(const QString& folder)
{
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QFile f(QDir(folder).filePath(name));
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 20).isEmpty()) { }
    }
}

bool linkFiles(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::exists(QDir(to).filePath(name))
            && ::link(QFile::encodeName(QDir(from).filePath(name)).constData(),
                   QFile::encodeName(QDir(to).filePath(name)).constData())
                != 0)
            return false;
    return true;
}

struct Setup {
    QString work;
    QString display;
    QString program; // the copy of karumia, whose folder holds its settings file
    QString pictures;
    QStringList taskset; // empty, or taskset -c 0,1
};

// The user's first start: no settings file beside the program, no settings or
// thumbnails in the home folder, a runtime folder of its own.
QProcessEnvironment firstStart(const Setup& s)
{
    QFile::remove(QDir(QFileInfo(s.program).path()).filePath(QStringLiteral("かるみあ.ini")));
    // KARUMIA_EXEC_HOME: another home (one with an empty Pictures folder shows
    // the start alone).
    const QString home = qEnvironmentVariableIsSet("KARUMIA_EXEC_HOME")
        ? qEnvironmentVariable("KARUMIA_EXEC_HOME")
        : QDir(s.work).filePath(QStringLiteral("home"));
    QDir(QDir(home).filePath(QStringLiteral(".config"))).removeRecursively();
    QDir(QDir(home).filePath(QStringLiteral(".cache/thumbnails"))).removeRecursively();
    QDir(QDir(home).filePath(QStringLiteral(".cache/karumia"))).removeRecursively();
    const QString run = QDir(s.work).filePath(QStringLiteral("run"));
    QDir(run).removeRecursively();
    QDir().mkpath(run);
    ::chmod(QFile::encodeName(run).constData(), 0700);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.remove(QStringLiteral("XDG_CACHE_HOME"));
    env.remove(QStringLiteral("XDG_PICTURES_DIR"));
    env.insert(QStringLiteral("DISPLAY"), s.display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("KARUMIA_SHARED_THUMBNAILS")); // as a user has it
    return env;
}

void start(QProcess& p, const Setup& s, const QString& program, const QStringList& args)
{
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    if (s.taskset.isEmpty())
        p.start(program, args);
    else
        p.start(s.taskset.first(), s.taskset.mid(1) + QStringList { program } + args);
}

void end(QProcess& p)
{
    p.terminate();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

struct Round {
    double ours = -1, oursWindow = -1, oursCells = -1, reference = -1, referenceWindow = -1,
           referenceCells = -1, viewer = -1, zoomStart = -1;
};

// Our program from exec to the first screen, then the double-click on the first cell.
void measureOurs(ScreenFilm& film, const Setup& s, Round& r)
{
    film.movePointer(QPoint(film.width() - 1, film.height() - 1));
    film.grab();
    QProcess p;
    p.setProcessEnvironment(firstStart(s));
    const auto exec = ScreenFilm::Clock::now();
    start(p, s, s.program, {});
    const ScreenFilm::Result first = film.filmUntilStill(
        exec, kStill, kLimit, [&] { return pictureInFirstCell(film); }, {}, kList);
    if (first.still) {
        r.ours = first.lastChangeMs;
        r.oursWindow = first.firstChangeMs;
        r.oursCells = first.lastChangeInAreaMs;
    } else
        std::fprintf(stderr, "exec_bench: our first screen never settled\n");
    keepShot(film, "ours");
    // Once the folder is done (the rest of the cells made), as a user looks
    // before a double-click: the pointer onto the first cell, then the first
    // click of the double-click and, 100 ms after it, the second.
    film.movePointer(kFirstCell);
    film.filmUntilStill(
        ScreenFilm::Clock::now(), milliseconds(300), milliseconds(5000), [] { return true; });
    film.keep();
    film.button(true);
    std::this_thread::sleep_for(milliseconds(30));
    film.button(false);
    std::this_thread::sleep_for(milliseconds(70));
    film.grab(); // what the first click has shown by now
    const auto second = ScreenFilm::Clock::now();
    film.button(true);
    const ScreenFilm::Result viewer
        = film.filmUntilStill(second, kStill, kLimit, [&] { return film.changedSinceKept() > 0.5; },
            { { milliseconds(30), [&] { film.button(false); } } });
    if (viewer.still) {
        r.viewer = viewer.lastChangeMs;
        r.zoomStart = viewer.firstChangeMs;
    } else
        std::fprintf(stderr, "exec_bench: the viewer never settled\n");
    keepShot(film, "viewer");
    end(p);
}

void measureReference(ScreenFilm& film, const Setup& s, Round& r)
{
    film.grab();
    QProcess p;
    p.setProcessEnvironment(firstStart(s));
    const auto exec = ScreenFilm::Clock::now();
    start(p, s, QStringLiteral(KARUMIA_REFERENCE_BINARY), { s.pictures });
    const ScreenFilm::Result first = film.filmUntilStill(
        exec, kStill, kLimit, [&] { return pictureInFirstCell(film); }, {}, kList);
    if (first.still) {
        r.reference = first.lastChangeMs;
        r.referenceWindow = first.firstChangeMs;
        r.referenceCells = first.lastChangeInAreaMs;
    } else
        std::fprintf(stderr, "exec_bench: the reference's first screen never settled\n");
    keepShot(film, "reference");
    end(p);
}

void run(ScreenFilm& film, const Setup& s, int cores, int rounds)
{
    std::vector<Round> all;
    for (int i = 0; i < rounds + 1; ++i) {
        Round r;
        // In turn, so a change of the machine meanwhile falls on both.
        if (i % 2) {
            measureReference(film, s, r);
            measureOurs(film, s, r);
        } else {
            measureOurs(film, s, r);
            measureReference(film, s, r);
        }
        if (i > 0) // the first round warms the libraries, the fonts and the files
            all.push_back(r);
    }
    const auto pick = [&all](double Round::*field) {
        std::vector<double> v;
        for (const Round& r : all)
            if (r.*field >= 0)
                v.push_back(r.*field);
        return median(v);
    };
    const double ours = pick(&Round::ours), reference = pick(&Round::reference);
    std::printf("first_screen_exec cores=%d files=%d ours_ms=%.0f reference_ms=%.0f ratio=%.2f "
                "ours_window_ms=%.0f reference_window_ms=%.0f ours_cells_ms=%.0f "
                "reference_cells_ms=%.0f cells_ratio=%.2f\n",
        cores, kFiles, ours, reference, reference > 0 ? ours / reference : 0.0,
        pick(&Round::oursWindow), pick(&Round::referenceWindow), pick(&Round::oursCells),
        pick(&Round::referenceCells),
        pick(&Round::referenceCells) > 0 ? pick(&Round::oursCells) / pick(&Round::referenceCells)
                                         : 0.0);
    std::printf("viewer_exec cores=%d ms=%.0f zoom_start_ms=%.0f\n", cores, pick(&Round::viewer),
        pick(&Round::zoomStart));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString workPath;
    int rounds = 3;
    bool twoOnly = false;
    bool allOnly = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--work" && i + 1 < argc)
            workPath = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, QByteArray(argv[++i]).toInt());
        else if (a == "--cores-2-only")
            twoOnly = true;
        else if (a == "--all-cores-only")
            allOnly = true;
    }
    QTemporaryDir temporary;
    Setup s;
    s.work = workPath.isEmpty() ? temporary.path() : workPath;
    const QString camera = QDir(s.work).filePath(QStringLiteral("camera"));
    if (QDir(camera).entryList(QDir::Files).size() != kFiles) {
        QDir(camera).removeRecursively();
        QDir().mkpath(camera);
        karumia::bench::FolderPlan plan;
        plan.large = kFiles;
        plan.medium = plan.png = plan.bmp = plan.gif = plan.ico = 0;
        if (!karumia::bench::makeFolder(camera, plan)) {
            std::fprintf(stderr, "exec_bench: cannot make the folder\n");
            return 1;
        }
    }
    s.pictures = QDir(s.work).filePath(QStringLiteral("home/Pictures"));
    const QString programFolder = QDir(s.work).filePath(QStringLiteral("program"));
    QDir().mkpath(programFolder);
    s.program = QDir(programFolder).filePath(QStringLiteral("karumia"));
    QFile::remove(s.program);
    // KARUMIA_EXEC_PROGRAM: another build of the program, to set beside this one.
    const QString built = qEnvironmentVariableIsSet("KARUMIA_EXEC_PROGRAM")
        ? qEnvironmentVariable("KARUMIA_EXEC_PROGRAM")
        : QStringLiteral(KARUMIA_BINARY);
    if (!linkFiles(camera, s.pictures) || !QFile::copy(built, s.program)) {
        std::fprintf(stderr, "exec_bench: cannot set up the program's folders\n");
        return 1;
    }
    readAll(s.pictures); // the page cache warm

    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp") });
    if (!xvfb.waitForStarted(5000) || !xvfb.waitForReadyRead(10000)) {
        std::printf("first_screen_exec skipped=no_xvfb\n");
        return 0;
    }
    s.display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed());
    {
        ScreenFilm film(s.display);
        if (!film.ok()) {
            std::fprintf(stderr, "exec_bench: cannot film the screen (MIT-SHM, XTEST)\n");
            return 1;
        }
        if (!twoOnly)
            run(film, s, QThread::idealThreadCount(), rounds);
        if (!allOnly) {
            s.taskset = QStringList { QStringLiteral("taskset"), QStringLiteral("-c"),
                QStringLiteral("0,1") };
            run(film, s, 2, rounds);
        }
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);
    return 0;
}
