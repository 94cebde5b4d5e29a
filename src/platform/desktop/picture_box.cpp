// SPDX-License-Identifier: MIT
#include "platform/desktop/picture_box.h"

#include <QPaintEvent>
#include <QPainter>

namespace karumia::platform {

// Keeps a drawing that outlasts repaints in a bitmap selected into a memory DC, and paints the
// widget by copying from it. Outside code draws through hDC, and nothing appears until a paint
// event, which Refresh forces at once. The bitmap's size is checked on use by syncSize, which
// swaps in a new bitmap while m_dc stays the same, so a DC handed out earlier remains valid.
PictureBox::PictureBox(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_dc = CreateCompatibleDC(0);
    m_bitmap = CreateCompatibleBitmap(m_dc, std::max(width(), 1), std::max(height(), 1));
    m_default = SelectObject(m_dc, m_bitmap);
    Cls();
}

PictureBox::~PictureBox()
{
    // A bitmap must not be deleted while a DC holds it, so the default one goes back first.
    SelectObject(m_dc, m_default);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
}

HDC PictureBox::hDC() const
{
    syncSize();
    return m_dc;
}

void PictureBox::syncSize() const
{
    const QImage* current = bitmapImage(m_bitmap);
    const QSize size = imageSize();
    const int w = size.width();
    const int h = size.height();
    if (current && current->width() == w && current->height() == h)
        return;
    const HBITMAP bigger = CreateCompatibleBitmap(m_dc, w, h);
    // Without a new bitmap the old one stays selected and its drawing is kept.
    if (bigger == 0)
        return;
    const HDC scratch = CreateCompatibleDC(m_dc);
    const HGDIOBJ scratchDefault = SelectObject(scratch, bigger);
    // The whole area is filled first, then the old drawing is copied over it; when the box
    // shrinks, the copy is clipped to the new size.
    FillRect(scratch, 0, 0, w, h, m_backColor);
    if (current)
        BitBlt(scratch, 0, 0, current->width(), current->height(), m_dc, 0, 0, SRCCOPY);
    SelectObject(scratch, scratchDefault);
    DeleteDC(scratch);
    // The new bitmap replaces the old in m_dc before the old is deleted.
    SelectObject(m_dc, bigger);
    DeleteObject(m_bitmap);
    m_bitmap = bigger;
}

QSize PictureBox::imageSize() const
{
    if (m_ratio == 1.0)
        return { std::max(width(), 1), std::max(height(), 1) };
    // A width of 101 at ratio 1.5 gives 151.5, rounded to 152; the minimum of 1 keeps the bitmap
    // from being empty.
    return { std::max(qRound(width() * m_ratio), 1), std::max(qRound(height() * m_ratio), 1) };
}

void PictureBox::setPixelRatio(qreal ratio)
{
    // Written as a negation so that NaN is refused along with zero and negative ratios.
    if (!(ratio > 0) || ratio == m_ratio)
        return;
    m_ratio = ratio;
    syncSize();
    update();
}

void PictureBox::setBackColor(std::int32_t bgrColor)
{
    m_backColor = bgrColor;
    Cls();
}

void PictureBox::Cls()
{
    syncSize();
    const QSize size = imageSize();
    FillRect(m_dc, 0, 0, size.width(), size.height(), m_backColor);
}

void PictureBox::Refresh()
{
    if (isVisible())
        repaint();
}

QImage PictureBox::image() const
{
    syncSize();
    const QImage* img = bitmapImage(m_bitmap);
    // A deep copy, so later drawing into the bitmap does not alter the returned image.
    return img ? img->copy() : QImage();
}

void PictureBox::setImage(const QImage& image)
{
    if (image.isNull())
        return;
    if (m_autoSize)
        resize(image.size());
    // A hidden widget gets its resize event only when shown, so the bitmap is matched to the new
    // size here.
    syncSize();
    const HBITMAP source = CreateBitmapFromImage(image);
    const HDC sourceDc = CreateCompatibleDC(m_dc);
    const HGDIOBJ sourceDefault = SelectObject(sourceDc, source);
    BitBlt(m_dc, 0, 0, image.width(), image.height(), sourceDc, 0, 0, SRCCOPY);
    SelectObject(sourceDc, sourceDefault);
    DeleteDC(sourceDc);
    DeleteObject(source);
}

void PictureBox::paintEvent(QPaintEvent* event)
{
    syncSize();
    const QImage* img = bitmapImage(m_bitmap);
    if (!img)
        return;
    QPainter painter(this);
    const QRect r = event->rect();
    if (m_ratio == 1.0) {
        painter.drawImage(r.topLeft(), *img, r);
        return;
    }
    // At ratio 2, a dirty rectangle at 10,20 of 30 by 40 reads the image at 20,40, 60 by 80.
    const QRectF source(
        r.x() * m_ratio, r.y() * m_ratio, r.width() * m_ratio, r.height() * m_ratio);
    painter.drawImage(QRectF(r), *img, source);
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    syncSize();
}

} // namespace karumia::platform
