// SPDX-License-Identifier: MIT
#include "slideshow/karumia_slide.h"

#include <algorithm>
#include <chrono>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "browser/app_settings.h"
#include "common/surfaces.h"
#include "music/karumia_bgm.h"
#include "platform/gdi.h"
#include "platform/logging.h"
#include "platform/picture.h"
#include "platform/picture_box.h"
#include "platform/screensaver.h"
#include "slideshow/slide_rules.h"
#include "slideshow/transition_geometry.h"

namespace karumia::slideshow {

namespace gdi = karumia::platform;
namespace surfaces = karumia::common;

namespace {

QColor bgrToColor(std::int32_t bgr)
{
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

gdi::HDC surfaceDC(int slot)
{
    return surfaces::Surfaces(slot).hDC;
}

// The picture of a step in a memory DC of its own, at the size it was decoded
// at. Icons are laid on the back colour first, as a picture box shows them.
class LoadedPicture {
public:
    LoadedPicture(gdi::Picture picture, gdi::HDC reference, std::int32_t backColor)
        : m_picture(std::move(picture))
    {
        if (m_picture.type() == gdi::PictureType::Bitmap) {
            m_bitmap = m_picture.handle();
            const QImage* image = gdi::bitmapImage(m_bitmap);
            m_size = image ? image->size() : m_picture.image().size();
        } else {
            QImage canvas(m_picture.image().size(), QImage::Format_RGB32);
            canvas.fill(bgrToColor(backColor));
            QPainter painter(&canvas);
            painter.drawImage(0, 0, m_picture.image());
            painter.end();
            m_bitmap = gdi::CreateBitmapFromImage(canvas);
            m_ownBitmap = true;
            m_size = canvas.size();
        }
        m_dc = gdi::CreateCompatibleDC(reference);
        m_saved = gdi::SelectObject(m_dc, m_bitmap);
    }
    ~LoadedPicture()
    {
        if (m_dc) {
            gdi::SelectObject(m_dc, m_saved);
            gdi::DeleteDC(m_dc);
        }
        if (m_ownBitmap)
            gdi::DeleteObject(m_bitmap);
    }
    LoadedPicture(const LoadedPicture&) = delete;
    LoadedPicture& operator=(const LoadedPicture&) = delete;

    gdi::HDC dc() const { return m_dc; }
    QSize decodedSize() const { return m_size; }

private:
    gdi::Picture m_picture;
    gdi::HBITMAP m_bitmap = 0;
    bool m_ownBitmap = false;
    gdi::HDC m_dc = 0;
    gdi::HGDIOBJ m_saved = 0;
    QSize m_size;
};

} // namespace

Karumia_slide::Karumia_slide(SlideOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_options(std::move(options))
{
    setWindowTitle(QStringLiteral("かるみあ"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_masterPath = m_options.masterPath.isEmpty()
        ? masterBmpPath(QCoreApplication::applicationDirPath())
        : m_options.masterPath;
    if (!m_options.random) {
        m_engine.seed(static_cast<std::mt19937::result_type>(
            std::chrono::system_clock::now().time_since_epoch().count()));
    }

    Display = new gdi::PictureBox(this);
    Display->setFocusPolicy(Qt::NoFocus);
    Display->installEventFilter(this);
    Pic_DD = new gdi::PictureBox(this);
    Pic_DD->hide();
    Pic_Dumy = new gdi::PictureBox(this);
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
    if (screen.isEmpty()) {
        if (QScreen* primary = QGuiApplication::primaryScreen()) {
            screen = primary->geometry();
            m_pacer.setRefreshRate(primary->refreshRate());
        }
    }
    setGeometry(0, 0, screen.width(), screen.height());

    const QColor back = bgrToColor(settings.SlideBackColor);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, back);
    setPalette(palette);
    setAutoFillBackground(true);
    Display->setBackColor(settings.SlideBackColor);
    Pic_DD->setBackColor(settings.SlideBackColor);

    ScreenW = static_cast<std::int16_t>(width());
    ScreenH = static_cast<std::int16_t>(height());
    Display->setGeometry(0, 0, ScreenW, ScreenH);
    Pic_DD->resize(ScreenW, ScreenH);
    Display->setBackColor(settings.SlideBackColor);
    Pic_DD->setBackColor(settings.SlideBackColor);

    // The window is not shown yet, so this is the screen as the user left it.
    const gdi::HWND desktop = gdi::GetDesktopWindow();
    const gdi::HDC desktopDC = gdi::GetDC(desktop, settings.SlideBackColor);
    gdi::BitBlt(Pic_DD->hDC(), 0, 0, ScreenW, ScreenH, desktopDC, 0, 0, gdi::SRCCOPY);
    gdi::BitBlt(Display->hDC(), 0, 0, ScreenW, ScreenH, desktopDC, 0, 0, gdi::SRCCOPY);
    gdi::ReleaseDC(desktop, desktopDC);
    Pic_DD->Refresh();
    Display->Refresh();

    surfaces::SurfaceSlot = 0;
    storeMaster();

    SlideIndex = 0;
    RotatePhase = 0;
    FirstTick = true;
    StopFlag = false;

    switch (musicFor(settings.BgmKind, settings.BgmFile)) {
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
            qCDebug(lcSlideshow) << "no music: the file is neither WAV nor MP3:" << settings.BgmFile;
        break;
    }

    if (m_options.holdOffScreenSaver)
        m_inhibit = std::make_unique<gdi::ScreenSaverInhibit>(QStringLiteral("スライドショー"));

    if (m_options.screen.isEmpty())
        showFullScreen();
    else
        show();
    raise();
    activateWindow();
    setFocus();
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
        Timer3->setInterval(static_cast<int>(stepInterval(karumia::AppSettings.SlideInterval).count()));
        FirstTick = false;
    }
    StopFlag = false;
    RotatePhase = 0;
    surfaces::SurfaceSlot = static_cast<std::uint8_t>(1 - surfaces::SurfaceSlot);

    composeStep();
    Pic_DD->Refresh();
    storeMaster();
    ChangePicture();

    // The window may have closed during the transition; only the index moves on.
    ++SlideIndex;
    if (SlideIndex > SlideLastIndex || SlideIndex < 0)
        SlideIndex = 0;
    m_stepRunning = false;
    if (m_closed && !m_finishedSent) {
        m_finishedSent = true;
        QMetaObject::invokeMethod(this, &Karumia_slide::finished, Qt::QueuedConnection);
    }
}

void Karumia_slide::composeStep()
{
    const auto& settings = karumia::AppSettings;
    gdi::FillRect(Pic_DD->hDC(), 0, 0, ScreenW, ScreenH, settings.SlideBackColor);
    PicW = 0;
    PicH = 0;
    if (SlideIndex < 0 || SlideIndex >= SlideFiles.size()) {
        qCDebug(lcSlideshow) << "no entry" << SlideIndex << "in the show list";
        return;
    }
    const QString& path = SlideFiles.at(SlideIndex);
    // Pictures larger than the screen are shown scaled, so decode them only as
    // large as the longer screen side needs (JPEG at reduced DCT scale).
    const int longer = std::max<int>(ScreenW, ScreenH);
    std::optional<gdi::Picture> picture = gdi::loadPicture(path, QSize(longer, longer));
    if (!picture) {
        qCDebug(lcSlideshow) << "not a picture, the step shows an empty screen:" << path;
        return;
    }
    PicW = picture->width();
    PicH = picture->height();
    const Placement place = placePicture(ScreenW, ScreenH, PicW, PicH);
    const LoadedPicture Pic_D(std::move(*picture), Pic_Dumy->hDC(), settings.SlideBackColor);
    if (!place.scaled) {
        gdi::BitBlt(Pic_DD->hDC(), place.x, place.y, place.w, place.h, Pic_D.dc(), 0, 0,
                    gdi::SRCCOPY);
    } else {
        gdi::SetStretchBltMode(Pic_DD->hDC(), gdi::COLORONCOLOR);
        const QSize source = Pic_D.decodedSize();
        gdi::StretchBlt(Pic_DD->hDC(), place.x, place.y, place.w, place.h, Pic_D.dc(), 0, 0,
                        source.width(), source.height(), gdi::SRCCOPY);
    }
}

void Karumia_slide::storeMaster()
{
    // A screen that cannot be stored leaves the slot as it was, rather than
    // reading back an older "Master.bmp".
    if (!gdi::saveBmp(Pic_DD->image(), m_masterPath)) {
        qCDebug(lcSlideshow) << "cannot write" << m_masterPath;
        return;
    }
    surfaces::LoadPictureSurface(Pic_Dumy->hDC(), m_masterPath);
}

void Karumia_slide::ChangePicture()
{
    gdi::SetStretchBltMode(Display->hDC(), gdi::COLORONCOLOR);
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
    const gdi::HDC display = Display->hDC();
    const gdi::HDC previous = surfaceDC(1 - surfaces::SurfaceSlot);
    const gdi::HDC next = surfaceDC(surfaces::SurfaceSlot);
    const int n = lastBand(Axis, W, H);
    const Variant variant { Direction, Axis };
    m_pacer.restart();
    do {
        gdi::FillRect(display, 0, 0, W, H, settings.SlideBackColor);
        RotatePhase = static_cast<std::int16_t>(std::clamp<int>(
            RotatePhase + settings.RotationSpeed, INT16_MIN, INT16_MAX));
        const int k = RotatePhase;
        const FrameKind kind = frameKind(k);
        if (kind == FrameKind::Final) {
            StopFlag = true;
            gdi::BitBlt(display, 0, 0, W, H, next, 0, 0, gdi::SRCCOPY);
        } else {
            const gdi::HDC source = kind == FrameKind::Away ? previous : next;
            for (int i = 0; i <= n; ++i) {
                const BandRect from = bandSource(Axis, i, W, H);
                const BandRect to = bandDestination(variant, k, i, W, H);
                gdi::StretchBlt(display, to.x, to.y, to.w, to.h, source, from.x, from.y, from.w,
                                from.h, gdi::SRCCOPY);
            }
        }
        Display->Refresh();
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
    if (m_stopping)
        return;
    m_stopping = true;
    Timer3->stop();
    StopFlag = true;
    processPendingMessages();
    stopMusic();
    close();
}

void Karumia_slide::stopMusic()
{
    if (Timer2->isActive()) {
        Timer2->stop();
        karumia::music::CdStop();
    }
    Timer1->stop();
    const auto& settings = karumia::AppSettings;
    if (settings.BgmKind == 2) {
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
    if (!m_stopping) {
        m_stopping = true;
        Timer3->stop();
        StopFlag = true;
        stopMusic();
    }
    Timer1->stop();
    Timer2->stop();
    Timer3->stop();
    QFile::remove(m_masterPath);
    m_inhibit.reset();
    m_closed = true;
    event->accept();
    if (!m_stepRunning && !m_finishedSent) {
        m_finishedSent = true;
        QMetaObject::invokeMethod(this, &Karumia_slide::finished, Qt::QueuedConnection);
    }
}

} // namespace karumia::slideshow
