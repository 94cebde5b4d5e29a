// SPDX-License-Identifier: MIT
#include "browser/desktop_controls.h"

#include <QKeyEvent>
#include <QPainter>

namespace karumia::browser {

void OutlinedLabel::paintEvent(QPaintEvent*)
{
    if (text().isEmpty())
        return;
    QPainter painter(this);
    // Whole pixels, as the bitmap faces of the UI font drew at this size: the
    // outline then lies exactly one pixel round every stroke.
    QFont face = font();
    face.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(face);
    const QRect r = contentsRect();
    const int flags = int(alignment()) | Qt::TextSingleLine;
    painter.setPen(QColor::fromRgb(OutlineColour));
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dy)
                painter.drawText(r.translated(dx, dy), flags, text());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(r, flags, text());
}

void ThumbnailList::keyPressEvent(QKeyEvent* event)
{
    QListWidgetItem* before = currentItem();
    QListWidget::keyPressEvent(event);
    QListWidgetItem* after = currentItem();
    if (after && after != before)
        emit keySelected(after);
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
