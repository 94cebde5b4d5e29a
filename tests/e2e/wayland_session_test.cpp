// SPDX-License-Identifier: MIT
// The real program in a Wayland session (weston, headless, 1600 x 900 output),
// both ways: natively on Qt's Wayland platform and on XWayland. The
// compositor's own scene graph says where its windows stand.
#include <gtest/gtest.h>

#include <memory>

#include <QProcess>
#include <QStandardPaths>

#include "support/wayland_session.h"
#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

bool sessionToolsPresent()
{
    for (const char* tool : { "weston", "weston-debug", "Xwayland" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return false;
    return true;
}

void end(QProcess& program)
{
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
    }
}

} // namespace

TEST(WaylandSession, TheBrowserCoversTheOutputAndASecondStartLeavesIt)
{
    if (!sessionToolsPresent())
        GTEST_SKIP() << "needs weston, weston-debug and Xwayland";
    const QRect output(0, 0, 1600, 900);
    for (const bool xwayland : { true, false }) {
        SCOPED_TRACE(xwayland ? "XWayland" : "native Wayland");
        // A compositor of its own for each way, so the X window manager of the
        // first run is not still busy with its windows while the second starts.
        OwnWeston weston(output.size());
        ASSERT_TRUE(weston.ok()) << "weston did not start";
        ProgramCopy copy;
        const QProcessEnvironment env = weston.clientEnvironment(copy.environment(), xwayland);
        // Its log tells what the second start handed over.
        QProcessEnvironment told = env;
        told.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("karumia.platform=true"));
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(told);
        program->setWorkingDirectory(copy.folder());
        program->setProcessChannelMode(QProcess::MergedChannels);
        program->start(copy.folder() + QStringLiteral("/karumia"));
        ASSERT_TRUE(program->waitForStarted(10000));
        QByteArray log;
        std::vector<SceneView> windows;
        EXPECT_TRUE(waitUntil([&] {
            windows = weston.windowsNamed(QStringLiteral("かるみあ"));
            return windows.size() == 1 && windows[0].geometry == output
                && windows[0].fullScreenLayer;
        })) << (windows.empty() ? std::string("no window")
                                : QStringLiteral("%1,%2 %3x%4 full screen %5")
                                      .arg(windows[0].geometry.x())
                                      .arg(windows[0].geometry.y())
                                      .arg(windows[0].geometry.width())
                                      .arg(windows[0].geometry.height())
                                      .arg(windows[0].fullScreenLayer)
                                      .toStdString());

        // A second start, launched as a desktop launches it with an activation
        // token, asks the running one to the front, hands the token over and
        // ends; nothing else changes. (weston 10 offers no xdg_activation_v1,
        // its headless backend no seat, and its X window manager does not act
        // on _NET_ACTIVE_WINDOW requests: the window cannot be seen to become
        // active here either way.)
        QProcessEnvironment launched = told;
        launched.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), QStringLiteral("launcher-1"));
        auto second = copy.start(launched);
        EXPECT_TRUE(second->waitForFinished(30000)) << "the second start stays on";
        if (second->state() != QProcess::NotRunning)
            end(*second);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_EQ(program->state(), QProcess::Running);
        EXPECT_TRUE(waitUntil([&] {
            log += program->readAll();
            return log.contains("asks for the front, with the activation token");
        })) << log.right(2000).toStdString();
        windows = weston.windowsNamed(QStringLiteral("かるみあ"));
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].geometry, output);
        end(*program);
    }
}
