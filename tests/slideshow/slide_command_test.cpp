// SPDX-License-Identifier: MIT
// The slideshow button of the real browser window on a 1024 x 768 offscreen screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "common/app_settings.h"
#include "platform/files/program_folder.h"
#include "slideshow/karumia_slide.h"
#include "slideshow/slide_rules.h"

using namespace karumia;
namespace ks = karumia::slideshow;

namespace {

// Finds the show by type among the top-level widgets. Closed ones are passed over, since a closed
// show can remain in that list until its deferred delete is carried out.
ks::Karumia_slide* runningShow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* show = qobject_cast<ks::Karumia_slide*>(w); show && !show->isClosed())
            return show;
    return nullptr;
}

class SlideCommand : public testing::Test {
protected:
    // The settings and the slide list are globals that outlive a test, so each test starts from
    // fresh ones. A last index of -1 goes with an empty list, as 2 goes with three files.
    void SetUp() override
    {
        ASSERT_TRUE(m_program.isValid() && m_pictures.isValid());
        platform::setProgramFolderOverride(m_program.path());
        AppSettings = AppSettingsRecord();
        ks::SlideFiles.clear();
        ks::SlideLastIndex = -1;
    }
    void TearDown() override { platform::setProgramFolderOverride(QString()); }

    void picture(const QString& name, const char* format)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        ASSERT_TRUE(image.save(m_pictures.filePath(name), format));
    }

    // Stands in for the program's folder, where Master.bmp is written. Kept apart from the
    // pictures, so that file cannot turn up in the browser's list.
    QTemporaryDir m_program;
    QTemporaryDir m_pictures;
};

TEST_F(SlideCommand, PlaysTheListedFilesInListOrder)
{
    // Qt writes no GIF: a 1 x 1 GIF89a written out byte by byte
    QFile gif(m_pictures.filePath("c.gif"));
    ASSERT_TRUE(gif.open(QIODevice::WriteOnly));
    gif.write(QByteArray::fromHex("4749463839610100010080000000ff00ff00000021f90401000000002c"
                                  "00000000010001000002024401003b"));
    // Closed now so that the bytes are on disk before the browser lists the folder.
    gif.close();
    // The files are made in the order c, a, b but expected as a, b, c, so the order of creation
    // cannot pass for the list's order.
    picture("a.bmp", "BMP");
    picture("b.jpg", "JPG");
    // Must be left out, which is why the count below is 3 with four files in the folder.
    QFile notListed(m_pictures.filePath("readme.txt"));
    ASSERT_TRUE(notListed.open(QIODevice::WriteOnly));
    notListed.close();

    browser::Karumia_main browser;
    browser.Form_Load();
    // A widget has focus only in an active window, so the focus checks here and at the end need
    // this wait.
    browser.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&browser));
    ASSERT_TRUE(browser.Dir1->setPath(m_pictures.path()));
    ASSERT_EQ(browser.File1->count(), 3);
    ASSERT_TRUE(browser.LVPic->hasFocus());
    browser.Cmd_Slide_Click();

    const QString folder = m_pictures.path() + u'/';
    EXPECT_EQ(ks::SlideLastIndex, 2);
    EXPECT_EQ(
        ks::SlideFiles, QStringList({ folder + "a.bmp", folder + "b.jpg", folder + "c.gif" }));
    ks::Karumia_slide* show = runningShow();
    ASSERT_NE(show, nullptr);
    EXPECT_TRUE(show->isVisible());
    EXPECT_FALSE(browser.isEnabled()) << "no click reaches the browser behind the show";
    const QString master = QDir(m_program.path()).filePath("Master.bmp");
    EXPECT_EQ(show->masterPath(), master);
    EXPECT_TRUE(QFile::exists(master));

    browser.Cmd_Slide_Click(); // a second press while a show runs starts nothing
    EXPECT_EQ(runningShow(), show);

    // sendEvent delivers the key directly, so the show has handled it on return and Master.bmp
    // must be gone before any further events run.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(show, &key);
    EXPECT_FALSE(QFile::exists(master));
    QCoreApplication::processEvents();
    // processEvents does not carry out deferred deletes here, so they are sent explicitly. Only
    // then is the closed show really destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(browser.isEnabled());
    EXPECT_EQ(runningShow(), nullptr);
    EXPECT_TRUE(browser.LVPic->hasFocus()) << "the keyboard is back with the thumbnail list";
}

TEST_F(SlideCommand, NoListedFileDoesNothing)
{
    browser::Karumia_main browser;
    browser.Form_Load();
    ASSERT_TRUE(browser.Dir1->setPath(m_pictures.path()));
    ASSERT_EQ(browser.File1->count(), 0);
    browser.Cmd_Slide_Click();
    EXPECT_EQ(runningShow(), nullptr);
    EXPECT_TRUE(browser.isEnabled());
    // Still the value from SetUp: with nothing listed, the click leaves the slide list's index
    // alone, opens no show and writes no Master.bmp.
    EXPECT_EQ(ks::SlideLastIndex, -1);
    EXPECT_FALSE(QFile::exists(QDir(m_program.path()).filePath("Master.bmp")));
}

} // namespace
