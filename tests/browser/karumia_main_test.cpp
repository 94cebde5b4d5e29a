// SPDX-License-Identifier: MIT
// The real browser window on a 1024 x 768 offscreen screen.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "browser/assets.h"
#include "browser/karumia_main.h"
#include "browser/karumia_msg.h"
#include "browser/layout.h"
#include "browser/lists.h"
#include "browser/rebuild_marker.h"
#include "browser/settings_file.h"
#include "common/app_settings.h"
#include "common/command.h"
#include "common/karumia_api.h"
#include "platform/files/file_names.h"
#include "support/browser_window_fixture.h"

using namespace karumia;
using namespace karumia::browser;
namespace sf = karumia::settings_file;

namespace {

// Gives the tests three short helpers over the fixture's temporary folder: a path in it, an empty
// file in it, and a loaded window. A test first builds folders, files and perhaps a settings file
// there, then loads the window and reads its public widgets, and often closes it to check what was
// written back. The folder also serves as the user's home, so Pictures and the settings file are
// looked for in it. The settings record AppSettings is global and outlives a window, so a test
// that starts several windows resets it in between. The plain list, waiting window and band tests
// below do without the fixture.
class BrowserWindow : public testsupport::BrowserWindowFixture {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Makes an empty file; that is enough where only names matter. A subfolder in the name must
    // already exist, since opening a file does not create it. A failed ASSERT here leaves only
    // this helper: the failure is recorded, but the calling test runs on.
    void touch(const QString& name)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<Karumia_main> load() { return loadWindow(); }
};

} // namespace

TEST_F(BrowserWindow, CoversTheScreenWithTheDesignLayout)
{
    // Every absolute number below holds for this screen size only, so another size ends the test
    // here instead of failing each line.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
    auto w = load();
    EXPECT_EQ(w->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("かるみあ"));
    // The list starts at 312, 8 and leaves 5 pixels free on the right and 15 below: 707 wide and
    // 745 high here.
    EXPECT_EQ(w->LVPic->geometry(), QRect(312, 8, 1024 - 312 - 5, 768 - 8 - 15));
    // QRect::right() is the last column inside, left + width - 1, so 1 is added to get the edge:
    // 312 + 707 - 1 = 1018, and 1019 is 1024 - 5. The bottom works the same way.
    EXPECT_EQ(w->LVPic->geometry().right() + 1, 1024 - 5);
    EXPECT_EQ(w->LVPic->geometry().bottom() + 1, 768 - 15);
    EXPECT_EQ(w->PicImg->geometry(), QRect(96, 464, 120, 120));

    // Left, top, width and height. PB1 sits 4 pixels inside Shape1 on every side: 8 + 4 = 12 and
    // 297 - 8 = 289. The buttons overlap by one pixel: Cmd_Setting covers columns up to 88, where
    // Cmd_Slide begins.
    const std::pair<QWidget*, QRect> table[] = {
        { w->Drive1, { 8, 8, 153, 21 } },
        { w->Dir1, { 8, 32, 153, 306 } },
        { w->Combo_Kind, { 164, 8, 141, 21 } },
        { w->File1, { 164, 32, 141, 305 } },
        { w->Cmd_Setting, { 8, 344, 81, 25 } },
        { w->Cmd_Slide, { 88, 344, 77, 25 } },
        { w->Cmd_End, { 164, 344, 141, 25 } },
        { w->Shape1, { 8, 376, 297, 297 } },
        { w->PB1, { 12, 380, 289, 289 } },
        { w->Shape2, { 8, 676, 297, 21 } },
        { w->Shape3, { 8, 700, 297, 21 } },
        { w->LblFilename, { 8, 680, 293, 13 } },
        { w->LblFileInfo, { 8, 704, 293, 13 } },
    };
    for (const auto& [control, rect] : table) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_EQ(control->geometry(), rect);
    }
    EXPECT_EQ(w->Cmd_Setting->Caption(), QStringLiteral("設定"));
    EXPECT_EQ(w->Cmd_Slide->Caption(), QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"));
    EXPECT_EQ(w->Cmd_End->Caption(), QStringLiteral("終了"));
    for (auto* b : { w->Cmd_Setting, w->Cmd_Slide, w->Cmd_End })
        EXPECT_EQ(b->visualState(), common::Command::VisualState::Idle);
    EXPECT_EQ(w->Shape1->borderColor(), 0x800080);
    EXPECT_FALSE(w->PB1->isVisible());
    // After the thumbnail pass the preview is visible but out of sight until a click places it.
    EXPECT_FALSE(w->ImgPreview->isVisible() && w->ImgPreview->geometry().intersects(w->rect()));
    EXPECT_FALSE(w->LblFilename->isVisible());
    EXPECT_FALSE(w->LblFileInfo->isVisible());
}

// Worked example for row 100: 768 / 3.142 is about 244.43, sin(100 / 244.43) is about 0.3978,
// times 220 gives 87.515, so red is 88 and green and blue are 118. The divisor uses 3.142 and not
// pi, so the halves mirror each other only nearly: rows 192 and 576 differ before rounding and
// agree after it.
TEST_F(BrowserWindow, BandColoursAtSomeRows)
{
    // r = |sin(y / (768 / 3.142))| x 220, rounded half-even; green and blue are r + 30.
    struct Row {
        int y;
        int r;
    } const rows[] = {
        { 0, 0 }, // dark teal at the top
        { 1, 1 }, // 0.900
        { 100, 88 }, // 87.515
        { 192, 156 }, // 155.579
        { 383, 220 }, // 219.998
        { 384, 220 }, // pale cyan in the middle
        { 500, 196 }, // 195.667
        { 576, 156 }, // 155.516
        { 767, 1 }, // 0.810
    };
    auto w = load();
    const QImage& band = w->backgroundImage();
    ASSERT_EQ(band.height(), 768);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.y);
        // The largest red is 220, so green and blue reach at most 250 and need no clamping.
        const QRgb expected = qRgb(row.r, row.r + 30, row.r + 30);
        // The first and the last column are both read, to show that the colour reaches across the
        // whole width.
        EXPECT_EQ(band.pixel(0, row.y), expected);
        EXPECT_EQ(band.pixel(1023, row.y), expected);
    }
}

TEST_F(BrowserWindow, ComboEntriesAndTheStoredFilter)
{
    auto w = load();
    QStringList entries;
    for (int i = 0; i < w->Combo_Kind->count(); ++i)
        entries << w->Combo_Kind->itemText(i);
    // Must hold before entries[5] is read below.
    ASSERT_EQ(entries.size(), 6);
    EXPECT_EQ(entries.mid(0, 5),
        (QStringList { "*.bmp;*.jpg;*.gif;*.ico", "*.bmp", "*.jpg;*.jpeg", "*.gif", "*.ico" }));
    // The sixth lists every kind the program reads, each once.
    const QStringList every = entries[5].split(';');
    // Only membership is checked for the sixth entry, so its order is free and further patterns
    // may join it without a change here.
    for (const char* pattern : { "*.bmp", "*.jpg", "*.jpeg", "*.gif", "*.ico", "*.png", "*.webp",
             "*.tif", "*.heic", "*.heif", "*.avif", "*.jxl", "*.dng", "*.cr2", "*.cr3", "*.nef",
             "*.arw", "*.raf", "*.orf", "*.rw2" })
        EXPECT_TRUE(every.contains(QLatin1String(pattern))) << pattern;
    // A set drops duplicates, so the two sizes agree only when no pattern stands twice.
    EXPECT_EQ(QSet<QString>(every.begin(), every.end()).size(), every.size());
    // It is a stored value at exit, which the settings file holds up to 255 bytes.
    EXPECT_LT(entries[5].toUtf8().size(), 255);
}

// The box is far narrower than its long entry: the entry shows by its start
// and whole as the tooltip, and the list that drops down stays on the screen.
TEST_F(BrowserWindow, TheLongPatternShowsByItsStartAndItsListStaysOnTheScreen)
{
    auto w = load();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    PatternBox* box = w->Combo_Kind;
    QLineEdit* edit = box->lineEdit();
    const QString every = box->itemText(5);
    // The premise of the test: the text needs more than 4 x 141 = 564 pixels. If it fitted the
    // box, the checks for scrolling and the ellipsis would pass without proving anything.
    ASSERT_GT(edit->fontMetrics().horizontalAdvance(every), 4 * box->width());
    // The cursor at the text's start and at the box's left edge: the text is
    // not scrolled.
    auto startShown = [&] {
        return edit->cursorPosition() == 0
            && edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().x() < 8;
    };

    box->setCurrentIndex(0); // the long entry's row not highlighted
    box->setFocus(Qt::MouseFocusReason);
    box->showPopup();
    QAbstractItemView* list = box->view();
    QWidget* popup = list->window();
    // The geometry and the grabbed pixels below count only once the popup is really on the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
    EXPECT_EQ(box->screen()->availableGeometry(), QRect(0, 0, 1024, 768));
    // The window starts at 0, 0, so the popup's left edge in screen coordinates equals the box's x
    // of 164. Column 1023 is the last one on the screen.
    EXPECT_EQ(popup->geometry().left(), 164);
    EXPECT_LE(popup->geometry().right(), 1023);
    EXPECT_GE(popup->width(), box->width());
    // The long entry's row ends in an ellipsis: its three last marks are dots
    // on one line, where the clipped text would end in a letter or a star.
    const QModelIndex last = list->model()->index(5, 0);
    // Cut to the viewport, because the row's rectangle may reach past the visible part and the
    // grab is to end where the user sees the row end.
    const QRect row = list->visualRect(last).intersected(list->viewport()->rect());
    const QImage face = list->viewport()->grab(row).toImage();
    // The row's top right corner stands for the background. Any pixel of another colour counts as
    // ink, which is why the row must not be highlighted.
    const QRgb back = face.pixel(face.width() - 1, 0);
    // Each mark is the bounding box of neighbouring columns that hold ink. The scan runs leftwards
    // and stops once a fourth mark has begun, so the first three are complete by then.
    std::vector<QRect> marks; // from the right
    bool inMark = false;
    for (int x = face.width() - 1; x >= 0 && marks.size() <= 3; --x) {
        // Starts null and grows by each inked pixel of this column. Uniting a null QRect with
        // another gives the other, so a column without ink stays null.
        QRect ink;
        for (int y = 0; y < face.height(); ++y)
            if (face.pixel(x, y) != back)
                ink |= QRect(x, y, 1, 1);
        // An empty column ends the mark, and the next inked one opens a new mark.
        if (ink.isNull())
            inMark = false;
        else if (inMark)
            marks.back() |= ink;
        else {
            marks.push_back(ink);
            inMark = true;
        }
    }
    ASSERT_GE(marks.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // A dot is at most 3 x 3 pixels, and all three share the lowest row of the first. Letters
        // or a star from clipped text would be larger or stand higher.
        EXPECT_LE(marks[i].width(), 3);
        EXPECT_LE(marks[i].height(), 3);
        EXPECT_EQ(marks[i].bottom(), marks[0].bottom());
    }
    for (int i = 0; i < box->count(); ++i)
        EXPECT_EQ(box->itemData(i, Qt::ToolTipRole).toString(), box->itemText(i));

    // Picked with the mouse.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(last).center());
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(box->currentText(), every);
    // The ellipsis belongs to the painting of the list only: the box and the file list both
    // receive the whole text.
    EXPECT_EQ(w->File1->pattern(), every);
    EXPECT_TRUE(startShown()) << edit->cursorPosition();
    EXPECT_EQ(box->toolTip(), every);

    // Gone through with the keyboard: the end while the user is at it, the
    // start again once the focus leaves.
    w->activateWindow();
    // The window must be active again after the popup, or the box gets no keyboard focus and the
    // End key goes astray.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(box->hasFocus());
    QTest::keyClick(edit, Qt::Key_End);
    // Shows that the key really moved the cursor, so that the return to the start after the focus
    // leaves is not true from the outset.
    EXPECT_FALSE(startShown());
    w->File1->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(startShown()) << edit->cursorPosition();
}

TEST_F(BrowserWindow, AFirstStartListsEveryPictureAndAStoredPatternListStaysAsStored)
{
    for (const char* name : { "shot.png", "phone.HEIC", "old.bmp", "notes.txt" })
        touch(QString::fromLatin1(name));
    // The expected sixth entry is taken from a window that lives only for this expression. The
    // settings file is removed afterwards, so nothing that run may have written reaches the cases.
    const QString every = [this] { return load()->Combo_Kind->itemText(5); }();
    QFile::remove(SettingsFilePath());
    struct Case {
        const char* what;
        // Three states matter: no value means no file at all, an empty string means a file whose
        // filter is empty, and any other text is a stored filter. The first two lead to the sixth
        // entry.
        std::optional<QString> stored; // nullopt: no settings file
        QStringList listed;
    } const cases[] = {
        { "no settings file", std::nullopt, { "old.bmp", "phone.HEIC", "shot.png" } },
        { "an empty value", QString(), { "old.bmp", "phone.HEIC", "shot.png" } },
        { "the first entry", QStringLiteral("*.bmp;*.jpg;*.gif;*.ico"), { "old.bmp" } },
        { "a pattern of the user's", QStringLiteral("*.png"), { "shot.png" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(SettingsFilePath());
        if (c.stored)
            Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFilter, *c.stored, SettingsFilePath());
        // Puts the global record back to its defaults, so that a case does not start with the
        // filter of the one before it.
        AppSettings = AppSettingsRecord();
        const QString shown = c.stored && !c.stored->isEmpty() ? *c.stored : every;
        auto w = load();
        EXPECT_EQ(w->Combo_Kind->currentText(), shown);
        EXPECT_EQ(w->File1->pattern(), shown);
        // phone.HEIC is found through a lower-case pattern, so case does not count; notes.txt fits
        // no pattern and appears in no case.
        EXPECT_EQ(w->File1->fileNames(), c.listed);
        // The files are empty and give no picture, yet each listed file still gets its entry in
        // the thumbnail list.
        EXPECT_EQ(w->LVPic->count(), c.listed.size());
        w->close();
        // Written whole, so the next start reads the same list.
        EXPECT_EQ(
            Karumia_Api::ReadIniValue(sf::kSection, sf::kKeyFilter, SettingsFilePath()), shown);
    }
}

// "*.png" alone is none of the six entries. The box must show it as free text, the list must
// filter by it, and the exit must write it back without swapping it for an entry.
TEST_F(BrowserWindow, UnusualStoredFilterShowsFiltersAndIsWrittenBackUnchanged)
{
    touch(QStringLiteral("a.png"));
    touch(QStringLiteral("B.PNG"));
    touch(QStringLiteral("c.jpg"));
    Karumia_Api::WriteIniValue(
        sf::kSection, sf::kKeyFilter, QStringLiteral("*.png"), SettingsFilePath());
    auto w = load();
    EXPECT_EQ(w->Combo_Kind->currentText(), QStringLiteral("*.png"));
    ASSERT_EQ(w->File1->count(), 2);
    EXPECT_EQ(w->File1->fileName(0), QStringLiteral("a.png"));
    // The order ignores case: by plain character codes the capital B would come before a.
    EXPECT_EQ(w->File1->fileName(1), QStringLiteral("B.PNG"));
    w->close();
    EXPECT_TRUE(w->unloaded());
    EXPECT_EQ(Karumia_Api::ReadIniValue(sf::kSection, sf::kKeyFilter, SettingsFilePath()),
        QStringLiteral("*.png"));
}

TEST_F(BrowserWindow, Dir1ClickHidesThePreview)
{
    auto w = load();
    // Makes the preview and both labels visible first, since they are hidden after a start and the
    // click would otherwise have nothing to hide.
    w->LblOnOff(true);
    EXPECT_TRUE(w->ImgPreview->isVisible());
    EXPECT_TRUE(w->LblFilename->isVisible());
    ASSERT_GT(w->Dir1->count(), 0);
    const QRect first = w->Dir1->visualItemRect(w->Dir1->item(0));
    // The click goes to the viewport because visualItemRect() is given in its coordinates and item
    // views take their mouse events there.
    QTest::mouseClick(w->Dir1->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_FALSE(w->ImgPreview->isVisible());
    EXPECT_FALSE(w->LblFilename->isVisible());
    EXPECT_FALSE(w->LblFileInfo->isVisible());
}

TEST_F(BrowserWindow, PickingAnEntryFiltersAndIsWrittenAtExit)
{
    for (const char* name : { "a.jpg", "b.JPEG", "c.bmp", "d.gif" })
        touch(QString::fromLatin1(name));
    auto w = load();
    EXPECT_EQ(w->File1->count(), 4);
    w->Combo_Kind->setCurrentIndex(2);
    // setCurrentIndex() does not emit textActivated, which Qt keeps for a choice by the user, so
    // the test emits it itself.
    emit w->Combo_Kind->textActivated(w->Combo_Kind->itemText(2));
    EXPECT_EQ(AppSettings.FileFilter, QStringLiteral("*.jpg;*.jpeg"));
    EXPECT_EQ(w->File1->fileNames(), (QStringList { "a.jpg", "b.JPEG" }));
    EXPECT_FALSE(w->messageShown());
    w->Cmd_End_Click();
    EXPECT_EQ(Karumia_Api::ReadIniValue(sf::kSection, sf::kKeyFilter, SettingsFilePath()),
        QStringLiteral("*.jpg;*.jpeg"));
}

TEST_F(BrowserWindow, ClosingWritesAllEightKeysOnce)
{
    auto w = load();
    w->close();
    const QString file = SettingsFilePath();
    for (const QString& key : { sf::kKeyFolder, sf::kKeyFilter, sf::kKeyInterval, sf::kKeyBackColor,
             sf::kKeyRotation, sf::kKeyBgmKind, sf::kKeyBgmRepeat }) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_FALSE(Karumia_Api::ReadIniValue(sf::kSection, key, file).isEmpty());
    }
    EXPECT_EQ(Karumia_Api::ReadIniValue(sf::kSection, sf::kKeyFolder, file), m_dir.path());
    // With the file removed, a second unload would show itself by writing it anew.
    QFile::remove(file);
    w->close();
    EXPECT_FALSE(QFile::exists(file)); // the unload runs once
}

TEST_F(BrowserWindow, FolderChangeFollowsTheFolderList)
{
    QDir(m_dir.path()).mkdir(QStringLiteral("sub"));
    touch(QStringLiteral("sub/x.bmp"));
    touch(QStringLiteral("sub/.hidden.bmp"));
    auto w = load();
    EXPECT_EQ(w->Dir1->path(), m_dir.path());
    EXPECT_EQ(w->FilePath, m_dir.path() + u'/');
    EXPECT_EQ(w->File1->count(), 0);

    QListWidgetItem* sub = nullptr;
    // The row texts are trimmed before the comparison, so spaces around the name do not matter.
    for (int i = 0; i < w->Dir1->count(); ++i)
        if (w->Dir1->item(i)->text().trimmed() == QStringLiteral("sub"))
            sub = w->Dir1->item(i);
    ASSERT_NE(sub, nullptr);
    // Stands for a double click or Enter on the row; the change then runs through the folder list
    // as it does for the user.
    emit w->Dir1->itemActivated(sub);
    EXPECT_EQ(w->Dir1->path(), m_dir.filePath(QStringLiteral("sub")));
    EXPECT_EQ(w->FilePath, m_dir.filePath(QStringLiteral("sub/")));
    EXPECT_EQ(w->File1->fileNames(), QStringList { QStringLiteral("x.bmp") });
    EXPECT_EQ(w->File1->path(), w->FilePath);

    ASSERT_TRUE(w->Dir1->setPath(QStringLiteral("/")));
    // The root already ends in a slash, so none is added: "/" and not "//".
    EXPECT_EQ(w->FilePath, QStringLiteral("/"));
    EXPECT_EQ(w->Drive1->drive(), QStringLiteral("/"));
}

TEST_F(BrowserWindow, UnreadableDriveLeavesBothListsOnThePreviousOne)
{
    auto w = load();
    const QString folder = w->Dir1->path();
    const QString drive = w->Drive1->drive();
    // A drive that cannot be opened must move neither list; the setPath() at the end shows that
    // the folder list still accepts a change afterwards.
    w->Drive1_Change(QStringLiteral("/no/such/mount"));
    EXPECT_EQ(w->Dir1->path(), folder);
    EXPECT_EQ(w->Drive1->drive(), drive);
    EXPECT_TRUE(w->Dir1->setPath(QStringLiteral("/")));
}

TEST_F(BrowserWindow, GarbageSettingsFileStartsWithDefaultsAndKeepsItsBytes)
{
    QByteArray garbage;
    // 131 is odd, so the values run through all 256 bytes before they repeat: 7, 138, 13 and so
    // on. 2000 bytes make more than seven full rounds.
    for (int i = 0; i < 2000; ++i)
        garbage += char((i * 131 + 7) & 0xFF);
    // Without line feeds the garbage stays one line, and without an opening bracket it cannot be
    // taken for a section header.
    garbage.replace('\n', ' ').replace('[', ' ');
    {
        // The block closes the file, and so flushes it, before the window reads it.
        QFile f(SettingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage + "\r\n");
    }
    auto w = load();
    EXPECT_EQ(AppSettings.SlideInterval, 1);
    EXPECT_EQ(AppSettings.FileFilter, w->Combo_Kind->itemText(5));
    w->close();
    QFile f(SettingsFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray after = f.readAll();
    // The old bytes stay in front untouched, and the program's section is added behind them.
    EXPECT_TRUE(after.startsWith(garbage + "\r\n[Section]\r\n"));
}

TEST_F(BrowserWindow, StoredFolderIsOpenedAndAGoneOneFallsBack)
{
    QDir(m_dir.path()).mkdir(QStringLiteral("写真"));
    const QString photos = m_dir.filePath(QStringLiteral("写真"));
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, photos, SettingsFilePath());
    {
        auto w = load();
        EXPECT_EQ(w->Dir1->path(), photos);
        EXPECT_EQ(w->FilePath, photos + u'/');
        EXPECT_EQ(w->Drive1->drive(), m_dir.path()) << "the home folder holds it";
        EXPECT_EQ(w->File1->path(), photos);
    }
    // A folder that is gone: the Pictures folder when there is one, else home.
    Karumia_Api::WriteIniValue(
        sf::kSection, sf::kKeyFolder, photos + QStringLiteral("/gone"), SettingsFilePath());
    // Clears the folder the first window left in the global record, so that the fallback is chosen
    // afresh.
    AppSettings = AppSettingsRecord();
    {
        auto w = load();
        EXPECT_EQ(w->Dir1->path(), m_dir.path());
    }
    // Made only now: the window before had to find no Pictures folder to fall back to home.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Pictures")));
    AppSettings = AppSettingsRecord();
    auto w = load();
    EXPECT_EQ(w->Dir1->path(), m_dir.filePath(QStringLiteral("Pictures")));
    EXPECT_EQ(w->Drive1->drive(), m_dir.filePath(QStringLiteral("Pictures")));
}

// A run that died while it read the stored folder leaves the mark of that
// folder: the next start opens Pictures (home where Pictures is that folder);
// a mark of another folder, or none, changes nothing; a finished read and a
// normal end leave no mark.
TEST_F(BrowserWindow, AStartAfterARunThatDiedReadingTheStoredFolderOpensPictures)
{
    const QString pictures = m_dir.filePath(QStringLiteral("Pictures"));
    const QString photos = m_dir.filePath(QStringLiteral("写真"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    ASSERT_TRUE(QDir().mkpath(photos));
    touch(QStringLiteral("写真/a.bmp"));
    touch(QStringLiteral("Pictures/b.bmp"));
    const QString mark = rebuild_marker::path(SettingsFilePath());
    // The mark lies in the same folder as the settings file.
    EXPECT_EQ(QFileInfo(mark).path(), QFileInfo(SettingsFilePath()).path());
    const struct {
        // An empty "marked" means that no mark is written. The second case marks the folder with a
        // trailing slash, which still counts as the same folder.
        QString stored, marked, opened;
    } cases[] = {
        { photos, photos, pictures },
        { photos, photos + u'/', pictures },
        { photos, m_dir.filePath(QStringLiteral("other")), photos },
        { photos, QString(), photos },
        { pictures, pictures, m_dir.path() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.stored + " marked " + c.marked).toStdString());
        // Written anew for each case, because closing the previous window stored the folder that
        // one had open.
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, c.stored, SettingsFilePath());
        if (!c.marked.isEmpty())
            rebuild_marker::begin(c.marked, SettingsFilePath());
        AppSettings = AppSettingsRecord();
        auto w = load();
        EXPECT_EQ(w->Dir1->path(), c.opened);
        EXPECT_FALSE(QFile::exists(mark)) << "the read of the folder opened ended";
        // The mark is set again by hand, so that the check after close() tests the normal end and
        // not the finished read.
        rebuild_marker::begin(w->Dir1->path(), SettingsFilePath());
        w->close();
        EXPECT_FALSE(QFile::exists(mark)) << "a normal end leaves no mark";
    }
}

TEST_F(BrowserWindow, WithoutASettingsFileItStartsInPicturesAsXdgNamesIt)
{
    // xdg-user-dirs names the folder in the user's language.
    const QString pictures = m_dir.filePath(QStringLiteral("画像"));
    ASSERT_TRUE(QDir().mkpath(pictures));
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral(".config"))));
    QFile dirs(m_dir.filePath(QStringLiteral(".config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The escaped bytes are the UTF-8 form of the folder name created above, and $HOME has to be
    // replaced by the home folder for the two to match.
    dirs.write("XDG_PICTURES_DIR=\"$HOME/\xe7\x94\xbb\xe5\x83\x8f\"\n");
    // Flushes the text to the disk before the window starts and looks for it.
    dirs.close();
    auto w = load();
    EXPECT_EQ(AppSettings.StartFolder, pictures);
    EXPECT_EQ(w->Dir1->path(), pictures);
    // The settings file still lives in the program folder, not in Pictures.
    w->close();
    EXPECT_TRUE(QFile::exists(m_dir.filePath(QStringLiteral("かるみあ.ini"))));
}

TEST_F(BrowserWindow, AHomeFolderThatIsGoneStartsAtTheRoot)
{
    // Has to be set before the window loads, since the start folder and the drive list are made
    // from it.
    qputenv("HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("gone"))));
    auto w = load();
    EXPECT_EQ(w->Dir1->path(), QStringLiteral("/"));
    EXPECT_EQ(w->FilePath, QStringLiteral("/"));
    EXPECT_EQ(w->Drive1->itemText(0), QStringLiteral("/")) << "no entry for a home that is gone";
}

TEST_F(BrowserWindow, DriveListOffersHomeAndPicturesBeforeTheMountPoints)
{
    const QString pictures = m_dir.filePath(QStringLiteral("Pictures"));
    ASSERT_TRUE(QDir().mkpath(pictures + QStringLiteral("/2024")));
    ASSERT_TRUE(QDir().mkpath(m_dir.filePath(QStringLiteral("docs"))));
    auto w = load();
    // The count is a lower bound, because the mount points after the first entries differ from
    // machine to machine.
    ASSERT_GE(w->Drive1->count(), 3);
    EXPECT_EQ(w->Drive1->itemText(0), QStringLiteral("ホーム"));
    EXPECT_EQ(w->Drive1->itemData(0).toString(), m_dir.path());
    EXPECT_EQ(w->Drive1->itemText(1), QStringLiteral("ピクチャ"));
    EXPECT_EQ(w->Drive1->itemData(1).toString(), pictures);
    EXPECT_EQ(w->Drive1->itemText(2), QStringLiteral("/"));

    // The box shows the nearest entry that holds the folder list's folder.
    ASSERT_TRUE(w->Dir1->setPath(pictures + QStringLiteral("/2024")));
    // Home, Pictures and "/" all hold this folder; the deepest of them wins. For docs below that
    // is home, as Pictures does not hold it.
    EXPECT_EQ(w->Drive1->drive(), pictures);
    ASSERT_TRUE(w->Dir1->setPath(m_dir.filePath(QStringLiteral("docs"))));
    EXPECT_EQ(w->Drive1->drive(), m_dir.path());
    ASSERT_TRUE(w->Dir1->setPath(QStringLiteral("/")));
    EXPECT_EQ(w->Drive1->drive(), QStringLiteral("/"));

    // Picking an entry returns to the folder last shown under it.
    w->Drive1_Change(pictures);
    EXPECT_EQ(w->Dir1->path(), pictures + QStringLiteral("/2024"));
    EXPECT_EQ(w->FilePath, pictures + QStringLiteral("/2024/"));
    w->Drive1_Change(m_dir.path());
    // Pictures/2024 also lies under home and was shown more recently, but it counts for its
    // nearest entry, Pictures. Home therefore still remembers docs.
    EXPECT_EQ(w->Dir1->path(), m_dir.filePath(QStringLiteral("docs")));
    EXPECT_EQ(w->Drive1->drive(), m_dir.path());
}

TEST(BrowserLists, PatternsOrderAndHiddenFiles)
{
    QTemporaryDir dir;
    for (const char* name :
        { "b.JPG", "a.jpg", "A.jpg", "c.Jpeg", ".hidden.jpg", "d.png", "noext", "e.bmp" }) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder whose name fits the pattern; it must not appear among the files.
    QDir(dir.path()).mkdir(QStringLiteral("folder.jpg"));
    // A link to a file counts as the file, a dangling link does not; a FIFO and
    // a socket are files to the user (their readers refuse them without blocking).
    QFile::link(dir.filePath(QStringLiteral("a.jpg")), dir.filePath(QStringLiteral("link.jpg")));
    QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("dangling.jpg")));
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.jpg"))).constData(), 0600), 0);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const QByteArray sockPath = QFile::encodeName(dir.filePath(QStringLiteral("sock.bmp")));
    // Strictly smaller, so that at least one byte of the zeroed array is left to end the path.
    ASSERT_LT(size_t(sockPath.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, sockPath.constData(), size_t(sockPath.size()));
    // bind() creates the socket's file, and closing the descriptor leaves that file in place for
    // the list to find.
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    ::close(sock);
    FileList list;
    list.setPath(dir.path());
    // The cases show the pattern rules: case is ignored, and A.jpg stands before a.jpg; blanks
    // around a pattern and empty parts are dropped; "*.*" also takes a name without a dot;
    // brackets are plain characters and no set; an empty pattern lists nothing. The hidden file,
    // the folder and the dangling link appear in none of them.
    const std::pair<const char*, QStringList> cases[] = {
        { "*.jpg", { "A.jpg", "a.jpg", "b.JPG", "fifo.jpg", "link.jpg" } },
        { "*.JPG;*.jpeg", { "A.jpg", "a.jpg", "b.JPG", "c.Jpeg", "fifo.jpg", "link.jpg" } },
        { " *.bmp ; ; *.png", { "d.png", "e.bmp", "sock.bmp" } },
        { "*.*",
            { "A.jpg", "a.jpg", "b.JPG", "c.Jpeg", "d.png", "e.bmp", "fifo.jpg", "link.jpg",
                "noext", "sock.bmp" } },
        { "?.bmp", { "e.bmp" } },
        { "[ab].jpg", {} },
        { "", {} },
    };
    for (const auto& [pattern, names] : cases) {
        SCOPED_TRACE(pattern);
        list.setPattern(QString::fromLatin1(pattern));
        EXPECT_EQ(list.fileNames(), names);
        EXPECT_EQ(list.count(), names.size());
    }
}

// A folder whose name is not UTF-8 lists, opens and lies on its own volume.
TEST(BrowserLists, AFolderNamedInBytesThatAreNotUtf8)
{
    // Memory-backed storage is mounted apart from the root on Linux, so the
    // volume found is not "/" by accident.
    QTemporaryDir dir(QStringLiteral("/dev/shm/karumia-lists-XXXXXX"));
    if (!dir.isValid() || DriveList::mountPointOf(dir.path()) == QStringLiteral("/"))
        GTEST_SKIP() << "no separate memory-backed volume";
    // The bytes FF and FE occur in no valid UTF-8 text. The folder and its file are made with
    // system calls on raw bytes, so no conversion can alter the names on the way.
    const QByteArray raw = platform::encodeFileName(dir.path()) + "/\xFF\xFE";
    ASSERT_EQ(::mkdir(raw.constData(), 0700), 0);
    const int fd = ::open((raw + "/p\xE9.jpg").constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);

    FolderList folders;
    ASSERT_TRUE(folders.setPath(dir.path()));
    const QString inside = platform::decodeFileName(raw);
    // The new folder is the only subfolder, so it is the last row. The row's UserRole holds the
    // full path, which has to survive decoding for setPath() below to open it.
    ASSERT_EQ(folders.item(folders.count() - 1)->data(Qt::UserRole).toString(), inside);
    ASSERT_TRUE(folders.setPath(inside));
    EXPECT_EQ(folders.path(), inside);
    EXPECT_EQ(DriveList::mountPointOf(inside), DriveList::mountPointOf(dir.path()));
    FileList files;
    files.setPattern(QStringLiteral("*.jpg"));
    files.setPath(inside);
    EXPECT_EQ(files.fileNames(), QStringList { platform::decodeFileName("p\xE9.jpg") });

    ::unlink((raw + "/p\xE9.jpg").constData());
    ::rmdir(raw.constData());
}

TEST(BrowserLists, ANameWithALineBreakStandsOnOneRowAndStillOpens)
{
    QTemporaryDir dir;
    const QString odd = dir.filePath(QStringLiteral("two\nlines"));
    ASSERT_TRUE(QDir().mkdir(odd));
    // The temporary QFile creates the file and closes it at the end of the statement.
    QFile(odd + QStringLiteral("/a\tb.jpg")).open(QIODevice::WriteOnly);
    FolderList folders;
    ASSERT_TRUE(folders.setPath(dir.path()));
    QListWidgetItem* last = folders.item(folders.count() - 1);
    EXPECT_FALSE(last->text().contains(u'\n'));
    // The line feed is replaced by its visible symbol in the row's text alone. The real path stays
    // in UserRole, and that is what opens the folder.
    EXPECT_TRUE(last->text().endsWith(QStringLiteral("two\u240Alines")));
    EXPECT_EQ(last->data(Qt::UserRole).toString(), odd);
    ASSERT_TRUE(folders.setPath(odd));
    FileList files;
    files.setPattern(QStringLiteral("*.jpg"));
    files.setPath(odd);
    EXPECT_EQ(files.fileNames(), QStringList { QStringLiteral("a\tb.jpg") });
    // Calls the base class's count on purpose: it counts the rows of the widget itself, whatever
    // FileList::count() returns.
    ASSERT_EQ(files.QListWidget::count(), 1);
    EXPECT_EQ(files.item(0)->text(), QStringLiteral("a\u2409b.jpg"));
}

TEST(WaitingWindow, CentredWithItsPicture)
{
    Karumia_msg msg;
    // Centred on the 1024 x 768 screen: (1024 - 300) / 2 = 362 and (768 - 138) / 2 = 315.
    EXPECT_EQ(msg.geometry(), QRect((1024 - 300) / 2, (768 - 138) / 2, 300, 138));
    EXPECT_TRUE(msg.windowFlags() & Qt::Tool);
    EXPECT_TRUE(msg.windowFlags() & Qt::FramelessWindowHint);
    const QImage picture = waitPicture();
    ASSERT_EQ(picture.size(), QSize(300, 138));
    // The clipboard on the left and the words on the right are drawn.
    auto inked = [&](int x0, int x1) {
        int n = 0;
        for (int y = 4; y < 134; ++y)
            for (int x = x0; x < x1; ++x)
                n += picture.pixel(x, y) != qRgb(255, 255, 255);
        return n;
    };
    EXPECT_GT(inked(10, 110), 3000);
    EXPECT_GT(inked(115, 295), 1000);
    EXPECT_FALSE(windowIcon().isNull());
}

TEST(BandRows, DivisorAndRounding)
{
    EXPECT_EQ(bandRed(0, 768), 0);
    // sin(384 / (768 / 3.142)) = sin(1.571) just short of 1: 220 rounds to 220.
    EXPECT_EQ(bandRed(384, 768), 220);
    // One row past the last: sin(3.142) is slightly below zero, about -0.0004, and times 220 it
    // still rounds to 0.
    EXPECT_EQ(bandRed(768, 768), 0);
    EXPECT_EQ(bandRed(100, 768), 88); // 87.515
    EXPECT_EQ(bandRed(500, 768), 196); // 195.667

    // A client height of 0 draws no row and raises nothing.
    Karumia_main w;
    w.show();
    w.resize(300, 0);
    // Lets the pending show and resize events run, so that the background is checked after them.
    QCoreApplication::processEvents();
    EXPECT_LE(w.backgroundImage().height(), 1);
}

namespace {

// Notes every waiting window that is shown, wherever it comes from.
class ShowWatcher : public QObject {
public:
    // Installed on the application, it sees the events of every object. It returns false, so each
    // event goes on to its receiver and the watching changes nothing.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* msg = qobject_cast<Karumia_msg*>(object))
                shown.push_back(msg->geometry());
        return false;
    }
    // One entry for each show, with the geometry noted at that moment, because the waiting window
    // is gone again when folderChange() returns.
    std::vector<QRect> shown;
};

} // namespace

TEST_F(BrowserWindow, FolderChangeShowsTheWaitingWindowCentredAndUnloadsIt)
{
    auto w = load();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // Puts the focus elsewhere first, so that finding it on the thumbnail list afterwards is the
    // work of the folder change.
    w->Combo_Kind->setFocus();
    ShowWatcher watcher;
    // Installed after the load, so a waiting window shown during the start is not counted and
    // exactly one is expected.
    qApp->installEventFilter(&watcher);
    w->folderChange();
    qApp->removeEventFilter(&watcher);
    ASSERT_EQ(watcher.shown.size(), 1u);
    EXPECT_EQ(watcher.shown[0], QRect(362, 315, 300, 138));
    EXPECT_FALSE(w->messageShown());
    EXPECT_EQ(w->focusWidget(), w->LVPic)
        << (w->focusWidget() ? w->focusWidget()->metaObject()->className() : "none");
    EXPECT_TRUE(w->isActiveWindow());
}

// Run also on a screen whose windows get a frame: the frame, not only the
// client area, covers the screen, and the thumbnail list keeps its distances
// to the client's edges.
TEST_F(BrowserWindow, FramedWindowCoversTheScreen)
{
    auto w = load();
    EXPECT_EQ(w->frameGeometry(), QRect(0, 0, 1024, 768));
    // Measured against the client size and not against 1024 x 768: with a frame the client area is
    // smaller than the screen, and the margins of 5 and 15 must still hold.
    EXPECT_EQ(w->LVPic->geometry().right() + 1, w->width() - 5);
    EXPECT_EQ(w->LVPic->geometry().bottom() + 1, w->height() - 15);
    // The band has one row for each row of the client area, not of the framed window.
    EXPECT_EQ(w->backgroundImage().height(), w->height());
}
