// SPDX-License-Identifier: MIT
#include "viewer/karumia_pre.h"
#include "platform/desktop/screens.h"

#include <cmath>
#include <optional>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>

#include "common/accessible.h"
#include "common/animate.h"
#include "common/app_settings.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/pointer.h"
#include "platform/desktop/window_manager.h"
#include "platform/gdi/gdi.h"
#include "platform/logging.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_frames.h"
#include "viewer/viewer_load.h"
#include "viewer/viewer_rules.h"

namespace karumia::viewer {

namespace gdi = karumia::platform;

Karumia_pre::Karumia_pre(QString selectedKey, PreOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::Tool)
    , m_key(std::move(selectedKey))
    , m_options(options)
{
    common::announceAsWindow(this);
    setWindowTitle(QStringLiteral("Karumia_pre"));
    // A screen reader announces the window by the picture it shows.
    const QString name = QFileInfo(m_key).fileName();
    setAccessibleName(name.isEmpty() ? QStringLiteral("全画面表示")
                                     : QStringLiteral("%1 - 全画面表示").arg(name));
    setAccessibleDescription(QStringLiteral("キーを押すかクリックすると閉じます"));
    platform::keepOutOfTaskBar(this);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose, false);

    Display = new gdi::PictureBox(this);
    Display->setAccessibleName(QStringLiteral("画像"));
    Display->setFocusPolicy(Qt::NoFocus);
    Display->installEventFilter(this);
    Pic_Tran = new gdi::PictureBox(this);
    Pic_Tran->hide();
    Pic_Tran->setAutoSize(true);
    Pic_Tran->resize(kEmptyPictureSize, kEmptyPictureSize);
    Pic_Tran->setBackColor(0x000000);
    m_frames = new FramePlayer([this](const gdi::Picture& frame) { drawFrame(frame); }, this);
}

Karumia_pre::~Karumia_pre() = default;

void Karumia_pre::Form_Load()
{
    m_inLoad = true;
    // A key or click from here on is held back while the outline zooms and the
    // picture comes, then reaches the window it was sent to: the browser's,
    // as this one was not on the screen yet. It is this window's all the same.
    QCoreApplication::instance()->installEventFilter(this);
    QRect screen = m_options.screen;
    qreal ratio = m_options.pixelRatio;
    // The browser's monitor, whichever of several the user has it on.
    if (QScreen* primary = platform::homeScreen()) {
        if (screen.isEmpty())
            screen = primary->geometry();
        if (!(ratio > 0))
            ratio = primary->devicePixelRatio();
    }
    if (!(ratio > 0))
        ratio = 1.0;
    if (screen.isEmpty())
        qCDebug(lcViewer) << "no screen to cover";

    setGeometry(screen);
    ScreenWidthPx = static_cast<std::int16_t>(std::lround(screen.width() * ratio));
    ScreenHeightPx = static_cast<std::int16_t>(std::lround(screen.height() * ratio));
    Display->setGeometry(0, 0, screen.width(), screen.height());
    Display->setPixelRatio(ratio);

    // The picture loads while the outline zooms, and is drawn when the zoom
    // ends: the window shows it then, as it would have after a load first.
    beginLoad();
    common::RecordAnimateOrigin();
    common::AnimateOpen(this);
    if (!m_unloaded && !m_drawnInZoom)
        showLoaded();
    m_inLoad = false;
    if (m_unloaded) {
        // Closed while it opened (the program ends): it never shows.
        qCDebug(lcViewer) << "closed while it opened";
        gdi::setDefaultPointer();
        endUnloaded();
        return;
    }

    if (m_options.screen.isEmpty())
        showFullScreen();
    else
        show();
    raise();
    activateWindow();
    setFocus();
    // The hourglass of the double-click lasts until the picture is on the screen.
    Display->Refresh();
    gdi::setDefaultPointer();
}

namespace {

// How long the load may take before the window opens saying it is loading:
// a common picture is then drawn before the window opens, as it always was.
constexpr std::chrono::milliseconds kDrawnAtOnce { 500 };
// How often a waiting load lets the user-interface thread handle its other events.
constexpr std::chrono::milliseconds kEventsEvery { 10 };

} // namespace

QPixmap Karumia_pre::zoomLastFrame()
{
    // The zoom does not wait: a picture still on its way is drawn after it.
    if (!m_inLoad || m_unloaded || m_drawnInZoom || (!m_key.isEmpty() && !m_job.finished()))
        return {};
    showLoaded();
    m_drawnInZoom = true;
    return grab();
}

void Karumia_pre::ShowSelectedPicture()
{
    beginLoad();
    showLoaded();
}

void Karumia_pre::beginLoad()
{
    dropLoad();
    Display->setBackColor(karumia::AppSettings.SlideBackColor);
    if (m_key.isEmpty())
        return;
    if (!m_options.load) {
        m_ownLoad = std::make_unique<ViewerLoad>();
        m_options.load = m_ownLoad.get();
    }
    m_job = m_options.load->begin(m_key, QSize(ScreenWidthPx, ScreenHeightPx));
}

void Karumia_pre::showLoaded()
{
    if (m_key.isEmpty()) {
        qCDebug(lcViewer) << "no picture selected";
        return drawPicture(nullptr);
    }
    // Paints and timers go on meanwhile; user input waits for the window.
    QElapsedTimer waited;
    waited.start();
    while (!m_unloaded && !m_job.waitFor(kEventsEvery) && waited.elapsed() < kDrawnAtOnce.count())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (m_unloaded)
        return;
    if (m_job.finished())
        return drawPicture(m_job.take());
    qCDebug(lcViewer) << "still loading:" << m_key;
    drawLoading();
    if (!m_poll) {
        m_poll = new QTimer(this);
        m_poll->setInterval(common::kJobPollEvery);
        connect(m_poll, &QTimer::timeout, this, &Karumia_pre::pollLoad);
    }
    m_poll->start();
}

void Karumia_pre::pollLoad()
{
    if (!m_job.valid()) {
        m_poll->stop();
        return;
    }
    platform::SharedPicture picture;
    const auto look = m_job.look(&picture);
    if (look == decltype(m_job)::Look::Running)
        return;
    m_poll->stop();
    if (look == decltype(m_job)::Look::GivenUp) {
        qCDebug(lcViewer) << "decode past its ceiling, or its file does not answer:" << m_key;
        dropLoad();
    }
    drawPicture(std::move(picture));
}

void Karumia_pre::dropLoad()
{
    m_job.abandon();
    if (m_poll)
        m_poll->stop();
    m_frames->stop();
}

void Karumia_pre::drawLoading()
{
    // On the background colour, in the colour that stands out from it most.
    const std::int32_t back = karumia::AppSettings.SlideBackColor;
    const int luma = (back & 0xFF) * 299 + ((back >> 8) & 0xFF) * 587 + ((back >> 16) & 0xFF) * 114;
    if (QImage* image = gdi::dcImage(Display->hDC())) {
        QPainter painter(image);
        QFont font = painter.font();
        font.setPixelSize(std::max(12, ScreenHeightPx / 40));
        painter.setFont(font);
        painter.setPen(luma > 128 * 1000 ? Qt::black : Qt::white);
        painter.drawText(image->rect(), Qt::AlignCenter, QStringLiteral("読み込み中…"));
    }
    Display->Refresh();
}

void Karumia_pre::drawPicture(platform::SharedPicture picture)
{
    Display->setBackColor(karumia::AppSettings.SlideBackColor);
    // The picture's own size; a JPEG drawn smaller comes from the decoder reduced.
    int pw = kEmptyPictureSize;
    int ph = kEmptyPictureSize;
    if (!picture && !m_key.isEmpty())
        qCDebug(lcViewer) << "cannot load" << m_key;
    // A plain bitmap is copied straight from its own DC; icons and pictures with
    // transparent parts go through Pic_Tran, whose black shows through them.
    gdi::HDC pictureDc = 0;
    gdi::HGDIOBJ pictureDefault = 0;
    if (picture && picture->type() == gdi::PictureType::Bitmap
        && !picture->image().hasAlphaChannel()) {
        pictureDc = gdi::CreateCompatibleDC(0);
        pictureDefault = gdi::SelectObject(pictureDc, picture->handle());
        if (pictureDefault == 0) {
            gdi::DeleteDC(pictureDc);
            pictureDc = 0;
        }
    }
    if (picture && pictureDc == 0) {
        QImage pixels = picture->image();
        if (pixels.hasAlphaChannel()) {
            QImage flat(pixels.size(), QImage::Format_RGB32);
            flat.fill(Qt::black);
            QPainter(&flat).drawImage(0, 0, pixels);
            pixels = flat;
        }
        Pic_Tran->setImage(pixels);
    }
    if (picture) {
        pw = picture->width();
        ph = picture->height();
    }

    const gdi::HDC source = pictureDc ? pictureDc : Pic_Tran->hDC();
    const QSize held = pictureDc ? picture->image().size() : Pic_Tran->imageSize();
    drawPlaced(source, held, pw, ph);
    if (pictureDc) {
        gdi::SelectObject(pictureDc, pictureDefault);
        gdi::DeleteDC(pictureDc);
    }
    // Drawn once: the persistent image of Display repaints itself, so the
    // picture's pixels need not stay.
    const bool mayMove = picture && platform::PictureFrames::mayMove(picture->format());
    picture.reset();
    Pic_Tran->resize(kEmptyPictureSize, kEmptyPictureSize);
    Display->Refresh();
    // A moving picture goes on from the frame now on the screen.
    if (mayMove && !m_unloading && !m_unloaded)
        m_frames->start(m_key);
}

QRect Karumia_pre::drawPlaced(gdi::HDC source, QSize held, int pw, int ph)
{
    const gdi::HDC display = Display->hDC();
    const ShownPicture shown = placeShown(ScreenWidthPx, ScreenHeightPx, pw, ph);
    if (!shown.scaled) {
        gdi::BitBlt(display, shown.x, shown.y, pw, ph, source, 0, 0, gdi::SRCCOPY);
        return QRect(shown.x, shown.y, pw, ph);
    }
    gdi::SetStretchBltMode(display, gdi::COLORONCOLOR);
    gdi::StretchBlt(display, shown.x, shown.y, shown.w, shown.h, source, 0, 0, held.width(),
        held.height(), gdi::SRCCOPY);
    return QRect(shown.x, shown.y, shown.w, shown.h);
}

void Karumia_pre::drawFrame(const gdi::Picture& frame)
{
    const gdi::HDC dc = gdi::CreateCompatibleDC(0);
    const gdi::HGDIOBJ before = gdi::SelectObject(dc, frame.handle());
    if (before == 0) {
        gdi::DeleteDC(dc);
        return;
    }
    // Every frame covers the picture's whole place: only that part is shown anew.
    const QRect drawn = drawPlaced(dc, frame.image().size(), frame.width(), frame.height());
    gdi::SelectObject(dc, before);
    gdi::DeleteDC(dc);
    const qreal ratio = Display->pixelRatio();
    Display->update(
        QRectF(drawn.x() / ratio, drawn.y() / ratio, drawn.width() / ratio, drawn.height() / ratio)
            .toAlignedRect()
            .intersected(Display->rect()));
}

void Karumia_pre::Form_Unload()
{
    if (m_unloading || m_unloaded)
        return;
    dropLoad(); // a picture still on its way is not waited for
    m_unloading = true;
    if (isVisible())
        common::AnimateClose(this);
    m_unloaded = true;
    close();
    endUnloaded();
}

void Karumia_pre::endUnloaded()
{
    QCoreApplication::instance()->removeEventFilter(this);
    if (!m_inLoad)
        emit unloaded();
}

bool Karumia_pre::event(QEvent* event)
{
    // Every key closes the window, Shift, Tab and Escape alone included, before any control.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        // A repeat of a key held since the browser (the Enter that opened it)
        // is no new key.
        if (event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            Form_Unload();
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool Karumia_pre::eventFilter(QObject* watched, QEvent* event)
{
    if (takeInput(watched, event))
        return true;
    // A Click of Display: the button comes up over it.
    if (watched == Display && event->type() == QEvent::MouseButtonRelease) {
        Form_Unload();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool Karumia_pre::takeInput(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        break;
    default:
        return false;
    }
    // Widgets only: the windows' own bookkeeping of buttons and grabs goes on.
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (m_unloaded || !widget)
        return false;
    const bool mine = widget->window() == this;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (continuesOpeningClick(*press)) {
            m_takenButtons |= press->button();
            return true;
        }
        if (mine)
            return false;
        m_takenButtons |= press->button();
        Form_Unload();
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // The release of the double-click that opened the viewer is the browser's.
        const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
        const bool taken = m_takenButtons.testFlag(button);
        m_takenButtons.setFlag(button, false);
        return taken;
    }
    default:
        break;
    }
    if (mine)
        return false;
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        event->accept(); // no shortcut of the other window fires; the key comes as a key
        return true;
    case QEvent::KeyPress:
        // A repeat of the key held since the browser (the Enter that opened it) is no new key.
        if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
            Form_Unload();
        return true;
    default:
        return true;
    }
}

bool Karumia_pre::continuesOpeningClick(const QMouseEvent& press) const
{
    if (!m_options.openingClick)
        return false;
    const PreOptions::Click& opening = *m_options.openingClick;
    const QStyleHints* hints = QGuiApplication::styleHints();
    return press.timestamp() >= opening.timestamp
        && press.timestamp() - opening.timestamp < quint64(hints->mouseDoubleClickInterval())
        && (press.globalPosition().toPoint() - opening.at).manhattanLength()
        <= hints->mouseDoubleClickDistance();
}

void Karumia_pre::closeEvent(QCloseEvent* event)
{
    dropLoad();
    event->accept();
    // Closed from outside (window manager, program end): unloaded all the same.
    if (!m_unloading && !m_unloaded) {
        m_unloaded = true;
        endUnloaded();
    }
}

} // namespace karumia::viewer
