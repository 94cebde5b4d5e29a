// SPDX-License-Identifier: MIT
// The full-size viewer opening a 12-megapixel camera JPEG on a 1920 x 1080
// screen, from the double-click to the picture drawn (the zoom left out),
// against one full decode of the same file, medians of nine rounds each:
//   viewer open_ms=... full_decode_ms=...
// open_ms is the browser's own sequence with no pause between its events: the
// press on the thumbnail, the click (the preview), then the double-click. The
// second line opens the viewer alone, with nothing loaded ahead:
//   viewer_cold open_ms=...
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QTemporaryDir>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "common/app_settings.h"
#include "platform/picture.h"
#include "platform/pointer.h"
#include "platform/program_folder.h"
#include "platform/window_calls.h"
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

} // namespace

int main(int argc, char** argv)
{
    // An offscreen screen of 1920 x 1080.
    QTemporaryDir dir;
    const QString screenFile = dir.filePath(QStringLiteral("screen.json"));
    {
        QFile f(screenFile);
        if (!dir.isValid() || !f.open(QIODevice::WriteOnly))
            return 1;
        f.write(R"({ "synchronousWindowSystemEvents": true, "windowFrameMargins": false,
            "screens": [ { "name": "s", "x": 0, "y": 0, "width": 1920, "height": 1080,
            "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] })");
    }
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screenFile));
    QApplication app(argc, argv);
    karumia::platform::setProgramFolderOverride(dir.path());
    QDir(dir.path()).mkdir(QStringLiteral("pictures"));
    const QString file = dir.filePath(QStringLiteral("pictures/camera.jpg"));
    if (!karumia::bench::photo(4000, 3000, 1).save(file, "JPG", 92)) {
        std::fprintf(stderr, "cannot write the picture\n");
        return 1;
    }
    karumia::platform::setAnimatedRectsHandler(
        [](QWidget*, int, const QRect&, const QRect&) { return true; });
    karumia::browser::Karumia_main browser;
    browser.Form_Load();
    browser.Dir1->setPath(dir.filePath(QStringLiteral("pictures")));
    if (browser.LVPic->count() != 1) {
        std::fprintf(stderr, "the picture is not listed\n");
        return 1;
    }
    QListWidgetItem* item = browser.LVPic->item(0);
    browser.LVPic->setCurrentItem(item);

    const auto closeViewer = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* pre = qobject_cast<karumia::viewer::Karumia_pre*>(w);
                pre && !pre->isUnloaded())
                pre->Form_Unload();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    constexpr int kRounds = 9;
    std::vector<double> open, cold, full;
    for (int round = 0; round < kRounds + 1; ++round) {
        browser.LVPic_MouseDown(item);
        browser.LVPic_ItemClick(item);
        const double o = millis([&] { browser.LVPic_DblClick(); });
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
        if (round == 0)
            continue; // the first round warms the caches and the reader plugins
        open.push_back(o);
        cold.push_back(c);
        full.push_back(d);
    }
    std::printf("viewer open_ms=%.1f full_decode_ms=%.1f\n", median(open), median(full));
    std::printf("viewer_cold open_ms=%.1f\n", median(cold));
    return 0;
}
