// SPDX-License-Identifier: MIT
// The preview of the browser window, and the thumbnail state it shares with
// the passes (karumia_main_passes.cpp).
#include "browser/karumia_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>

#include "browser/desktop_controls.h"
#include "browser/lists.h"
#include "browser/thumbnails/cell_icon.h"
#include "browser/thumbnails/preview_decoder.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "browser/thumbs_state.h"
#include "common/karumia_crc.h"
#include "platform/desktop/pointer.h"
#include "platform/logging.h"
#include "platform/picture/picture.h"
#include "rules/centring.h"
#include "viewer/viewer_load.h"

namespace karumia::browser {
namespace {

// A file over this many bytes is not waited for by the click that previews
// it: a photograph of a few megabytes takes a tenth of a second to decode.
constexpr std::int64_t LargePreviewBytes = 1 << 20;

// Device pixels per logical pixel of the preview; 1 on an unscaled screen.
qreal previewRatio(const QWidget* preview)
{
    return preview->devicePixelRatioF();
}

// On a scaled screen the preview keeps its logical place and size, and its
// pixels are the screen's real ones: the control holds a picture of its whole
// face at that resolution, border included, so nothing is stretched on the
// way to the screen. picture is drawn at its own size when it is the face's,
// else stretched into the border's inside.
void showInDevicePixels(QLabel* preview, const QImage& picture, QRect logical, qreal ratio)
{
    const QRect face = inDevicePixels(logical, ratio);
    QImage image(face.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        const int border = borderPixels(ratio);
        const QRect at(QPoint(0, 0), face.size());
        const QRect inner = at.adjusted(border, border, -border, -border);
        if (picture.size() == at.size())
            painter.drawImage(0, 0, picture); // at its own size, under the border
        else if (!inner.isEmpty())
            painter.drawImage(inner.topLeft(),
                picture.scaled(inner.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        const QColor colour = preview->palette().color(QPalette::WindowText);
        const int b = std::min({ border, at.width(), at.height() });
        painter.fillRect(QRect(0, 0, at.width(), b), colour);
        painter.fillRect(QRect(0, at.height() - b, at.width(), b), colour);
        painter.fillRect(QRect(0, 0, b, at.height()), colour);
        painter.fillRect(QRect(at.width() - b, 0, b, at.height()), colour);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(ratio);
    preview->setFrameShape(QFrame::NoFrame);
    preview->setScaledContents(false);
    preview->setGeometry(logical);
    preview->setPixmap(pixmap);
}

} // namespace

ThumbsState& Karumia_main::thumbs()
{
    if (!m_thumbs) {
        m_thumbs = std::make_shared<ThumbsState>();
        // Scrolled during a rebuild: the cells that come into sight are made next.
        connect(LVPic->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { preferCellsInSight(LVPic, thumbs()); });
    }
    return *m_thumbs;
}

void Karumia_main::SetThumbSize()
{
    thumbs();
    PicImg->resize(ThumbCellSide, ThumbCellSide);
    PicTemp->resize(ThumbCellSide, ThumbCellSide);
    // The workers draw the bordered picture into each cell, so Img would only
    // cover PicImg's finished cell.
    Img->hide();
    const int side = cellSide(devicePixelRatioF());
    const auto atScale = [side](const QImage& image) {
        QPixmap pixmap = QPixmap::fromImage(image);
        pixmap.setDevicePixelRatio(cellRatio(side));
        return pixmap;
    };
    ImgDisp->setPixmap(atScale(thumbnailTile(side)));
    ImgDisp->resize(ThumbCellSide, ThumbCellSide);
    ImgInvPic->setPixmap(atScale(invalidPictureImage(side)));
    ImgInvPic->resize(ThumbCellSide, ThumbCellSide);
    m_cellsRatio = devicePixelRatioF();
}

void Karumia_main::queueRatioCheck()
{
    if (m_ratioCheckQueued || m_cellsRatio == 0 || devicePixelRatioF() == m_cellsRatio)
        return;
    // After the event that changed it: the window may still be moving.
    m_ratioCheckQueued = true;
    QMetaObject::invokeMethod(this, &Karumia_main::followScreenRatio, Qt::QueuedConnection);
}

void Karumia_main::followScreenRatio()
{
    m_ratioCheckQueued = false;
    if (unloaded() || m_cellsRatio == 0 || devicePixelRatioF() == m_cellsRatio)
        return;
    qCDebug(lcThumbs) << "pixel ratio" << m_cellsRatio << "->" << devicePixelRatioF();
    SetThumbSize();
    // Cells of the old ratio would be drawn stretched (blurred) or squeezed:
    // the list is read again, and the picture that was selected comes back with
    // its preview. A rebuild under way is overtaken by this one.
    if (ImgThumb.count() == 0 && !messageShown())
        return;
    if (thumbs().pipeline.cellSide() == cellSide(devicePixelRatioF()) && !messageShown())
        return;
    if (m_pendingSelection.isEmpty())
        if (const QListWidgetItem* current = LVPic->currentItem())
            m_pendingSelection = current->data(KeyRole).toString();
    folderChange();
}

void Karumia_main::setPreviewDecoder(std::unique_ptr<PreviewDecoder> decoder)
{
    thumbs().preview = std::move(decoder);
}

void Karumia_main::pollPreview()
{
    ThumbsState& t = thumbs();
    if ((!t.preview || !t.preview->poll()) && t.previewPoll)
        t.previewPoll->stop();
}

void Karumia_main::pointerAfterPreview()
{
    // A click during a rebuild's passes leaves the pointer as the passes have it.
    if ((thumbs().rebuild && thumbs().rebuild->running()) || PB1->isVisible())
        platform::setHourglassPointer();
    else
        platform::setDefaultPointer();
}

void Karumia_main::dropPendingPreview()
{
    ThumbsState& t = thumbs();
    if (t.preview && t.preview->pending()) {
        t.preview->cancel();
        LblLoading->hide();
        pointerAfterPreview();
    }
}

void Karumia_main::LVPic_ItemClick(QListWidgetItem* item)
{
    if (!item)
        return;
    platform::setHourglassPointer();
    ImgPreview->hide();
    ThumbsState& t = thumbs();
    if (!t.preview) {
        // The press before this click began the full-size view's load of the
        // picture: the preview is drawn from it, the file read and decoded once.
        PreviewDecoder::Options options;
        options.shared = [this](const QString& path) { return viewerLoad().share(path); };
        t.preview = std::make_unique<PreviewDecoder>(std::move(options));
    }
    const QString key = item->data(KeyRole).toString();
    const QString text = item->text();
    // A large picture's decode would hold the window, and a double-click
    // that follows the click, for longer than a click should: it shows when
    // it is ready.
    const auto known = t.contentKeys.constFind(key);
    const bool large = known != t.contentKeys.constEnd() && known->size > LargePreviewBytes;
    t.preview->start(
        key,
        [this, key, text](
            const platform::SharedPicture& picture) { showPreview(key, text, picture); },
        large ? std::optional(std::chrono::milliseconds(0)) : std::nullopt);
    if (t.preview->pending()) {
        // Nothing of the picture before stays beside 読み込み中….
        LblFilename->hide();
        LblFileInfo->hide();
        LblLoading->show();
        LblLoading->raise();
        if (!t.previewPoll) {
            t.previewPoll = new QTimer(this);
            t.previewPoll->setInterval(common::kJobPollEvery);
            connect(t.previewPoll, &QTimer::timeout, this, &Karumia_main::pollPreview);
        }
        t.previewPoll->start();
    }
}

void Karumia_main::showPreview(
    const QString& key, const QString& text, const platform::SharedPicture& picture)
{
    LblLoading->hide();
    if (!picture) {
        qCDebug(lcThumbs) << "preview: cannot load" << key;
        return showInvalidPicture();
    }
    LblFilename->setText(text);
    const qreal ratio = previewRatio(ImgPreview);
    const std::optional<QRect> place
        = previewRect(picture->width(), picture->height(), Shape1->geometry());
    if (!place)
        return showInvalidPicture();
    if (ratio != 1) {
        showInDevicePixels(ImgPreview, picture->image(), *place, ratio);
        LblFileInfo->setText(BmpInfo(*picture));
        LblOnOff(true);
        ImgPreview->show();
        pointerAfterPreview();
        return;
    }
    ImgPreview->setFrameShape(QFrame::Box);
    ImgPreview->setGeometry(*place);
    // The control stretches the picture into its face inside the border; giving
    // it the picture at that size keeps no full-size copy alive.
    const QSize face = ImgPreview->contentsRect().size();
    ImgPreview->setPixmap(QPixmap::fromImage(picture->image().scaled(
        face.expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    LblFileInfo->setText(BmpInfo(*picture));
    LblOnOff(true);
    ImgPreview->show();
    pointerAfterPreview();
}

void Karumia_main::showInvalidPicture()
{
    LblLoading->hide();
    LblOnOff(false);
    ImgPreview->hide();
    const qreal ratio = previewRatio(ImgPreview);
    if (ratio != 1) {
        // The mark's own 120 x 120 logical pixels, drawn at the screen's scale.
        const QImage invalid = invalidPictureImage(cellSide(ratio));
        showInDevicePixels(ImgPreview, invalid,
            centredRect(QSize(ThumbCellSide, ThumbCellSide), Shape1->geometry()), ratio);
        ImgPreview->show();
        pointerAfterPreview();
        return;
    }
    ImgPreview->setFrameShape(QFrame::Box);
    ImgPreview->setScaledContents(false);
    const QPixmap invalid = ImgInvPic->pixmap().isNull() ? QPixmap::fromImage(invalidPictureImage())
                                                         : ImgInvPic->pixmap();
    ImgPreview->setPixmap(invalid);
    ImgPreview->resize(invalid.size());
    ImgPreview->move(centredRect(invalid.size(), Shape1->geometry()).topLeft());
    ImgPreview->setScaledContents(true);
    ImgPreview->show();
    pointerAfterPreview();
}

} // namespace karumia::browser