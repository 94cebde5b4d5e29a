// SPDX-License-Identifier: MIT
// Files between the browser and other programs, offscreen: what Ctrl+C puts on
// the clipboard (the address, the copied file, the picture made only when it
// is asked for), what a dragged cell carries, and which drops onto the window
// open something.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "browser/desktop_controls.h"
#include "browser/file_transfer.h"
#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/karumia_api.h"
#include "platform/files/file_names.h"
#include "support/browser_window_fixture.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writeBytes;
using karumia::testing::writePicture;
namespace sf = karumia::settings_file;

namespace {

QImage pngPicture(const QMimeData& data)
{
    return QImage::fromData(data.data(QStringLiteral("image/png")), "PNG");
}

class FileTransfer : public testsupport::BrowserWindowFixture {
protected:
    std::unique_ptr<Karumia_main> load(const QString& start)
    {
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, start, SettingsFilePath());
        return loadWindow();
    }
    static QListWidgetItem* cellOf(const Karumia_main& w, const QString& path)
    {
        for (int i = 0; i < w.LVPic->count(); ++i)
            if (w.LVPic->item(i)->data(Karumia_main::KeyRole).toString() == path)
                return w.LVPic->item(i);
        return nullptr;
    }
};

} // namespace

TEST_F(FileTransfer, TheClipboardsCopyCarriesTheAddressTheCopiedFileAndThePictureWhenAsked)
{
    const QString f = folder(QStringLiteral("copy"));
    // The folder's own part of an address, as Qt writes it.
    const QByteArray at = QUrl::fromLocalFile(f).toEncoded();
    const struct {
        QByteArray name; // on the disk
        QByteArray uri; // after the folder's
    } cases[] = {
        { "plain.bmp", "/plain.bmp" }, { "a b#c%.bmp", "/a%20b%23c%25.bmp" },
        { "写真.bmp", "/%E5%86%99%E7%9C%9F.bmp" },
        { "\xff\xfe.bmp", "/%FF%FE.bmp" }, // not UTF-8: its bytes as they are
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri.toStdString());
        const QByteArray bytes = QFile::encodeName(f) + "/" + c.name;
        const int fd = ::open(bytes.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        const QString path = platform::decodeFileName(bytes);
        ClipboardFile data(path);
        EXPECT_EQ(data.data(QStringLiteral("text/uri-list")), at + c.uri + "\r\n");
        EXPECT_EQ(data.data(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + at + c.uri);
        EXPECT_TRUE(data.formats().contains(QStringLiteral("image/png")));
        EXPECT_TRUE(data.hasFormat(QStringLiteral("image/png")));
        // The empty file is no picture: no PNG, the address all the same.
        EXPECT_TRUE(data.data(QStringLiteral("image/png")).isEmpty());
        // Qt's own folder removal cannot name a file whose name is not UTF-8.
        EXPECT_EQ(::unlink(bytes.constData()), 0);
    }

    // The picture is made from the file as it is when a program asks, not
    // when it was copied; asked again, it is the same.
    const QString picture = f + QStringLiteral("/picture.bmp");
    ASSERT_TRUE(writePicture(picture, { 40, 30 }, Qt::red));
    ClipboardFile data(picture);
    EXPECT_EQ(data.urls(), QList<QUrl> { QUrl::fromLocalFile(picture) });
    ASSERT_TRUE(writePicture(picture, { 64, 48 }, Qt::blue));
    const QImage png = pngPicture(data);
    ASSERT_EQ(png.size(), QSize(64, 48));
    EXPECT_EQ(png.pixel(10, 10), qRgb(0, 0, 255));
    ASSERT_TRUE(writePicture(picture, { 20, 20 }, Qt::green));
    EXPECT_EQ(pngPicture(data).size(), QSize(64, 48));

    ClipboardFile gone(f + QStringLiteral("/gone.bmp"));
    EXPECT_TRUE(gone.data(QStringLiteral("image/png")).isEmpty());
    EXPECT_FALSE(gone.data(QStringLiteral("text/uri-list")).isEmpty());
}

TEST_F(FileTransfer, CtrlCCopiesTheSelectedCellsFileAndADraggedCellCarriesItsAddress)
{
    const QString f = folder(QStringLiteral("cells"));
    const QString a = f + QStringLiteral("/a.bmp");
    const QString b = f + QStringLiteral("/b.bmp");
    ASSERT_TRUE(writePicture(a, { 80, 40 }, Qt::red));
    ASSERT_TRUE(writePicture(b, { 30, 60 }, Qt::blue));
    auto w = load(f);
    ASSERT_EQ(w->LVPic->count(), 2);
    QClipboard* clipboard = QApplication::clipboard();

    // No selected cell: the clipboard keeps what it had.
    clipboard->setText(QStringLiteral("before"));
    w->LVPic->clearSelection();
    QTest::keyClick(w->LVPic, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));

    w->LVPic->setCurrentItem(cellOf(*w, b));
    QTest::keyClick(w->LVPic, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* copied = clipboard->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->urls(), QList<QUrl> { QUrl::fromLocalFile(b) });
    EXPECT_EQ(copied->data(QStringLiteral("x-special/gnome-copied-files")),
        "copy\n" + QUrl::fromLocalFile(b).toEncoded());
    const QImage png = pngPicture(*copied);
    EXPECT_EQ(png.size(), QSize(30, 60));
    EXPECT_EQ(png.pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_FALSE(copied->formats().contains(QStringLiteral("text/plain")))
        << "the name as text, in place of the file";

    auto* list = static_cast<ThumbnailList*>(w->LVPic);
    EXPECT_TRUE(list->dragEnabled());
    EXPECT_EQ(list->mimeTypes(), QStringList { QStringLiteral("text/uri-list") });
    std::unique_ptr<QMimeData> dragged(list->mimeData({ cellOf(*w, a) }));
    ASSERT_NE(dragged, nullptr);
    EXPECT_EQ(dragged->formats(), QStringList { QStringLiteral("text/uri-list") });
    EXPECT_EQ(dragged->data(QStringLiteral("text/uri-list")),
        QUrl::fromLocalFile(a).toEncoded() + "\r\n");
}

TEST_F(FileTransfer, APictureOrAFolderDroppedOnTheWindowOpensAnythingElseIsRefused)
{
    const QString start = folder(QStringLiteral("start"));
    ASSERT_TRUE(writePicture(start + QStringLiteral("/s.bmp"), { 40, 30 }, Qt::red));
    const QString other = folder(QStringLiteral("other"));
    const QString picture = other + QStringLiteral("/p.png");
    ASSERT_TRUE(writePicture(other + QStringLiteral("/o.bmp"), { 40, 30 }, Qt::green));
    ASSERT_TRUE(writePicture(picture, { 40, 30 }, Qt::blue));
    const QString notes = other + QStringLiteral("/notes.txt");
    writeBytes(notes, "not a picture");
    const QString third = folder(QStringLiteral("third"));

    const struct {
        const char* what;
        QList<QUrl> urls;
        QString text; // when no urls
        QString folder; // the folder list's after the drop; empty: refused
        QString selected; // the cell selected after it
    } cases[] = {
        // A picture the pattern list leaves out (PNG): the box lists it, as
        // on the command line.
        { "picture", { QUrl::fromLocalFile(picture) }, {}, other, picture },
        { "folder", { QUrl::fromLocalFile(third) }, {}, third, {} },
        { "several: the first's folder",
            { QUrl::fromLocalFile(picture), QUrl::fromLocalFile(start) }, {}, other, picture },
        { "no picture", { QUrl::fromLocalFile(notes) }, {}, {}, {} },
        { "not a local file", { QUrl(QStringLiteral("https://example.org/p.png")) }, {}, {}, {} },
        { "text alone", {}, other, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto w = load(start);
        ASSERT_EQ(w->Dir1->path(), start);
        QMimeData data;
        if (c.urls.isEmpty())
            data.setText(c.text);
        else
            data.setUrls(c.urls);
        // Over the thumbnail list, which takes no drops itself: the window does.
        QWindow* window = w->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPointF over = w->LVPic->mapTo(w.get(), w->LVPic->rect().center());
        QDragEnterEvent enter(
            over.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(
            over.toPoint(), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        EXPECT_EQ(enter.isAccepted(), !c.folder.isEmpty());
        EXPECT_EQ(move.isAccepted(), !c.folder.isEmpty());
        if (c.folder.isEmpty()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window, &leave);
            QCoreApplication::processEvents();
            EXPECT_EQ(w->Dir1->path(), start);
            continue;
        }
        EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        QDropEvent drop(
            over, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        EXPECT_TRUE(drop.isAccepted());
        EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->Dir1->path() == c.folder; }, 5000));
        if (c.selected.isEmpty())
            continue;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QListWidgetItem* item = w->LVPic->currentItem();
                return item && item->isSelected()
                    && item->data(Karumia_main::KeyRole).toString() == c.selected;
            },
            5000));
    }
}
