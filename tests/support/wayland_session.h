// SPDX-License-Identifier: MIT
// A Wayland session of the test's own: weston on its headless backend with
// XWayland, in a runtime folder of its own, and what its scene graph says of
// the windows on its one output.
#pragma once

#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QTemporaryDir>

namespace karumia::e2e {

struct SceneView {
    QString title; // of a top-level window; empty for other surfaces
    qint64 pid = 0;
    bool fullScreenLayer = false; // the shell's layer of full-screen windows
    QRect geometry; // on the output
};

// The views of the scene graph of the weston whose runtime folder is runtimeDir
// (and whose socket is wayland-test there), topmost first within a layer.
std::vector<SceneView> sceneViews(const QString& runtimeDir);
// Those of them that are top-level windows titled title.
std::vector<SceneView> sceneWindowsNamed(const QString& runtimeDir, const QString& title);

class OwnWeston {
public:
    explicit OwnWeston(QSize output);
    ~OwnWeston();
    OwnWeston(const OwnWeston&) = delete;
    OwnWeston& operator=(const OwnWeston&) = delete;
    bool ok() const { return !m_xDisplay.isEmpty(); }
    // WAYLAND_DISPLAY for a client: the socket's whole path.
    QString waylandDisplay() const;
    // DISPLAY of its XWayland.
    QString xDisplay() const { return m_xDisplay; }
    // The environment of a client on the native Wayland platform or on XWayland.
    QProcessEnvironment clientEnvironment(QProcessEnvironment base, bool xwayland) const;
    QString runtimeDir() const { return m_runtime.path(); }
    std::vector<SceneView> views() const { return sceneViews(m_runtime.path()); }
    std::vector<SceneView> windowsNamed(const QString& title) const
    {
        return sceneWindowsNamed(m_runtime.path(), title);
    }

private:
    QTemporaryDir m_runtime;
    QProcess m_weston;
    QString m_xDisplay;
};

} // namespace karumia::e2e
