// SPDX-License-Identifier: MIT
// The watch of one folder: entries made, renamed and removed there are told,
// those of the folder watched before are not, and a folder on a mount that no
// longer answers is asked for without the caller waiting (through the FUSE
// mirror of tests/support).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "platform/files/folder_watch.h"
#include "support/fuse_mount.h"

namespace kp = karumia::platform;
using karumia::testing::FuseMount;

namespace {

bool eventually(const std::function<bool()>& check, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!check() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    return check();
}

// Counts the changes told, and lets the events of a moment go by first.
struct Changes {
    explicit Changes(kp::FolderWatch& watch)
    {
        QObject::connect(&watch, &kp::FolderWatch::changed, [this] { ++count; });
    }
    bool after(const std::function<void()>& act)
    {
        const int before = count;
        act();
        return eventually([&] { return count > before; });
    }
    int count = 0;
};

} // namespace

TEST(FolderWatch, TellsChangesOfTheFolderWatchedAndNoneOfTheOneBefore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = dir.filePath(QStringLiteral("a"));
    const QString b = dir.filePath(QStringLiteral("b"));
    ASSERT_TRUE(QDir().mkdir(a) && QDir().mkdir(b));
    kp::FolderWatch watch;
    Changes changes(watch);
    watch.watch(a);
    ASSERT_TRUE(eventually([&] { return watch.isWatching(); }));

    const struct {
        const char* what;
        std::function<bool()> act;
    } acts[] = {
        { "made", [&] { return QDir(a).mkdir(QStringLiteral("新しいフォルダ")); } },
        { "renamed",
            [&] { return QDir(a).rename(QStringLiteral("新しいフォルダ"), QStringLiteral("x")); } },
        { "removed", [&] { return QDir(a).rmdir(QStringLiteral("x")); } },
    };
    for (const auto& act : acts) {
        SCOPED_TRACE(act.what);
        EXPECT_TRUE(changes.after([&] { ASSERT_TRUE(act.act()); }));
    }

    watch.watch(b);
    ASSERT_TRUE(eventually([&] { return watch.isWatching(); }));
    const int before = changes.count;
    ASSERT_TRUE(QDir(a).mkdir(QStringLiteral("old")));
    EXPECT_TRUE(changes.after([&] { ASSERT_TRUE(QDir(b).mkdir(QStringLiteral("new"))); }));
    EXPECT_EQ(changes.count, before + 1) << "a's change is not told";
}

TEST(FolderWatch, AFolderThatDoesNotAnswerIsAskedForWithoutWaiting)
{
    QTemporaryDir share;
    QTemporaryDir local;
    ASSERT_TRUE(share.isValid() && local.isValid());
    ASSERT_TRUE(QDir(share.path()).mkdir(QStringLiteral("photos")));
    FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, share.path());
    ASSERT_TRUE(mount.kill());

    auto watch = std::make_unique<kp::FolderWatch>();
    Changes changes(*watch);
    QElapsedTimer clock;
    clock.start();
    watch->watch(mount.path() + QStringLiteral("/photos"));
    EXPECT_LT(clock.elapsed(), 100);
    EXPECT_FALSE(eventually([&] { return watch->isWatching(); }, 300));

    // Another folder is watched meanwhile, and the watch can go while the
    // dead one's setting up still waits.
    watch->watch(local.path());
    ASSERT_TRUE(eventually([&] { return watch->isWatching(); }));
    EXPECT_TRUE(
        changes.after([&] { ASSERT_TRUE(QDir(local.path()).mkdir(QStringLiteral("made"))); }));
    watch.reset();
    mount.unmount();
    QCoreApplication::processEvents(); // the dead one's late answer finds no watch
}
