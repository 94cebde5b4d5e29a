// SPDX-License-Identifier: MIT
// A show whose next picture does not come: a worker held at a gate, and a
// picture on storage that never answers its reads (through the FUSE mirror
// of tests/support). The step waits in bounds while the show answers, turns
// to an empty screen, the show goes on, and a key ends it at once.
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
#include "platform/desktop/picture_box.h"
#include "platform/gdi/gdi.h"
#include "slideshow/karumia_slide.h"
#include "slideshow/slide_rules.h"
#include "support/fuse_mount.h"
#include "support/gate.h"
#include "support/recording_mci.h"

namespace ks = karumia::slideshow;
namespace kp = karumia::platform;
using karumia::AppSettings;
using karumia::testing::FuseMount;
using karumia::testsupport::Gate;

namespace {

constexpr std::int32_t backBgr = 0x00336699; // 0x00BBGGRR
const QRgb backRgb = qRgb(0x99, 0x66, 0x33);

class SlideWait : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        AppSettings = {};
        AppSettings.SlideBackColor = backBgr;
        AppSettings.RotationSpeed = 48;
        AppSettings.SlideInterval = 1;
    }
    void TearDown() override
    {
        m_show.reset();
        ks::SlideFiles.clear();
        ks::SlideLastIndex = -1;
    }
    QString picture(const QString& folder, const QString& name, QColor colour) const
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QDir(folder).filePath(name);
        EXPECT_TRUE(image.save(path, "BMP"));
        return path;
    }
    void start(const QStringList& paths, ks::SlideOptions options = {})
    {
        ks::SlideFiles = paths;
        ks::SlideLastIndex = static_cast<std::int16_t>(paths.size() - 1);
        options.masterPath = master();
        options.screen = QRect(0, 0, 96, 72);
        options.random = [] { return 0.0; };
        options.waitForRefresh = [] {};
        options.holdOffScreenSaver = false;
        m_show.reset();
        m_show = std::make_unique<ks::Karumia_slide>(options);
        m_show->Form_Load();
    }
    QRgb centre() const { return m_show->Display->image().pixel(48, 36) | 0xFF000000u; }
    QString master() const { return m_dir.filePath(QStringLiteral("Master.bmp")); }
    // The step, with Esc sent to the show after ms.
    void stepWithEscAfter(int ms)
    {
        QTimer::singleShot(ms, m_show.get(), [this] {
            QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(m_show.get(), &key);
        });
        m_show->Timer3_Timer();
    }

    QTemporaryDir m_dir;
    karumia::testsupport::RecordingMci m_mci;
    karumia::testsupport::ScopedMciBackend m_mciGuard { m_mci };
    std::unique_ptr<ks::Karumia_slide> m_show;
};

} // namespace

// A worker not done when the step comes is waited for a bounded time while
// the show answers; then the step turns to an empty screen and the show goes
// on. A key meanwhile ends the show at once, and the window can go while the
// worker still runs.
TEST_F(SlideWait, AWorkerNotDoneIsWaitedForInBoundsAndNeverDelaysTheClose)
{
    auto gate = std::make_shared<Gate>();
    ks::SlideOptions options;
    options.stepWait = std::chrono::milliseconds(300);
    options.readAheadComposer = [gate](kp::HDC canvas, int W, int H, const QString&, std::int32_t) {
        gate->pass();
        kp::FillRect(canvas, 0, 0, W, H, 0x00123456);
        return ks::ComposedPicture { true, 7, 9 };
    };
    start({ picture(m_dir.path(), QStringLiteral("a.bmp"), Qt::red) }, options);
    gate->waitUntilArrived();
    bool answered = false;
    QTimer::singleShot(50, [&answered] { answered = true; });
    QElapsedTimer clock;
    clock.start();
    m_show->Timer3_Timer();
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_TRUE(answered) << "events were handled while the step waited";
    EXPECT_EQ(centre(), backRgb) << "an empty screen";
    EXPECT_EQ(m_show->PicW, 0);
    EXPECT_EQ(m_show->SlideIndex, 0) << "the show went on (one entry: to itself)";
    EXPECT_FALSE(m_show->isClosed());

    options.stepWait = std::chrono::seconds(60);
    start({ picture(m_dir.path(), QStringLiteral("b.bmp"), Qt::red) }, options);
    clock.restart();
    stepWithEscAfter(100);
    EXPECT_LT(clock.elapsed(), 1000) << "Esc ends the waiting step";
    EXPECT_TRUE(m_show->isClosed());
    EXPECT_FALSE(QFile::exists(master()));
    m_show.reset();
    gate->open();
    EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(30)));
}

TEST_F(SlideWait, AFileWhoseReadsNeverAnswerGivesAnEmptyScreenAndAKeyEndsTheShow)
{
    QTemporaryDir share;
    ASSERT_TRUE(share.isValid());
    picture(share.path(), QStringLiteral("a.bmp"), Qt::red);
    picture(share.path(), QStringLiteral("b.bmp"), Qt::green);
    FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, share.path(), .hang = { QStringLiteral("b.bmp") });
    const ks::SlideOptions options; // the program's own wait and composing
    start({ mount.path() + QStringLiteral("/a.bmp"), mount.path() + QStringLiteral("/b.bmp") });

    ASSERT_TRUE(m_show->waitForReadAhead(10000));
    m_show->Timer3_Timer();
    EXPECT_EQ(centre(), QColor(Qt::red).rgb());

    // b's read never answers: the step waits its bound, answering meanwhile.
    bool answered = false;
    QTimer::singleShot(100, [&answered] { answered = true; });
    QElapsedTimer clock;
    clock.start();
    m_show->Timer3_Timer();
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, options.stepWait.count());
    EXPECT_LT(waited, options.stepWait.count() + 1000);
    EXPECT_TRUE(answered);
    EXPECT_EQ(centre(), backRgb) << "an empty screen for b";
    EXPECT_EQ(m_show->PicW, 0);

    ASSERT_TRUE(m_show->waitForReadAhead(10000));
    m_show->Timer3_Timer();
    EXPECT_EQ(centre(), QColor(Qt::red).rgb()) << "the show went on";

    // Waiting for b again, a key ends the show at once.
    clock.restart();
    stepWithEscAfter(200);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(m_show->isClosed());
    EXPECT_FALSE(QFile::exists(master()));
    m_show.reset();

    // The worker still waits in the kernel until the mount is gone.
    mount.unmount();
    EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(10)));
}

// A music file on storage that never answers: the show starts at once, silent,
// and the player is never asked to open it (its open would hold the window).
TEST_F(SlideWait, AMusicFileThatNeverAnswersLeavesTheShowSilentAndStartsIt)
{
    QTemporaryDir share;
    ASSERT_TRUE(share.isValid());
    QFile song(QDir(share.path()).filePath(QStringLiteral("song.wav")));
    ASSERT_TRUE(song.open(QIODevice::WriteOnly));
    song.write(QByteArray(4096, 'x'));
    song.close();
    FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, share.path(), .hang = { QStringLiteral("song.wav") });
    AppSettings.BgmKind = 2;
    AppSettings.BgmFile = mount.path() + QStringLiteral("/song.wav");
    QElapsedTimer clock;
    clock.start();
    start({ picture(m_dir.path(), QStringLiteral("a.bmp"), Qt::red) });
    EXPECT_LT(clock.elapsed(), 1000);
    for (const auto& command : m_mci.commands())
        EXPECT_EQ(command.find("song.wav"), std::string::npos) << command;
    EXPECT_TRUE(QFile::exists(master())) << "the show runs";
    clock.restart();
    m_show->close();
    EXPECT_LT(clock.elapsed(), 1000);
    m_show.reset();
    mount.unmount();
    EXPECT_TRUE(karumia::common::waitForBackgroundWork(std::chrono::seconds(10)));
}
