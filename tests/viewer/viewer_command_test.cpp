// SPDX-License-Identifier: MIT
// The double-click of the browser's thumbnail list on a 1024 x 768 offscreen
// screen: the viewer shows the selected picture, and closing it leaves the
// browser as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "common/app_settings.h"
#include "common/background_job.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/pointer.h"
#include "platform/desktop/window_calls.h"
#include "platform/files/program_folder.h"
#include "viewer/karumia_pre.h"

using namespace karumia;

namespace {

// Finds the viewer through Qt's list of top-level windows, since the browser hands out no pointer
// to it. A viewer that has been unloaded but still awaits deletion is passed over, so null means
// that none is open.
viewer::Karumia_pre* openViewer()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* pre = qobject_cast<viewer::Karumia_pre*>(w); pre && !pre->isUnloaded())
            return pre;
    return nullptr;
}

class ViewerCommand : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_program.isValid() && m_pictures.isValid());
        platform::setProgramFolderOverride(m_program.path());
        AppSettings = AppSettingsRecord();
        platform::setAnimatedRectsHandler([this](QWidget* w, int, const QRect& from, const QRect&) {
            m_hourglassAtZoom = platform::isHourglassPointer();
            // The opening zoom grows out of a point.
            if (from.isEmpty() && m_duringOpening)
                std::exchange(m_duringOpening, {})(w);
            return true;
        });
        // Pictures of their own colours, so the screen tells which one is shown.
        const QRgb colours[] = { qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(255, 255, 0) };
        for (int i = 0; i < 30; ++i) {
            QImage image(200, 100, QImage::Format_RGB32);
            image.fill(colours[i % 3]);
            ASSERT_TRUE(image.save(
                m_pictures.filePath(QStringLiteral("%1.bmp").arg(i, 2, 10, QLatin1Char('0')))));
        }
    }
    void TearDown() override
    {
        platform::setAnimatedRectsHandler({});
        platform::setProgramFolderOverride(QString());
    }

    QTemporaryDir m_program;
    QTemporaryDir m_pictures;
    bool m_hourglassAtZoom = false;
    // What happens while the viewer zooms open (given the viewer).
    std::function<void(QWidget*)> m_duringOpening;
};

TEST_F(ViewerCommand, ShowsTheSelectedPictureAndClosesBackToTheSameBrowser)
{
    browser::Karumia_main browser;
    browser.Form_Load();
    ASSERT_TRUE(browser.Dir1->setPath(m_pictures.path()));
    ASSERT_EQ(browser.LVPic->count(), 30);
    AppSettings.SlideBackColor = 0x0000FF00;
    QListWidgetItem* chosen = browser.LVPic->item(25); // 25.bmp: blue
    browser.LVPic->setCurrentItem(chosen);
    browser.LVPic->scrollToItem(chosen);
    // Taken after scrollToItem, as this is the position that must still stand once the viewer has
    // closed.
    const int scrolled = browser.LVPic->verticalScrollBar()->value();
    const QString folderBefore = browser.Dir1->path();
    const auto keyOf = [](QListWidgetItem* item) {
        return item->data(browser::Karumia_main::KeyRole).toString();
    };
    const QString firstKey = keyOf(browser.LVPic->item(0));

    browser.LVPic_DblClick();
    viewer::Karumia_pre* pre = openViewer();
    ASSERT_NE(pre, nullptr);
    EXPECT_TRUE(m_hourglassAtZoom) << "the hourglass stands while the viewer loads";
    EXPECT_FALSE(platform::isHourglassPointer());
    EXPECT_TRUE(pre->isVisible());
    const QImage shown = pre->Display->image();
    // (1024 - 200) / 2 = 412 and (768 - 100) / 2 = 334. The last pixel is 412 + 199 = 611, 334 +
    // 99 = 433, and column 411 is already background.
    EXPECT_EQ(shown.pixel(412, 334), qRgb(0, 0, 255)); // 200 x 100 at 412, 334
    EXPECT_EQ(shown.pixel(611, 433), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(411, 334), qRgb(0, 255, 0));

    browser.LVPic_DblClick(); // a second double-click while it is open opens nothing more
    EXPECT_EQ(openViewer(), pre);

    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(pre, &key);
    EXPECT_EQ(openViewer(), nullptr);
    QCoreApplication::processEvents();
    // processEvents leaves deferred deletions alone when no event loop is running, so they are
    // delivered by hand; pre must not be used after this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // No rebuild, the same selection and scroll position.
    EXPECT_EQ(browser.Dir1->path(), folderBefore);
    ASSERT_EQ(browser.LVPic->count(), 30);
    EXPECT_EQ(keyOf(browser.LVPic->item(0)), firstKey);
    // Compares item pointers, so a new item with the same key would not pass.
    EXPECT_EQ(browser.LVPic->currentItem(), chosen);
    EXPECT_TRUE(chosen->isSelected());
    EXPECT_EQ(browser.LVPic->verticalScrollBar()->value(), scrolled);
}

// One browser serves all the cases, so a picture left over from an earlier press or case would
// show up as a wrong colour.
TEST_F(ViewerCommand, APressLoadsAheadOnlyForTheCellThatIsThenShown)
{
    browser::Karumia_main browser;
    browser.Form_Load();
    ASSERT_TRUE(browser.Dir1->setPath(m_pictures.path()));
    struct Case {
        int pressed;
        int selected;
        QRgb shown;
    } const cases[] = {
        { 1, 1, qRgb(0, 0, 255) }, // loaded ahead and used
        { 1, 2, qRgb(255, 255, 0) }, // loaded ahead for another cell: the selected one is shown
        { 0, 0, qRgb(255, 0, 0) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed);
        // The press comes before the selection changes, so the second case loads cell 1 ahead and
        // then opens cell 2.
        browser.LVPic_MouseDown(browser.LVPic->item(c.pressed));
        browser.LVPic->setCurrentItem(browser.LVPic->item(c.selected));
        browser.LVPic_DblClick();
        viewer::Karumia_pre* pre = openViewer();
        ASSERT_NE(pre, nullptr);
        EXPECT_EQ(pre->Display->image().pixel(412, 334), c.shown);
        EXPECT_EQ(pre->Display->image().pixel(611, 433), c.shown);
        pre->Form_Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(ViewerCommand, NoSelectionShowsTheEmptyBox)
{
    browser::Karumia_main browser;
    browser.Form_Load();
    ASSERT_TRUE(browser.Dir1->setPath(m_pictures.path()));
    // Clears the selection but not the current item, which Qt keeps separately.
    browser.LVPic->clearSelection();
    browser.LVPic_DblClick();
    viewer::Karumia_pre* pre = openViewer();
    ASSERT_NE(pre, nullptr);
    const QImage shown = pre->Display->image();
    // The box is 57 x 57: (1024 - 57) / 2 and (768 - 57) / 2 drop their halves to 483 and 355, and
    // its last pixel is 483 + 56 = 539, 355 + 56 = 411.
    EXPECT_EQ(shown.pixel(483, 355), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(539, 411), qRgb(0, 0, 0));
    EXPECT_EQ(shown.pixel(540, 411), qRgb(255, 255, 255)); // the default background, white
    pre->Form_Unload();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A key or a click that reaches the browser while the viewer opens (the
// platform holds input back during the zoom, then hands it to the window it
// was meant for) closes the viewer and leaves the browser as it was.
TEST_F(ViewerCommand, InputForTheBrowserWhileTheViewerOpensClosesTheViewerInstead)
{
    browser::Karumia_main browser;
    browser.Form_Load();
    ASSERT_TRUE(browser.Dir1->setPath(m_pictures.path()));
    for (const bool click : { false, true }) {
        SCOPED_TRACE(click ? "a click on another cell" : "the Right arrow");
        QListWidgetItem* chosen = browser.LVPic->item(1);
        browser.LVPic->setCurrentItem(chosen);
        m_duringOpening = [&browser, click](QWidget*) {
            QListWidget* list = browser.LVPic;
            if (!click) {
                QCoreApplication::postEvent(
                    list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
                QCoreApplication::postEvent(
                    list, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier));
                return;
            }
            const QPoint at = list->visualItemRect(list->item(3)).center();
            const QPoint global = list->viewport()->mapToGlobal(at);
            QCoreApplication::postEvent(list->viewport(),
                new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier));
            QCoreApplication::postEvent(list->viewport(),
                new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                    Qt::NoButton, Qt::NoModifier));
        };
        browser.LVPic_DblClick();
        QCoreApplication::processEvents();
        EXPECT_EQ(openViewer(), nullptr) << "the viewer stays open";
        EXPECT_EQ(browser.LVPic->currentItem(), chosen);
        EXPECT_TRUE(chosen->isSelected());
        EXPECT_EQ(browser.LVPic->selectedItems().size(), 1);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // And once it is closed, the browser has its keys back.
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        QCoreApplication::sendEvent(browser.LVPic, &right);
        EXPECT_EQ(browser.LVPic->currentItem(), browser.LVPic->item(2));
    }
}

// The browser's close (the end button, a signal, the session's end) while the
// viewer opens: the viewer goes with it and never shows.
TEST_F(ViewerCommand, TheBrowsersCloseWhileTheViewerOpensTakesTheViewerAlong)
{
    browser::Karumia_main browser;
    browser.Form_Load();
    ASSERT_TRUE(browser.Dir1->setPath(m_pictures.path()));
    browser.LVPic->setCurrentItem(browser.LVPic->item(1));
    QPointer<QWidget> pre;
    m_duringOpening = [&](QWidget* viewer) {
        pre = viewer;
        browser.close();
    };
    browser.LVPic_DblClick();
    ASSERT_TRUE(pre);
    EXPECT_FALSE(pre->isVisible());
    EXPECT_EQ(openViewer(), nullptr);
    EXPECT_TRUE(browser.unloaded());
    EXPECT_FALSE(platform::isHourglassPointer());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pre) << "the viewer is deleted";
}

} // namespace

namespace {

// Opens of one file by anyone, as the kernel reports them. The kernel merges
// an event into an identical one still unread, so a thread of its own reads
// them as they come.
class OpenCount {
public:
    explicit OpenCount(const QString& path)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd >= 0)
            m_watch = inotify_add_watch(
                m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS | IN_CLOSE);
        if (m_watch >= 0)
            m_reader = std::thread([this] { read(); });
    }
    ~OpenCount()
    {
        m_stop = true;
        if (m_reader.joinable())
            m_reader.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenCount(const OpenCount&) = delete;
    OpenCount& operator=(const OpenCount&) = delete;
    bool valid() const { return m_watch >= 0; }
    int opens() const { return m_opens; }

private:
    void read()
    {
        alignas(inotify_event) char buffer[4096];
        while (!m_stop) {
            pollfd ready { m_fd, POLLIN, 0 };
            if (::poll(&ready, 1, 5) <= 0)
                continue;
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN)
                    ++m_opens;
                at += ssize_t(sizeof(inotify_event)) + event->len;
            }
        }
    }

    int m_fd = -1;
    int m_watch = -1;
    std::atomic<bool> m_stop = false;
    std::atomic<int> m_opens = 0;
    std::thread m_reader;
};

} // namespace

// A press, its click and the double-click that follows read the photograph
// once: the press's load is the preview's and the viewer's picture.
TEST_F(ViewerCommand, APressItsClickAndADoubleClickReadThePictureOnce)
{
    QTemporaryDir photos;
    ASSERT_TRUE(photos.isValid());
    // Larger than the screen, so the viewer's decode is a reduced one.
    QImage photo(1600, 1200, QImage::Format_RGB32);
    photo.fill(qRgb(0, 0, 255));
    const QString path = photos.filePath(QStringLiteral("photo.jpg"));
    ASSERT_TRUE(photo.save(path, "JPEG", 90));
    browser::Karumia_main browser;
    browser.Form_Load();
    ASSERT_TRUE(browser.Dir1->setPath(photos.path()));
    ASSERT_EQ(browser.LVPic->count(), 1);
    ASSERT_TRUE(common::waitForBackgroundWork(std::chrono::seconds(20)));
    OpenCount count(path);
    ASSERT_TRUE(count.valid());

    QListWidgetItem* cell = browser.LVPic->item(0);
    browser.LVPic_MouseDown(cell);
    browser.LVPic->setCurrentItem(cell);
    browser.LVPic_ItemClick(cell);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!browser.LblFileInfo->isVisible() && std::chrono::steady_clock::now() < until) {
        browser.pollPreview();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    // The preview tells the photograph's own size, not the decode's.
    EXPECT_EQ(browser.LblFileInfo->text(), QStringLiteral(" 1600w x  1200h x  24b"));
    // A user looks at the preview a moment first: the decoders go idle meanwhile.
    const auto looked = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    while (std::chrono::steady_clock::now() < looked)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    browser.LVPic_MouseDown(cell);
    browser.LVPic_DblClick();
    viewer::Karumia_pre* pre = openViewer();
    ASSERT_NE(pre, nullptr);
    const QRgb shown = pre->Display->image().pixel(512, 384);
    EXPECT_GT(qBlue(shown), 240);
    EXPECT_LT(qRed(shown) + qGreen(shown), 16);
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(pre, &key);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(common::waitForBackgroundWork(std::chrono::seconds(20)));
    EXPECT_EQ(count.opens(), 1);
}
