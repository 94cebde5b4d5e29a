// SPDX-License-Identifier: MIT
// What a show holds: the browser window with a folder of pictures of ten
// kinds read, then a show over them on a 1920 x 1080 screen, lap after lap;
// each in a process of its own. Prints `show_memory files=... steps=...
// browser_mb=... first_lap_mb=... last_lap_mb=... peak_mb=... step_ms=...`:
// the resident memory before the show, the most of it over the first and the
// last lap, and the high-water mark of the show.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QListWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include "bench_screen.h"
#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "common/app_settings.h"
#include "common/karumia_api.h"
#include "platform/files/program_folder.h"
#include "platform/memory_use.h"
#include "process_memory.h"
#include "slideshow/karumia_slide.h"
#include "slideshow/slide_rules.h"
#include "support/dng_fixture.h"
#include "support/picture_encoders.h"

using namespace karumia;
using karumia::bench::heldMb;
using karumia::bench::statusMb;
namespace ks = karumia::slideshow;

namespace {

// Runs itself as two child processes, one after the other: --make writes six pictures of each of
// ten kinds, and --run shows them. In that second child a browser window lists the folder, its
// memory is taken after a pause, and the list goes to the show through the globals of ks. The
// steps are then driven by hand, 60 files times 3 laps = 180, and the most memory of each lap is
// kept. The parent passes the child's printed line through and turns a failure to make the folder
// into exit code 1.
constexpr int kEachKind = 6;
constexpr int kLaps = 3;

// A photograph-like scene of 3000 x 2000, different for each n.
QImage scene(int n)
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        // n shifts the channels and & 255 wraps them: n = 1, x = 24, y = 16 gives red 22, green 9
        // and blue 1.
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x / 12 + n * 20) & 255, (y / 8 + n * 7) & 255, ((x ^ y) / 16 + n) & 255);
    }
    return image;
}

// A format Qt has no writer for leaves the array empty, which makeFolder() reports as a failure.
QByteArray qtBytes(const QImage& image, const char* format)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (QByteArray(format) == "tiff")
        writer.setCompression(1);
    writer.write(image);
    return out;
}

bool makeFolder(const QString& folder)
{
    QDir().mkpath(folder);
    for (int i = 0; i < kEachKind; ++i) {
        const QImage picture = scene(i);
        karumia::testing::DngSpec dng;
        dng.size = QSize(3000, 2000);
        // The encodings of one picture are held at once. The GIF entry is empty on purpose, as it
        // is handled below before the emptiness check; the DNG comes from its spec and not from
        // the picture.
        const std::pair<const char*, QByteArray> kinds[] = {
            { "jpg", qtBytes(picture, "jpeg") },
            { "png", qtBytes(picture, "png") },
            { "bmp", qtBytes(picture, "bmp") },
            { "gif", QByteArray() },
            { "tif", qtBytes(picture, "tiff") },
            { "webp", qtBytes(picture, "webp") },
            { "heic", test::encodeHeif(picture, { .quality = 50 }) },
            { "avif", test::encodeHeif(picture, { .kind = test::HeifKind::Avif, .quality = 50 }) },
            { "jxl", test::encodeJxl(picture, { .distance = 3 }) },
            { "dng", karumia::testing::makeDng(dng) },
        };
        for (const auto& [suffix, bytes] : kinds) {
            QFile f(QStringLiteral("%1/p%2.%3").arg(folder).arg(i).arg(QLatin1String(suffix)));
            if (QByteArray(suffix) == "gif") {
                // Qt writes no GIF: the 1000 x 667 picture through ImageMagick.
                const QString png = f.fileName() + QStringLiteral(".png");
                picture.scaled(1000, 667).save(png);
                // execute() waits and gives a negative value when convert cannot be started, so a
                // machine without it fails here. The PNG is removed before the result is looked
                // at, since the show's filter would take it for one more picture.
                const int made
                    = QProcess::execute(QStringLiteral("convert"), { png, f.fileName() });
                QFile::remove(png);
                if (made != 0)
                    return false;
                continue;
            }
            if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly)
                || f.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "show_bench: cannot write the %s picture\n", suffix);
                return false;
            }
        }
    }
    return true;
}

int runShow(const QString& work, const QString& folder)
{
    platform::setProgramFolderOverride(work);
    // The window gets its folder and filter through the settings file, so both are written before
    // Form_Load().
    Karumia_Api::WriteIniValue(
        settings_file::kSection, settings_file::kKeyFolder, folder, SettingsFilePath());
    Karumia_Api::WriteIniValue(settings_file::kSection, settings_file::kKeyFilter,
        QStringLiteral("*.jpg;*.png;*.bmp;*.gif;*.tif;*.webp;*.heic;*.avif;*.jxl;*.dng"),
        SettingsFilePath());
    browser::Karumia_main window;
    window.Form_Load();
    QStringList files;
    // Joined without a separator, so FilePath has to end in one.
    for (int i = 0; i < window.LVPic->count(); ++i)
        files << window.FilePath + window.LVPic->item(i)->text();
    // The browser as it stands after its rebuild, before the show.
    for (QElapsedTimer t; !t.isValid() || t.elapsed() < 3000;) {
        // The timer starts in the first pass, so events run for 3 seconds before the browser's
        // memory is read.
        if (!t.isValid())
            t.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    const double browser = heldMb();
    ks::SlideFiles = files;
    // The index is 16 bits wide: 60 files give 59, and a list must stay within 32768 files.
    ks::SlideLastIndex = std::int16_t(files.size() - 1);
    ks::SlideOptions options;
    options.masterPath = work + QStringLiteral("/Master.bmp");
    options.screen = QRect(0, 0, 1920, 1080);
    options.waitForRefresh = [] {};
    options.holdOffScreenSaver = false;
    options.stepWait = std::chrono::milliseconds(30000);
    auto show = std::make_unique<ks::Karumia_slide>(options);
    show->Form_Load();
    // Stopped so that a timeout already running does not add a step to those counted here.
    show->Timer3->stop();
    std::vector<double> laps(kLaps, 0.0);
    QElapsedTimer steps;
    steps.start();
    const int count = int(files.size()) * kLaps;
    for (int step = 0; step < count; ++step) {
        show->Timer3_Timer();
        QCoreApplication::processEvents();
        // Whole division picks the lap: with 60 files, steps 0 to 59 go to lap 0 and step 60 opens
        // lap 1.
        double& lap = laps[std::size_t(step / files.size())];
        lap = std::max(lap, heldMb());
    }
    // The mean includes the event handling and the memory reading of each step.
    const double stepMs = double(steps.elapsed()) / count;
    // VmHWM is the peak of the whole process, so peak_mb also covers the browser's rebuild before
    // the show.
    std::printf(
        "show_memory files=%lld steps=%d browser_mb=%.0f first_lap_mb=%.0f last_lap_mb=%.0f "
        "peak_mb=%.0f step_ms=%.0f\n",
        static_cast<long long>(files.size()), count, browser, laps.front(), laps.back(),
        statusMb("VmHWM:"), stepMs);
    show->StopSlide();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    platform::tuneAllocator();
    if (argc == 3 && QByteArray(argv[1]) == "--make") {
        QGuiApplication app(argc, argv);
        return makeFolder(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    QTemporaryDir screenDir;
    // Must come before the application object, because Qt chooses its platform when that is built.
    if (!bench::useOffscreenScreen(screenDir.path(), 1920, 1080))
        return 1;
    if (argc == 4 && QByteArray(argv[1]) == "--run") {
        QApplication app(argc, argv);
        return runShow(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    const QString folder = work.filePath(QStringLiteral("pictures"));
    if (QProcess::execute(
            QCoreApplication::applicationFilePath(), { QStringLiteral("--make"), folder })
        != 0) {
        std::fprintf(stderr, "show_bench: cannot make the folder\n");
        return 1;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--run"), work.path(), folder });
    // Waits without a time limit; a child that cannot be started ends in 1 as well.
    return child.waitForFinished(-1) && child.exitCode() == 0 ? 0 : 1;
}
