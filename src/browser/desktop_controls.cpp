// SPDX-License-Identifier: MIT
#include "browser/desktop_controls.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include "browser/file_transfer.h"

namespace karumia::browser {

// Paints label text with a one-pixel outline, shortens file names to a pixel width, and turns key
// presses in the thumbnail list into signals. Painting and the tooltip both take their text from
// shownText, which measures with the same unsmoothed face that paintEvent draws with, so the
// measured width is the drawn one. The free functions keep no state of their own.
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
    // Eight copies, each shifted by one pixel, form the outline. The text itself has to come last,
    // or the dark copies would cover it.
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
        // A name shown whole needs no tooltip, and one still open from before is taken down.
        // Either way the event ends here, so QLabel does not handle it as well.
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
    // No dot gives -1 and a hidden name such as ".config" gives 0; neither has an extension to
    // save. "a.tar.gz" counts only ".gz".
    if (dot <= 0 || middle.endsWith(QStringView(name).mid(dot)))
        return middle;
    // A long extension: the start, the mark and the whole extension, where it fits.
    const QString extension = name.mid(dot);
    // With a width of 100 and an extension 30 wide, the start gets 70. If nothing of the name but
    // the mark would be left, the middle cut is the better text.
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

ThumbnailList::ThumbnailList(QWidget* parent)
    : QListWidget(parent)
{
    // Room between the frame and the viewport for the focus frame's inner pixel.
    const int room = std::max(0, FocusFrameWidth - frameWidth());
    setViewportMargins(room, room, room, room);
}

bool ThumbnailList::event(QEvent* event)
{
    const bool handled = QListWidget::event(event);
    followFocus(*this, *event);
    return handled;
}

QListWidgetItem* ThumbnailList::selectedCurrent() const
{
    QListWidgetItem* item = currentItem();
    return item && item->isSelected() ? item : nullptr;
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
        QListWidgetItem* item = selectedCurrent();
        // A held key opens the viewer once.
        if (item && !event->isAutoRepeat())
            emit enterPressed(item);
        event->accept();
        return;
    }
    // The menu key (which only some platforms turn into a menu event of their
    // own; a second one then goes to the menu shown), and Shift+F10, the menu
    // key of the desktop's other toolkits.
    if ((event->key() == Qt::Key_Menu && event->modifiers() == Qt::NoModifier)
        || (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event->modifiers());
        contextMenuEvent(&menu);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        if (QListWidgetItem* item = selectedCurrent(); item && !event->isAutoRepeat())
            emit deletePressed(item);
        event->accept();
        return;
    }
    QListWidgetItem* before = currentItem();
    QListWidget::keyPressEvent(event);
    QListWidgetItem* after = currentItem();
    if (after && after != before)
        emit keySelected(after);
}

PatternBox::PatternBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    view()->setTextElideMode(Qt::ElideRight);
    view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(
        this, &QComboBox::editTextChanged, this, [this](const QString& text) { setToolTip(text); });
    // The box puts its cursor after a picked entry's text, which shows its end.
    connect(this, &QComboBox::textActivated, this, &PatternBox::showStart);
}

void PatternBox::setEntries(const QStringList& entries)
{
    clear();
    addItems(entries);
    for (int i = 0; i < count(); ++i)
        setItemData(i, itemText(i), Qt::ToolTipRole);
}

void PatternBox::showText(const QString& text)
{
    const int entry = findText(text);
    if (entry >= 0)
        setCurrentIndex(entry);
    setEditText(text);
    showStart();
}

void PatternBox::showStart()
{
    lineEdit()->setCursorPosition(0);
}

void PatternBox::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason)
        showStart();
}

void PatternBox::showPopup()
{
    // The list stands in a frame of the box's own; its margins come on top.
    QWidget* popup = view()->window();
    QMargins around = popup->contentsMargins();
    if (popup->layout())
        around += popup->layout()->contentsMargins();
    const int margins = around.left() + around.right();
    const QScreen* on = screen();
    const QRect area = on ? on->availableGeometry() : QRect();
    const int left = mapToGlobal(QPoint(0, 0)).x();
    const int room = area.isValid() ? std::max(width(), area.right() + 1 - left) : width();
    const int wanted = view()->sizeHintForColumn(0) + 8;
    view()->setMinimumWidth(std::max(0, std::min(wanted, room - margins)));
    QComboBox::showPopup();
    QRect at = popup->geometry();
    if (at.width() > room) {
        at.setWidth(room);
        at.moveLeft(left);
        popup->setGeometry(at);
    }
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
    QListWidgetItem* before = currentItem();
    QListWidget::mousePressEvent(event);
    QListWidgetItem* after = currentItem();
    // The left button's click shows the preview itself, at the release.
    if (event->button() == Qt::RightButton && after && after != before && after->isSelected())
        emit keySelected(after);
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

void ThumbnailList::contextMenuEvent(QContextMenuEvent* event)
{
    QListWidgetItem* item = nullptr;
    QPoint at = event->globalPos();
    if (event->reason() == QContextMenuEvent::Mouse) {
        item = itemAt(event->pos()); // the viewport's event, in its coordinates
        if (item && !item->isSelected())
            item = nullptr;
    } else if ((item = selectedCurrent())) {
        // From the keyboard: under the selected cell, which is scrolled into sight.
        scrollToItem(item);
        const QRect cell = visualItemRect(item);
        at = viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom()));
    }
    event->accept();
    if (item)
        emit menuRequested(item, at);
}

void ThumbnailList::mouseDoubleClickEvent(QMouseEvent* event)
{
    m_doubleClick = DoubleClick { event->timestamp(), event->globalPosition().toPoint() };
    QListWidget::mouseDoubleClickEvent(event);
    m_doubleClick.reset();
}

void followFocus(QWidget& list, const QEvent& event)
{
    if (event.type() == QEvent::Paint && list.hasFocus()) {
        QPainter painter(&list);
        drawFocusFrame(painter, list, list.rect());
    } else if (event.type() == QEvent::FocusIn || event.type() == QEvent::FocusOut) {
        list.update();
    }
}

void drawFocusFrame(QPainter& painter, const QWidget& widget, QRect rect)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    // The Active group keeps the frame's colour the same when the window itself is inactive.
    painter.setBrush(widget.palette().color(QPalette::Active, QPalette::Highlight));
    const int w = FocusFrameWidth;
    painter.drawRect(rect.left(), rect.top(), rect.width(), w);
    // QRect::bottom() is the last row inside, hence the + 1: top 0, height 20 and w 2 give rows 18
    // and 19. The right strip works the same way.
    painter.drawRect(rect.left(), rect.bottom() - w + 1, rect.width(), w);
    painter.drawRect(rect.left(), rect.top(), w, rect.height());
    painter.drawRect(rect.right() - w + 1, rect.top(), w, rect.height());
    painter.restore();
}

} // namespace karumia::browser
