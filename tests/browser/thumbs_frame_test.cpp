// SPDX-License-Identifier: MIT
// The preview frame after a folder is read, checked by the pixels of a screen
// capture. The capture of Qt's offscreen platform is what the windows painted,
// so this needs no X server; the X server's own captures are in thumbs_screenshot_test.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/app_settings.h"
#include "common/karumia_api.h"
#include "platform/files/program_folder.h"

using namespace karumia;
using namespace karumia::browser;
namespace sf = karumia::settings_file;

namespace {

QImage captureScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

} // namespace

// The progress bar stands over the preview frame while a folder is read; once
// it hides, the screen shows the band in the frame again.
TEST(ThumbnailScreen, TheFrameShowsTheBandAfterARebuild)
{
    QTemporaryDir dir;
    platform::setProgramFolderOverride(dir.path());
    AppSettings = AppSettingsRecord();
    const QString pictures = dir.filePath(QStringLiteral("pictures"));
    QDir().mkpath(pictures);
    ASSERT_TRUE(
        karumia::testing::writePicture(pictures + QStringLiteral("/a.bmp"), { 80, 40 }, Qt::red));
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, dir.path(), SettingsFilePath());

    Karumia_main w;
    w.Form_Load();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // The bar shows a value once the pass has worked 16 ms since it last showed
    // one: here every file is that slow.
    QObject::connect(w.PB1, &QProgressBar::valueChanged, &w, [] {
        QElapsedTimer slowFile;
        slowFile.start();
        while (slowFile.elapsed() < 20) { }
    });
    ASSERT_TRUE(w.Dir1->setPath(pictures));
    ASSERT_FALSE(w.PB1->isVisible());
    const QRect inside = w.Shape1->geometry().adjusted(1, 1, -1, -1);
    const QPoint origin = w.mapToGlobal(QPoint(0, 0));
    int stale = -1;
    // The X server shows what the window painted once its drawing has been flushed.
    for (int attempt = 0; attempt < 25 && stale != 0; ++attempt) {
        QTest::qWait(40);
        const QImage screen = captureScreen();
        stale = 0;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                if ((screen.pixel(origin + QPoint(x, y)) & 0xFFFFFF)
                    != (w.backgroundImage().pixel(x, y) & 0xFFFFFF))
                    ++stale;
    }
    EXPECT_EQ(stale, 0) << "pixels of the frame still show the progress bar";
    w.close();
    platform::setProgramFolderOverride(QString());
}
