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

// The icon of a cell, shared by the cells of the same content.
QIcon iconOf(CellsUnderWay& u, const CompactCell& cell)
{
    auto icon = u.icons.find(cell.id());
    if (icon == u.icons.end())
        icon = u.icons.insert(cell.id(), cellIcon(cell));
    return *icon;
}

// The next items of the list view, with the cells that have come for them. A
// few thousand at a time between yields: making a hundred thousand items at
// once would hold the window for a good part of a second.
void makeItems(QListWidget* view, CellsUnderWay& u, const ImageList& entries)
{
    constexpr int ItemsAtOnce = 8192;
    const int end = std::min<int>(int(u.keys.size()), u.made + ItemsAtOnce);
    for (; u.made < end; ++u.made) {
        const std::size_t i = std::size_t(u.made);
        QIcon icon = u.waiting;
        if (u.made < u.next)
            icon = iconOf(u, entries.compactCell(u.made));
        else if (u.arrived[i])
            icon = iconOf(u, u.arrived[i]->cell);
        auto* item = new ThumbnailItem(icon, u.names[qsizetype(i)]);
        item->setData(Karumia_main::KeyRole, u.keys[qsizetype(i)]);
        view->addItem(item);
    }
}

std::shared_ptr<CellsUnderWay> underWay(std::uint64_t generation, ThumbnailPipeline::Cells cells,
    QStringList names, QStringList keys, QListWidget* view, const QImage& tile)
{
    auto u = std::make_shared<CellsUnderWay>();
    u->generation = generation;
    u->cells = std::move(cells);
    u->contentKeys.resize(std::size_t(keys.size()));
    u->arrived.resize(std::size_t(keys.size()));
    u->waiting = cellIcon(CompactCell(tile));
    u->names = std::move(names);
    u->keys = std::move(keys);
    makeItems(view, *u, {});
    return u;
}

// Shows cell i in its item; it waits there for its entry in the image list.
void placeCell(QListWidget* view, CellsUnderWay& u, int i, CellResult result)
{
    // A camera's thumbnail shown ahead of its file's result, never after it.
    if (result.provisional
        && (i < u.next || (u.arrived[std::size_t(i)] && !u.arrived[std::size_t(i)]->provisional)))
        return;
    const CompactCell& cell = result.cell;
    if (!result.plain.isNull())
        seedCellIcon(cell, std::exchange(result.plain, QImage()));
    if (i < u.made)
        if (QListWidgetItem* item = view->item(i))
            item->setIcon(iconOf(u, cell));
    u.latest = cell;
    u.arrived[std::size_t(i)] = std::move(result);
}

// Shows the cells that have come, in the order they came.
void placeArrivedCells(QListWidget* view, CellsUnderWay& u)
{
    for (const int i : u.cells->readyEntries())
        if (std::optional<CellResult> result = u.cells->tryTake(i))
            placeCell(view, u, i, std::move(*result));
}

// The image list takes the cells that have come, in list order, up to the
// first file whose cell or checksum is not there yet (summed: the checksums
// known, whose texts the entries carry).
void addEntries(Karumia_main& w, ThumbsState& t, CellsUnderWay& u, int summed,
    const QHash<QString, QString>& dict)
{
    while (u.next < summed && u.arrived[std::size_t(u.next)]
        && !u.arrived[std::size_t(u.next)]->provisional) {
        const std::size_t i = std::size_t(u.next++);
        const CellResult result = *std::exchange(u.arrived[i], std::nullopt);
        if (!result.fromCache && !result.givenUp && u.contentKeys[i])
            t.pipeline.keep(*u.contentKeys[i], result.cell);
        const QString& key = u.keys[qsizetype(i)];
        w.ImgThumb.add(key, result.cell, dict.value(key));
    }
}

// The next cell that comes wakes the UI thread from its wait.
void watchCells(CellsUnderWay& u)
{
    if (!u.cells->watchAny())
        postWakeUp(); // one came meanwhile
}

} // namespace

namespace {

// The items in the list view's sight whose cells have not come yet.
std::vector<int> cellsInSight(QListWidget* view, const CellsUnderWay& u)
{
    const int count = view->count();
    if (count == 0 || count > int(u.arrived.size()))
        return {};
    // The items go left to right, then down: those in sight are a run of rows.
    const QRect sight = view->viewport()->rect();
    const auto rect = [view](int row) { return view->visualItemRect(view->item(row)); };
    int first = 0;
    for (int hi = count; first < hi;) {
        const int mid = first + (hi - first) / 2;
        if (rect(mid).bottom() < sight.top())
            first = mid + 1;
        else
            hi = mid;
    }
    int end = first;
    for (int hi = count; end < hi;) {
        const int mid = end + (hi - end) / 2;
        if (rect(mid).top() <= sight.bottom())
            end = mid + 1;
        else
            hi = mid;
    }
    std::vector<int> wanted;
    for (int i = std::max(first, u.next); i < end; ++i)
        if (!u.arrived[std::size_t(i)] || u.arrived[std::size_t(i)]->provisional)
            wanted.push_back(i);
    return wanted;
}

} // namespace

void preferCellsInSight(QListWidget* view, ThumbsState& t)
{
    const std::shared_ptr<CellsUnderWay> u = t.underWay;
    if (!u || view->count() != int(u->arrived.size()))
        return;
    t.pipeline.prefer(cellsInSight(view, *u));
}

void Karumia_main::setFileReader(
    std::function<platform::WholeFile(const QString&, const platform::ReadProgress&)> reader)
{
    thumbs().pipeline.setFileReader(std::move(reader));
}

void Karumia_main::beginChecksums()
{
    // A preview still decoding belongs to the list that is going.
    dropPendingPreview();
    ThumbsState& t = thumbs();
    const std::uint64_t generation = ++t.generation;
    QStringList names;
    QStringList keys;
    for (int i = 0; i < File1->count(); ++i) {
        names << File1->fileName(i);
        keys << FilePath + names.back();
    }
    // Each file is read once: its cell comes from the bytes of its checksum,
    // and goes into the list as soon as it is there.
    prepareCells(*this, t);
    // The items first, so the files they show in sight are read first.
    t.underWay = underWay(generation, {}, names, keys, LVPic, t.pipeline.tile());
    t.begun = t.pipeline.startFiles(keys, cellsInSight(LVPic, *t.underWay));
    t.underWay->cells = t.begun.cells;
}

void Karumia_main::endRunningRebuild()
{
    ThumbsState& t = thumbs();
    if (!t.underWay && !t.begun.sums && !t.begun.cells)
        return;
    // The passes of the rebuild that is going find a newer number and leave.
    ++t.generation;
    for (const auto& batch : { t.begun.cells, t.underWay ? t.underWay->cells : nullptr })
        if (batch)
            batch->cancel();
    if (t.begun.sums)
        t.begun.sums->cancel();
    t.begun = {};
    t.underWay.reset();
    ImgThumb.clear();
}

void Karumia_main::StoreCrc()
{
    ThumbsState& t = thumbs();
    // The reads a folder change began go on; a pass of its own begins them.
    if (!t.begun.sums || !t.underWay || t.underWay->generation != t.generation)
        beginChecksums();
    const std::uint64_t generation = t.generation;
    // A window closed during the pass (its end button, its close box) wants no
    // more of its rebuild: the program is ending.
    const auto current
        = [this, &t, generation] { return t.generation == generation && !unloaded(); };
    ThumbnailPipeline::Files files = std::exchange(t.begun, {});
    const std::shared_ptr<CellsUnderWay> held = t.underWay;
    CellsUnderWay& u = *held;
    const QStringList keys = u.keys;
    const auto overtaken = [this, &t, generation, &files] {
        qCDebug(lcThumbs) << "checksum pass overtaken by a newer rebuild or the window's close";
        t.skipThumbnails = true;
        // Its own reads end whoever took over.
        files.sums->cancel();
        files.cells->cancel();
        if (t.generation != generation)
            return; // the newer rebuild has set the bar and the pointer
        // Nothing of a rebuild that did not finish stays in the lists.
        t.underWay.reset();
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
        makeItems(LVPic, u, ImgThumb);
        placeArrivedCells(LVPic, u);
        addEntries(*this, t, u, summed, dict);
        watchCells(u);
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
            = files.sums->take(i, QEventLoop::AllEvents, stillCurrent, LookEvery);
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
    std::shared_ptr<CellsUnderWay> begun = t.underWay;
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
        begun = underWay(generation, t.pipeline.startCells(keys, contentKeys), names, keys, LVPic,
            t.pipeline.tile());
        begun->contentKeys = contentKeys;
    }
    begun->generation = generation;
    t.underWay = begun;
    CellsUnderWay& u = *begun;
    PicImg->show();
    platform::setHourglassPointer();
    PB1->setMaximum(count);
    PB1->setValue(u.next);
    PB1->show();
    PacedProgress progress(PB1);
    const auto abandoned = [this, &t, generation, &u] {
        u.cells->cancel();
        if (t.generation != generation)
            return; // a newer rebuild owns the lists now
        t.underWay.reset();
        hideProgressBar(PB1);
        PicImg->hide();
        platform::setDefaultPointer();
    };

    // Input is taken as in the checksum pass: the end button and the close box
    // end the pass at once, a folder change takes over from it.
    const QEventLoop::ProcessEventsFlags waitFlags = QEventLoop::AllEvents;
    for (;;) {
        makeItems(LVPic, u, ImgThumb);
        placeArrivedCells(LVPic, u);
        addEntries(*this, t, u, count, Dict);
        if (u.next >= count && u.made >= count)
            break;
        if (progress.setValue(u.next)) {
            if (u.latest) {
                const QImage shown = u.latest->image();
                PicImg->setImage(shown);
                PicTemp->setImage(shown);
            }
            QCoreApplication::processEvents(waitFlags);
            progress.painted();
            if (!current())
                return abandoned();
        }
        if (u.next >= count) { // only items left to make: a yield between each few thousand
            QCoreApplication::processEvents(waitFlags);
            if (!current())
                return abandoned();
            continue;
        }
        // The first cell the image list waits for, when its decoding runs away.
        if (std::optional<CellResult> late = t.pipeline.giveUpRunawayCell(u.cells, u.next)) {
            placeCell(LVPic, u, u.next, std::move(*late));
            continue;
        }
        if (u.cells->watchAny())
            waitForEventsOrWakeUp(waitFlags, LookEvery);
        if (!current())
            return abandoned();
    }

    t.underWay.reset();
    hideProgressBar(PB1);
    PicImg->hide();
    ImgPreview->show();
    PicImg->Cls();
    PicTemp->Cls();
    platform::setDefaultPointer();
}

} // namespace karumia::browser
