// SPDX-License-Identifier: MIT
// Karumia_pre: the full-size viewer. A borderless window over the whole screen
// shows one picture on the slideshow background colour, unscaled when it fits,
// otherwise scaled by its orientation, and plays a moving one's frames; a
// click or any key closes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/desktop/outline_zoom.h"
#include "viewer/frame_player.h"
#include "viewer/viewer_load.h"

class QMouseEvent;
class QTimer;

namespace karumia::platform {
class PictureBox;
}

namespace karumia::viewer {

// What varies between the program and its tests; empty members take the
// program's own choice.
struct PreOptions {
    QRect screen; // the screen in window coordinates; the primary screen's
    qreal pixelRatio = 0; // device pixels per window pixel; the screen's
    // The loader, which may hold the picture loaded ahead; the window's own.
    ViewerLoad* load = nullptr;
    // The double-click that opened it, if a double-click did: a press that
    // follows at once in the same spot is its third click (a triple click),
    // not the click that closes the viewer.
    struct Click {
        quint64 timestamp = 0; // the input events' clock, in milliseconds
        QPoint at; // on the screen
    };
    std::optional<Click> openingClick;
};

class Karumia_pre : public QWidget, public platform::ZoomTarget {
    Q_OBJECT
public:
    // selectedKey: the key (full path) of the list's selected item, empty for none.
    explicit Karumia_pre(QString selectedKey, PreOptions options = {}, QWidget* parent = nullptr);
    ~Karumia_pre() override;

    // The load: screen size, the picture's load begun, the origin recorded, the
    // opening zoom, the picture drawn; then the window shows itself and the
    // pointer is the default again. From its start every key and click is the
    // viewer's, whichever window it was meant for (the browser's, while the
    // viewer is not yet on the screen): it closes the viewer. A close while
    // it opens (the program's end) leaves the window unshown.
    void Form_Load();
    // Draws the picture when it comes within a moment; otherwise the screen
    // says it is loading and the picture is drawn when it is there.
    void ShowSelectedPicture();
    // True while the picture is still on its way.
    bool loading() const { return m_job.valid(); }
    // The frames of a moving picture after the first.
    const FramePlayer& frames() const { return *m_frames; }
    // The close: the zoom back into the origin while the window still stands,
    // then the window goes; unloaded() follows.
    void Form_Unload();
    bool isUnloaded() const { return m_unloaded; }
    // The opening zoom's last frame: the picture, drawn now where it has come.
    QPixmap zoomLastFrame() override;

    platform::PictureBox* Display = nullptr;
    platform::PictureBox* Pic_Tran = nullptr;
    // The screen in device pixels, the pixels the picture is placed in.
    std::int16_t ScreenWidthPx = 0;
    std::int16_t ScreenHeightPx = 0;

signals:
    void unloaded();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // ShowSelectedPicture in two: the load started, then waited for and drawn.
    void beginLoad();
    void showLoaded();
    void drawPicture(platform::SharedPicture picture);
    void drawFrame(const platform::Picture& frame);
    // Copies a picture of pw x ph from source (held is the size source holds)
    // onto Display as placed; the part of Display drawn, in device pixels.
    QRect drawPlaced(platform::HDC source, QSize held, int pw, int ph);
    void drawLoading();
    void pollLoad();
    void dropLoad();
    // Input while the viewer lives: true when it is taken from the widget it
    // was meant for, another window's (it closes the viewer) or the third
    // click of the opening double-click (it does nothing).
    bool takeInput(QObject* watched, QEvent* event);
    bool continuesOpeningClick(const QMouseEvent& press) const;
    // The viewer is unloaded: the window goes, unshown if it was not yet.
    void endUnloaded();

    QString m_key;
    PreOptions m_options;
    std::unique_ptr<ViewerLoad> m_ownLoad;
    ViewerLoad::Job m_job;
    QTimer* m_poll = nullptr;
    FramePlayer* m_frames = nullptr;
    bool m_unloading = false;
    bool m_unloaded = false;
    bool m_inLoad = false; // unloaded() waits until Form_Load has returned
    bool m_drawnInZoom = false; // the picture came in time for the zoom's last frame
    // Buttons whose press was taken: their release goes too.
    Qt::MouseButtons m_takenButtons;
};

} // namespace karumia::viewer
