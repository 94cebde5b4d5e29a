// SPDX-License-Identifier: MIT
// A show with a picture on storage that never answers its reads (through the
// FUSE mirror of tests/support): its step gives up in time and turns to an
// empty screen, the show goes on, and a key ends it at once.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimer>

#include "common/app_settings.h"
#include "common/background_job.h"
#include "platform/picture_box.h"
#include "slideshow/karumia_slide.h"
#include "slideshow/slide_rules.h"
#include "support/fuse_mount.h"
#include "support/recording_mci.h"

namespace ks = karumia::slideshow;
using karumia::AppSettings;
using karumia::testing::FuseMount;

namespace {

constexpr std::int32_t backBgr = 0x00336699; // 0x00BBGGRR
const QRgb backRgb = qRgb(0x99, 0x66, 0x33);

QRgb centre(const QImage& image)
{
    return image.pixel(image.width() / 2, image.height() / 2) | 0xFF000000u;
}

} // namespace

TEST(SlideHungFile, TheStepGivesUpInTimeTheShowGoesOnAndAKeyEndsIt)
{
    QTemporaryDir share;
    QTemporaryDir work;
    ASSERT_TRUE(share.isValid() && work.isValid());
    for (const auto& [name, colour] : { std::pair { "a.bmp", Qt::red }, { "b.bmp", Qt::green } }) {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(picture.save(QDir(share.path()).filePath(QLatin1String(name))));
    }
    FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, share.path(), .hang = { QStringLiteral("b.bmp") });
    karumia::testsupport::RecordingMci mci;
    karumia::testsupport::ScopedMciBackend mciGuard { mci };
    AppSettings = {};
    AppSettings.SlideBackColor = backBgr;
    AppSettings.RotationSpeed = 48;
    AppSettings.SlideInterval = 1;
    ks::SlideFiles
        = { mount.path() + QStringLiteral("/a.bmp"), mount.path() + QStringLiteral("/b.bmp") };
    ks::SlideLastIndex = 1;
    ks::SlideOptions options;
    options.masterPath = QDir(work.path()).filePath(QStringLiteral("Master.bmp"));
    options.screen = QRect(0, 0, 96, 72);
    options.random = [] { return 0.0; };
    options.waitForRefresh = [] {};
    options.holdOffScreenSaver = false;
    auto show = std::make_unique<ks::Karumia_slide>(options);
    show->Form_Load();

    ASSERT_TRUE(show->waitForReadAhead(10000));
    show->Timer3_Timer();
    EXPECT_EQ(centre(show->Display->image()), QColor(Qt::red).rgb());

    // b's read never answers: the step waits its bound, answering meanwhile.
    bool answered = false;
    QTimer::singleShot(100, [&answered] { answered = true; });
    QElapsedTimer clock;
    clock.start();
    show->Timer3_Timer();
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, options.stepWait.count());
    EXPECT_LT(waited, options.stepWait.count() + 1000);
    EXPECT_TRUE(answered);
    EXPECT_EQ(centre(show->Display->image()), backRgb) << "an empty screen for b";
    EXPECT_EQ(show->PicW, 0);

    ASSERT_TRUE(show->waitForReadAhead(10000));
    show->Timer3_Timer();
    EXPECT_EQ(centre(show->Display->image()), QColor(Qt::red).rgb()) << "the show went on";

    // Waiting for b again, a key ends the show at once.
    QTimer::singleShot(200, show.get(), [&show] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(show.get(), &key);
    });
    clock.restart();
    show->Timer3_Timer();
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(show->isClosed());
    EXPECT_FALSE(QFile::exists(options.masterPath));
    show.reset();

    // The worker still waits in the kernel until the mount is gone.
    mount.unmount();
    EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(10)));
    ks::SlideFiles.clear();
    ks::SlideLastIndex = -1;
}
