// SPDX-License-Identifier: MIT
// Karumia_slide: the full-screen slideshow. Timer3 steps through SlideFiles,
// composing each picture on a screen-sized canvas and turning it in with the
// card-flip transition; Timer1 and Timer2 keep the music going; any key or
// mouse button ends the show.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/gdi/gdi.h"
#include "platform/memory_use.h"
#include "slideshow/frame_pacer.h"
#include "slideshow/step_canvas.h"

class QTimer;

namespace karumia::platform {
class PictureBox;
class ScreenSaverInhibit;
} // namespace karumia::platform

namespace karumia::slideshow {

class ReadAhead;

// What varies between the program and its tests; empty members take the
// program's own choice.
struct SlideOptions {
    QString masterPath; // "Master.bmp" in the program folder, else the cache
    QRect screen; // the primary screen, in the windows' (logical) pixels
    // Screen pixels per logical pixel; 0: the primary screen's. The show works
    // in the screen's real pixels: ScreenW x ScreenH is the screen times this.
    qreal devicePixelRatio = 0;
    std::function<double()> random; // uniform in [0, 1), seeded from the clock
    std::function<void()> waitForRefresh; // one presented frame per display refresh
    bool holdOffScreenSaver = true;
    // Draws the next picture's screen ahead on a worker; empty: as a step does.
    std::function<ComposedPicture(
        platform::HDC canvas, int W, int H, const QString& path, std::int32_t backColor)>
        readAheadComposer;
    // How long a step waits for its picture when its read ahead is not done
    // (a slow or hung file) before it shows an empty screen; the show keeps
    // answering its keys and mouse meanwhile.
    std::chrono::milliseconds stepWait { 2000 };
};

// Where a show keeps its composed screen unless told otherwise.
QString defaultMasterPath();
// The screen a show killed before its end left behind, removed: only where
// no other instance runs, whose show may be using it.
void removeStaleMaster();

class Karumia_slide : public QWidget {
    Q_OBJECT
public:
    explicit Karumia_slide(SlideOptions options = {}, QWidget* parent = nullptr);
    ~Karumia_slide() override;

    // The load sequence: desktop snapshot, "Master.bmp", music; then the window
    // shows itself and Timer3 starts.
    void Form_Load();
    void Timer3_Timer(); // one step
    void Timer1_Timer(); // MP3 replay check
    void Timer2_Timer(); // CD poll
    void StopSlide();

    QString masterPath() const { return m_masterPath; }
    bool isStepRunning() const { return m_stepRunning; }
    bool isClosed() const { return m_closed; }
    // Tests: until the next picture's read ahead has finished (true when none runs).
    bool waitForReadAhead(int msecs = -1) const;

    platform::PictureBox* Display = nullptr;
    platform::PictureBox* Pic_DD = nullptr;
    platform::PictureBox* Pic_Dumy = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;
    QTimer* Timer3 = nullptr;

    std::int16_t ScreenW = 0;
    std::int16_t ScreenH = 0;
    std::int16_t SlideIndex = 0;
    std::int16_t RotatePhase = 0;
    bool FirstTick = true;
    bool StopFlag = false;
    double PicW = 0;
    double PicH = 0;

signals:
    // After each transition frame has gone to the screen, with its phase k.
    void frameShown(int phase);
    // The show has ended and no step is running: the window may be deleted.
    void finished();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChangePicture();
    void RotatePicture(std::int16_t Direction, std::int16_t Axis);
    void composeStep();
    // False when the step's picture did not come in time or the show stopped.
    bool waitForStepPicture();
    void storeMaster();
    void startReadAhead();
    // The one stop sequence of a show: the step timer, the running transition (told by
    // StopFlag, and handed control once so it sees it), the music. False when already stopping.
    bool beginStop(bool handBackControl);
    void stopMusic();
    void processPendingMessages();

    SlideOptions m_options;
    QString m_masterPath;
    FramePacer m_pacer;
    std::mt19937 m_engine;
    std::unique_ptr<platform::ScreenSaverInhibit> m_inhibit;
    // While the show runs: its decoders' threads come and go.
    std::unique_ptr<platform::SmallHeapSteps> m_smallHeapSteps;
    std::unique_ptr<ReadAhead> m_readAhead;
    bool m_stepRunning = false;
    bool m_masterUnwritable = false; // said once in the log

    bool m_stopping = false;
    bool m_closed = false;
    bool m_finishedSent = false;
    bool m_fileMusic = false; // a WAV or MP3 was opened for the show
};

} // namespace karumia::slideshow
