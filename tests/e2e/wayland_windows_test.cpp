// SPDX-License-Identifier: MIT
// Every window of the program in a Wayland session (weston, headless, 1600 x
// 900), natively and on XWayland: the browser, the viewer and the show cover
// the output in the full-screen layer, the settings dialog stands on it. The
// test runs itself again inside the session, once each way, and asks the
// compositor's scene graph where the windows are.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QListWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include "browser/karumia_main.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/karumia_api.h"
#include "slideshow/karumia_slide.h"
#include "support/browser_window_fixture.h"
#include "support/wayland_session.h"
#include "support/x_session.h"
#include "viewer/karumia_pre.h"

using namespace karumia;
using namespace karumia::e2e;
namespace sf = karumia::settings_file;

namespace {

constexpr char kRuntimeVariable[] = "KARUMIA_TEST_WESTON_RUNTIME";
const QRect kOutput(0, 0, 1600, 900);

QString describe(const std::vector<SceneView>& views)
{
    QString text;
    for (const SceneView& v : views)
        text += QStringLiteral("[%1 %2,%3 %4x%5%6] ")
                    .arg(v.title)
                    .arg(v.geometry.x())
                    .arg(v.geometry.y())
                    .arg(v.geometry.width())
                    .arg(v.geometry.height())
                    .arg(v.fullScreenLayer ? QStringLiteral(" full screen") : QString());
    return text;
}

class InSession : public testsupport::BrowserWindowFixture {
protected:
    void SetUp() override
    {
        m_runtime = qEnvironmentVariable(kRuntimeVariable);
        if (m_runtime.isEmpty())
            GTEST_SKIP() << "runs inside the Wayland session of WaylandWindows";
        BrowserWindowFixture::SetUp();
    }
    // Waits until the window titled title covers the output in the full-screen layer.
    bool coversTheOutput(const QString& title)
    {
        std::vector<SceneView> found;
        const bool covered = waitUntil([&] {
            found = sceneWindowsNamed(m_runtime, title);
            return found.size() == 1 && found[0].geometry == kOutput && found[0].fullScreenLayer;
        });
        if (!covered)
            ADD_FAILURE() << title.toStdString() << ": "
                          << describe(sceneViews(m_runtime)).toStdString();
        return covered;
    }
    bool gone(const QString& title)
    {
        return waitUntil([&] { return sceneWindowsNamed(m_runtime, title).empty(); });
    }
    QString m_runtime;
};

} // namespace

TEST_F(InSession, DISABLED_TheViewerTheShowAndTheDialogOpenOnTheOutput)
{
    const QString f = folder(QStringLiteral("p"));
    ASSERT_TRUE(
        karumia::testing::writePicture(f + QStringLiteral("/a.bmp"), { 300, 200 }, Qt::red));
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, f, SettingsFilePath());
    auto w = loadWindow();
    EXPECT_TRUE(coversTheOutput(QStringLiteral("かるみあ")));
    ASSERT_EQ(w->LVPic->count(), 1);

    w->LVPic->setCurrentRow(0);
    w->LVPic_DblClick();
    EXPECT_TRUE(coversTheOutput(QStringLiteral("Karumia_pre")));
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* pre = qobject_cast<viewer::Karumia_pre*>(top))
            pre->close();
    EXPECT_TRUE(gone(QStringLiteral("Karumia_pre")));

    // The pointer: over the browser it shows, over the show it is hidden, and
    // it comes back when the show ends. Natively the window's own request is
    // all there is to see (the headless compositor has no seat, so no pointer
    // of its own); on XWayland the X server draws it at the output's centre,
    // where nothing moves it, and XFixes says what it draws.
    const bool onX = QGuiApplication::platformName() == QLatin1String("xcb");
    std::optional<XSession> x;
    if (onX)
        x.emplace();
    const auto xPointerShown = [&x](bool shown) {
        std::optional<PointerImage> image;
        const bool as = waitUntil([&] {
            image = x->pointerImage();
            return image && (image->opaquePixels > 0) == shown;
        });
        if (!as)
            ADD_FAILURE() << "the X pointer at the centre is " << (shown ? "hidden" : "shown")
                          << (image ? "" : " (no XFixes)");
        return as;
    };
    if (x) {
        ASSERT_TRUE(x->ok());
        EXPECT_TRUE(xPointerShown(true));
    }
    w->Cmd_Slide_Click();
    EXPECT_TRUE(coversTheOutput(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ")));
    slideshow::Karumia_slide* show = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<slideshow::Karumia_slide*>(top); s && s->isVisible())
            show = s;
    ASSERT_TRUE(show);
    // An hourglass set over the program would stand in front of it.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(show->windowHandle());
    EXPECT_EQ(show->windowHandle()->cursor().shape(), Qt::BlankCursor);
    if (x)
        EXPECT_TRUE(xPointerShown(false));
    show->StopSlide();
    EXPECT_TRUE(gone(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ")));
    EXPECT_NE(w->windowHandle()->cursor().shape(), Qt::BlankCursor);
    if (x)
        EXPECT_TRUE(xPointerShown(true));

    // The modal dialog: looked for once it runs, then closed.
    std::vector<SceneView> dialog;
    QTimer look;
    look.setInterval(100);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        look.stop();
        // Natively the dialog's view carries its title; XWayland's window
        // manager names none for it: then the view of its size (a frame
        // included) above the browser.
        const QSize size = modal->size();
        waitUntil([&] {
            dialog = sceneWindowsNamed(m_runtime, QStringLiteral("スライドショーの設定"));
            for (const SceneView& v : sceneViews(m_runtime)) {
                if (!dialog.empty() || v.title == QStringLiteral("かるみあ"))
                    break;
                if (v.title.isEmpty() && v.geometry.width() >= size.width()
                    && v.geometry.height() >= size.height() && v.geometry != kOutput)
                    dialog.push_back(v);
            }
            return !dialog.empty() && !dialog[0].geometry.isEmpty();
        });
        modal->close();
    });
    look.start();
    w->Cmd_Setting_Click();
    ASSERT_EQ(dialog.size(), 1u) << describe(sceneViews(m_runtime)).toStdString();
    EXPECT_TRUE(kOutput.contains(dialog[0].geometry))
        << describe(dialog).toStdString() << " is not on the output";
    w->close();
}

TEST(WaylandWindows, EachWindowOnTheOutputNativelyAndOnXWayland)
{
    if (qEnvironmentVariableIsSet(kRuntimeVariable))
        GTEST_SKIP() << "the session's own run";
    for (const char* tool : { "weston", "weston-debug", "Xwayland" })
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << "needs weston, weston-debug and Xwayland";
    OwnWeston weston(kOutput.size());
    ASSERT_TRUE(weston.ok()) << "weston did not start";
    for (const bool xwayland : { true, false }) {
        SCOPED_TRACE(xwayland ? "XWayland" : "native Wayland");
        QProcess child;
        QProcessEnvironment env
            = weston.clientEnvironment(QProcessEnvironment::systemEnvironment(), xwayland);
        env.insert(QString::fromLatin1(kRuntimeVariable), weston.runtimeDir());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--gtest_filter=InSession.*"),
                QStringLiteral("--gtest_also_run_disabled_tests") });
        ASSERT_TRUE(child.waitForStarted());
        EXPECT_TRUE(child.waitForFinished(120000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0);
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
    }
}
