// SPDX-License-Identifier: MIT
#include "platform/picture_box.h"

#include <QPaintEvent>
#include <QPainter>

namespace karumia::platform {

// Keeps a widget's picture in an off-screen bitmap of device pixels, which callers draw on through
// hDC() and paintEvent() copies to the screen. Before the bitmap is drawn on or read, syncSize()
// fits it to the widget's size times m_ratio. Drawing and Cls() do not repaint by themselves;
// Refresh() does so at once when the widget is visible. The bitmap in use stays selected in m_dc
// until the destructor.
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
    // GDI does not delete a bitmap that is still selected, so the default one goes back in first.
    SelectObject(m_dc, m_default);
    DeleteObject(m_bitmap);
    DeleteDC(m_dc);
}

HDC PictureBox::hDC() const
{
    syncSize();
    return m_dc;
}

void PictureBox::setPixelRatio(qreal ratio)
{
    // Written this way round, the test also turns down NaN.
    if (!(ratio > 0) || ratio == m_ratio)
        return;
    m_ratio = ratio;
    syncSize();
    update();
}

QSize PictureBox::pixelSize() const
{
    if (m_ratio == 1)
        return size();
    return QSize(qRound(width() * m_ratio), qRound(height() * m_ratio));
}

void PictureBox::syncSize() const
{
    const QImage* current = bitmapImage(m_bitmap);
    const QSize pixels = pixelSize();
    const int w = std::max(pixels.width(), 1);
    const int h = std::max(pixels.height(), 1);
    if (current && current->width() == w && current->height() == h)
        return;
    const HBITMAP bigger = CreateCompatibleBitmap(m_dc, w, h);
    // The old bitmap stays in use when no new one can be had.
    if (bigger == 0)
        return;
    const HDC scratch = CreateCompatibleDC(m_dc);
    const HGDIOBJ scratchDefault = SelectObject(scratch, bigger);
    // The fill comes before the copy, so an area the old picture does not cover shows the back
    // colour; a smaller bitmap cuts the picture off at the right and bottom.
    FillRect(scratch, 0, 0, w, h, m_backColor);
    if (current)
        BitBlt(scratch, 0, 0, current->width(), current->height(), m_dc, 0, 0, SRCCOPY);
    SelectObject(scratch, scratchDefault);
    DeleteDC(scratch);
    // The new bitmap goes in before the old one is deleted. m_dc stays the same, so a handle from
    // hDC() outlives a resize.
    SelectObject(m_dc, bigger);
    DeleteObject(m_bitmap);
    m_bitmap = bigger;
}

void PictureBox::setBackColor(std::int32_t bgrColor)
{
    m_backColor = bgrColor;
    Cls();
}

void PictureBox::Cls()
{
    syncSize();
    const QSize pixels = pixelSize();
    FillRect(m_dc, 0, 0, pixels.width(), pixels.height(), m_backColor);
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
    return img ? img->copy() : QImage();
}

void PictureBox::setImage(const QImage& image)
{
    if (image.isNull())
        return;
    // At a ratio of 1.5 a 300x150 image makes the widget 200x100, whose bitmap is again 300x150.
    if (m_autoSize)
        resize((QSizeF(image.size()) / m_ratio).toSize());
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
    if (m_ratio == 1) {
        const QRect r = event->rect();
        painter.drawImage(r.topLeft(), *img, r);
        return;
    }
    // In image pixels: with the ratio of the screen that is its own pixels, so
    // the copy is one to one and sharp edges stay sharp.
    painter.setWorldTransform(QTransform::fromScale(1 / m_ratio, 1 / m_ratio));
    const QRectF area(QPointF(event->rect().topLeft()) * m_ratio, QSizeF(event->rect().size()) * m_ratio);
    // Rounded outwards and cut to the image: at 1.5, a span from 1 to 2 covers 1.5 to 3 and is
    // copied from 1 to 3.
    const QRect r = area.toAlignedRect() & img->rect();
    painter.drawImage(r.topLeft(), *img, r);
}

void PictureBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    syncSize();
}

} // namespace karumia::platform
