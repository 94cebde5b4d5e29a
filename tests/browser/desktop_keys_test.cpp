// SPDX-License-Identifier: MIT
// The keys users reach for and the names they read, on the real browser window
// offscreen: Enter opens the viewer, F5 reads the folder again, a cell's
// tooltip, its caption and the preview's label give the name, and the folder
// list follows subfolders made and removed while it shows them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QToolTip>

#include "browser/desktop_controls.h"
#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnail_delegate.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/karumia_api.h"
#include "platform/desktop/fonts.h"
#include "platform/desktop/window_calls.h"
#include "support/browser_window_fixture.h"
#include "viewer/karumia_pre.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writePicture;
namespace sf = karumia::settings_file;

namespace {

// The first viewer window that does not report itself unloaded, or nullptr when there is none.
// Passing over unloaded ones keeps a viewer that an earlier step closed, but Qt has not yet
// deleted, from counting as open. The pointer is borrowed: the caller must not delete it.
viewer::Karumia_pre* openViewer()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* pre = qobject_cast<viewer::Karumia_pre*>(w); pre && !pre->isUnloaded())
            return pre;
    return nullptr;
}

// Escape goes straight to the viewer with sendEvent, so the keyboard focus plays no part. Treat
// pre as dangling once this returns.
void closeViewer(viewer::Karumia_pre* pre)
{
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(pre, &key);
    QCoreApplication::processEvents();
    // processEvents() alone does not deliver deferred deletes, so they are sent here by hand;
    // otherwise a viewer closed with deleteLater() would live on into the next step.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The folders the folder list offers, by their full paths.
QStringList listedFolders(const FolderList& list)
{
    QStringList folders;
    for (int i = 0; i < list.count(); ++i)
        folders << list.item(i)->toolTip();
    return folders;
}

class DesktopKeys : public testsupport::BrowserWindowFixture {
protected:
    void SetUp() override
    {
        BrowserWindowFixture::SetUp();
        // The viewer's zoom is drawn on a real screen only.
        platform::setAnimatedRectsHandler(
            [](QWidget*, int, const QRect&, const QRect&) { return true; });
    }
    void TearDown() override
    {
        // An empty handler replaces the stub, so it does not reach into tests that run later in
        // the same process.
        platform::setAnimatedRectsHandler({});
        BrowserWindowFixture::TearDown();
    }
    std::unique_ptr<Karumia_main> load(const QString& start)
    {
        // The start folder has to be in the settings before loadWindow() makes the window; written
        // later, it would not decide which folder the window opens with.
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, start, SettingsFilePath());
        auto w = loadWindow();
        w->activateWindow();
        // Key clicks and focus need an active window. EXPECT and not ASSERT, since a fatal
        // assertion cannot stand in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
};

} // namespace

TEST_F(DesktopKeys, EnterAndTheKeypadsEnterOnTheSelectedCellOpenTheViewer)
{
    const QString f = folder(QStringLiteral("enter"));
    ASSERT_TRUE(writePicture(f + QStringLiteral("/a.bmp"), { 80, 40 }, Qt::red));
    ASSERT_TRUE(writePicture(f + QStringLiteral("/b.bmp"), { 80, 40 }, Qt::blue));
    auto w = load(f);
    ASSERT_EQ(w->LVPic->count(), 2);

    // Qt gives the main Enter key and the keypad's different key codes, and the keypad's comes
    // with its own modifier, so both are tried.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = { { Qt::Key_Return, Qt::NoModifier }, { Qt::Key_Enter, Qt::KeypadModifier } };
    for (const auto& k : keys) {
        SCOPED_TRACE(int(k.key));
        // The second cell, b.bmp, is picked anew for each key: a viewer that wrongly opened the
        // first picture would show red and fail the blue check below.
        w->LVPic->setCurrentItem(w->LVPic->item(1));
        QTest::keyClick(w->LVPic, k.key, k.modifiers);
        // No wait here: the key click is handled before keyClick() returns, so the viewer must
        // already exist.
        viewer::Karumia_pre* pre = openViewer();
        ASSERT_NE(pre, nullptr) << "Enter opened no viewer";
        // The selected picture, b.bmp, in the middle of the screen.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return pre->Display->image().pixel(512, 384) == qRgb(0, 0, 255); }, 5000));
        // Closed before the next round, or openViewer() could find this one and hide that the
        // second key did nothing.
        closeViewer(pre);
    }

    // No selected cell: Enter opens nothing.
    w->LVPic->clearSelection();
    // clearSelection() leaves the current item in place, so this also shows that Enter goes by the
    // selection and not by the current cell.
    QTest::keyClick(w->LVPic, Qt::Key_Return);
    EXPECT_EQ(openViewer(), nullptr);
}

TEST_F(DesktopKeys, F5ReadsTheFolderAgainAndAFolderGoneSinceGoesUp)
{
    const QString outer = folder(QStringLiteral("f5"));
    const QString inner = folder(QStringLiteral("f5/inner"));
    ASSERT_TRUE(writePicture(inner + QStringLiteral("/a.bmp"), { 80, 40 }, Qt::red));
    auto w = load(inner);
    ASSERT_EQ(w->LVPic->count(), 1);

    // Written behind the window's back: only the F5 that follows brings it into the list.
    ASSERT_TRUE(writePicture(inner + QStringLiteral("/b.bmp"), { 40, 80 }, Qt::blue));
    QTest::keyClick(w.get(), Qt::Key_F5);
    // Checked without a wait, so F5 must have finished reading the folder by the time the key
    // click returns.
    ASSERT_EQ(w->LVPic->count(), 2);
    const QString added = inner + QStringLiteral("/b.bmp");
    EXPECT_EQ(w->LVPic->item(1)->data(Karumia_main::KeyRole).toString(), added);
    EXPECT_TRUE(w->Dict.contains(added)) << "no checksum pass";
    EXPECT_EQ(w->Dir1->path(), inner);

    // The selected picture, still listed, stays selected with its preview.
    w->LVPic->setCurrentItem(w->LVPic->item(1));
    w->LVPic_ItemClick(w->LVPic->item(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->ImgPreview->isVisibleTo(w.get()); }, 5000));
    QTest::keyClick(w.get(), Qt::Key_F5);
    ASSERT_NE(w->LVPic->currentItem(), nullptr);
    EXPECT_TRUE(w->LVPic->currentItem()->isSelected());
    EXPECT_EQ(w->LVPic->currentItem()->data(Karumia_main::KeyRole).toString(), added);
    // The preview may come back later than the key click, so the test waits up to five seconds and
    // calls pollPreview() itself on each try.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            w->pollPreview();
            return w->ImgPreview->isVisibleTo(w.get());
        },
        5000));
    EXPECT_EQ(w->LblFilename->text(), QStringLiteral("b.bmp"));

    // The shown folder vanishes while the window is on it. Its parent holds no pictures of its
    // own, so going up must leave the thumbnail list empty.
    ASSERT_TRUE(QDir(inner).removeRecursively());
    QTest::keyClick(w.get(), Qt::Key_F5);
    EXPECT_EQ(w->Dir1->path(), outer);
    EXPECT_EQ(w->LVPic->count(), 0);
}

TEST_F(DesktopKeys, ASubfolderMadeOrRemovedWhileShownComesAndGoesWithoutARebuild)
{
    const QString f = folder(QStringLiteral("watched"));
    ASSERT_TRUE(writePicture(f + QStringLiteral("/a.bmp"), { 80, 40 }, Qt::red));
    auto w = load(f);
    ASSERT_EQ(w->LVPic->count(), 1);
    // Kept for its address: the same pointer at row 0 later on means the list was not cleared and
    // filled again.
    QListWidgetItem* const cell = w->LVPic->item(0);
    QListWidgetItem* const shown = w->Dir1->currentItem();
    ASSERT_NE(shown, nullptr);
    const QString made = f + QStringLiteral("/新しいフォルダ");

    // A picture added meanwhile waits for F5.
    ASSERT_TRUE(writePicture(f + QStringLiteral("/b.bmp"), { 80, 40 }, Qt::blue));
    // Made after b.bmp is on disk, so whatever the new subfolder sets off could already see that
    // picture; the count must stay at 1 all the same.
    ASSERT_TRUE(QDir().mkdir(made));
    // Word of the change comes through the event loop, so the test waits on the list instead of
    // reading it once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return listedFolders(*w->Dir1).contains(made); }, 5000))
        << "the new subfolder is not listed";
    EXPECT_EQ(w->Dir1->currentItem()->toolTip(), f);
    EXPECT_EQ(w->LVPic->count(), 1);
    EXPECT_EQ(w->LVPic->item(0), cell) << "the thumbnails were built again";

    ASSERT_TRUE(QDir().rmdir(made));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !listedFolders(*w->Dir1).contains(made); }, 5000))
        << "the removed subfolder stays listed";
    EXPECT_EQ(w->Dir1->path(), f);
    EXPECT_EQ(w->LVPic->item(0), cell);
}

TEST_F(DesktopKeys, ACellsTooltipIsItsWholeNameAndTheLabelKeepsTheStartAndTheExtension)
{
    const QString f = folder(QStringLiteral("names"));
    const QString longName
        = QStringLiteral("とても長い名前の写真ファイル_2024年12月21日_東京駅前の夕景_その一.jpg");
    ASSERT_TRUE(writePicture(f + u'/' + longName, { 80, 40 }, Qt::red));
    ASSERT_TRUE(writePicture(f + QStringLiteral("/短い.bmp"), { 80, 40 }, Qt::blue));
    auto w = load(f);
    ASSERT_EQ(w->LVPic->count(), 2);
    QListWidgetItem* item = w->LVPic->item(0);
    ASSERT_EQ(item->text(), longName);

    EXPECT_EQ(item->toolTip(), longName);
    const QPoint at = w->LVPic->visualItemRect(item).center();
    // Sent to the viewport, which is where an item view takes its tooltip events; the position is
    // in the viewport's coordinates, with the global one beside it.
    QHelpEvent help(QEvent::ToolTip, at, w->LVPic->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(w->LVPic->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), longName);
    // Hidden so that this text cannot satisfy a later tooltip check.
    QToolTip::hideText();

    auto* label = qobject_cast<OutlinedLabel*>(w->LblFilename);
    ASSERT_NE(label, nullptr);
    w->LVPic_ItemClick(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->isVisible(); }, 5000));
    // text() keeps the whole name; only shownText() is shortened to the label's width.
    EXPECT_EQ(label->text(), longName);
    const QString shown = label->shownText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("とても長い"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral(".jpg"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
    QFont face = label->font();
    // Advances can change with antialiasing, so the text is measured with it off. At least 2
    // pixels of the label's width must stay free.
    face.setStyleStrategy(QFont::NoAntialias);
    EXPECT_LE(QFontMetrics(face).horizontalAdvance(shown), label->contentsRect().width() - 2);

    w->LVPic_ItemClick(w->LVPic->item(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == QStringLiteral("短い.bmp"); }, 5000));
    EXPECT_EQ(label->shownText(), QStringLiteral("短い.bmp"));
}

// The lowest row, from the top of their rects, where two cells' pixels differ;
// -1 when they do not.
int lowestDifferingRow(const QImage& shot, QRect a, QRect b)
{
    // Goes from the bottom up, so the first difference found is the lowest. Rows count from each
    // rect's own top, which lets cells in different places be compared. Both rects must have one
    // size and lie inside the shot.
    for (int y = a.height() - 1; y >= 0; --y)
        for (int x = 0; x < a.width(); ++x)
            if (shot.pixel(a.topLeft() + QPoint(x, y)) != shot.pixel(b.topLeft() + QPoint(x, y)))
                return y;
    return -1;
}

TEST_F(DesktopKeys, ACellsCaptionTakesTwoLinesAtMostAndNoNamePushesItsRowDown)
{
    // Rows 0, 1, 4 and 5 are used by index below: 0 and 1 must stay one-line names, and 4 must
    // sort last in the list.
    const struct {
        QString name;
        int lines;
        bool elided;
    } names[] = {
        { QStringLiteral("camera_0001.jpg"), 1, false },
        { QStringLiteral("夏.jpg"), 1, false },
        { QStringLiteral("summer_trip_kyoto_2024.jpg"), 2, false },
        // 49 characters: between words, and in Japanese.
        { QStringLiteral("holiday photos from the beach at sunset 00001.jpg"), 2, true },
        { QStringLiteral("龍安寺の石庭をめぐる夏の旅の思い出_二〇二四年八月十五日_"
                         "嵐山の竹林と渡月橋の夕暮れ時にて.jpg"),
            2, true },
        // 60 characters: no break between words, and in Japanese.
        { QStringLiteral("IMG_20240815_kyoto_temples_and_gardens_summer_trip_00001.jpg"), 2, true },
        { QStringLiteral("とても長い名前の写真ファイル_2024年12月21日_"
                         "東京駅前の夕景と丸の内の街並み_その一と二と三と四と五と六.jpg"),
            2, true },
    };
    const QString f = folder(QStringLiteral("captions"));
    for (const auto& n : names)
        ASSERT_TRUE(writePicture(f + u'/' + n.name, { 80, 40 }, Qt::red)) << n.name.toStdString();
    auto w = load(f);
    ASSERT_EQ(w->LVPic->count(), int(std::size(names)));
    ASSERT_EQ(w->LVPic->item(w->LVPic->count() - 1)->text(), names[4].name);
    // A current or selected cell would be painted differently, and the pixel comparison would take
    // that for caption text.
    w->LVPic->setCurrentItem(nullptr);
    w->LVPic->clearSelection();
    const QFont font = w->LVPic->font();
    const QFontMetrics metrics(font);
    const int width = w->LVPic->iconSize().width();

    // One size for every cell, the icon over two lines, whichever name is last
    // (a long one here).
    const QSize size = w->LVPic->visualItemRect(w->LVPic->item(0)).size();
    EXPECT_GE(size.height(), w->LVPic->iconSize().height() + 2 * metrics.lineSpacing());
    // Room for two lines but not three: with an icon 100 high and a line spacing of 15, the height
    // must be from 130 to 144.
    EXPECT_LT(size.height(), w->LVPic->iconSize().height() + 3 * metrics.lineSpacing());
    const QRect sight = w->LVPic->viewport()->rect();
    for (int i = 0; i < w->LVPic->count(); ++i) {
        const QRect rect = w->LVPic->visualItemRect(w->LVPic->item(i));
        EXPECT_EQ(rect.size(), size) << i;
        ASSERT_TRUE(sight.contains(rect)) << i;
    }

    const QImage shot
        = w->LVPic->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Cell rects index the shot's pixels directly, which holds only while one pixel of it is one
    // unit of the viewport.
    ASSERT_EQ(shot.size(), sight.size());
    const auto rectOf = [&](const QString& name) {
        // Found by text, as the list's order is not the table's.
        for (int i = 0; i < w->LVPic->count(); ++i)
            if (w->LVPic->item(i)->text() == name)
                return w->LVPic->visualItemRect(w->LVPic->item(i));
        return QRect();
    };
    // The same picture in every cell: two cells differ only in their captions.
    const QRect reference = rectOf(names[0].name);
    // Both captions have one line, so their lowest difference marks where the first line's ink
    // ends.
    const int firstLineEnds = lowestDifferingRow(shot, reference, rectOf(names[1].name));
    ASSERT_GT(firstLineEnds, w->LVPic->iconSize().height());

    for (const auto& n : names) {
        SCOPED_TRACE(n.name.toStdString());
        const QStringList lines = captionLines(n.name, font, width);
        // Fatal on a mismatch, because lines[0] and lines[1] are read below.
        ASSERT_EQ(lines.size(), n.lines) << lines.join(u'|').toStdString();
        for (const QString& line : lines)
            EXPECT_LE(metrics.horizontalAdvance(line), width) << line.toStdString();
        if (n.elided) {
            // The start of the name, and after the mark its end with the whole extension.
            EXPECT_TRUE(n.name.startsWith(lines[0]));
            ASSERT_TRUE(lines[1].startsWith(QStringLiteral("…")));
            EXPECT_TRUE(n.name.endsWith(lines[1].mid(1)));
            EXPECT_TRUE(lines[1].endsWith(QStringLiteral(".jpg")));
            EXPECT_GT(lines[0].size() + lines[1].size(), 10);
        } else {
            // Spaces are left out of the comparison, since a break between words may drop the one
            // it falls on.
            EXPECT_EQ(lines.join(QString()).remove(u' '), QString(n.name).remove(u' '));
        }
        if (n.lines == 2) {
            // Painted: a second line under the first, within the cell.
            const int lowest = lowestDifferingRow(shot, reference, rectOf(n.name));
            // If the first line's ink ends at row 110 and the line spacing is 16, the second's
            // must end from row 119 to 126: lower than one line reaches, higher than a third
            // would.
            EXPECT_GT(lowest, firstLineEnds + metrics.lineSpacing() / 2);
            EXPECT_LE(lowest, firstLineEnds + metrics.lineSpacing());
        }
    }

    // The whole name is in the tooltip.
    const QRect longest = rectOf(names[5].name);
    QHelpEvent help(
        QEvent::ToolTip, longest.center(), w->LVPic->viewport()->mapToGlobal(longest.center()));
    QCoreApplication::sendEvent(w->LVPic->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), names[5].name);
    QToolTip::hideText();
}

TEST(ElideFileName, KeepsTheStartAndTheWholeExtension)
{
    const QFontMetrics metrics(platform::uiFont());
    const QString stem = QStringLiteral("holiday-photos-from-the-beach-at-sunset-number-");
    const struct {
        QString name;
        QString extension; // that must survive
        int widthPercent; // of the name's own width
    } cases[] = {
        { stem + QStringLiteral("001.jpeg"), QStringLiteral(".jpeg"), 60 },
        { stem + QStringLiteral("001.jpeg"), QStringLiteral(".jpeg"), 25 },
        // An extension longer than half the room: the start, the mark, all of it.
        { stem + QStringLiteral(".a-very-long-extension"), QStringLiteral(".a-very-long-extension"),
            50 },
        // No extension, or a hidden name's leading dot: cut in the middle.
        { stem + stem, QString(), 50 },
        { QStringLiteral(".") + stem, QString(), 50 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + std::to_string(c.widthPercent));
        // Widths are a share of the name's own, so the cases hold for whatever font is in use. The
        // division rounds down: an advance of 301 at 25 percent gives 75.
        const int width = metrics.horizontalAdvance(c.name) * c.widthPercent / 100;
        const QString shown = elideFileName(c.name, metrics, width);
        EXPECT_LE(metrics.horizontalAdvance(shown), width);
        EXPECT_TRUE(shown.contains(QStringLiteral("…"))) << shown.toStdString();
        EXPECT_TRUE(shown.startsWith(c.name.left(4))) << shown.toStdString();
        if (!c.extension.isEmpty())
            EXPECT_TRUE(shown.endsWith(c.extension)) << shown.toStdString();
    }
    // A name that fits stands whole.
    const QString fits = QStringLiteral("a.jpg");
    // The exact width is the boundary: a name just as wide as its room must not be cut.
    EXPECT_EQ(elideFileName(fits, metrics, metrics.horizontalAdvance(fits)), fits);
}
