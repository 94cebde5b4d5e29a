// SPDX-License-Identifier: MIT
// The real program on a bare X server, as a task bar and a pager see it: the
// browser is its one window there; the waiting window, the viewer, the show
// and the settings dialog each ask to be left out of both before they are
// mapped, and the viewer and the show cover the screen by the full-screen state.
#include <gtest/gtest.h>

#include <algorithm>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStringList>

#include "support/fuse_mount.h"
#include "support/stored_keys.h"
#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

const QString kTitle = QStringLiteral("かるみあ");
const QString kSkipTaskBar = QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR");
const QString kSkipPager = QStringLiteral("_NET_WM_STATE_SKIP_PAGER");
const QString kFullScreen = QStringLiteral("_NET_WM_STATE_FULLSCREEN");

void click(QPoint at)
{
    // Two moves, so a button's pointer tracking sees the pointer arrive.
    xdotool({ "mousemove", QString::number(at.x() - 2), QString::number(at.y() - 1), "sleep", "0.3",
        "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1" });
}

} // namespace

TEST(TaskBarRun, OnlyTheBrowserIsInTheTaskBarAndThePager)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    ASSERT_EQ(x.screenSize(), QSize(1024, 768));
    ProgramCopy copy;
    // A picture of 2 MB on storage of 1 MB/s: the waiting window stands while it is read.
    const QString share = copy.folder() + QStringLiteral("/share");
    ASSERT_TRUE(QDir().mkpath(share));
    QImage picture(1000, 700, QImage::Format_RGB32);
    picture.fill(qRgb(255, 0, 0));
    ASSERT_TRUE(picture.save(share + QStringLiteral("/a.bmp"), "BMP"));
    karumia::testing::FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, share, .mbps = 1);
    {
        QFile ini(copy.settingsFile());
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Section]\r\n" + kKeys[0] + QFile::encodeName(mount.path()) + "\r\n" + kKeys[2]
            + " 10\r\n");
    }
    auto program = copy.start();
    const auto windows
        = [&](const QString& title) { return x.windowsNamed(title, program->processId()); };
    const auto states = [&](const XWindow& w) { return x.atomsOf(w.id, "_NET_WM_STATE"); };

    // The browser and the waiting window, both named かるみあ; the browser is the larger.
    std::vector<XWindow> both;
    ASSERT_TRUE(waitUntil([&] {
        both = windows(kTitle);
        return both.size() == 2;
    })) << "no waiting window";
    std::sort(both.begin(), both.end(),
        [](const XWindow& a, const XWindow& b) { return a.geometry.width() > b.geometry.width(); });
    const XWindow browser = both[0];
    const QStringList waiting = states(both[1]);
    EXPECT_TRUE(waiting.contains(kSkipTaskBar) && waiting.contains(kSkipPager))
        << "the waiting window: " << waiting.join(u' ').toStdString();
    EXPECT_FALSE(states(browser).contains(kSkipTaskBar));
    EXPECT_FALSE(states(browser).contains(kSkipPager));

    // The rebuild is over when the first cell is red and the waiting window gone.
    const QPoint firstCell = browser.geometry.topLeft() + QPoint(380, 75);
    ASSERT_TRUE(waitUntil([&] {
        const QImage pixel = x.grab(QRect(firstCell, QSize(1, 1)));
        return windows(kTitle).size() == 1 && !pixel.isNull()
            && pixel.pixel(0, 0) == qRgb(255, 0, 0);
    })) << "the folder was not read";

    const struct {
        const char* title;
        QPoint at; // where the window is opened from
        bool doubleClick;
        bool fullScreen;
        QString closeKey;
    } opened[] = {
        { "Karumia_pre", firstCell, true, true, QStringLiteral("shift") },
        { "スライドショーの設定", QPoint(48, 356), false, false, QStringLiteral("Escape") }, // 設定
        { "ｽﾗｲﾄﾞｼｮｰ", QPoint(126, 356), false, true, QStringLiteral("shift") },
    };
    for (const auto& o : opened) {
        const QString title = QString::fromUtf8(o.title);
        SCOPED_TRACE(o.title);
        if (o.doubleClick)
            xdotool({ "mousemove", QString::number(o.at.x()), QString::number(o.at.y()), "click",
                "--repeat", "2", "--delay", "60", "1" });
        else
            click(browser.geometry.topLeft() + o.at);
        std::vector<XWindow> shown;
        ASSERT_TRUE(waitUntil([&] {
            shown = windows(title);
            return shown.size() == 1;
        })) << "it did not open";
        const QStringList state = states(shown[0]);
        EXPECT_TRUE(state.contains(kSkipTaskBar)) << state.join(u' ').toStdString();
        EXPECT_TRUE(state.contains(kSkipPager)) << state.join(u' ').toStdString();
        EXPECT_EQ(state.contains(kFullScreen), o.fullScreen) << state.join(u' ').toStdString();
        xdotool({ "key", o.closeKey });
        ASSERT_TRUE(waitUntil([&] { return windows(title).empty(); })) << "it did not close";
    }
    EXPECT_FALSE(states(browser).contains(kSkipTaskBar));

    x.requestClose(browser.id);
    EXPECT_TRUE(program->waitForFinished(20000));
    EXPECT_EQ(program->exitCode(), 0);
}
