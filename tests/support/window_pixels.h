// SPDX-License-Identifier: MIT
// What a window shows, as its platform holds it: the offscreen platform's
// backing store, or the X server's pixels. Unlike QWidget::grab(), which paints
// afresh, this keeps whatever a missing repaint left behind.
#pragma once

#include <QBackingStore>
#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

namespace karumia::testsupport {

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
