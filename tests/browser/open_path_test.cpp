// SPDX-License-Identifier: MIT
// Paths handed to the browser window: the command line's at start and a later
// start's while it runs. A picture opens its folder, selected, in view and
// previewed; a path that opens nothing leaves everything as it was.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/app_settings.h"
#include "common/karumia_api.h"
#include "support/browser_window_fixture.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writeBytes;
using karumia::testing::writePicture;
namespace sf = karumia::settings_file;

namespace {

// Two folders tell the outcomes apart: the settings name "stored" with its single picture, and the
// paths under test lead to "写真". Whichever folder is open afterwards shows whether the path was
// taken.
class OpenPath : public testsupport::BrowserWindowFixture {
protected:
    void SetUp() override
    {
        BrowserWindowFixture::SetUp();
        stored = folder(QStringLiteral("stored"));
        ASSERT_TRUE(writePicture(stored + QStringLiteral("/s.bmp"), { 40, 30 }, Qt::blue));
        // Enough cells that the last ones lie below the list's first screen.
        photos = folder(QStringLiteral("写真"));
        for (int i = 0; i < 60; ++i)
            ASSERT_TRUE(
                writePicture(photos + QStringLiteral("/p%1.bmp").arg(i, 2, 10, QLatin1Char('0')),
                    { 40, 30 }, Qt::red));
        // The one picture that *.bmp doesn't list: the folder has 61 entries under the full
        // pattern and 60 under *.bmp.
        ASSERT_TRUE(writePicture(photos + QStringLiteral("/wide.gif"), { 80, 40 }, Qt::green));
        writeBytes(photos + QStringLiteral("/notes.txt"), "not a picture");
    }

    std::unique_ptr<Karumia_main> start(
        const QString& path, const QString& pattern = QStringLiteral("*.bmp;*.jpg;*.gif;*.ico"))
    {
        // The settings are written anew on each call, so a folder saved by an earlier window's
        // exit doesn't carry over into the next case. They must be there, and the start path set,
        // before Form_Load() runs.
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, stored, SettingsFilePath());
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFilter, pattern, SettingsFilePath());
        auto w = std::make_unique<Karumia_main>();
        w->setStartPath(path);
        w->Form_Load();
        return w;
    }

    // The picture of key selected, current, inside the list's visible face and
    // previewed with its name.
    static void expectShown(const Karumia_main& w, const QString& key)
    {
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        QListWidgetItem* item = w.LVPic->currentItem();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->data(Karumia_main::KeyRole).toString(), key);
        EXPECT_TRUE(item->isSelected());
        EXPECT_TRUE(w.LVPic->viewport()->rect().contains(w.LVPic->visualItemRect(item)))
            << "not scrolled into view";
        // The preview may come after the selection, so events are run for up to five seconds until
        // the name shows. The text and the picture are checked only after that.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.LblFilename->isVisible(); }, 5000));
        EXPECT_EQ(w.LblFilename->text(), item->text());
        EXPECT_TRUE(w.ImgPreview->isVisible());
    }

    QString stored;
    QString photos;
};

} // namespace

TEST_F(OpenPath, APictureGivenAtStartOpensItsFolderSelectedInViewAndPreviewed)
{
    const QString picture = photos + QStringLiteral("/p57.bmp");
    auto w = start(picture);
    EXPECT_EQ(w->Dir1->path(), photos);
    ASSERT_EQ(w->LVPic->count(), 61);
    expectShown(*w, picture);
    // Row 57 lies below the first screen, so the list must have scrolled to show it.
    EXPECT_GT(w->LVPic->verticalScrollBar()->value(), 0);
    // The folder list's folder is the one written at exit.
    w->close();
    // start() had written the stored folder here, so finding the other one shows that closing the
    // window saved it.
    EXPECT_EQ(Karumia_Api::ReadIniValue(sf::kSection, sf::kKeyFolder, SettingsFilePath()), photos);
}

TEST_F(OpenPath, AFolderGivenAtStartOpensAndWhatOpensNothingLeavesTheStoredOne)
{
    // The missing picture lies in a folder that exists, and still that folder isn't opened: the
    // stored one stays. The empty path is a start without any path.
    struct Case {
        QString path;
        QString folder;
    } cases[] = {
        { photos, photos },
        { photos + QStringLiteral("/gone.jpg"), stored },
        { QString(), stored },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        auto w = start(c.path);
        EXPECT_EQ(w->Dir1->path(), c.folder);
        // Passes both with no current item and with a current one that isn't selected; a list may
        // have a current row without a selection.
        EXPECT_EQ(w->LVPic->currentItem() && w->LVPic->currentItem()->isSelected(), false);
        EXPECT_FALSE(w->LblFilename->isVisible());
    }
}

TEST_F(OpenPath, APictureOutsideThePatternTakesTheFirstEntryThatListsIt)
{
    const QString picture = photos + QStringLiteral("/wide.gif");
    auto w = start(picture, QStringLiteral("*.bmp"));
    // *.bmp doesn't list wide.gif, so the choice moves to an entry that does, and the setting has
    // to follow the box.
    EXPECT_EQ(w->Combo_Kind->currentText(), QStringLiteral("*.bmp;*.jpg;*.gif;*.ico"));
    EXPECT_EQ(AppSettings.FileFilter, QStringLiteral("*.bmp;*.jpg;*.gif;*.ico"));
    expectShown(*w, picture);

    // A file no entry lists: its folder opens, the pattern stays.
    auto other = start(photos + QStringLiteral("/notes.txt"), QStringLiteral("*.bmp"));
    EXPECT_EQ(other->Dir1->path(), photos);
    EXPECT_EQ(other->Combo_Kind->currentText(), QStringLiteral("*.bmp"));
    // The 60 bitmaps: wide.gif stays out because the pattern was kept.
    EXPECT_EQ(other->LVPic->count(), 60);
    EXPECT_FALSE(other->LblFilename->isVisible());
}

TEST_F(OpenPath, ALaterStartsPathGoesThereOrLeavesTheRunningStateAsItWas)
{
    auto w = start(QString());
    ASSERT_EQ(w->Dir1->path(), stored);
    // Gives the window a previewed picture first, so that the refused paths below have a state
    // they could disturb.
    w->LVPic_ItemClick(w->LVPic->item(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->LblFilename->isVisible(); }, 5000));

    // A missing file in another folder that exists, a relative path and an empty one. Each must be
    // refused without changing folder, list or preview.
    for (const QString& bad :
        { photos + QStringLiteral("/gone.jpg"), QStringLiteral("relative.jpg"), QString() }) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_FALSE(w->openPath(bad));
        EXPECT_EQ(w->Dir1->path(), stored);
        EXPECT_EQ(w->LVPic->count(), 1);
        EXPECT_TRUE(w->LblFilename->isVisible());
        EXPECT_EQ(w->LblFilename->text(), QStringLiteral("s.bmp"));
    }

    const QString picture = photos + QStringLiteral("/p42.bmp");
    EXPECT_TRUE(w->openPath(picture));
    EXPECT_EQ(w->Dir1->path(), photos);
    expectShown(*w, picture);

    // Another picture of the folder shown: selected without a new read.
    const QString first = photos + QStringLiteral("/p00.bmp");
    // Kept for its address only: if the folder isn't read again, the same item object still stands
    // in row 0 after the call.
    QListWidgetItem* const before = w->LVPic->item(0);
    EXPECT_TRUE(w->openPath(first));
    EXPECT_EQ(w->LVPic->item(0), before);
    expectShown(*w, first);

    EXPECT_TRUE(w->openPath(stored));
    EXPECT_EQ(w->Dir1->path(), stored);
    // Opening a folder selects no picture, so the name of the one previewed before must be gone.
    EXPECT_FALSE(w->LblFilename->isVisible());
}
