// SPDX-License-Identifier: MIT
// The thumbnail passes and the preview on the real browser window, offscreen.
#include <gtest/gtest.h>

#include <chrono>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QThread>
#include <QTimer>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/preview_decoder.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "common/app_settings.h"
#include "common/karumia_api.h"
#include "platform/desktop/pointer.h"
#include "platform/files/file_names.h"
#include "support/browser_window_fixture.h"
#include "support/picture_encoders.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writeBytes;
using karumia::testing::writePicture;
namespace sf = karumia::settings_file;

namespace {

// Each test writes its files into folders of its own, starts the window through load() and then
// reads the window's widgets and lists directly. No test loads a second window; a later change
// goes through Dir1, Combo_Kind or a direct call of the passes.
class Thumbnails : public testsupport::BrowserWindowFixture {
protected:
    // The start folder and the file pattern reach the window through the settings file, so both
    // have to be written before loadWindow() is called. The default pattern leaves out PNG, HEIC,
    // AVIF and JPEG XL; a test that needs those must pass its own.
    std::unique_ptr<Karumia_main> load(
        const QString& start, const QString& pattern = QStringLiteral("*.bmp;*.jpg;*.gif;*.ico"))
    {
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, start, SettingsFilePath());
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFilter, pattern, SettingsFilePath());
        return loadWindow();
    }
};

// Has to give the same text as the window's own keys, which are the folder, one slash and the file
// name. The name is read as UTF-8, so a file whose name is not valid UTF-8 cannot be looked up
// through here.
QString key(const QString& folder, const char* name)
{
    return folder + QLatin1Char('/') + QString::fromUtf8(name);
}

// The items of LVPic as key and text, with the entries of ImgThumb beside them.
void expectListsOf(const Karumia_main& w, const QString& folder, const QStringList& names)
{
    // An ASSERT in a helper leaves the helper and not the calling test, so the caller runs on
    // after a wrong count. The counts come first because the loop below indexes both lists by the
    // positions of names.
    ASSERT_EQ(w.LVPic->count(), names.size());
    ASSERT_EQ(w.ImgThumb.count(), names.size());
    // Position matters as well as content: entry i of LVPic, entry i of ImgThumb and names[i] must
    // describe the same file, so names has to be given in the order the window lists it.
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QString k = folder + QLatin1Char('/') + names[i];
        EXPECT_EQ(w.LVPic->item(i)->data(Karumia_main::KeyRole).toString(), k);
        EXPECT_EQ(w.LVPic->item(i)->text(), names[i]);
        EXPECT_FALSE(w.LVPic->item(i)->icon().isNull());
        EXPECT_EQ(w.ImgThumb.at(i).key, k);
        // The tag of an entry is the checksum text of its file, the same one the checksum pass put
        // in Dict under the same key.
        EXPECT_EQ(w.ImgThumb.at(i).tag, w.Dict.value(k));
        EXPECT_EQ(w.ImgThumb.at(i).cell.size(), QSize(120, 120));
    }
}

} // namespace

TEST_F(Thumbnails, ChecksumTextsAndTheFolderSignature)
{
    const QString f = folder("ab");
    writeBytes(key(f, "a.jpg"), "abc"); // not pictures: the checksum pass does not care
    writeBytes(key(f, "b.jpg"), "ob");
    auto w = load(f);
    EXPECT_EQ(w->FilePath, f + QLatin1Char('/'));
    ASSERT_EQ(w->Dict.size(), 2);
    // The checksum is a CRC-32 written as upper-case hex without leading zeros: eight digits for
    // the content abc, but just four for ob on the next line.
    EXPECT_EQ(w->Dict.value(key(f, "a.jpg")), QStringLiteral("352441C2"));
    EXPECT_EQ(w->Dict.value(key(f, "b.jpg")), QStringLiteral("65E3"));
    // The tag of the list as a whole is the folder signature, unlike the tag of an entry, which
    // belongs to one file.
    EXPECT_EQ(w->ImgThumb.tag, QStringLiteral("C6043C0B"));
    expectListsOf(*w, f, { "a.jpg", "b.jpg" });
    // Neither file is a picture: both cells show the invalid-picture mark.
    EXPECT_EQ(w->ImgThumb.at(0).cell, invalidCell(thumbnailTile()));
    EXPECT_FALSE(w->PB1->isVisible());
    EXPECT_FALSE(w->PicImg->isVisible());
    EXPECT_FALSE(w->messageShown());
}

TEST_F(Thumbnails, OneEmptyFile)
{
    const QString f = folder("empty-file");
    writeBytes(key(f, "nothing.bmp"), "");
    auto w = load(f);
    // The CRC-32 of no bytes is zero, and with leading zeros dropped that leaves the single digit
    // 0.
    EXPECT_EQ(w->Dict.value(key(f, "nothing.bmp")), QStringLiteral("0"));
    // With one file, the signature is the CRC-32 of that file's checksum text, here of the one
    // character 0. An empty file therefore still gives a signature that is not zero.
    EXPECT_EQ(w->ImgThumb.tag, QStringLiteral("F4DBDF21"));
    expectListsOf(*w, f, { "nothing.bmp" });
}

TEST_F(Thumbnails, AnEmptyFolderKeepsTheLastSignature)
{
    const QString ab = folder("ab");
    writeBytes(key(ab, "a.jpg"), "abc");
    writeBytes(key(ab, "b.jpg"), "ob");
    const QString none = folder("none");
    writeBytes(key(none, "notes.txt"), "not listed");
    auto w = load(ab);
    ASSERT_EQ(w->LVPic->count(), 2);
    // setPath() comes back after the whole rebuild, so the lists can be checked on the next line
    // without running an event loop. The folder does hold a file, but notes.txt does not match the
    // pattern.
    ASSERT_TRUE(w->Dir1->setPath(none));
    EXPECT_EQ(w->File1->count(), 0);
    EXPECT_EQ(w->LVPic->count(), 0);
    EXPECT_EQ(w->ImgThumb.count(), 0);
    // Still the signature of ab: an empty listing clears the two lists but leaves this tag alone,
    // so the tag by itself does not tell which folder is shown.
    EXPECT_EQ(w->ImgThumb.tag, QStringLiteral("C6043C0B"));
    EXPECT_EQ(w->Dict.size(), 2); // no checksum pass ran
    EXPECT_FALSE(w->PB1->isVisible());
    // A checksum pass over no files, called all the same, leaves the signature too.
    w->StoreCrc();
    EXPECT_EQ(w->ImgThumb.tag, QStringLiteral("C6043C0B"));
    // Called directly, the pass drops the two old entries before it finds that there is nothing to
    // read. Dict is emptied while the signature stays.
    EXPECT_TRUE(w->Dict.isEmpty());
}

TEST_F(Thumbnails, APatternChangeRebuildsEverything)
{
    const QString f = folder("mixed");
    writeBytes(key(f, "a.bmp"), "abc");
    writeBytes(key(f, "b.jpg"), "ob");
    auto w = load(f);
    ASSERT_EQ(w->LVPic->count(), 2);
    // The text is put in first and the handler then called directly, since it is the handler that
    // is expected to rebuild. The new pattern drops a.bmp, so a list left over from before would
    // still show two items.
    w->Combo_Kind->setEditText(QStringLiteral("*.jpg;*.jpeg"));
    w->Combo_Kind_Click();
    expectListsOf(*w, f, { "b.jpg" });
    EXPECT_EQ(w->Dict.size(), 1);
    EXPECT_EQ(w->ImgThumb.tag, QStringLiteral("E47A854C")); // CRC-32 of the text 65E3
}

TEST_F(Thumbnails, CellsShowEachPictureAt86OnTheTile)
{
    const QString f = folder("pictures");
    // The digits at the front of the names fix the listing order, so that entry i can be compared
    // with rects[i] and colours[i].
    ASSERT_TRUE(writePicture(key(f, "1-wide.bmp"), { 400, 200 }, Qt::red));
    ASSERT_TRUE(writePicture(key(f, "2-upright.jpg"), { 300, 600 }, Qt::blue));
    ASSERT_TRUE(writePicture(key(f, "3-square.gif"), { 100, 100 }, Qt::green));
    auto w = load(f);
    ASSERT_EQ(w->ImgThumb.count(), 3);
    // The longer side becomes 86 and the picture is centred on the 120 x 120 tile. For 400 x 200
    // that is 86 x 43, with left (120 - 86) / 2 = 17 and top (120 - 43) / 2 = 38.5, cut to 38. The
    // upright picture is the same with the axes swapped.
    const QRect rects[] = { { 17, 38, 86, 43 }, { 38, 17, 43, 86 }, { 17, 17, 86, 86 } };
    const QRgb colours[] = { 0xFFFF0000, 0xFF0000FF, 0xFF00FF00 };
    const QImage tile = thumbnailTile();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QImage& cell = w->ImgThumb.at(i).cell;
        const QRect& r = rects[i];
        // A black frame lies on the outermost pixels of the picture's rectangle.
        // QRect::bottomRight() is the last pixel inside, (102, 80) for the wide picture, so both
        // corners belong to the frame.
        EXPECT_EQ(cell.pixel(r.topLeft()), 0xFF000000u);
        EXPECT_EQ(cell.pixel(r.bottomRight()), 0xFF000000u);
        const QColor inside = cell.pixelColor(r.center());
        const QColor want = QColor::fromRgb(colours[i]);
        // JPEG does not keep colours exactly, so each channel may be off by up to 8.
        EXPECT_NEAR(inside.red(), want.red(), 8);
        EXPECT_NEAR(inside.green(), want.green(), 8);
        EXPECT_NEAR(inside.blue(), want.blue(), 8);
        // One pixel out from the corner the bare tile must show, which catches a frame or picture
        // drawn one pixel too large or out of place.
        EXPECT_EQ(cell.pixel(r.left() - 1, r.top() - 1), tile.pixel(r.left() - 1, r.top() - 1));
    }
}

TEST_F(Thumbnails, ACellFollowsTheContentNotTheName)
{
    const QString f = folder("changing");
    const QString other = folder("other");
    ASSERT_TRUE(writePicture(key(f, "p.bmp"), { 400, 200 }, Qt::red));
    auto w = load(f);
    // The wide picture covers x 17 to 102 and y 38 to 80 of the cell, so (60, 60) lies well inside
    // its frame.
    EXPECT_EQ(w->ImgThumb.at(0).cell.pixel(60, 60), 0xFFFF0000u);
    // Leaving for an empty folder and coming back makes the window read p.bmp again under an
    // unchanged path. A cell remembered by path alone would still be red at the end.
    ASSERT_TRUE(w->Dir1->setPath(other));
    ASSERT_TRUE(writePicture(key(f, "p.bmp"), { 400, 200 }, Qt::blue));
    ASSERT_TRUE(w->Dir1->setPath(f));
    EXPECT_EQ(w->ImgThumb.at(0).cell.pixel(60, 60), 0xFF0000FFu);
}

TEST_F(Thumbnails, EveryBadFileStillGetsItsItemAndTheRebuildEnds)
{
    const QString f = folder("bad");
    QStringList names = karumia::testing::makeBadFolder(f);
    auto w = load(f, QStringLiteral("*.bmp;*.jpg;*.gif;*.ico;*.png"));
    QStringList listed;
    for (int i = 0; i < w->File1->count(); ++i)
        listed << w->File1->fileName(i);
    // Every name is listed, the FIFO and the name that is not UTF-8 among them.
    QStringList sorted = names;
    // The listing is compared after sorting with the browser's own sortNames(), because the helper
    // need not return the names in that order.
    sortNames(sorted);
    // Must stop the test on a mismatch: the checks below find their entries by position in listed.
    ASSERT_EQ(listed, sorted);
    expectListsOf(*w, f, listed);
    EXPECT_EQ(w->Dict.size(), listed.size());
    for (const char* name : { "zero.jpg", "text-named.bmp", "truncated.jpg", "x.jpg" })
        EXPECT_EQ(w->ImgThumb.at(int(listed.indexOf(QString::fromUtf8(name)))).cell,
            invalidCell(thumbnailTile()));
    EXPECT_EQ(w->Dict.value(key(f, "zero.jpg")), QStringLiteral("0"));
    // x.jpg is the FIFO. It gets the text of an empty file because none of its content is read.
    EXPECT_EQ(w->Dict.value(key(f, "x.jpg")), QStringLiteral("0"));
    // A picture whose suffix names the wrong format is still read for its checksum, unlike the two
    // files above that end up with 0.
    EXPECT_NE(w->Dict.value(key(f, "png-named.jpg")), QStringLiteral("0"));
    EXPECT_FALSE(w->ImgThumb.tag.isEmpty());

    // The name that is not UTF-8 opens the very file stored under it.
    const QString raw = platform::decodeFileName(QByteArray("bad\xff\xfe.jpg"));
    const int bad = int(listed.indexOf(raw));
    ASSERT_GE(bad, 0);
    // The key is put together by hand because key() would read the raw bytes as UTF-8 and lose
    // them; decodeFileName() gives the form in which the window holds the name.
    EXPECT_NE(w->Dict.value(f + QLatin1Char('/') + raw), QStringLiteral("0"));
    const QImage cell = w->ImgThumb.at(bad).cell;
    const QColor inside = cell.pixelColor(60, 60);
    EXPECT_LT(inside.red(), 40);
    EXPECT_GT(inside.green(), 120);
    w->LVPic_ItemClick(w->LVPic->item(bad));
    EXPECT_EQ(w->LblFilename->text(), raw);
    EXPECT_EQ(w->LblFileInfo->text(), QStringLiteral(" 80w x  40h x  24b"));
    // 80 x 40 is enlarged to 270 x 135 and centred in the preview area, which starts at (21, 389)
    // and is 270 square.
    EXPECT_EQ(w->ImgPreview->geometry(), QRect(21, 457, 270, 135));
    const QColor shown = w->ImgPreview->pixmap().toImage().pixelColor(20, 10);
    EXPECT_LT(shown.red(), 40);
    EXPECT_GT(shown.green(), 120);
    // The FIFO is never opened to wait for a writer: the invalid-picture branch.
    w->LVPic_ItemClick(w->LVPic->item(int(listed.indexOf(QStringLiteral("x.jpg")))));
    EXPECT_EQ(w->ImgPreview->geometry(), QRect(96, 464, 120, 120));
    EXPECT_FALSE(w->LblFilename->isVisible());
    karumia::testing::removeBadNames(f);
}

TEST_F(Thumbnails, AFileDeletedBetweenListingAndReading)
{
    const QString f = folder("vanishing");
    writeBytes(key(f, "a.jpg"), "abc");
    ASSERT_TRUE(writePicture(key(f, "b.bmp"), { 40, 20 }, Qt::red));
    // The window starts on an empty folder, and the steps of a folder change are then done by
    // hand. Going through Dir1 would list and read in one call and leave no moment to delete the
    // file in between.
    auto w = load(folder("start"));
    w->FilePath = f + QLatin1Char('/');
    w->File1->setPath(w->FilePath);
    ASSERT_EQ(w->File1->count(), 2);
    QFile::remove(key(f, "b.bmp"));
    // The order matters: the checksum pass fills Dict, and the entries made by CreateThumbnails()
    // carry those checksum texts as tags. Neither call lists the folder again, so the deleted file
    // keeps its place and gets the checksum 0.
    w->StoreCrc();
    w->CreateThumbnails();
    EXPECT_EQ(w->Dict.value(key(f, "b.bmp")), QStringLiteral("0"));
    expectListsOf(*w, f, { "a.jpg", "b.bmp" });
}

TEST_F(Thumbnails, AFolderOfManyFiles)
{
    const QString f = folder("many");
    ASSERT_TRUE(writePicture(key(f, "0000.bmp"), { 40, 30 }, Qt::red));
    QFile first(key(f, "0000.bmp"));
    ASSERT_TRUE(first.open(QIODevice::ReadOnly));
    const QByteArray bytes = first.readAll();
    // Files 0001 to 4999 are byte copies of the first, so they share one checksum. Dict still has
    // to reach 5000 entries, because it is keyed by path and not by content.
    for (int i = 1; i < 5000; ++i)
        ASSERT_TRUE(
            writeBytes(f + QStringLiteral("/%1.bmp").arg(i, 4, 10, QLatin1Char('0')), bytes));
    auto w = load(folder("start"));
    // Timers still run during the rebuild (each file read once for its checksum
    // and its cell): the window goes on painting.
    bool timerRanDuringThePass = false;
    QObject::connect(w->PB1, &QProgressBar::valueChanged, w.get(), [&](int value) {
        // The timer is queued from inside a pass and looks at PB1 when it fires. If events ran
        // only after the rebuild, the bar would already be hidden and the flag would stay false.
        if (value == 100 && w->PB1->isVisible())
            QTimer::singleShot(0, w.get(), [&] { timerRanDuringThePass = w->PB1->isVisible(); });
    });
    ASSERT_TRUE(w->Dir1->setPath(f));
    EXPECT_TRUE(timerRanDuringThePass);
    EXPECT_EQ(w->LVPic->count(), 5000);
    EXPECT_EQ(w->ImgThumb.count(), 5000);
    EXPECT_EQ(w->LVPic->item(4999)->text(), QStringLiteral("4999.bmp"));
    EXPECT_EQ(w->Dict.size(), 5000);
}

// A folder change issued from inside the checksum pass (while it yields)
// abandons the pass; everything ends describing the folder asked for last.
TEST_F(Thumbnails, AChangeDuringTheChecksumPassTakesOver)
{
    const QString a = folder("a");
    const QString b = folder("b");
    for (int i = 0; i < 20; ++i)
        writeBytes(a + QStringLiteral("/a%1.jpg").arg(i), QByteArray::number(i));
    writeBytes(key(b, "b1.jpg"), "abc");
    writeBytes(key(b, "b2.jpg"), "ob");
    auto w = load(folder("start"));
    bool issued = false;
    QObject::connect(w->PB1, &QProgressBar::valueChanged, w.get(), [&](int value) {
        // The value 3 falls early among the 20 files of a, with plenty still to read. The flag
        // keeps a later 3 from issuing the change twice.
        if (!issued && value == 3 && w->FilePath == a + QLatin1Char('/')) {
            issued = true;
            // A zero timer makes the change start from the event loop the pass runs when it
            // yields, not from inside the progress signal. setPath(b) therefore runs nested in the
            // setPath(a) below, which must not write its own results over those of b when it
            // resumes.
            QTimer::singleShot(0, w.get(), [&] { w->Dir1->setPath(b); });
        }
    });
    ASSERT_TRUE(w->Dir1->setPath(a));
    EXPECT_TRUE(issued);
    EXPECT_EQ(w->FilePath, b + QLatin1Char('/'));
    expectListsOf(*w, b, { "b1.jpg", "b2.jpg" });
    EXPECT_EQ(w->Dict.size(), 2);
    EXPECT_EQ(w->Dict.value(key(b, "b1.jpg")), QStringLiteral("352441C2"));
    EXPECT_EQ(w->ImgThumb.tag, QStringLiteral("C6043C0B"));
    EXPECT_FALSE(w->PB1->isVisible());
    EXPECT_FALSE(w->messageShown());
}

// A click on an item while the checksum pass runs shows its preview, and the
// pointer stays the hourglass until the passes end.
TEST_F(Thumbnails, AClickDuringTheChecksumPassLeavesTheHourglass)
{
    const QString a = folder("a");
    for (int i = 0; i < 40; ++i)
        writePicture(a + QStringLiteral("/a%1.bmp").arg(i, 2, 10, QLatin1Char('0')), { 40, 20 },
            QColor(i * 6, 100, 50));
    auto w = load(folder("start"));
    bool clicked = false, hourglassAfterClick = false, previewShown = false;
    QObject::connect(w->PB1, &QProgressBar::valueChanged, w.get(), [&](int value) {
        // There must be an item to click, so a 5 reported while the list is still empty is passed
        // over.
        if (!clicked && value == 5 && w->FilePath == a + QLatin1Char('/')
            && w->LVPic->count() > 0) {
            clicked = true;
            w->LVPic_ItemClick(w->LVPic->item(0));
            // The slot holds up the pass, so the event loop cannot deliver a decode that finishes
            // later. Polling does it instead, for 500 rounds of 2 ms, about a second, before
            // giving up.
            for (int k = 0; k < 500 && !w->ImgPreview->isVisibleTo(w.get()); ++k) {
                w->pollPreview();
                QThread::msleep(2);
            }
            previewShown = w->ImgPreview->isVisibleTo(w.get());
            hourglassAfterClick = platform::isHourglassPointer();
        }
    });
    ASSERT_TRUE(w->Dir1->setPath(a));
    ASSERT_TRUE(clicked);
    EXPECT_TRUE(previewShown);
    // Two ways to go wrong are covered: the click's own work putting the normal pointer back too
    // early, and the passes leaving the hourglass behind when they end.
    EXPECT_TRUE(hourglassAfterClick) << "the pointer went back to normal inside the pass";
    EXPECT_FALSE(platform::isHourglassPointer());
}

// A change to a folder without matching files while the checksum pass runs
// ends that rebuild: both lists empty, none of the old folder's entries left,
// its reads cancelled (the pool has nothing of them left to do soon after).
TEST_F(Thumbnails, AChangeToAFolderWithoutPicturesDuringTheChecksumPassLeavesBothListsEmpty)
{
    const QString a = folder("a");
    const QString none = folder("none");
    QImage photo(640, 480, QImage::Format_RGB32);
    photo.fill(Qt::darkCyan);
    // The number after the JPEG data gives each file content of its own, so no two of the 60 share
    // a checksum, while the picture in front of it stays the same.
    for (int i = 0; i < 60; ++i)
        writeBytes(a + QStringLiteral("/a%1.jpg").arg(i, 2, 10, QLatin1Char('0')),
            karumia::testing::jpegBytes(photo) + QByteArray::number(i));
    writeBytes(key(none, "notes.txt"), "not listed");
    auto w = load(folder("start"));
    bool issued = false;
    QObject::connect(w->PB1, &QProgressBar::valueChanged, w.get(), [&](int value) {
        if (!issued && value == 3 && w->FilePath == a + QLatin1Char('/')) {
            issued = true;
            QTimer::singleShot(0, w.get(), [&] { w->Dir1->setPath(none); });
        }
    });
    ASSERT_TRUE(w->Dir1->setPath(a));
    ASSERT_TRUE(issued);
    EXPECT_EQ(w->FilePath, none + QLatin1Char('/'));
    EXPECT_EQ(w->LVPic->count(), 0);
    EXPECT_EQ(w->ImgThumb.count(), 0);
    EXPECT_FALSE(w->PB1->isVisible());
    EXPECT_FALSE(w->messageShown());
    EXPECT_FALSE(platform::isHourglassPointer());
    // Events a while later bring nothing of the old folder back.
    for (QElapsedTimer t; !t.isValid() || t.elapsed() < 300;) {
        if (!t.isValid())
            t.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(w->LVPic->count(), 0);
    EXPECT_EQ(w->ImgThumb.count(), 0);
}

// Closing the window (its end button, its close box) while the checksum pass
// yields ends the rebuild there: no thumbnail pass for a window that is gone.
TEST_F(Thumbnails, ClosingTheWindowDuringTheChecksumPassEndsTheRebuild)
{
    const QString a = folder("a");
    for (int i = 0; i < 30; ++i)
        writeBytes(a + QStringLiteral("/a%1.jpg").arg(i), QByteArray::number(i));
    auto w = load(folder("start"));
    bool closed = false;
    QObject::connect(w->PB1, &QProgressBar::valueChanged, w.get(), [&](int value) {
        // Taken while PicImg is hidden, and just once. The close is queued, so it reaches the
        // window when the pass next yields.
        if (!closed && value == 3 && !w->PicImg->isVisible()) {
            closed = true;
            QTimer::singleShot(0, w.get(), [&] { w->close(); });
        }
    });
    ASSERT_TRUE(w->Dir1->setPath(a));
    ASSERT_TRUE(closed);
    // close() does not destroy the window here: w still owns it, so its state can be read after
    // the rebuild has unwound.
    EXPECT_TRUE(w->unloaded());
    EXPECT_EQ(w->LVPic->count(), 0);
    EXPECT_EQ(w->ImgThumb.count(), 0);
    EXPECT_FALSE(w->PB1->isVisible());
    EXPECT_FALSE(w->PicImg->isVisible());
    EXPECT_FALSE(platform::isHourglassPointer());
    EXPECT_FALSE(w->messageShown());
}

TEST_F(Thumbnails, AfterARebuildNoPreviewIsVisible)
{
    const QString f = folder("p");
    ASSERT_TRUE(writePicture(key(f, "a.bmp"), { 80, 40 }, Qt::red));
    auto w = load(f);
    w->LVPic_ItemClick(w->LVPic->item(0));
    ASSERT_TRUE(w->LblFilename->isVisible());
    w->Combo_Kind_Click();
    EXPECT_FALSE(w->LblFilename->isVisible());
    EXPECT_FALSE(w->LblFileInfo->isVisible());
    // The preview is checked by position and not by isVisible(): the rebuild moves it above the
    // top edge, where its bottom is negative.
    EXPECT_LT(w->ImgPreview->geometry().bottom(), 0); // out of sight until the next click
}

TEST_F(Thumbnails, PreviewFitsInto270WithItsInformation)
{
    const QString f = folder("preview");
    struct Case {
        const char* name;
        QSize size;
        QRect rect;
        const char* info;
    };
    // The longer side becomes 270, small pictures being enlarged too, and the result is centred in
    // the square at (21, 389). For 800 x 400 the height is 135 and the top 389 + 67.5, rounded up
    // to 457; for 90 x 60 it is 389 + 45 = 434. The icon's line reads zero throughout although its
    // picture is shown. The letters in front keep the listing in table order.
    const Case cases[] = {
        { "a-wide.bmp", { 800, 400 }, { 21, 457, 270, 135 }, " 800w x  400h x  24b" },
        { "b-upright.jpg", { 300, 600 }, { 89, 389, 135, 270 }, " 300w x  600h x  24b" },
        { "c-square.gif", { 270, 270 }, { 21, 389, 270, 270 }, " 270w x  270h x  8b" },
        { "d-small.bmp", { 64, 32 }, { 21, 457, 270, 135 }, " 64w x  32h x  24b" },
        { "e-icon.ico", { 32, 32 }, { 21, 389, 270, 270 }, " 0w x  0h x  0b" },
        { "f-grey.jpg", { 90, 60 }, { 21, 434, 270, 180 }, " 90w x  60h x  8b" },
        { "g-palette.bmp", { 60, 90 }, { 66, 389, 180, 270 }, " 60w x  90h x  8b" },
    };
    for (const Case& c : cases) {
        if (QByteArray(c.name).startsWith("f-") || QByteArray(c.name).startsWith("g-")) {
            // The depth the file stores: a greyscale JPEG and a BMP with a palette.
            QImage grey(c.size, QImage::Format_Grayscale8);
            grey.fill(128);
            const QImage stored
                = c.name[0] == 'g' ? grey.convertToFormat(QImage::Format_Indexed8) : grey;
            // Saved straight from the QImage so that the file keeps 8 bits a pixel, which is the
            // depth the last two rows expect in the information line.
            ASSERT_TRUE(stored.save(key(f, c.name)));
            continue;
        }
        ASSERT_TRUE(writePicture(key(f, c.name), c.size, Qt::darkCyan));
    }
    auto w = load(f);
    ASSERT_EQ(w->LVPic->count(), int(std::size(cases)));
    for (int i = 0; i < w->LVPic->count(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        w->LVPic_ItemClick(w->LVPic->item(i));
        EXPECT_EQ(w->ImgPreview->geometry(), c.rect);
        EXPECT_TRUE(w->ImgPreview->isVisible());
        EXPECT_TRUE(w->ImgPreview->hasScaledContents());
        EXPECT_EQ(w->LblFilename->text(), QString::fromUtf8(c.name));
        EXPECT_EQ(w->LblFileInfo->text(), QString::fromLatin1(c.info));
        EXPECT_TRUE(w->LblFilename->isVisible());
        EXPECT_TRUE(w->LblFileInfo->isVisible());
    }
}

// The kinds Qt has no reader for: the line gives the depth the file codes its
// pixels in, three channels of 8 or 10 bits (and alpha), as for PNG.
TEST_F(Thumbnails, PreviewInformationOfHeicAvifAndJpegXl)
{
    const QString f = folder("kinds");
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QImage clear(120, 90, QImage::Format_ARGB32);
    clear.fill(qRgba(0, 128, 128, 100));
    using namespace karumia::test;
    // The depth is channels times bits: 3 x 8 = 24, 3 x 10 = 30, and 4 x 8 = 32 once there is
    // alpha. As above, the letters in front tie the list positions to the rows.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* info;
    } cases[] = {
        { "a.heic", encodeHeif(picture), " 300w x  200h x  24b" },
        { "b-deep.heic", encodeHeif(picture, { .bitDepth = 10 }), " 300w x  200h x  30b" },
        { "c-alpha.heic", encodeHeif(clear), " 120w x  90h x  32b" },
        { "d.avif", encodeHeif(picture, { .kind = HeifKind::Avif }), " 300w x  200h x  24b" },
        { "e.jxl", encodeJxl(picture), " 300w x  200h x  24b" },
    };
    for (const auto& c : cases)
        ASSERT_TRUE(writeBytes(key(f, c.name), c.bytes));
    auto w = load(f, QStringLiteral("*.heic;*.avif;*.jxl"));
    ASSERT_EQ(w->LVPic->count(), int(std::size(cases)));
    for (int i = 0; i < w->LVPic->count(); ++i) {
        SCOPED_TRACE(cases[i].name);
        w->LVPic_ItemClick(w->LVPic->item(i));
        EXPECT_EQ(w->LblFileInfo->text(), QString::fromLatin1(cases[i].info));
        EXPECT_TRUE(w->LblFileInfo->isVisible());
        // All the pictures are wider than high, so the width is the side that fills the 270.
        EXPECT_EQ(w->ImgPreview->width(), 270);
    }
}

TEST_F(Thumbnails, AnUnloadablePictureShowsTheInvalidImageThenStretchingReturns)
{
    const QString f = folder("invalid");
    ASSERT_TRUE(writePicture(key(f, "a.bmp"), { 800, 400 }, Qt::red));
    writeBytes(key(f, "b.jpg"), "not a picture");
    ASSERT_TRUE(writePicture(key(f, "c.bmp"), { 300, 600 }, Qt::red));
    auto w = load(f);
    ASSERT_EQ(w->LVPic->count(), 3);
    w->LVPic_ItemClick(w->LVPic->item(0));
    ASSERT_TRUE(w->LblFilename->isVisible());

    // Two ways to fail take the same branch: b.jpg never was a picture, while c.bmp was good when
    // its cell was made and is gone by the time of the click.
    for (int i : { 1, 2 }) {
        SCOPED_TRACE(i);
        if (i == 2)
            QFile::remove(key(f, "c.bmp")); // deleted since the list was built
        w->LVPic_ItemClick(w->LVPic->item(i));
        // The mark keeps its own 120 x 120 and is centred in the same square: 21 + 75 = 96 and 389
        // + 75 = 464.
        EXPECT_EQ(w->ImgPreview->geometry(), QRect(96, 464, 120, 120));
        EXPECT_TRUE(w->ImgPreview->isVisible());
        EXPECT_FALSE(w->LblFilename->isVisible());
        EXPECT_FALSE(w->LblFileInfo->isVisible());
        EXPECT_TRUE(w->ImgPreview->hasScaledContents()); // switched back on
        // Both sides are brought to one format first, since a trip through a pixmap may change the
        // format and images of different formats need not compare equal.
        EXPECT_EQ(w->ImgPreview->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
            invalidPictureImage().convertToFormat(QImage::Format_RGB32));
    }
    // Going back to a good picture shows that the failures left nothing behind: the preview is
    // stretched to the full width again and the labels return.
    w->LVPic_ItemClick(w->LVPic->item(0));
    EXPECT_EQ(w->ImgPreview->geometry(), QRect(21, 457, 270, 135));
    EXPECT_TRUE(w->LblFilename->isVisible());
}

// A click on a photograph of megabytes does not hold the window for its
// preview's decode (a double-click may follow it): the preview comes when the
// decode is done. A small picture is still shown by the click itself.
TEST_F(Thumbnails, AClickDoesNotWaitForTheDecodeOfALargePicture)
{
    const QString f = folder("large");
    ASSERT_TRUE(writePicture(key(f, "large.bmp"), { 700, 600 }, Qt::darkCyan)); // 1.2 MB
    ASSERT_TRUE(writePicture(key(f, "small.bmp"), { 80, 40 }, Qt::darkCyan));
    auto w = load(f);
    ASSERT_EQ(w->LVPic->count(), 2);
    // A wait long enough to be seen: the click would otherwise hold for it.
    PreviewDecoder::Options patient;
    patient.wait = std::chrono::seconds(20);
    w->setPreviewDecoder(std::make_unique<PreviewDecoder>(patient));

    const auto started = std::chrono::steady_clock::now();
    w->LVPic_ItemClick(w->LVPic->item(0));
    // The limit is half the decoder's wait of 20 seconds, so a click that sat out the whole wait
    // would fail, while a slow machine still has room.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The finished decode reaches the window through its events, so they have to be run here. The
    // deadline keeps a preview that never comes from hanging the test.
    while (!w->LblFileInfo->isVisible() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(w->LblFileInfo->text(), QStringLiteral(" 700w x  600h x  24b"));

    w->LVPic_ItemClick(w->LVPic->item(1));
    // No events are run between the click and this check, so the small picture must have been
    // shown before LVPic_ItemClick() returned. The text on the next line rules out the large
    // picture's information still standing there.
    EXPECT_TRUE(w->LblFileInfo->isVisible());
    EXPECT_EQ(w->LblFileInfo->text(), QStringLiteral(" 80w x  40h x  24b"));
}
