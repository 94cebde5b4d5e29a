// SPDX-License-Identifier: MIT
#include "browser/desktop_controls.h"

#include <algorithm>

#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "browser/file_transfer.h"

namespace karumia::browser {

QFont OutlinedLabel::face() const
{
    // Whole pixels, as the bitmap faces of the UI font drew at this size: the
    // outline then lies exactly one pixel round every stroke.
    QFont f = font();
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

void OutlinedLabel::setElidesFileName(bool on)
{
    m_elidesFileName = on;
    update();
}

QString OutlinedLabel::shownText() const
{
    if (!m_elidesFileName)
        return text();
    // The outline takes a pixel on either side.
    return elideFileName(text(), QFontMetrics(face()), contentsRect().width() - 2);
}

void OutlinedLabel::paintEvent(QPaintEvent*)
{
    const QString shown = shownText();
    if (shown.isEmpty())
        return;
    QPainter painter(this);
    painter.setFont(face());
    const QRect r = contentsRect();
    const int flags = int(alignment()) | Qt::TextSingleLine;
    painter.setPen(QColor::fromRgb(OutlineColour));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy)
                painter.drawText(r.translated(dx, dy), flags, shown);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(r, flags, shown);
}

bool OutlinedLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && m_elidesFileName) {
        const QString shown = shownText();
        if (shown == text())
            QToolTip::hideText();
        else
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

QString elideFileName(const QString& name, const QFontMetrics& metrics, int width)
{
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    const QString middle = metrics.elidedText(name, Qt::ElideMiddle, width);
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || middle.endsWith(QStringView(name).mid(dot)))
        return middle;
    // A long extension: the start, the mark and the whole extension, where it fits.
    const QString extension = name.mid(dot);
    const int room = width - metrics.horizontalAdvance(extension);
    const QString start = metrics.elidedText(name.left(dot), Qt::ElideRight, room);
    if (room <= 0 || start.isEmpty() || start == QStringLiteral("…"))
        return middle;
    return start + extension;
}

QVariant ThumbnailItem::data(int role) const
{
    return QListWidgetItem::data(role == Qt::ToolTipRole ? int(Qt::DisplayRole) : role);
}

void ThumbnailList::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        // The file, not the list's plain text of its name.
        copySelectedFile(*this);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QListWidgetItem* item = currentItem();
        // A held key opens the viewer once.
        if (item && item->isSelected() && !event->isAutoRepeat())
            emit enterPressed(item);
        event->accept();
        return;
    }
    QListWidgetItem* before = currentItem();
    QListWidget::keyPressEvent(event);
    QListWidgetItem* after = currentItem();
    if (after && after != before)
        emit keySelected(after);
}

QStringList ThumbnailList::mimeTypes() const
{
    return { QLatin1String(UriListFormat) };
}

QMimeData* ThumbnailList::mimeData(const QList<QListWidgetItem*>& items) const
{
    QStringList paths;
    for (const QListWidgetItem* item : items)
        if (const QString path = item->data(CellKeyRole).toString(); !path.isEmpty())
            paths << path;
    return paths.isEmpty() ? nullptr : fileDragData(paths);
}

void ThumbnailList::mousePressEvent(QMouseEvent* event)
{
    m_pressedAt = event->position().toPoint();
    QListWidget::mousePressEvent(event);
}

void ThumbnailList::startDrag(Qt::DropActions)
{
    const QList<QListWidgetItem*> items = selectedItems();
    if (items.isEmpty())
        return;
    QMimeData* data = mimeData(items);
    if (!data)
        return;
    // Qt's own drag of an icon list draws the items moving inside the list;
    // these leave it, as their files, and are never moved.
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    QListWidgetItem* item = items.contains(currentItem()) ? currentItem() : items.first();
    const QPixmap cell = item->icon().pixmap(iconSize(), devicePixelRatioF());
    if (!cell.isNull()) {
        drag->setPixmap(cell);
        // The pointer keeps the place on the cell it took it by; the cell
        // stands at the top middle of its item.
        const QRect rect = visualItemRect(item);
        const QSize side = cell.deviceIndependentSize().toSize();
        const QPoint at
            = m_pressedAt - rect.topLeft() - QPoint((rect.width() - side.width()) / 2, 0);
        drag->setHotSpot(QPoint(
            std::clamp(at.x(), 0, side.width() - 1), std::clamp(at.y(), 0, side.height() - 1)));
    }
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

void drawFocusFrame(QPainter& painter, const QWidget& widget, QRect rect)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(widget.palette().color(QPalette::Active, QPalette::Highlight));
    const int w = FocusFrameWidth;
    painter.drawRect(rect.left(), rect.top(), rect.width(), w);
    painter.drawRect(rect.left(), rect.bottom() - w + 1, rect.width(), w);
    painter.drawRect(rect.left(), rect.top(), w, rect.height());
    painter.drawRect(rect.right() - w + 1, rect.top(), w, rect.height());
    painter.restore();
}

} // namespace karumia::browser
