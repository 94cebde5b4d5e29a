// SPDX-License-Identifier: MIT
#include "slideshow/karumia_slide.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include "common/accessible.h"
#include "common/app_settings.h"
#include "common/surfaces.h"
#include "music/karumia_bgm.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/screens.h"
#include "platform/desktop/screensaver.h"
#include "platform/desktop/window_manager.h"
#include "platform/files/program_folder.h"
#include "platform/files/volumes.h"
#include "platform/gdi/gdi.h"
#include "platform/logging.h"
#include "platform/memory_use.h"
#include "platform/picture/picture.h"
#include "rules/colour.h"
#include "slideshow/read_ahead.h"
#include "slideshow/slide_rules.h"
#include "slideshow/step_canvas.h"
#include "slideshow/transition_frame.h"
#include "slideshow/transition_geometry.h"

namespace karumia::slideshow {

namespace {

// How long the show's start waits to hear whether the music file can be read: a
// local disk answers at once, a share whose server is gone never does, and the
// show must start all the same (silent then).
constexpr auto MusicFileLimit = std::chrono::milliseconds(200);

bool musicFileAnswers(const QString& path)
{
    const std::optional<bool> read = platform::answerWithin(
        path,
        [path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && file.read(1).size() == 1;
        },
        MusicFileLimit);
    if (!read)
        qCDebug(lcSlideshow) << "no music: the music file's storage does not answer:" << path;
    // A file that answered it cannot be read goes to the player as before,
    // which says why it stays silent.
    return read.has_value();
}

platform::HDC surfaceDC(int slot)
{
    return common::Surfaces(slot).hDC;
}

} // namespace

Karumia_slide::Karumia_slide(SlideOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_options(std::move(options))
    , m_readAhead(std::make_unique<ReadAhead>(m_options.readAheadComposer))
{
    common::announceAsWindow(this);
    setWindowTitle(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"));
    setAccessibleName(windowTitle());
    setAccessibleDescription(QStringLiteral("キーを押すかクリックすると終わります"));
    platform::keepOutOfTaskBar(this);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Beside the program, or in the cache folder where the program folder is
    // not writable, so that the show still changes pictures.
    m_masterPath = m_options.masterPath.isEmpty() ? defaultMasterPath() : m_options.masterPath;
    if (!m_options.random) {
        m_engine.seed(static_cast<std::mt19937::result_type>(
            std::chrono::system_clock::now().time_since_epoch().count()));
    }

    Display = new platform::PictureBox(this);
    Display->setAccessibleName(QStringLiteral("ｽﾗｲﾄﾞｼｮｰの画面"));
    Display->setFocusPolicy(Qt::NoFocus);
    Display->installEventFilter(this);
    Pic_DD = new platform::PictureBox(this);
    Pic_DD->hide();
    Pic_Dumy = new platform::PictureBox(this);
    Pic_Dumy->hide();
    Pic_Dumy->resize(1, 1);

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &Karumia_slide::Timer1_Timer);
    Timer2 = new QTimer(this);
    Timer2->setInterval(200);
    connect(Timer2, &QTimer::timeout, this, &Karumia_slide::Timer2_Timer);
    Timer3 = new QTimer(this);
    Timer3->setInterval(static_cast<int>(FirstStepDelay.count()));
    connect(Timer3, &QTimer::timeout, this, &Karumia_slide::Timer3_Timer);
}

QString defaultMasterPath()
{
    return QDir(platform::programCacheFolder()).filePath(QStringLiteral("Master.bmp"));
}

void removeStaleMaster()
{
    const QString master = defaultMasterPath();
    const QFileInfo info(master);
    for (const QString& stale :
        { master, info.path() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".new") })
        if (QFile::remove(stale))
            qCDebug(lcSlideshow) << "removed the screen a show that ended unasked left:" << stale;
}

Karumia_slide::~Karumia_slide()
{
    if (!m_closed) {
        stopMusic();
        QFile::remove(m_masterPath);
    }
}

void Karumia_slide::Form_Load()
{
    const auto& settings = karumia::AppSettings;

    QRect screen = m_options.screen;
    // The browser's monitor; its desktop is the one the show turns away.
    QScreen* primary = platform::homeScreen();
    if (screen.isEmpty() && primary) {
        screen = primary->geometry();
        m_pacer.setRefreshRate(primary->refreshRate());
    }
    qreal ratio = m_options.devicePixelRatio;
    if (!(ratio > 0))
        ratio = primary ? primary->devicePixelRatio() : 1;
    setGeometry(screen);

    const QColor back = rules::colorFromBgr(settings.SlideBackColor);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, back);
    setPalette(palette);
    setAutoFillBackground(true);

    // The screen's real pixels, so that pictures and the turning bands are
    // drawn at the screen's own resolution.
    ScreenW
        = static_cast<std::int16_t>(std::clamp<qint64>(qRound64(width() * ratio), 0, INT16_MAX));
    ScreenH
        = static_cast<std::int16_t>(std::clamp<qint64>(qRound64(height() * ratio), 0, INT16_MAX));
    Display->setGeometry(0, 0, width(), height());
    Display->setPixelRatio(ratio);
    Pic_DD->resize(ScreenW, ScreenH);
    Display->setBackColor(settings.SlideBackColor);
    Pic_DD->setBackColor(settings.SlideBackColor);

    // The window is not shown yet, so this is the screen as the user left it.
    const platform::HWND desktop = platform::GetDesktopWindow();
    const platform::HDC desktopDC = platform::GetDC(desktop, settings.SlideBackColor);
    platform::BitBlt(Pic_DD->hDC(), 0, 0, ScreenW, ScreenH, desktopDC, 0, 0, platform::SRCCOPY);
    platform::BitBlt(Display->hDC(), 0, 0, ScreenW, ScreenH, desktopDC, 0, 0, platform::SRCCOPY);
    platform::ReleaseDC(desktop, desktopDC);
    Pic_DD->Refresh();
    Display->Refresh();

    common::SurfaceSlot = 0;
    storeMaster();

    m_smallHeapSteps = std::make_unique<platform::SmallHeapSteps>();
    SlideIndex = 0;
    RotatePhase = 0;
    FirstTick = true;
    StopFlag = false;

    Music music = musicFor(settings.BgmKind, settings.BgmFile);
    if ((music == Music::Wav || music == Music::Mp3) && !musicFileAnswers(settings.BgmFile))
        music = Music::None;
    m_fileMusic = music == Music::Wav || music == Music::Mp3;
    switch (music) {
    case Music::Cd:
        karumia::music::CdOpen();
        Timer2->start();
        break;
    case Music::Wav:
        karumia::music::WavPlay();
        break;
    case Music::Mp3:
        karumia::music::Mp3Play();
        Timer1->start();
        break;
    case Music::None:
        if (settings.BgmKind == 2)
            qCDebug(lcSlideshow) << "no music: the file is neither WAV nor MP3:"
                                 << settings.BgmFile;
        break;
    }

    if (m_options.holdOffScreenSaver)
        m_inhibit
            = std::make_unique<platform::ScreenSaverInhibit>(QStringLiteral("スライドショー"));

    // Nothing but the pictures on the screen: no pointer while the show runs.
    setCursor(Qt::BlankCursor);
    if (m_options.screen.isEmpty()) {
        showFullScreen();
        raise();
    } else {
        show();
    }
    activateWindow();
    setFocus();
    startReadAhead();
    Timer3->start();
}

void Karumia_slide::Timer3_Timer()
{
    // A tick that falls due inside a running step is dropped: the step's slot
    // change and phase reset would break the running transition.
    if (m_stepRunning || m_closed) {
        qCDebug(lcSlideshow) << "step tick dropped: a step is still running";
        return;
    }
    m_stepRunning = true;
    if (FirstTick) {
        Timer3->setInterval(
            static_cast<int>(stepInterval(karumia::AppSettings.SlideInterval).count()));
        FirstTick = false;
    }
    StopFlag = false;
    RotatePhase = 0;
    common::SurfaceSlot = static_cast<std::uint8_t>(1 - common::SurfaceSlot);

    composeStep();
    // The show may have ended while the step waited for its picture.
    if (!m_closed) {
        Pic_DD->Refresh();
        storeMaster();
        ChangePicture();
    }

    // The window may have closed during the transition; only the index moves on.
    ++SlideIndex;
    if (SlideIndex > SlideLastIndex || SlideIndex < 0)
        SlideIndex = 0;
    m_stepRunning = false;
    // The step's decode and screens are freed: their pages go back.
    platform::giveBackMemory();
    if (!m_closed)
        startReadAhead();
    if (m_closed && !m_finishedSent) {
        m_finishedSent = true;
        QMetaObject::invokeMethod(this, &Karumia_slide::finished, Qt::QueuedConnection);
    }
}

void Karumia_slide::startReadAhead()
{
    if (SlideIndex >= 0 && SlideIndex < SlideFiles.size())
        m_readAhead->start(
            SlideFiles.at(SlideIndex), ScreenW, ScreenH, karumia::AppSettings.SlideBackColor);
}

bool Karumia_slide::waitForReadAhead(int msecs) const
{
    return m_readAhead->waitForDone(msecs);
}

void Karumia_slide::composeStep()
{
    const auto& settings = karumia::AppSettings;
    PicW = 0;
    PicH = 0;
    if (SlideIndex < 0 || SlideIndex >= SlideFiles.size()) {
        qCDebug(lcSlideshow) << "no entry" << SlideIndex << "in the show list";
    } else {
        // Composed on the worker, never here: the file may be on storage
        // that does not answer.
        const QString& path = SlideFiles.at(SlideIndex);
        m_readAhead->prepare(path, ScreenW, ScreenH, settings.SlideBackColor);
        if (!waitForStepPicture()) {
            qCDebug(lcSlideshow) << "no picture in time, the step shows an empty screen:" << path;
        } else if (const auto ready
            = m_readAhead->take(path, ScreenW, ScreenH, settings.SlideBackColor, Pic_DD->hDC())) {
            PicW = ready->PicW;
            PicH = ready->PicH;
            return;
        }
    }
    m_readAhead->cancel();
    platform::FillRect(Pic_DD->hDC(), 0, 0, ScreenW, ScreenH, settings.SlideBackColor);
}

bool Karumia_slide::waitForStepPicture()
{
    const auto deadline = std::chrono::steady_clock::now() + m_options.stepWait;
    // In short slices, so that a key or a click ends the show at once.
    while (!m_readAhead->waitForDone(5)) {
        if (m_stopping || std::chrono::steady_clock::now() >= deadline)
            return false;
        processPendingMessages();
    }
    return !m_stopping;
}

void Karumia_slide::storeMaster()
{
    // A screen that cannot be stored (a full disk) goes to the slot from
    // memory, never from an older "Master.bmp".
    if (!platform::saveBmp(Pic_DD->image(), m_masterPath)) {
        if (!m_masterUnwritable)
            qCWarning(lcSlideshow) << "cannot write" << m_masterPath
                                   << "(a full disk?): the show's screens go from memory";
        m_masterUnwritable = true;
        common::LoadPictureSurface(Pic_Dumy->hDC(), Pic_DD->image());
        return;
    }
    m_masterUnwritable = false;
    common::LoadPictureSurface(Pic_Dumy->hDC(), m_masterPath);
}

void Karumia_slide::ChangePicture()
{
    platform::SetStretchBltMode(Display->hDC(), platform::COLORONCOLOR);
    const double r = m_options.random ? m_options.random()
                                      : std::uniform_real_distribution<double>(0.0, 1.0)(m_engine);
    const Variant variant = variantFor(r);
    RotatePicture(variant.Direction, variant.Axis);
}

void Karumia_slide::RotatePicture(std::int16_t Direction, std::int16_t Axis)
{
    const auto& settings = karumia::AppSettings;
    const int W = ScreenW;
    const int H = ScreenH;
    const platform::HDC display = Display->hDC();
    const platform::HDC previous = surfaceDC(1 - common::SurfaceSlot);
    const platform::HDC next = surfaceDC(common::SurfaceSlot);
    const Variant variant { Direction, Axis };
    bool first = true;
    do {
        RotatePhase = static_cast<std::int16_t>(
            std::clamp<int>(RotatePhase + settings.RotationSpeed, INT16_MIN, INT16_MAX));
        const int k = RotatePhase;
        const FrameKind kind = frameKind(k);
        if (kind == FrameKind::Final) {
            StopFlag = true;
            platform::FillRect(display, 0, 0, W, H, settings.SlideBackColor);
            platform::BitBlt(display, 0, 0, W, H, next, 0, 0, platform::SRCCOPY);
        } else {
            drawBands(display, kind == FrameKind::Away ? previous : next, variant, k, W, H,
                settings.SlideBackColor);
        }
        Display->Refresh();
        // The next frame follows one refresh after the first is out, however
        // long that first one took to draw.
        if (std::exchange(first, false))
            m_pacer.restart();
        emit frameShown(k);
        processPendingMessages();
        if (!StopFlag) {
            if (m_options.waitForRefresh)
                m_options.waitForRefresh();
            else
                m_pacer.wait();
        }
    } while (!StopFlag);
}

void Karumia_slide::Timer1_Timer()
{
    karumia::music::Mp3Replay();
}

void Karumia_slide::Timer2_Timer()
{
    karumia::music::CdPoll();
    // Once the CD device stops answering the poll stops for good.
    if (!karumia::music::CdReady)
        Timer2->stop();
}

void Karumia_slide::StopSlide()
{
    if (beginStop(true))
        close();
}

bool Karumia_slide::beginStop(bool handBackControl)
{
    if (m_stopping)
        return false;
    m_stopping = true;
    Timer3->stop();
    StopFlag = true;
    if (handBackControl)
        processPendingMessages();
    stopMusic();
    return true;
}

void Karumia_slide::stopMusic()
{
    if (Timer2->isActive()) {
        Timer2->stop();
        karumia::music::CdStop();
    }
    Timer1->stop();
    const auto& settings = karumia::AppSettings;
    if (settings.BgmKind == 2 && m_fileMusic) {
        m_fileMusic = false;
        const Music music = musicFor(settings.BgmKind, settings.BgmFile);
        if (music == Music::Wav)
            karumia::music::WavStop();
        else if (music == Music::Mp3)
            karumia::music::Mp3Stop();
    }
}

void Karumia_slide::processPendingMessages()
{
    QCoreApplication::processEvents();
}

bool Karumia_slide::event(QEvent* event)
{
    // Every key ends the show, Tab and the arrows included, before any control.
    if (event->type() == QEvent::KeyPress) {
        StopSlide();
        return true;
    }
    return QWidget::event(event);
}

void Karumia_slide::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    StopSlide();
}

bool Karumia_slide::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Display && event->type() == QEvent::MouseButtonPress) {
        StopSlide();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Karumia_slide::closeEvent(QCloseEvent* event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    // Closed from outside (window manager, program end): the show ends all the same.
    beginStop(false);
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    QFile::remove(m_masterPath);
    m_inhibit.reset();
    m_smallHeapSteps.reset();
    m_readAhead->cancel();
    unsetCursor();
    m_closed = true;
    event->accept();
    if (!m_stepRunning && !m_finishedSent) {
        m_finishedSent = true;
        QMetaObject::invokeMethod(this, &Karumia_slide::finished, Qt::QueuedConnection);
    }
}

} // namespace karumia::slideshow
