// SPDX-License-Identifier: MIT
#include "support/wayland_session.h"

#include <QFile>
#include <QRegularExpression>

#include "support/x_session.h"

namespace karumia::e2e {

namespace {
// Runs a headless Weston with XWayland in a runtime folder of its own and reads back which windows
// it shows. The constructor takes the X display from Weston's log and waits for the Wayland
// socket, and clientEnvironment() points a program at both. sceneViews() asks the running
// compositor through weston-debug, and finds it by the runtime folder plus the socket name fixed
// here. If startup fails before the log names a display, m_xDisplay stays empty.
constexpr char kSocket[] = "wayland-test";
}

OwnWeston::OwnWeston(QSize output)
{
    if (!m_runtime.isValid())
        return;
    // Mode 0700, which the XDG base directory specification demands of a runtime directory.
    QFile::setPermissions(
        m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("DISPLAY"));
    m_weston.setProcessEnvironment(env);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    // --debug opens the scene graph to weston-debug.
    m_weston.start(QStringLiteral("weston"),
        { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--xwayland"),
            QStringLiteral("--debug"), QStringLiteral("--idle-time=0"),
            QStringLiteral("--width=%1").arg(output.width()),
            QStringLiteral("--height=%1").arg(output.height()),
            QStringLiteral("--socket=%1").arg(QLatin1String(kSocket)) });
    if (!m_weston.waitForStarted(10000))
        return;
    // The log names the display its XWayland listens on.
    const QRegularExpression listening(QStringLiteral("xserver listening on display (:[0-9]+)"));
    // Output is gathered over all checks, since one read may end in the middle of the line:
    // "xserver listening on dis" now and "play :1" at the next check still match together. A
    // Weston that has exited ends the wait early.
    QString log;
    waitUntil(
        [&] {
            log += QString::fromLocal8Bit(m_weston.readAll());
            const QRegularExpressionMatch m = listening.match(log);
            if (m.hasMatch())
                m_xDisplay = m.captured(1);
            return !m_xDisplay.isEmpty() || m_weston.state() != QProcess::Running;
        },
        std::chrono::seconds(15));
    if (!m_xDisplay.isEmpty())
        waitUntil([&] { return QFile::exists(waylandDisplay()); }, std::chrono::seconds(5));
}

OwnWeston::~OwnWeston()
{
    if (m_weston.state() != QProcess::NotRunning) {
        m_weston.terminate();
        if (!m_weston.waitForFinished(5000)) {
            m_weston.kill();
            m_weston.waitForFinished();
        }
    }
}

// The full path rather than the bare name: libwayland takes an absolute WAYLAND_DISPLAY as it is,
// so clients reach this socket while keeping their own XDG_RUNTIME_DIR.
QString OwnWeston::waylandDisplay() const
{
    return m_runtime.filePath(QLatin1String(kSocket));
}

QProcessEnvironment OwnWeston::clientEnvironment(QProcessEnvironment base, bool xwayland) const
{
    base.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    base.insert(QStringLiteral("WAYLAND_DISPLAY"), waylandDisplay());
    base.insert(QStringLiteral("DISPLAY"), m_xDisplay);
    // Both displays are set in either case, so this variable alone decides which one a Qt client
    // uses.
    base.insert(QStringLiteral("QT_QPA_PLATFORM"),
        xwayland ? QStringLiteral("xcb") : QStringLiteral("wayland"));
    // In the sanitizer build: Qt unloads its Wayland platform at the end, and
    // what that library keeps can then not be told by name; like the real-X
    // runs, the session's clients are not leak-checked.
    const QString lsan = base.value(QStringLiteral("LSAN_OPTIONS"));
    // Appended last because a later option overrides an earlier one: "detect_leaks=1" becomes
    // "detect_leaks=1:detect_leaks=0", which turns the check off.
    base.insert(QStringLiteral("LSAN_OPTIONS"),
        lsan.isEmpty() ? QStringLiteral("detect_leaks=0")
                       : lsan + QStringLiteral(":detect_leaks=0"));
    return base;
}

// Takes one snapshot of the scene graph and reads it line by line, carrying state along: a layer
// line decides fullScreenLayer for the views after it, a view line adds an entry, and a position
// line fills in the entry added last. If weston-debug prints nothing, the result is empty.
std::vector<SceneView> sceneViews(const QString& runtimeDir)
{
    QProcess debug;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QLatin1String(kSocket));
    debug.setProcessEnvironment(env);
    debug.start(QStringLiteral("weston-debug"), { QStringLiteral("scene-graph") });
    debug.waitForFinished(5000);
    const QString graph = QString::fromUtf8(debug.readAllStandardOutput());
    // "Layer 2 (pos 0xb0000000):", then "View 0 (role ..., PID 25254, ...,
    // top-level window 'かるみあ' ...):" and its "position: (0, 0) -> (1600, 900)".
    const QRegularExpression layer(QStringLiteral("^Layer \\d+ \\(pos 0x([0-9a-f]+)\\)"));
    const QRegularExpression view(QStringLiteral("^\\s*View \\d+ \\(.*PID (\\d+),"));
    const QRegularExpression title(QStringLiteral("top-level window '([^']*)'"));
    const QRegularExpression position(
        QStringLiteral("^\\s*position: \\((-?\\d+), (-?\\d+)\\) -> \\((-?\\d+), (-?\\d+)\\)"));
    std::vector<SceneView> out;
    bool fullScreenLayer = false;
    for (const QString& line : graph.split(QLatin1Char('\n'))) {
        if (const auto m = layer.match(line); m.hasMatch()) {
            // The desktop shell's full-screen layer.
            fullScreenLayer = m.captured(1) == QLatin1String("b0000000");
        } else if (const auto m = view.match(line); m.hasMatch()) {
            SceneView v;
            v.pid = m.captured(1).toLongLong();
            v.fullScreenLayer = fullScreenLayer;
            // A background surface's line quotes the title of the window it belongs to. Its view
            // is kept without a title, or sceneWindowsNamed() would find that window twice.
            if (const auto t = title.match(line);
                t.hasMatch() && !line.contains(QLatin1String("background surface for")))
                v.title = t.captured(1);
            out.push_back(v);
        } else if (const auto m = position.match(line); m.hasMatch() && !out.empty()) {
            // The second corner in the graph lies just outside the view, while QRect's is inside
            // it. "(0, 0) -> (1600, 900)" gives the corner (1599, 899) and so a size of 1600 x
            // 900.
            out.back().geometry = QRect(QPoint(m.captured(1).toInt(), m.captured(2).toInt()),
                QPoint(m.captured(3).toInt() - 1, m.captured(4).toInt() - 1));
        }
    }
    return out;
}

// Each call runs weston-debug anew, so the result shows the scene at that moment. Titles must
// match exactly.
std::vector<SceneView> sceneWindowsNamed(const QString& runtimeDir, const QString& title)
{
    std::vector<SceneView> found;
    for (const SceneView& v : sceneViews(runtimeDir))
        if (v.title == title)
            found.push_back(v);
    return found;
}

} // namespace karumia::e2e
