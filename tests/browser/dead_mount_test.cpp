// SPDX-License-Identifier: MIT
// The browser window beside mounts that stop answering (a network share whose
// server is gone): it loads, lists them as unavailable, and a change of drive
// or folder onto one gives up in time while the window goes on answering.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <iostream>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "common/karumia_api.h"
#include "support/browser_window_fixture.h"
#include "support/fuse_mount.h"

using namespace karumia;
using karumia::testing::FuseMount;

namespace {

class DeadMount : public testsupport::BrowserWindowFixture {
protected:
    QString driveText(const browser::Karumia_main& w, const QString& mountPoint) const
    {
        const int index = w.Drive1->findData(mountPoint);
        return index < 0 ? QStringLiteral("(not listed)") : w.Drive1->itemText(index);
    }
    // Handles events until check() holds or the time is up.
    static bool eventually(const std::function<bool()>& check, int ms = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!check() && clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return check();
    }
};

} // namespace

TEST_F(DeadMount, LoadsListsItUnavailableAndAChangeOntoItKeepsThePreviousDrive)
{
    const QString share = folder(QStringLiteral("share/2024"));
    FuseMount alive;
    FuseMount dead;
    FuseMount later; // answers at load, dies before the user picks it
    KARUMIA_MOUNT_FUSE(alive, QDir(share).filePath(QStringLiteral("..")));
    KARUMIA_MOUNT_FUSE(dead, QDir(share).filePath(QStringLiteral("..")));
    KARUMIA_MOUNT_FUSE(later, QDir(share).filePath(QStringLiteral("..")));
    ASSERT_TRUE(dead.kill());

    QElapsedTimer clock;
    clock.start();
    auto w = loadWindow();
    EXPECT_LT(clock.elapsed(), 3000) << "nothing at load waits for a volume";
    const QString home = w->Dir1->path();
    const QString homeDrive = w->Drive1->drive();

    // Listed by name; the dead one marked once its time is up, the others plain.
    EXPECT_TRUE(eventually([&] {
        return driveText(*w, dead.path()) == dead.path() + QStringLiteral("（応答なし）");
    })) << driveText(*w, dead.path()).toStdString();
    EXPECT_EQ(driveText(*w, alive.path()), alive.path());
    EXPECT_EQ(driveText(*w, later.path()), later.path());
    EXPECT_FALSE(w->Drive1->available(dead.path()));
    EXPECT_TRUE(w->Drive1->available(alive.path()));

    // Known to be silent: a change onto it gives up at once.
    clock.restart();
    w->Drive1_Change(dead.path());
    EXPECT_FALSE(w->Dir1->setPath(dead.path() + QStringLiteral("/2024")));
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_EQ(w->Dir1->path(), home);
    EXPECT_EQ(w->Drive1->drive(), homeDrive);

    // Dead since the last look: the change waits its time limit while the
    // window handles events, then both lists stay where they were.
    ASSERT_TRUE(later.kill());
    bool handled = false;
    QTimer::singleShot(300, [&handled] { handled = true; });
    clock.restart();
    w->Drive1_Change(later.path());
    EXPECT_TRUE(handled) << "the window handled events meanwhile " << clock.elapsed();
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(w->Dir1->path(), home);
    EXPECT_EQ(w->Drive1->drive(), homeDrive);
    EXPECT_EQ(driveText(*w, later.path()), later.path() + QStringLiteral("（応答なし）"));

    // A mount that answers is still there to go to.
    ASSERT_TRUE(w->Dir1->setPath(alive.path() + QStringLiteral("/2024")));
    EXPECT_EQ(w->Drive1->drive(), alive.path());
    EXPECT_EQ(w->FilePath, alive.path() + QStringLiteral("/2024/"));
}

// The stored folder and the music file on a mount whose server is gone: the
// window comes up within half a second, then gives up on the folder in time
// and opens the home folder, and the music setting is kept.
TEST_F(DeadMount, StoredFolderOnADeadMountNeitherHoldsTheWindowNorTheStart)
{
    const QString share = folder(QStringLiteral("share/2024"));
    QFile music(share + QStringLiteral("/bgm.mp3"));
    ASSERT_TRUE(music.open(QIODevice::WriteOnly));
    music.write("ID3");
    music.close();
    FuseMount dead;
    KARUMIA_MOUNT_FUSE(dead, QDir(share).filePath(QStringLiteral("..")));
    const QString stored = dead.path() + QStringLiteral("/2024");
    namespace sf = settings_file;
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, stored, SettingsFilePath());
    Karumia_Api::WriteIniValue(
        sf::kSection, sf::kKeyBgmKind, QStringLiteral("2"), SettingsFilePath());
    Karumia_Api::WriteIniValue(
        sf::kSection, sf::kKeyBgmFile, stored + QStringLiteral("/bgm.mp3"), SettingsFilePath());
    ASSERT_TRUE(dead.kill());

    browser::Karumia_main w;
    QElapsedTimer clock;
    qint64 shownAt = -1;
    struct ShowWatch : QObject {
        std::function<void()> shown;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Show && shown)
                std::exchange(shown, nullptr)();
            return false;
        }
    } watch;
    watch.shown = [&] { shownAt = clock.elapsed(); };
    w.installEventFilter(&watch);
    clock.start();
    w.Form_Load();
    const qint64 loaded = clock.elapsed();
    std::cout << "shown " << shownAt << " ms, loaded " << loaded << " ms after the start\n";
    ASSERT_GE(shownAt, 0);
    EXPECT_LT(shownAt, 500) << "the window waited for the dead mount";
    EXPECT_LT(loaded, 3000);
    EXPECT_EQ(w.Dir1->path(), QDir::cleanPath(m_dir.path())) << "the home folder instead";
    EXPECT_EQ(AppSettings.BgmFile, stored + QStringLiteral("/bgm.mp3")) << "kept, not forgotten";
    EXPECT_EQ(AppSettings.BgmKind, 2);
}

// The folder shown on a mount that dies, then F5, and a path on it handed
// over by a later start: each gives up in time while the window answers.
TEST_F(DeadMount, RefreshAndAHandedOverPathOnAMountThatDiedGiveUpInTime)
{
    const QString share = folder(QStringLiteral("share/2024"));
    FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, QDir(share).filePath(QStringLiteral("..")));
    auto w = loadWindow();
    const QString shown = mount.path() + QStringLiteral("/2024");
    ASSERT_TRUE(w->Dir1->setPath(shown));
    ASSERT_TRUE(mount.kill());

    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(100);
    QElapsedTimer clock;
    clock.start();
    w->refreshFolder();
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_GE(ticks, 10) << "the window handled events while it waited";
    EXPECT_EQ(w->Dir1->path(), shown);
    EXPECT_EQ(w->File1->count(), 0);

    clock.restart();
    EXPECT_FALSE(w->openPath(shown + QStringLiteral("/a.bmp")));
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(w->Dir1->path(), shown);
}
