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
#include "platform/desktop/pointer.h"
#include "platform/logging.h"
#include "platform/picture/picture.h"
#include "rules/centring.h"
#include "viewer/viewer_load.h"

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

// How often a pass that waits looks for reads that stopped answering.
constexpr std::chrono::milliseconds LookEvery { 250 };

} // namespace

void preferCellsInSight(QListWidget* view, ThumbsState& t)
{
    const std::shared_ptr<Rebuild> r = t.rebuild;
    if (!r || !r->running() || view->count() != r->count())
        return;
    t.pipeline.prefer(r->cellsInSight(view));
}

void Karumia_main::setFileReader(
    std::function<platform::WholeFile(const QString&, const platform::ReadProgress&)> reader)
{
    thumbs().pipeline.setFileReader(std::move(reader));
}

std::shared_ptr<Rebuild> Karumia_main::startRebuild()
{
    ThumbsState& t = thumbs();
    // Its passes find it ended and leave; its reads stop here.
    if (t.rebuild && t.rebuild->running())
        t.rebuild->end();
    // A picture loaded ahead may have changed with its folder: the next press
    // loads it anew.
    if (m_viewerLoad)
        m_viewerLoad->prefetch(QString());
    t.rebuild = std::make_shared<Rebuild>();
    return t.rebuild;
}

// The items of the folder's files, made for the rebuild that is listing them.
void Karumia_main::makeRebuildItems(Rebuild& r)
{
    QStringList names;
    QStringList keys;
    for (int i = 0; i < File1->count(); ++i) {
        names << File1->fileName(i);
        keys << FilePath + names.back();
    }
    prepareCells(*this, thumbs());
    r.setItems(names, keys, thumbs().pipeline.tile());
    r.makeItems(LVPic, ImgThumb);
}

void Karumia_main::beginChecksums()
{
    // A preview still decoding belongs to the list that is going.
    dropPendingPreview();
    ThumbsState& t = thumbs();
    // Called without a folder change, it is a rebuild of its own.
    if (!t.rebuild || t.rebuild->stage() != Rebuild::Stage::Listing)
        startRebuild();
    const std::shared_ptr<Rebuild> r = t.rebuild;
    // Each file is read once: its cell comes from the bytes of its checksum,
    // and goes into the list as soon as it is there. The items first, so the
    // files they show in sight are read first.
    makeRebuildItems(*r);
    r->setReads(t.pipeline.startFiles(r->keys(), r->cellsInSight(LVPic)));
    r->setStage(Rebuild::Stage::Reading);
}

void Karumia_main::StoreCrc()
{
    ThumbsState& t = thumbs();
    // The reads a folder change began go on; a pass of its own begins them.
    if (!t.rebuild || t.rebuild->stage() != Rebuild::Stage::Reading)
        beginChecksums();
    const std::shared_ptr<Rebuild> held = t.rebuild;
    Rebuild& r = *held;
    // A window closed during the pass (its end button, its close box) wants no
    // more of its rebuild: the program is ending.
    const auto current
        = [this, &t, &r] { return t.rebuild.get() == &r && !r.ended() && !unloaded(); };
    const QStringList keys = r.keys();
    const auto overtaken = [this, &t, &r] {
        qCDebug(lcThumbs) << "checksum pass overtaken by a newer rebuild or the window's close";
        const bool newer = t.rebuild.get() != &r;
        r.end();
        if (newer)
            return; // the newer rebuild has set the bar and the pointer
        // Nothing of a rebuild that did not finish stays in the lists.
        LVPic->clear();
        ImgThumb.clear();
        hideProgressBar(PB1);
        PicImg->hide();
        platform::setDefaultPointer();
    };

    platform::setHourglassPointer();
    const int count = int(keys.size());
    PB1->setMaximum(count);
    PB1->setValue(0);
    PB1->show();
    PacedProgress progress(PB1);

    // The new dictionary and the signature take effect when the pass completes,
    // so a pass that is overtaken leaves no half of its folder behind.
    QHash<QString, QString> dict;
    QHash<QString, CellKey> contentKeys;
    QString concatenation;
    int summed = 0; // the checksums taken so far, whose tags the entries carry
    // The cells that are there go into the list, also while the pass waits for
    // the next file to be read.
    const auto addReadyCells = [&] {
        r.makeItems(LVPic, ImgThumb);
        r.placeArrivedCells(LVPic);
        r.addEntries(ImgThumb, t.pipeline, summed, dict);
        r.watchCells();
    };
    const auto stillCurrent = [&] {
        if (!current())
            return false;
        t.pipeline.giveUpStalledReads();
        addReadyCells();
        return true;
    };
    for (int i = 0; i < count; ++i) {
        const std::optional<FileChecksum> sum
            = r.sums()->take(i, QEventLoop::AllEvents, stillCurrent, LookEvery);
        if (!sum)
            return overtaken();
        dict.insert(keys[i], checksumText(sum->result));
        concatenation += dict.value(keys[i]);
        if (const std::optional<CellKey> key = sum->key()) {
            contentKeys.insert(keys[i], *key);
            r.setContentKey(i, *key);
        }
        summed = i + 1;
        addReadyCells();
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
    r.setStage(Rebuild::Stage::Summed);

    hideProgressBar(PB1);
    platform::setDefaultPointer();
}

void Karumia_main::CreateThumbnails()
{
    // A preview still decoding belongs to the list that is going.
    dropPendingPreview();
    ThumbsState& t = thumbs();
    // The checksum pass just before this one has begun the cells: the pass
    // goes on with them. Called alone, it makes them itself.
    std::shared_ptr<Rebuild> held = t.rebuild;
    const bool goOn = held
        && (held->stage() == Rebuild::Stage::Reading || held->stage() == Rebuild::Stage::Summed);
    if (!goOn) {
        if (!held || held->stage() != Rebuild::Stage::Listing)
            held = startRebuild();
        makeRebuildItems(*held);
        std::vector<std::optional<CellKey>> contentKeys;
        for (const QString& key : held->keys()) {
            const auto known = t.contentKeys.constFind(key);
            contentKeys.push_back(
                known != t.contentKeys.constEnd() ? std::optional<CellKey>(*known) : std::nullopt);
        }
        held->setReads({ nullptr, t.pipeline.startCells(held->keys(), contentKeys) });
        held->setContentKeys(std::move(contentKeys));
    }
    Rebuild& r = *held;
    r.setStage(Rebuild::Stage::Cells);
    const auto current
        = [this, &t, &r] { return t.rebuild.get() == &r && !r.ended() && !unloaded(); };
    const int count = r.count();
    PicImg->show();
    platform::setHourglassPointer();
    PB1->setMaximum(count);
    PB1->setValue(r.entered());
    PB1->show();
    PacedProgress progress(PB1);
    const auto abandoned = [this, &t, &r] {
        const bool newer = t.rebuild.get() != &r;
        r.end();
        if (newer)
            return; // a newer rebuild owns the lists now
        hideProgressBar(PB1);
        PicImg->hide();
        platform::setDefaultPointer();
    };

    // Input is taken as in the checksum pass: the end button and the close box
    // end the pass at once, a folder change takes over from it.
    const QEventLoop::ProcessEventsFlags waitFlags = QEventLoop::AllEvents;
    for (;;) {
        r.makeItems(LVPic, ImgThumb);
        r.placeArrivedCells(LVPic);
        r.addEntries(ImgThumb, t.pipeline, count, Dict);
        if (r.allEntered())
            break;
        if (progress.setValue(r.entered())) {
            if (r.latest()) {
                const QImage shown = r.latest()->image();
                PicImg->setImage(shown);
                PicTemp->setImage(shown);
            }
            QCoreApplication::processEvents(waitFlags);
            progress.painted();
            if (!current())
                return abandoned();
        }
        if (r.entered() >= count) { // only items left to make: a yield between each few thousand
            QCoreApplication::processEvents(waitFlags);
            if (!current())
                return abandoned();
            continue;
        }
        // The first cell the image list waits for, when its decoding runs away.
        if (std::optional<CellResult> late = t.pipeline.giveUpRunawayCell(r.cells(), r.entered())) {
            r.placeCell(LVPic, r.entered(), std::move(*late));
            continue;
        }
        if (r.cells()->watchAny())
            waitForEventsOrWakeUp(waitFlags, LookEvery);
        if (!current())
            return abandoned();
    }

    r.setStage(Rebuild::Stage::Done);
    hideProgressBar(PB1);
    PicImg->hide();
    ImgPreview->show();
    PicImg->Cls();
    PicTemp->Cls();
    platform::setDefaultPointer();
}

} // namespace karumia::browser
