// SPDX-License-Identifier: MIT
// What a user of the browser window meets first, on the offscreen screen: the
// frame after a rebuild, the labels on the band, the keyboard and the focus.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QTest>

#include "browser/app_settings.h"
#include "browser/karumia_api.h"
#include "browser/karumia_main.h"
#include "browser/layout.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnail_fixtures.h"
#include "support/browser_window_fixture.h"
#include "support/window_pixels.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writeBytes;
using karumia::testing::writePicture;
namespace sf = karumia::settings_file;

namespace {

class DesktopUi : public testsupport::BrowserWindowFixture {
protected:
    QString folder(const QString& name)
    {
        const QString f = m_dir.filePath(name);
        QDir().mkpath(f);
        return f;
    }
    std::unique_ptr<Karumia_main> load(const QString& start)
    {
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, start, SettingsFilePath());
        auto w = loadWindow();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
};

// The pixels of the frame's inside that differ from the band behind it,
// leaving out the rectangle the preview stands on.
int staleFramePixels(const Karumia_main& w, const QImage& shown, QRect preview = {})
{
    const QRect inside = w.Shape1->geometry().adjusted(1, 1, -1, -1);
    int stale = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (!preview.contains(x, y)
                && (shown.pixel(x, y) & 0xFFFFFF) != (w.backgroundImage().pixel(x, y) & 0xFFFFFF))
                ++stale;
    return stale;
}

} // namespace

// The progress bar stands over the frame while a folder is read; once it hides
// the frame shows the band again, around the invalid-picture image too.
TEST_F(DesktopUi, TheFrameShowsNoProgressBarAfterARebuild)
{
    const QString one = folder("one");
    ASSERT_TRUE(writePicture(one + QStringLiteral("/a.bmp"), { 80, 40 }, Qt::red));
    const QString two = folder("two");
    writeBytes(two + QStringLiteral("/a.jpg"), "not a picture");
    ASSERT_TRUE(writePicture(two + QStringLiteral("/b.bmp"), { 80, 40 }, Qt::red));
    auto w = load(folder("start"));
    // The bar shows a value once the pass has worked 16 ms since it last showed
    // one: here every file is that slow.
    QObject::connect(w->PB1, &QProgressBar::valueChanged, w.get(), [] {
        QElapsedTimer slowFile;
        slowFile.start();
        while (slowFile.elapsed() < 20) { }
    });
    for (const QString& f : { one, two }) {
        SCOPED_TRACE(f.toStdString());
        ASSERT_TRUE(w->Dir1->setPath(f));
        ASSERT_FALSE(w->PB1->isVisible());
        EXPECT_EQ(staleFramePixels(*w, testsupport::windowPixels(*w)), 0);
    }
    w->LVPic_ItemClick(w->LVPic->item(0));
    ASSERT_EQ(w->ImgPreview->geometry(), QRect(96, 464, 120, 120));
    EXPECT_EQ(staleFramePixels(*w, testsupport::windowPixels(*w), w->ImgPreview->geometry()), 0);
}
