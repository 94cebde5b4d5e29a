// SPDX-License-Identifier: MIT
// The full-size viewer opening a 12-megapixel camera JPEG on a 1920 x 1080
// screen, from the double-click to the picture drawn (the zoom left out),
// against one full decode of the same file, medians of nine rounds each:
//   viewer cores=... open_ms=... full_decode_ms=...
// open_ms is the browser's own sequence with no pause between its events: the
// press on the thumbnail, the click (the preview), then the double-click. The
// second line opens the viewer alone, with nothing loaded ahead:
//   viewer_cold cores=... open_ms=...
// The third, the same sequence with the opening zoom taking its time (the
// outline drawn where there is a screen to draw it on, else its time waited
// out as the zoom waits, handling all but user input), from the click before
// the double-click (whose second press waits for the click's handler) to the
// outline's start and to the picture painted:
//   viewer_zoom cores=... click_to_picture_ms=... outline_start_ms=... zoom_ms=...
//   full_decode_ms=...
// The same zoom on an Xvfb screen, where there is one, with the outline drawn
// over a picture of the screen as a desktop shows it:
//   viewer_x cores=... click_to_picture_ms=... outline_start_ms=... zoom_ms=...
//   full_decode_ms=...
// Then all of it again in a child held to two processors (taskset -c 0,1).
// The first three are measured both ways, the pictures decoded in the
// program (sandbox=0, a child with KARUMIA_SANDBOX=0) and in its decoder
// processes (sandbox=1, as the program runs), side by side:
//   viewer_sandbox open_ratio=... cold_ratio=... full_decode_ratio=...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "bench_screen.h"
#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "common/app_settings.h"
#include "platform/desktop/outline_zoom.h"
#include "platform/desktop/pointer.h"
#include "platform/desktop/window_calls.h"
#include "platform/files/program_folder.h"
#include "platform/picture/picture.h"
#include "rebuild_folder.h"
#include "viewer/karumia_pre.h"

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename F> double millis(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The zoom as a desktop shows it, with the picture of the screen it is drawn
// over: this benchmark again in a child on an Xvfb screen of 1920 x 1080,
// where there is one.
void runOnX()
{
    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp") });
    if (!xvfb.waitForStarted(5000) || !xvfb.waitForReadyRead(10000)) {
        std::printf("viewer_x skipped=no_xvfb\n");
        return;
    }
    const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--x") });
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        std::fprintf(stderr, "viewer_bench: the run on X failed\n");
    xvfb.terminate();
    xvfb.waitForFinished(5000);
}

// The figures of a child that decodes in process: open, cold, full decode, zoom.
std::vector<double> inProcessFigures()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KARUMIA_SANDBOX"), QStringLiteral("0"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--in-process") });
    std::vector<double> figures;
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return figures;
    const QByteArray out = child.readAllStandardOutput().trimmed();
    for (const QByteArray& f : out.mid(out.lastIndexOf('\n') + 1).split(' '))
        figures.push_back(f.toDouble());
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    const bool twoCoresChild = argc == 2 && QByteArray(argv[1]) == "--two-cores";
    const bool inProcessChild = argc == 2 && QByteArray(argv[1]) == "--in-process";
    // On the X server in DISPLAY (the parent's own Xvfb): the outline really drawn.
    const bool onX = argc == 2 && QByteArray(argv[1]) == "--x";
    QTemporaryDir dir;
    if (!dir.isValid() || (!onX && !karumia::bench::useOffscreenScreen(dir.path(), 1920, 1080)))
        return 1;
    QApplication app(argc, argv);
    karumia::platform::setProgramFolderOverride(dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("pictures"));
    const QString file = dir.filePath(QStringLiteral("pictures/camera.jpg"));
    if (!karumia::bench::photo(4000, 3000, 1).save(file, "JPG", 92)) {
        std::fprintf(stderr, "cannot write the picture\n");
        return 1;
    }
    // The zoom: left out, or taking its time with the moment it starts noted.
    bool zoom = false;
    std::chrono::steady_clock::time_point outlineStart;
    karumia::platform::setAnimatedRectsHandler([&](QWidget*, int, const QRect& from,
                                                   const QRect& to) {
        if (!zoom)
            return true;
        outlineStart = std::chrono::steady_clock::now();
        if (!karumia::platform::drawOutlineZoom(from, to, karumia::platform::kOutlineZoomTime)) {
            QEventLoop loop;
            QTimer::singleShot(karumia::platform::kOutlineZoomTime, &loop, &QEventLoop::quit);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        return true;
    });
    karumia::browser::Karumia_main browser;
    browser.Form_Load();
    browser.Dir1->setPath(dir.filePath(QStringLiteral("pictures")));
    if (browser.LVPic->count() != 1) {
        std::fprintf(stderr, "the picture is not listed\n");
        return 1;
    }
    QListWidgetItem* item = browser.LVPic->item(0);
    browser.LVPic->setCurrentItem(item);

    const auto closeViewer = [&zoom] {
        zoom = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* pre = qobject_cast<karumia::viewer::Karumia_pre*>(w);
                pre && !pre->isUnloaded())
                pre->Form_Unload();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    // The browser's own events in a row; the time from the double-click until
    // the viewer has painted its picture. With fromClick, from the click
    // before it: a second press that comes while the click's handler still
    // holds the window is handled only after it.
    std::chrono::steady_clock::time_point clicked;
    const auto doubleClick = [&](bool fromClick) {
        browser.LVPic_MouseDown(item);
        clicked = std::chrono::steady_clock::now();
        browser.LVPic_ItemClick(item);
        if (!fromClick)
            clicked = std::chrono::steady_clock::now();
        browser.LVPic_DblClick();
        QCoreApplication::processEvents();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - clicked)
            .count();
    };

    constexpr int kRounds = 9;
    std::vector<double> open, cold, full, withZoom, outline;
    for (int round = 0; round < kRounds + 1; ++round) {
        const double o = doubleClick(false);
        closeViewer();
        const double c = millis([&] {
            karumia::platform::setHourglassPointer();
            karumia::viewer::Karumia_pre pre(file);
            pre.Form_Load();
        });
        const double d = millis([&] {
            if (!karumia::platform::loadPicture(file))
                std::fprintf(stderr, "cannot decode the picture\n");
        });
        zoom = true;
        const double z = doubleClick(true);
        const double s = std::chrono::duration<double, std::milli>(outlineStart - clicked).count();
        closeViewer();
        if (round == 0)
            continue; // the first round warms the caches and the reader plugins
        open.push_back(o);
        cold.push_back(c);
        full.push_back(d);
        withZoom.push_back(z);
        outline.push_back(s);
    }
    const int cores = QThread::idealThreadCount();
    if (inProcessChild) {
        std::printf(
            "%.3f %.3f %.3f %.3f\n", median(open), median(cold), median(full), median(withZoom));
        return 0;
    }
    if (onX) {
        std::printf("viewer_x cores=%d click_to_picture_ms=%.1f outline_start_ms=%.1f zoom_ms=%lld "
                    "full_decode_ms=%.1f\n",
            cores, median(withZoom), median(outline),
            static_cast<long long>(karumia::platform::kOutlineZoomTime.count()), median(full));
        return 0;
    }
    const std::vector<double> here = inProcessFigures();
    if (here.size() == 4) {
        std::printf("viewer sandbox=0 cores=%d open_ms=%.1f full_decode_ms=%.1f\n", cores, here[0],
            here[2]);
        std::printf("viewer_cold sandbox=0 cores=%d open_ms=%.1f\n", cores, here[1]);
    }
    std::printf("viewer sandbox=1 cores=%d open_ms=%.1f full_decode_ms=%.1f\n", cores, median(open),
        median(full));
    std::printf("viewer_cold sandbox=1 cores=%d open_ms=%.1f\n", cores, median(cold));
    if (here.size() == 4)
        std::printf("viewer_sandbox open_ratio=%.2f cold_ratio=%.2f full_decode_ratio=%.2f "
                    "zoom_ratio=%.2f\n",
            median(open) / here[0], median(cold) / here[1], median(full) / here[2],
            median(withZoom) / here[3]);
    std::printf("viewer_zoom cores=%d click_to_picture_ms=%.1f outline_start_ms=%.1f zoom_ms=%lld "
                "full_decode_ms=%.1f\n",
        cores, median(withZoom), median(outline),
        static_cast<long long>(karumia::platform::kOutlineZoomTime.count()), median(full));
    std::fflush(stdout);
    runOnX();
    if (!twoCoresChild) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral("taskset"),
            { QStringLiteral("-c"), QStringLiteral("0,1"), QCoreApplication::applicationFilePath(),
                QStringLiteral("--two-cores") });
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            std::fprintf(stderr, "viewer_bench: the two-core run failed\n");
    }
    return 0;
}
