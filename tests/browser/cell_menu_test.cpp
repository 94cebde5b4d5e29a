// SPDX-License-Identifier: MIT
// The menu of a cell on the real browser window offscreen: its entries by a
// right click and by the menu key, the viewer, the trash of a folder of the
// test's own (and a file that cannot go there), and the desktop's chooser and
// file manager, over a session bus of the test's own where there is one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/karumia_api.h"
#include "platform/desktop/desktop_apps.h"
#include "platform/desktop/shell.h"
#include "platform/desktop/window_calls.h"
#include "support/browser_window_fixture.h"
#include "support/ordinary_user.h"
#include "viewer/karumia_pre.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writePicture;
namespace sf = karumia::settings_file;

namespace {

const QStringList kEntries
    = { QStringLiteral("開く"), QStringLiteral("コピー"), QStringLiteral("別のアプリで開く"),
          QStringLiteral("フォルダを開く"), QStringLiteral("ゴミ箱へ移動") };

QMenu* shownMenu()
{
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

QStringList entriesOf(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

QAction* entry(const QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

viewer::Karumia_pre* openViewer()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* pre = qobject_cast<viewer::Karumia_pre*>(w); pre && !pre->isUnloaded())
            return pre;
    return nullptr;
}

QMessageBox* shownMessage(const QWidget& window)
{
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
        if (box->isVisible())
            return box;
    return nullptr;
}

QStringList itemKeys(const QListWidget& list)
{
    QStringList keys;
    for (int i = 0; i < list.count(); ++i)
        keys << list.item(i)->data(Karumia_main::KeyRole).toString();
    return keys;
}

class CellMenu : public testsupport::BrowserWindowFixture {
protected:
    void SetUp() override
    {
        BrowserWindowFixture::SetUp();
        platform::setAnimatedRectsHandler(
            [](QWidget*, int, const QRect&, const QRect&) { return true; });
        m_dataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(folder(QStringLiteral("data"))));
        platform::setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        platform::setUrlOpener({});
        platform::setAnimatedRectsHandler({});
        if (m_dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", m_dataHome);
        BrowserWindowFixture::TearDown();
    }
    // A folder of a.bmp (red), b.bmp (blue) and c.bmp (green), shown.
    std::unique_ptr<Karumia_main> loadPictures()
    {
        pictures = folder(QStringLiteral("pictures"));
        const std::pair<const char*, QColor> files[]
            = { { "a.bmp", Qt::red }, { "b.bmp", Qt::blue }, { "c.bmp", Qt::green } };
        for (const auto& [name, colour] : files)
            EXPECT_TRUE(writePicture(pictures + u'/' + QLatin1String(name), { 80, 40 }, colour));
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, pictures, SettingsFilePath());
        auto w = loadWindow();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        EXPECT_EQ(w->LVPic->count(), 3);
        return w;
    }
    // The right button on the cell of row, as the window system gives it:
    // the press, then the menu's event.
    static QMenu* rightClick(Karumia_main& w, int row)
    {
        QWidget* viewport = w.LVPic->viewport();
        const QPoint at = w.LVPic->visualItemRect(w.LVPic->item(row)).center();
        QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QCoreApplication::sendEvent(viewport, &menu);
        QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, at);
        return shownMenu();
    }
    QString key(const char* name) const { return pictures + u'/' + QLatin1String(name); }
    QString trash() const
    {
        return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
    }

    QString pictures;
    QList<QUrl> opened;
    QByteArray m_dataHome;
};

} // namespace

// A right click selects the cell under it and shows its preview and its
// menu; the menu key shows the menu of the selected cell. Both offer the
// five entries, in their order.
TEST_F(CellMenu, ARightClickAndTheMenuKeyShowTheFiveEntries)
{
    auto w = loadPictures();
    QMenu* menu = rightClick(*w, 1);
    ASSERT_NE(menu, nullptr) << "no menu after a right click";
    EXPECT_EQ(entriesOf(menu), kEntries);
    EXPECT_EQ(menu->defaultAction(), entry(menu, kEntries[0]));
    EXPECT_EQ(w->LVPic->currentRow(), 1);
    EXPECT_TRUE(w->LVPic->item(1)->isSelected());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->LblFilename->isVisible(); }, 5000));
    EXPECT_EQ(w->LblFilename->text(), QStringLiteral("b.bmp"));
    menu->close();

    // A right click beside the cells shows nothing.
    const QPoint beside(w->LVPic->viewport()->width() - 3, w->LVPic->viewport()->height() - 3);
    ASSERT_EQ(w->LVPic->itemAt(beside), nullptr);
    QContextMenuEvent nowhere(
        QContextMenuEvent::Mouse, beside, w->LVPic->viewport()->mapToGlobal(beside));
    QCoreApplication::sendEvent(w->LVPic->viewport(), &nowhere);
    EXPECT_EQ(shownMenu(), nullptr);

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = { { Qt::Key_Menu, Qt::NoModifier }, { Qt::Key_F10, Qt::ShiftModifier } };
    for (const auto& k : keys) {
        SCOPED_TRACE(int(k.key));
        w->LVPic->setFocus();
        w->LVPic->setCurrentRow(2);
        QTest::keyClick(w->windowHandle(), k.key, k.modifiers);
        menu = shownMenu();
        ASSERT_NE(menu, nullptr) << "no menu from the keyboard";
        EXPECT_EQ(entriesOf(menu), kEntries);
        // Under the selected cell.
        const QRect cell = w->LVPic->visualItemRect(w->LVPic->item(2));
        EXPECT_EQ(menu->pos(), w->LVPic->viewport()->mapToGlobal(cell.bottomLeft()));
        menu->close();
    }
    // Nothing selected: the menu key shows nothing.
    w->LVPic->clearSelection();
    QTest::keyClick(w->windowHandle(), Qt::Key_Menu);
    EXPECT_EQ(shownMenu(), nullptr);
}

// 開く opens the viewer on the cell's picture, as a double-click does.
TEST_F(CellMenu, OpenShowsTheCellsPictureInTheViewer)
{
    auto w = loadPictures();
    QMenu* menu = rightClick(*w, 1);
    ASSERT_NE(menu, nullptr);
    entry(menu, QStringLiteral("開く"))->trigger();
    viewer::Karumia_pre* pre = openViewer();
    ASSERT_NE(pre, nullptr) << "開く opened no viewer";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pre->Display->image().pixel(512, 384) == qRgb(0, 0, 255); }, 5000));
    QKeyEvent close(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(pre, &close);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ゴミ箱へ移動 (and Delete) moves the file into the home trash of
// XDG_DATA_HOME with its info file; the lists go on without it and the cell
// that takes its place is selected, with its preview.
TEST_F(CellMenu, TheTrashTakesTheFileAndTheListsFollow)
{
    auto w = loadPictures();
    QMenu* menu = rightClick(*w, 1);
    ASSERT_NE(menu, nullptr);
    entry(menu, QStringLiteral("ゴミ箱へ移動"))->trigger();

    EXPECT_FALSE(QFile::exists(key("b.bmp")));
    EXPECT_TRUE(QFile::exists(trash() + QStringLiteral("/files/b.bmp")));
    QFile info(trash() + QStringLiteral("/info/b.bmp.trashinfo"));
    ASSERT_TRUE(info.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = info.readAll().split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "[Trash Info]");
    EXPECT_EQ(lines[1], "Path=" + QUrl::toPercentEncoding(QFile::encodeName(key("b.bmp")), "/"));
    const QDateTime when = QDateTime::fromString(
        QString::fromLatin1(lines[2].mid(13)), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    EXPECT_TRUE(lines[2].startsWith("DeletionDate=") && when.isValid()) << lines[2].toStdString();
    EXPECT_LE(std::abs(when.secsTo(QDateTime::currentDateTime())), 60);

    EXPECT_EQ(itemKeys(*w->LVPic), QStringList({ key("a.bmp"), key("c.bmp") }));
    EXPECT_EQ(
        w->File1->fileNames(), QStringList({ QStringLiteral("a.bmp"), QStringLiteral("c.bmp") }));
    ASSERT_EQ(w->ImgThumb.count(), 2);
    EXPECT_EQ(w->ImgThumb.key(1), key("c.bmp"));
    EXPECT_FALSE(w->Dict.contains(key("b.bmp")));
    EXPECT_EQ(w->LVPic->currentRow(), 1);
    EXPECT_TRUE(w->LVPic->item(1)->isSelected());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w->LblFilename->text() == QStringLiteral("c.bmp"); }, 5000));

    // Delete on the selected cell, the last one: a second file of the same
    // name in the trash gets a name of its own there.
    ASSERT_TRUE(writePicture(pictures + QStringLiteral("/b.bmp"), { 8, 8 }, Qt::blue));
    w->refreshFolder();
    ASSERT_EQ(w->LVPic->count(), 3);
    w->LVPic->setCurrentRow(1);
    QTest::keyClick(w->LVPic, Qt::Key_Delete);
    EXPECT_TRUE(QFile::exists(trash() + QStringLiteral("/files/b.2.bmp")));
    EXPECT_TRUE(QFile::exists(trash() + QStringLiteral("/info/b.2.bmp.trashinfo")));
    EXPECT_EQ(itemKeys(*w->LVPic), QStringList({ key("a.bmp"), key("c.bmp") }));
    EXPECT_EQ(shownMessage(*w), nullptr);
}

// A file in a folder the user may not change stays, in the lists too, and a
// message says why in one line; the trash keeps no info file of it.
TEST_F(CellMenu, AFileThatCannotBeMovedStaysAndTheMessageSaysWhy)
{
    auto w = loadPictures();
    // The ordinary user reaches the test's folders; the pictures' is read-only.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(qEnvironmentVariable("XDG_DATA_HOME")).constData(), 0777);
    ::chmod(QFile::encodeName(pictures).constData(), 0555);
    QMenu* menu = rightClick(*w, 1);
    ASSERT_NE(menu, nullptr);
    {
        karumia::testing::AsOrdinaryUser user;
        entry(menu, QStringLiteral("ゴミ箱へ移動"))->trigger();
    }
    ::chmod(QFile::encodeName(pictures).constData(), 0755);

    EXPECT_TRUE(QFile::exists(key("b.bmp")));
    EXPECT_EQ(QDir(trash() + QStringLiteral("/info")).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(trash() + QStringLiteral("/files")).entryList(QDir::Files), QStringList());
    EXPECT_EQ(w->LVPic->count(), 3);
    EXPECT_EQ(w->File1->count(), 3);
    EXPECT_TRUE(w->LVPic->item(1)->isSelected());
    QMessageBox* box = shownMessage(*w);
    ASSERT_NE(box, nullptr) << "no message";
    EXPECT_EQ(box->text(),
        QStringLiteral(
            "「b.bmp」をゴミ箱へ移動できません。このフォルダを変更する権限がありません。"));
    EXPECT_FALSE(box->text().contains(u'\n'));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("かるみあ"));
    box->close();
}

namespace {

const QString kPortalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kFileManagerName = QStringLiteral("org.freedesktop.FileManager1");

// The OpenURI portal as the desktop's chooser answers: each OpenFile noted,
// its request answered with response (0 chosen, 2 no chooser could be shown).
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.OpenURI")
public:
    explicit FakePortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }
    struct Call {
        QString parentWindow;
        struct stat file { };
        QVariantMap options;
    };
    std::vector<Call> calls;
    uint response = 0;

public slots:
    QDBusObjectPath OpenFile(const QString& parentWindow, const QDBusUnixFileDescriptor& fd,
        const QVariantMap& options, const QDBusMessage& message)
    {
        Call call { parentWindow, {}, options };
        ::fstat(fd.fileDescriptor(), &call.file);
        calls.push_back(call);
        QString sender = message.service().mid(1).replace(u'.', u'_');
        const QString handle
            = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                  .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        // The answer after the call's own, as the portal gives it once the user chose.
        QMetaObject::invokeMethod(
            this,
            [this, handle, response = response] {
                QDBusMessage answer = QDBusMessage::createSignal(handle,
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
                answer << response << QVariantMap();
                m_bus.send(answer);
            },
            Qt::QueuedConnection);
        return QDBusObjectPath(handle);
    }

private:
    QDBusConnection m_bus;
};

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown << uris;
    }
};

bool sameFile(const struct stat& a, const QString& path)
{
    struct stat b { };
    return ::stat(QFile::encodeName(path).constData(), &b) == 0 && a.st_dev == b.st_dev
        && a.st_ino == b.st_ino;
}

} // namespace

// Over the session bus: 別のアプリで開く hands the file itself to the portal's
// chooser (which asks), and only a chooser that could not be shown leaves the
// default application; フォルダを開く asks the file manager to show the file.
TEST_F(CellMenu, TheDesktopsChooserAndFileManagerAreAskedOverTheBus)
{
    if (!platform::sessionBusAround() || !QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus (dbus-run-session runs this test on one of its own)";
    QDBusConnection desktop = QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, QStringLiteral("fake-desktop"));
    ASSERT_TRUE(desktop.isConnected());
    FakePortal portal(desktop);
    FakeFileManager files;
    ASSERT_TRUE(desktop.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal,
        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(desktop.registerObject(
        QStringLiteral("/org/freedesktop/FileManager1"), &files, QDBusConnection::ExportAllSlots));
    if (!desktop.registerService(kPortalName) || !desktop.registerService(kFileManagerName))
        GTEST_SKIP() << "the desktop's own services are on this bus";

    auto w = loadPictures();
    // The user chooses (0), then the desktop has no chooser to show (2). The
    // second answer comes after the first, so the one default application
    // opened at the end is the second's.
    for (const uint response : { 0u, 2u }) {
        SCOPED_TRACE(response);
        portal.calls.clear();
        portal.response = response;
        QMenu* menu = rightClick(*w, 1);
        ASSERT_NE(menu, nullptr);
        entry(menu, QStringLiteral("別のアプリで開く"))->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !portal.calls.empty(); }, 5000));
        EXPECT_TRUE(sameFile(portal.calls[0].file, key("b.bmp")));
        EXPECT_EQ(portal.calls[0].options.value(QStringLiteral("ask")), QVariant(true));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
    EXPECT_EQ(opened, QList<QUrl>({ QUrl::fromLocalFile(key("b.bmp")) }));

    opened.clear();
    QMenu* menu = rightClick(*w, 2);
    ASSERT_NE(menu, nullptr);
    entry(menu, QStringLiteral("フォルダを開く"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !files.shown.isEmpty(); }, 5000));
    EXPECT_EQ(files.shown[0], QStringList({ QUrl::fromLocalFile(key("c.bmp")).toString() }));
    EXPECT_TRUE(opened.isEmpty());

    desktop.unregisterService(kPortalName);
    desktop.unregisterService(kFileManagerName);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
}

// A desktop without the portal and the file manager (or without a session
// bus at all): the file opens in its default application, and the folder.
TEST_F(CellMenu, WithoutThemTheDefaultApplicationAndTheFolderOpen)
{
    if (platform::sessionBusAround() && QDBusConnection::sessionBus().isConnected()) {
        const QStringList started
            = QDBusConnection::sessionBus().interface()->activatableServiceNames().value();
        const QStringList running
            = QDBusConnection::sessionBus().interface()->registeredServiceNames().value();
        for (const QString& name : { kPortalName, kFileManagerName })
            if (started.contains(name) || running.contains(name))
                GTEST_SKIP() << "the desktop's own " << name.toStdString() << " is on this bus";
    }
    auto w = loadPictures();
    const struct {
        const char* entry;
        QUrl url;
    } cases[] = {
        { "別のアプリで開く", QUrl::fromLocalFile(key("b.bmp")) },
        { "フォルダを開く", QUrl::fromLocalFile(pictures) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        opened.clear();
        QMenu* menu = rightClick(*w, 1);
        ASSERT_NE(menu, nullptr);
        entry(menu, QString::fromUtf8(c.entry))->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 5000));
        EXPECT_EQ(opened, QList<QUrl>({ c.url }));
    }
}

#include "cell_menu_test.moc"
