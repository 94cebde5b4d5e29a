// SPDX-License-Identifier: MIT
#include "browser/thumbnails/cell_icon.h"

#include "browser/thumbnails/thumbnail_rules.h"

#include <algorithm>

#include <QCache>
#include <QCoreApplication>
#include <QIconEngine>
#include <QPixmap>

namespace karumia::browser {

namespace {

// Pixmap icons of the cells painted last, by cell id and pixel ratio (in
// thousandths), each costing its pixels in 120 x 120 cells. The GUI thread's
// alone, as pixmaps are.
using PaintedKey = std::pair<std::uint64_t, int>;
QCache<PaintedKey, QIcon>& paintedIcons()
{
    static QCache<PaintedKey, QIcon> icons(CellIconPixmaps);
    // Pixmaps go before the application object that made them.
    static const bool cleared = [] {
        qAddPostRoutine([] { paintedIcons().clear(); });
        return true;
    }();
    Q_UNUSED(cleared);
    return icons;
}

PaintedKey paintedKey(const CompactCell& cell)
{
    return { cell.id(), qRound(cellRatio(cell.side()) * 1000) };
}

QIcon keepPainted(const CompactCell& cell, const QImage& image)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(cellRatio(cell.side()));
    QIcon made(pixmap);
    const qint64 pixels = qint64(pixmap.width()) * pixmap.height();
    const qint64 cost
        = (pixels + ThumbCellSide * ThumbCellSide - 1) / (ThumbCellSide * ThumbCellSide);
    paintedIcons().insert(
        paintedKey(cell), new QIcon(made), int(std::clamp<qint64>(cost, 1, CellIconPixmaps)));
    return made;
}

// Hands every call to a plain pixmap icon of the cell, so that sizes, modes
// (the tint of a selected item) and painting are exactly those of one.
class CellIconEngine : public QIconEngine {
public:
    explicit CellIconEngine(CompactCell cell)
        : m_cell(std::move(cell))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(
        const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new CellIconEngine(m_cell); }
    QString key() const override { return QStringLiteral("karumia.cell"); }
    bool isNull() override { return m_cell.isNull(); }

private:
    QIcon icon() const
    {
        if (const QIcon* known = paintedIcons().object(paintedKey(m_cell)))
            return *known;
        return keepPainted(m_cell, m_cell.image());
    }

    CompactCell m_cell;
};

} // namespace

QIcon cellIcon(const CompactCell& cell)
{
    return QIcon(new CellIconEngine(cell));
}

void seedCellIcon(const CompactCell& cell, const QImage& plain)
{
    if (cell.isNull() || plain.isNull() || plain.width() != cell.side()
        || paintedIcons().contains(paintedKey(cell)))
        return;
    keepPainted(cell, plain);
}

} // namespace karumia::browser
