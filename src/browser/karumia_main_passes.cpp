// SPDX-License-Identifier: MIT
// The thumbnail passes of the browser window. Each file is read once on a
// worker for its checksum and its cell; everything the user sees is put
// together here, on the UI thread, in list order.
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
#include "browser/thumbs_state.h"
#include "common/karumia_crc.h"
#include "platform/logging.h"
#include "platform/picture.h"
#include "platform/pointer.h"
#include "rules/centring.h"

namespace karumia::browser {
namespace {

// How long the thumbnail pass keeps the thread before it lets the windows repaint.
constexpr qint64 RepaintEveryMs = 16;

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

} // namespace

namespace {

// The thumbnail pass's first steps: the lists emptied, the cell size of the
// screen, the composition box ready with the tile (shown by the thumbnail pass).
void prepareCells(Karumia_main& w, ThumbsState& t)
{
    w.LblOnOff(false);
    platform::setHourglassPointer();
    w.ImgPreview->move(w.ImgPreview->x(), -10000);
    w.LVPic->clear();
    w.ImgThumb.clear();
    // A cell is 120 x 120 logical pixels, drawn in the screen's real ones (240
    // at 2x): the composition boxes and the icons show it one to one, sharp.
    const int side = cellSide(w.LVPic->devicePixelRatioF());
    t.pipeline.setCellSide(side);
    for (platform::PictureBox* box : { w.PicImg, w.PicTemp })
        if (box->pixelRatio() != cellRatio(side)) {
            box->setPixelRatio(cellRatio(side));
            box->resize(ThumbCellSide, ThumbCellSide);
        }
    w.PicImg->setImage(t.pipeline.tile());
    w.LVPic->setIconSize(QSize(ThumbCellSide, ThumbCellSide));
}

CellsUnderWay underWay(std::uint64_t generation, ThumbnailPipeline::Cells cells, QStringList names,
    QStringList keys, QListWidget* view)
{
    CellsUnderWay u;
    u.generation = generation;
    u.cells = std::move(cells);
    u.contentKeys.resize(std::size_t(keys.size()));
    u.names = std::move(names);
    u.keys = std::move(keys);
    u.items = std::make_unique<ItemBatches>(view);
    return u;
}

// Puts cell i into the image list and the list view, tagged.
void addCell(
    Karumia_main& w, ThumbsState& t, CellsUnderWay& u, const CellResult& result, const QString& tag)
{
    const std::size_t i = std::size_t(u.next++);
    const CompactCell& cell = result.cell;
    if (!result.fromCache && !result.givenUp && u.contentKeys[i])
        t.pipeline.keep(*u.contentKeys[i], cell);
    w.ImgThumb.add(u.keys[qsizetype(i)], cell, tag);
    auto icon = u.icons.find(cell.id());
    if (icon == u.icons.end())
        icon = u.icons.insert(cell.id(), cellIcon(cell));
    auto* item = new ThumbnailItem(*icon, u.names[qsizetype(i)]);
    item->setData(Karumia_main::KeyRole, u.keys[qsizetype(i)]);
    u.items->add(item);
}

} // namespace

void Karumia_main::setFileReader(
    std::function<platform::WholeFile(const QString&, const platform::ReadProgress&)> reader)
{
    thumbs().pipeline.setFileReader(std::move(reader));
}

void Karumia_main::StoreCrc()
{
    // A preview still decoding belongs to the list that is going.
    dropPendingPreview();
    ThumbsState& t = thumbs();
    const std::uint64_t generation = ++t.generation;
    // A window closed during the pass (its end button, its close box) wants no
    // more of its rebuild: the program is ending.
    const auto current
        = [this, &t, generation] { return t.generation == generation && !unloaded(); };
    ThumbnailPipeline::Files files;
    const auto overtaken = [this, &t, generation, &files] {
        qCDebug(lcThumbs) << "checksum pass overtaken by a newer rebuild or the window's close";
        t.skipThumbnails = true;
        if (t.generation != generation)
            return; // the newer rebuild has set the bar and the pointer
        files.sums->cancel();
        files.cells->cancel();
        // Nothing of a rebuild that did not finish stays in the lists.
        t.underWay.reset();
        LVPic->clear();
        ImgThumb.clear();
        hideProgressBar(PB1);
        PicImg->hide();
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
    QStringList names;
    QStringList keys;
    for (int i = 0; i < count; ++i) {
        names << File1->fileName(i);
        keys << FilePath + names.back();
    }
    // Each file is read once: its cell comes from the bytes of its checksum,
    // and goes into the list as soon as it is there.
    prepareCells(*this, t);
    files = t.pipeline.startFiles(keys);
    t.underWay = underWay(generation, files.cells, names, keys, LVPic);
    CellsUnderWay& u = *t.underWay;
    int summed = 0; // the checksums taken so far, whose tags the cells carry
    // The cells that are there go into the list, also while the pass waits for
    // the next file to be read.
    const auto addReadyCells = [&] {
        while (u.next < summed) {
            std::optional<CellResult> cell = files.cells->tryTake(u.next);
            if (!cell)
                break;
            addCell(*this, t, u, *cell, dict.value(keys[u.next]));
            u.items->flushWhenWaitingLong();
        }
        if (u.next < count)
            files.cells->watch(u.next);
    };
    const auto stillCurrent = [&] {
        if (!current())
            return false;
        addReadyCells();
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const std::optional<FileChecksum> sum
            = files.sums->take(i, QEventLoop::AllEvents, stillCurrent);
        if (!sum)
            return overtaken();
        dict.insert(keys[i], checksumText(sum->result));
        concatenation += dict.value(keys[i]);
        if (const std::optional<CellKey> key = sum->key()) {
            contentKeys.insert(keys[i], *key);
            u.contentKeys[std::size_t(i)] = key;
        }
        summed = i + 1;
        addReadyCells();
        const bool repaint = progress.setValue(i + 1);
        if (repaint)
            u.items->flushWhenWaitingLong();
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
    // The checksum pass just before this one has begun the cells: the pass goes on with them.
    std::optional<CellsUnderWay> begun = std::move(t.underWay);
    t.underWay.reset();
    const bool goOn = begun && begun->generation == t.generation;
    const std::uint64_t generation = ++t.generation;
    const auto current
        = [this, &t, generation] { return t.generation == generation && !unloaded(); };

    const int count = File1->count();
    if (!goOn) {
        prepareCells(*this, t);
        QStringList names;
        QStringList keys;
        for (int i = 0; i < count; ++i) {
            names << File1->fileName(i);
            keys << FilePath + names.back();
        }
        std::vector<std::optional<CellKey>> contentKeys;
        for (const QString& key : keys) {
            const auto known = t.contentKeys.constFind(key);
            contentKeys.push_back(
                known != t.contentKeys.constEnd() ? std::optional<CellKey>(*known) : std::nullopt);
        }
        begun = underWay(generation, t.pipeline.startCells(keys, contentKeys), names, keys, LVPic);
        begun->contentKeys = contentKeys;
    }
    CellsUnderWay& u = *begun;
    PicImg->show();
    platform::setHourglassPointer();
    PB1->setMaximum(count);
    PB1->setValue(u.next);
    PB1->show();
    PacedProgress progress(PB1);
    const auto abandoned = [this, &t, generation, &u] {
        if (t.generation != generation)
            return; // a newer rebuild owns the lists now
        u.cells->cancel();
        hideProgressBar(PB1);
        PicImg->hide();
        platform::setDefaultPointer();
    };

    // Input is taken as in the checksum pass: the end button and the close box
    // end the pass at once, a folder change takes over from it.
    const QEventLoop::ProcessEventsFlags waitFlags = QEventLoop::AllEvents;
    while (u.next < count) {
        const int i = u.next;
        std::optional<CellResult> result = t.pipeline.takeCell(u.cells, i, waitFlags, current);
        if (!result)
            return abandoned();
        addCell(*this, t, u, *result, Dict.value(u.keys[i]));
        if (progress.setValue(i + 1)) {
            u.items->flushWhenWaitingLong();
            const QImage shown = result->cell.image();
            PicImg->setImage(shown);
            PicTemp->setImage(shown);
            QCoreApplication::processEvents(waitFlags);
            progress.painted();
            if (!current())
                return abandoned();
        }
    }

    u.items->flush();
    hideProgressBar(PB1);
    PicImg->hide();
    ImgPreview->show();
    PicImg->Cls();
    PicTemp->Cls();
    platform::setDefaultPointer();
}

} // namespace karumia::browser
