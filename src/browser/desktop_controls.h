// SPDX-License-Identifier: MIT
// Controls of the browser window that need a little more than the stock ones:
// labels that stay readable on every colour of the band, a thumbnail list that
// reports a selection moved by the keyboard, and a focus frame for the lists.
#pragma once

#include <QLabel>
#include <QListWidget>

class QPainter;

namespace karumia::browser {

// A transparent label whose glyphs stand on a one-pixel dark outline, so the
// light text reads on the light rows of the band as on the dark ones.
class OutlinedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    static constexpr QRgb OutlineColour = 0xFF101010;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The thumbnail list: a key that moves the current item (arrows, Home, End,
// page keys, typing a name) reports it as keySelected, the keyboard's click.
class ThumbnailList : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;

signals:
    void keySelected(QListWidgetItem* item);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The frame a list with the keyboard focus draws over its edge: the palette's
// highlight, two pixels wide, inside rect.
void drawFocusFrame(QPainter& painter, const QWidget& widget, QRect rect);
inline constexpr int FocusFrameWidth = 2;

} // namespace karumia::browser
