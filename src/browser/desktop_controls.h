// SPDX-License-Identifier: MIT
// Controls of the browser window that need a little more than the stock ones:
// labels that stay readable on every colour of the band, a thumbnail list that
// reports a selection moved by the keyboard and Enter on it, cells whose
// tooltip is their file name, and a focus frame for the lists.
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

    // A label of file names: a name wider than the label shows as
    // elideFileName gives it, with the whole name as its tooltip. text() stays
    // the whole name.
    void setElidesFileName(bool on);
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QFont face() const;
    bool m_elidesFileName = false;
};

// A file name that fits into width: whole when it fits; else its start and its
// end with an ellipsis between, the end holding at least the whole extension.
QString elideFileName(const QString& name, const QFontMetrics& metrics, int width);

// The thumbnail list: a key that moves the current item (arrows, Home, End,
// page keys, typing a name) reports it as keySelected, the keyboard's click;
// so does a right press that selects another cell. With the keyboard focus
// it wears the focus frame, as the other lists do.
class ThumbnailList : public QListWidget {
    Q_OBJECT
public:
    explicit ThumbnailList(QWidget* parent = nullptr);

signals:
    void keySelected(QListWidgetItem* item);
    // Enter or the keypad's Enter on the selected item: the keyboard's double-click.
    void enterPressed(QListWidgetItem* item);
    // The cell's menu, at globalPos: a right click on the cell, or the menu
    // key (Shift+F10) with the cell selected.
    void menuRequested(QListWidgetItem* item, QPoint globalPos);
    // Delete on the selected item.
    void deletePressed(QListWidgetItem* item);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QListWidgetItem* selectedCurrent() const;
};

// A cell of the thumbnail list: its tooltip is its text, the whole file name
// (the cell itself may cut it), with nothing more stored per cell.
class ThumbnailItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    QVariant data(int role) const override;
};

// The frame a list with the keyboard focus draws over its edge: the palette's
// highlight, two pixels wide, inside rect.
void drawFocusFrame(QPainter& painter, const QWidget& widget, QRect rect);
inline constexpr int FocusFrameWidth = 2;
// A list's event after the list itself took it: with the focus, its paint
// ends with the frame over its edge; a change of focus repaints it.
void followFocus(QWidget& list, const QEvent& event);

} // namespace karumia::browser
