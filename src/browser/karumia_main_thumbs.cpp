// SPDX-License-Identifier: MIT
// The thumbnail passes and the preview of the browser window. The reading,
// checksumming and decoding run on worker threads; everything the user sees is
// put together here, on the UI thread, in list order.
#include "browser/karumia_main.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>

#include "browser/desktop_controls.h"
#include "browser/lists.h"
#include "browser/thumbnails/cell_icon.h"
#include "browser/thumbnails/preview_decoder.h"
#include "browser/thumbnails/thumbnail_cell.h"
#include "browser/thumbnails/thumbnail_pipeline.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "common/karumia_crc.h"
#include "platform/logging.h"
#include "platform/picture.h"
#include "platform/pointer.h"
#include "rules/centring.h"

namespace karumia::browser {

struct ThumbsState {
    ThumbsState() { crc.setAlgorithm(1); }

    common::Karumia_CRC crc;
    ThumbnailPipeline pipeline;
    // Each pass takes the next number; a pass that finds a newer number after
    // handing control to the event loop was overtaken by a new rebuild.
    std::uint64_t generation = 0;
    // Set by an overtaken checksum pass: the thumbnail pass that follows it in
    // the old folder-change handler has nothing left to do.
    bool skipThumbnails = false;
    // The content keys of the last checksum pass, by full path.
    QHash<QString, CellKey> contentKeys;
    // The click's decode, and the timer that looks for its end while the
    // window goes on answering.
    std::unique_ptr<PreviewDecoder> preview;
    QTimer* previewPoll = nullptr;
};

namespace {

// How long the thumbnail pass keeps the thread before it lets the windows repaint.
constexpr qint64 RepaintEveryMs = 16;

// A file over this many bytes is not waited for by the click that previews
// it: a photograph of a few megabytes takes a tenth of a second to decode.
constexpr std::int64_t LargePreviewBytes = 1 << 20;

// The progress bar repaints itself at once on every value that moves it by a
// pixel; over thousands of files that painting would cost more than the work.
// It takes every value, and shows one at most every RepaintEveryMs.
class PacedProgress {
public:
    explicit PacedProgress(QProgressBar* bar)
        : m_bar(bar)
    {
        m_bar->setUpdatesEnabled(false);
        m_shown.start();
    }
    ~PacedProgress() { m_bar->setUpdatesEnabled(true); }
    PacedProgress(const PacedProgress&) = delete;
    PacedProgress& operator=(const PacedProgress&) = delete;

    // True when the moment has come to let the windows repaint.
    bool setValue(int value)
    {
        m_bar->setValue(value);
        if (m_shown.elapsed() < RepaintEveryMs)
            return false;
        m_bar->setUpdatesEnabled(true); // schedules the repaint of the new value
        m_shown.restart();
        return true;
    }
    // After the windows repainted: back to taking values quietly.
    void painted() { m_bar->setUpdatesEnabled(false); }

private:
    QProgressBar* m_bar;
    QElapsedTimer m_shown;
};

// Every item added to the list view makes it lay out all of its items again at
// the next yield, so adding them one by one between yields costs a layout of
// the whole list per yield: quadratic in the folder's size. Items wait here
// and go over in batches that grow with the list, so that a pass costs a few
// layouts of the whole list, and the list still fills while the pass runs.
class ItemBatches {
public:
    explicit ItemBatches(QListWidget* view)
        : m_view(view)
    {
    }
    ~ItemBatches() { qDeleteAll(m_waiting); }
    ItemBatches(const ItemBatches&) = delete;
    ItemBatches& operator=(const ItemBatches&) = delete;

    void add(QListWidgetItem* item)
    {
        m_waiting.push_back(item);
        if (m_waiting.size() >= std::max<std::size_t>(FirstBatch, std::size_t(m_view->count())))
            flush();
    }
    void flush()
    {
        for (QListWidgetItem* item : m_waiting)
            m_view->addItem(item);
        m_waiting.clear();
    }

private:
    static constexpr std::size_t FirstBatch = 64;
    QListWidget* m_view;
    std::vector<QListWidgetItem*> m_waiting;
};

// Hiding a widget repaints what it uncovers only while its updates are on; the
// paced bar holds them off, so the frame behind it would keep the bar's last
// picture until something else repainted it.
void hideProgressBar(QProgressBar* bar)
{
    bar->setUpdatesEnabled(true);
    bar->hide();
    if (QWidget* parent = bar->parentWidget())
        parent->update(bar->geometry());
}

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
    if (!m_thumbs)
        m_thumbs = std::make_shared<ThumbsState>();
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
}

void Karumia_main::StoreCrc()
{
    ThumbsState& t = thumbs();
    const std::uint64_t generation = ++t.generation;
    // A window closed during the pass (its end button, its close box) wants no
    // more of its rebuild: the program is ending.
    const auto current
        = [this, &t, generation] { return t.generation == generation && !unloaded(); };
    ThumbnailPipeline::Checksums sums;
    const auto overtaken = [this, &t, generation, &sums] {
        qCDebug(lcThumbs) << "checksum pass overtaken by a newer rebuild or the window's close";
        t.skipThumbnails = true;
        if (t.generation != generation)
            return; // the newer rebuild has set the bar and the pointer
        sums->cancel();
        hideProgressBar(PB1);
        platform::setDefaultPointer();
    };

    platform::setHourglassPointer();
    const int count = File1->count();
    PB1->setMaximum(count);
    PB1->setValue(0);
    PB1->show();
    PacedProgress progress(PB1);

    // The new dictionary and the signature take effect when the pass completes,
    // so a pass that is overtaken leaves no half of its folder behind.
    QHash<QString, QString> dict;
    QHash<QString, CellKey> contentKeys;
    QString concatenation;
    QStringList keys;
    for (int i = 0; i < count; ++i)
        keys << FilePath + File1->fileName(i);
    sums = t.pipeline.startChecksums(keys);
    for (int i = 0; i < count; ++i) {
        const std::optional<FileChecksum> sum = sums->take(i, QEventLoop::AllEvents, current);
        if (!sum)
            return overtaken();
        dict.insert(keys[i], checksumText(sum->result));
        concatenation += dict.value(keys[i]);
        if (const std::optional<CellKey> key = sum->key())
            contentKeys.insert(keys[i], *key);
        const bool repaint = progress.setValue(i + 1);
        QCoreApplication::processEvents();
        if (repaint)
            progress.painted();
        if (!current())
            return overtaken();
    }
    Dict = dict;
    t.contentKeys = contentKeys;
    // The engine refuses an empty text (no files): the tag then keeps its signature.
    bool ok = true;
    const std::int32_t signature = t.crc.CalculateString(concatenation, &ok);
    if (ok)
        ImgThumb.tag = checksumText(signature);

    hideProgressBar(PB1);
    platform::setDefaultPointer();
}

void Karumia_main::CreateThumbnails()
{
    // A preview still decoding belongs to the list that is going.
    dropPendingPreview();
    ThumbsState& t = thumbs();
    if (t.skipThumbnails) {
        t.skipThumbnails = false;
        return;
    }
    const std::uint64_t generation = ++t.generation;
    const auto current
        = [this, &t, generation] { return t.generation == generation && !unloaded(); };

    LblOnOff(false);
    platform::setHourglassPointer();
    ImgPreview->move(ImgPreview->x(), -10000);

    const int count = File1->count();
    PB1->setMaximum(count);
    PB1->setValue(0);
    PB1->show();
    PacedProgress progress(PB1);

    LVPic->clear();
    ImgThumb.clear();

    // A cell is 120 x 120 logical pixels, drawn in the screen's real ones (240
    // at 2x): the composition boxes and the icons show it one to one, sharp.
    const int side = cellSide(LVPic->devicePixelRatioF());
    t.pipeline.setCellSide(side);
    for (platform::PictureBox* box : { PicImg, PicTemp })
        if (box->pixelRatio() != cellRatio(side)) {
            box->setPixelRatio(cellRatio(side));
            box->resize(ThumbCellSide, ThumbCellSide);
        }
    const QImage tile = t.pipeline.tile();
    PicImg->show();
    PicImg->setImage(tile);

    QStringList names;
    QStringList keys;
    std::vector<std::optional<CellKey>> contentKeys;
    for (int i = 0; i < count; ++i) {
        names << File1->fileName(i);
        keys << FilePath + names.back();
        const auto known = t.contentKeys.constFind(keys.back());
        contentKeys.push_back(
            known != t.contentKeys.constEnd() ? std::optional<CellKey>(*known) : std::nullopt);
    }
    const ThumbnailPipeline::Cells cells = t.pipeline.startCells(keys, contentKeys);
    const auto abandoned = [this, &t, generation, &cells] {
        if (t.generation != generation)
            return; // a newer rebuild owns the lists now
        cells->cancel();
        hideProgressBar(PB1);
        PicImg->hide();
        platform::setDefaultPointer();
    };

    LVPic->setIconSize(QSize(ThumbCellSide, ThumbCellSide));
    // Cells of the same content share one packed cell, and so one icon.
    QHash<std::uint64_t, QIcon> icons;
    ItemBatches items(LVPic);
    // Input is taken as in the checksum pass: the end button and the close box
    // end the pass at once, a folder change takes over from it.
    const QEventLoop::ProcessEventsFlags waitFlags = QEventLoop::AllEvents;
    for (int i = 0; i < count; ++i) {
        std::optional<CellResult> result = t.pipeline.takeCell(cells, i, waitFlags, current);
        if (!result)
            return abandoned();
        const CompactCell& cell = result->cell;
        if (!result->fromCache && !result->givenUp && contentKeys[std::size_t(i)])
            t.pipeline.keep(*contentKeys[std::size_t(i)], cell);

        ImgThumb.add(keys[i], cell, Dict.value(keys[i]));
        auto icon = icons.find(cell.id());
        if (icon == icons.end())
            icon = icons.insert(cell.id(), cellIcon(cell));
        auto* item = new ThumbnailItem(*icon, names[i]);
        item->setData(KeyRole, keys[i]);
        items.add(item);
        if (progress.setValue(i + 1)) {
            const QImage shown = cell.image();
            PicImg->setImage(shown);
            PicTemp->setImage(shown);
            QCoreApplication::processEvents(waitFlags);
            progress.painted();
            if (!current())
                return abandoned();
        }
    }

    items.flush();
    hideProgressBar(PB1);
    PicImg->hide();
    ImgPreview->show();
    PicImg->Cls();
    PicTemp->Cls();
    platform::setDefaultPointer();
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

void Karumia_main::dropPendingPreview()
{
    ThumbsState& t = thumbs();
    if (t.preview && t.preview->pending()) {
        t.preview->cancel();
        LblLoading->hide();
        platform::setDefaultPointer();
    }
}

void Karumia_main::LVPic_ItemClick(QListWidgetItem* item)
{
    if (!item)
        return;
    platform::setHourglassPointer();
    ImgPreview->hide();
    ThumbsState& t = thumbs();
    if (!t.preview)
        t.preview = std::make_unique<PreviewDecoder>();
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
            std::optional<platform::Picture> picture) { showPreview(key, text, picture); },
        large ? std::optional(std::chrono::milliseconds(0)) : std::nullopt);
    if (t.preview->pending()) {
        LblLoading->show();
        LblLoading->raise();
        if (!t.previewPoll) {
            t.previewPoll = new QTimer(this);
            t.previewPoll->setInterval(20);
            connect(t.previewPoll, &QTimer::timeout, this, &Karumia_main::pollPreview);
        }
        t.previewPoll->start();
    }
}

void Karumia_main::showPreview(
    const QString& key, const QString& text, const std::optional<platform::Picture>& picture)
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
        platform::setDefaultPointer();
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
    platform::setDefaultPointer();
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
        platform::setDefaultPointer();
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
    platform::setDefaultPointer();
}

} // namespace karumia::browser
