// SPDX-License-Identifier: MIT
#include "viewer/karumia_pre.h"

#include <cmath>
#include <optional>

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "common/animate.h"
#include "common/app_settings.h"
#include "platform/gdi.h"
#include "platform/logging.h"
#include "platform/picture.h"
#include "platform/picture_box.h"
#include "platform/pointer.h"
#include "viewer/viewer_load.h"
#include "viewer/viewer_rules.h"

namespace karumia::viewer {

namespace gdi = karumia::platform;

Karumia_pre::Karumia_pre(QString selectedKey, PreOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::Tool)
    , m_key(std::move(selectedKey))
    , m_options(options)
{
    setWindowTitle(QStringLiteral("Karumia_pre"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_DeleteOnClose, false);

    Display = new gdi::PictureBox(this);
    Display->setFocusPolicy(Qt::NoFocus);
    Display->installEventFilter(this);
    Pic_Tran = new gdi::PictureBox(this);
    Pic_Tran->hide();
    Pic_Tran->setAutoSize(true);
    Pic_Tran->resize(kEmptyPictureSize, kEmptyPictureSize);
    Pic_Tran->setBackColor(0x000000);
}

Karumia_pre::~Karumia_pre() = default;

void Karumia_pre::Form_Load()
{
    QRect screen = m_options.screen;
    qreal ratio = m_options.pixelRatio;
    if (QScreen* primary = QGuiApplication::primaryScreen()) {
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
    if (!m_key.isEmpty())
        loader().begin(m_key, QSize(ScreenWidthPx, ScreenHeightPx));
    common::RecordAnimateOrigin();
    common::AnimateOpen(this);

    ShowSelectedPicture();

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

ViewerLoad& Karumia_pre::loader()
{
    if (!m_options.load) {
        m_ownLoad = std::make_unique<ViewerLoad>();
        m_options.load = m_ownLoad.get();
    }
    return *m_options.load;
}

void Karumia_pre::ShowSelectedPicture()
{
    const auto& settings = karumia::AppSettings;
    Display->setBackColor(settings.SlideBackColor);
    const int sw = ScreenWidthPx;
    const int sh = ScreenHeightPx;

    // The picture's own size; a JPEG drawn smaller comes from the decoder reduced.
    int pw = kEmptyPictureSize;
    int ph = kEmptyPictureSize;
    std::optional<gdi::Picture> picture;
    if (m_key.isEmpty()) {
        qCDebug(lcViewer) << "no picture selected";
    } else {
        picture = loader().load(m_key, QSize(sw, sh));
        if (!picture)
            qCDebug(lcViewer) << "cannot load" << m_key;
    }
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

    const gdi::HDC display = Display->hDC();
    const gdi::HDC source = pictureDc ? pictureDc : Pic_Tran->hDC();
    const QSize held = pictureDc ? picture->image().size() : Pic_Tran->imageSize();
    const ShownPicture shown = placeShown(sw, sh, pw, ph);
    if (!shown.scaled) {
        gdi::BitBlt(display, shown.x, shown.y, pw, ph, source, 0, 0, gdi::SRCCOPY);
    } else {
        gdi::SetStretchBltMode(display, gdi::COLORONCOLOR);
        gdi::StretchBlt(display, shown.x, shown.y, shown.w, shown.h, source, 0, 0, held.width(),
            held.height(), gdi::SRCCOPY);
    }
    if (pictureDc) {
        gdi::SelectObject(pictureDc, pictureDefault);
        gdi::DeleteDC(pictureDc);
    }
    // Drawn once: the persistent image of Display repaints itself, so the
    // picture's pixels need not stay.
    picture.reset();
    Pic_Tran->resize(kEmptyPictureSize, kEmptyPictureSize);
    Display->Refresh();
}

void Karumia_pre::Form_Unload()
{
    if (m_unloading || m_unloaded)
        return;
    m_unloading = true;
    if (isVisible())
        common::AnimateClose(this);
    m_unloaded = true;
    close();
    emit unloaded();
}

bool Karumia_pre::event(QEvent* event)
{
    // Every key closes the window, Shift, Tab and Escape alone included, before any control.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        if (event->type() == QEvent::KeyPress)
            Form_Unload();
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool Karumia_pre::eventFilter(QObject* watched, QEvent* event)
{
    // A Click of Display: the button comes up over it.
    if (watched == Display && event->type() == QEvent::MouseButtonRelease) {
        Form_Unload();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void Karumia_pre::closeEvent(QCloseEvent* event)
{
    // Closed from outside (window manager, program end): unloaded all the same.
    if (!m_unloading && !m_unloaded) {
        m_unloaded = true;
        event->accept();
        emit unloaded();
        return;
    }
    event->accept();
}

} // namespace karumia::viewer
