// SPDX-License-Identifier: MIT
// What a window shows, as its platform holds it: the offscreen platform's
// backing store, or the X server's pixels. Unlike QWidget::grab(), which paints
// afresh, this keeps whatever a missing repaint left behind.
#pragma once

#include <QBackingStore>
#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace karumia::testsupport {

// A frameless window of one colour at a place on the desktop, shown: something
// for a capture of the screen to find.
class SolidWindow : public QWidget {
public:
    SolidWindow(const QRect& geometry, const QColor& colour)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setGeometry(geometry);
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        setAutoFillBackground(true);
        show();
    }
};

inline QImage windowPixels(QWidget& window)
{
    // The repaints already asked for are done first.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The window's backing store as it stands, in device pixels (on a scaled
// screen the offscreen platform's captures mix logical and device pixels).
inline QImage backingStorePixels(QWidget& window)
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QPaintDevice* device = window.backingStore() ? window.backingStore()->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image)
        return {};
    return static_cast<QImage*>(device)->convertToFormat(QImage::Format_RGB32);
}

} // namespace karumia::testsupport
