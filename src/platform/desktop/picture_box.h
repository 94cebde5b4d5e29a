// SPDX-License-Identifier: MIT
// A picture box with a persistent image: drawing goes to a bitmap of the box's
// size selected into the box's own DC; Refresh() shows it on screen.
#pragma once

#include <cstdint>

#include <QImage>
#include <QWidget>

#include "platform/gdi/gdi.h"

namespace karumia::platform {

class PictureBox : public QWidget {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);
    ~PictureBox() override;

    // The DC of the persistent image, whose bitmap always has the box's
    // current size (also while the box is hidden and has had no resize event).
    HDC hDC() const;
    // Setting the back colour clears the persistent image to it (0x00BBGGRR).
    void setBackColor(std::int32_t bgrColor);
    std::int32_t backColor() const { return m_backColor; }
    void Cls(); // clears to the back colour
    void Refresh(); // repaints the widget from the persistent image
    QImage image() const; // a copy of the persistent image
    void setImage(const QImage& image); // draws image at 0,0 (resizing the box when autoSize)
    void setAutoSize(bool on) { m_autoSize = on; }
    // Device pixels per widget pixel: the persistent image is that much larger
    // and shown one image pixel per device pixel (a full-size view on HiDPI).
    void setPixelRatio(qreal ratio);
    qreal pixelRatio() const { return m_ratio; }
    QSize imageSize() const; // of the persistent image, in image pixels

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Makes the bitmap the box's size, keeping what was drawn and filling new
    // parts with the back colour.
    void syncSize() const;

    HDC m_dc = 0;
    mutable HBITMAP m_bitmap = 0;
    HGDIOBJ m_default = 0;
    std::int32_t m_backColor = 0xFFFFFF;
    bool m_autoSize = false;
    qreal m_ratio = 1.0;
};

} // namespace karumia::platform
