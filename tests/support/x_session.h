// SPDX-License-Identifier: MIT
// A run of the real program in a folder of its own, and what the X server
// tells about its windows.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

struct _XDisplay;

namespace karumia::e2e {

// Polls until check() is true or the time is up, handling events meanwhile; the
// program (or a window of the test) runs on its own, so there is nothing to call directly.
bool waitUntil(
    const std::function<bool()>& check, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The program copied into a temporary folder, so its settings file is its own,
// with its own HOME and runtime folder.
class ProgramCopy {
public:
    ProgramCopy();
    QString folder() const { return m_dir.path(); }
    QString settingsFile() const;
    QProcessEnvironment environment() const;
    // Starts one more instance of the copy, with these command-line arguments.
    std::unique_ptr<QProcess> start(const QStringList& arguments = {}) const;
    // The same with env in place of environment() (a display of the test's own).
    std::unique_ptr<QProcess> start(
        const QProcessEnvironment& env, const QStringList& arguments = {}) const;

private:
    QTemporaryDir m_dir;
};

struct XWindow {
    unsigned long id = 0;
    QRect geometry; // in root coordinates
};

// The pointer as the X server draws it now (XFixes), where it stands.
struct PointerImage {
    QPoint at; // in root coordinates
    QSize size;
    int opaquePixels = 0; // 0 for a blank pointer
};

class XSession {
public:
    // On DISPLAY, or on display (":5").
    explicit XSession(const QString& display = QString());
    ~XSession();
    bool ok() const { return m_display != nullptr; }
    QSize screenSize() const;
    // Viewable top-level windows of process pid (0: any) whose title is exactly title.
    std::vector<XWindow> windowsNamed(const QString& title, qint64 pid = 0) const;
    // The close box: a WM_DELETE_WINDOW message to the window.
    void requestClose(unsigned long window) const;
    QImage grab(const QRect& area) const;
    // Empty when the server has no XFixes.
    std::optional<PointerImage> pointerImage() const;
    // The names of the atoms an atom-list property of window holds
    // (_NET_WM_STATE, _NET_WM_WINDOW_TYPE), as xprop shows them.
    QStringList atomsOf(unsigned long window, const char* property) const;

    // From now on every window mapped on the screen is counted, whatever
    // program or title it has, including one that is gone before it is looked at.
    void watchMaps();
    // The windows mapped since watchMaps().
    int mapsSinceWatch();

private:
    ::_XDisplay* m_display = nullptr;
    int m_maps = 0;
};

// An X server of the test's own (Xvfb), of a size the shared one does not
// have; its display number is the one it picked itself.
class OwnXServer {
public:
    explicit OwnXServer(QSize size);
    ~OwnXServer();
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    bool ok() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }

private:
    QProcess m_server;
    QString m_display;
};

// Runs a helper program (xdotool, ...) on display; true when it exits 0.
bool runOn(const QString& display, const QString& program, const QStringList& arguments);

// xdotool with these arguments on the test's display, waited for (10 s at
// most, the events it sent handled meanwhile); true when it exits 0.
bool xdotool(const QStringList& args);
// Colours within tolerance of each other in every channel, as a picture shows
// after its decoding and scaling.
bool near(QRgb a, QRgb b, int tolerance = 40);
// The centre of the pixels of colour in shot (within tolerance; 0: exactly
// that colour), where there are at least minimum of them.
std::optional<QPoint> centreOf(const QImage& shot, QRgb colour, int tolerance = 0, int minimum = 1);

} // namespace karumia::e2e
