// SPDX-License-Identifier: MIT
// A folder whose listing never answers (through the FUSE mirror of
// tests/support): the change onto it gives up in time and shows it empty
// while the window answers, and neither a later change nor the end waits
// for it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListWidget>
#include <QTimer>

#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "common/background_job.h"
#include "common/karumia_api.h"
#include "platform/desktop/pointer.h"
#include "support/browser_window_fixture.h"
#include "support/fuse_mount.h"

using namespace karumia;
using karumia::testing::FuseMount;

namespace {

class HungFolder : public testsupport::BrowserWindowFixture {
protected:
    // A mirror with "stuck" and "later", whose listings hang, beside "fine"
    // with three pictures.
    void mountShare()
    {
        const QString source = folder(QStringLiteral("share"));
        for (const char* name : { "fine", "stuck", "later" })
            QDir(source).mkdir(QLatin1String(name));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::green);
        for (const char* name : { "fine/a.bmp", "fine/b.bmp", "fine/c.bmp", "stuck/d.bmp" })
            ASSERT_TRUE(image.save(QDir(source).filePath(QLatin1String(name)), "BMP"));
        KARUMIA_MOUNT_FUSE(
            m_mount, source, .hang = { QStringLiteral("stuck"), QStringLiteral("later") });
        m_stuck = m_mount.path() + QStringLiteral("/stuck");
        m_fine = m_mount.path() + QStringLiteral("/fine");
    }

    FuseMount m_mount;
    QString m_stuck;
    QString m_fine;
};

} // namespace

TEST_F(HungFolder, ShowsEmptyInTimeWhileTheWindowAnswers)
{
    mountShare();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto w = loadWindow();
    ASSERT_TRUE(w->Dir1->setPath(m_fine));
    ASSERT_EQ(w->LVPic->count(), 3);

    int ticks = 0;
    bool hourglass = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        hourglass = hourglass || platform::isHourglassPointer();
    });
    tick.start(100);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(w->Dir1->setPath(m_stuck));
    const qint64 took = clock.elapsed();
    // One wait for the folder, not one for each of its three listings.
    EXPECT_LT(took, 4000);
    EXPECT_GE(ticks, 10) << "the window handled events while it waited";
    EXPECT_TRUE(hourglass) << "the waiting pointer meanwhile";
    EXPECT_FALSE(platform::isHourglassPointer());
    EXPECT_EQ(w->Dir1->path(), m_stuck);
    EXPECT_EQ(w->FilePath, m_stuck + u'/');
    EXPECT_EQ(w->File1->count(), 0);
    EXPECT_EQ(w->LVPic->count(), 0);
    EXPECT_FALSE(w->messageShown());

    // Asked again while it still hangs: empty at once.
    clock.restart();
    w->refreshFolder();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(w->File1->count(), 0);

    // A folder that answers is still there to go to.
    ASSERT_TRUE(w->Dir1->setPath(m_fine));
    EXPECT_EQ(w->LVPic->count(), 3);
}

TEST_F(HungFolder, ALaterChangeAndTheEndAreNotHeldByIt)
{
    mountShare();
    if (HasFatalFailure() || IsSkipped())
        return;
    auto w = loadWindow();

    // The user picks another folder while the listing waits: it shows at
    // once, and the waiting change gives up as soon as control comes back.
    qint64 shownAt = -1;
    QElapsedTimer clock;
    QTimer::singleShot(300, w.get(), [&] {
        w->Dir1->setPath(m_fine);
        shownAt = clock.elapsed();
    });
    clock.start();
    w->Dir1->setPath(m_stuck);
    const qint64 returnedAt = clock.elapsed();
    ASSERT_GE(shownAt, 0);
    EXPECT_LT(shownAt, 1500) << "the later change waited for the hung one";
    EXPECT_LT(returnedAt - shownAt, 300);
    EXPECT_EQ(w->Dir1->path(), m_fine);
    EXPECT_EQ(w->FilePath, m_fine + u'/');
    EXPECT_EQ(w->LVPic->count(), 3);

    // The end while a listing waits comes at once, the settings written.
    const QString other = m_mount.path() + QStringLiteral("/later");
    QTimer::singleShot(300, w.get(), [&] { w->close(); });
    clock.restart();
    w->Dir1->setPath(other);
    EXPECT_LT(clock.elapsed(), 1000) << "the end waited for the listing";
    EXPECT_TRUE(w->unloaded());
    EXPECT_TRUE(QFile::exists(SettingsFilePath()));
    w.reset();
}
