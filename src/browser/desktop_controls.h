// SPDX-License-Identifier: MIT
// Controls of the browser window that need a little more than the stock ones:
// labels that stay readable on every colour of the band, a thumbnail list that
// reports a selection moved by the keyboard and Enter on it, cells whose
// tooltip is their file name, a box of pattern lists longer than itself, and a
// focus frame for the lists.
#pragma once

#include <optional>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPoint>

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
// it wears the focus frame, as the other lists do. Ctrl+C copies the selected
// cell's file; a cell dragged out of the list hands other programs its file,
// with the cell as the drag's picture.
class ThumbnailList : public QListWidget {
    Q_OBJECT
public:
    explicit ThumbnailList(QWidget* parent = nullptr);

    QStringList mimeTypes() const override;
    // The files' addresses (file_transfer.h).
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;

    // While a double-click is handled: its press, in the input events' clock
    // (milliseconds), and where it was on the screen.
    struct DoubleClick {
        quint64 timestamp = 0;
        QPoint at;
    };
    std::optional<DoubleClick> doubleClickInHand() const { return m_doubleClick; }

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
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QListWidgetItem* selectedCurrent() const;
    QPoint m_pressedAt; // in the viewport, where a drag takes its cell
    std::optional<DoubleClick> m_doubleClick;
};

// A cell of the thumbnail list: its tooltip is its text, the whole file name
// (the cell itself may cut it), with nothing more stored per cell.
class ThumbnailItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    QVariant data(int role) const override;
};

// An editable box of pattern lists, some far longer than the box: its text
// shows its start once it is set (showText, a picked entry) and whenever the
// box loses the focus, and is its tooltip. The list that drops down is as wide
// as its entries, but runs no further than the screen's right edge from the
// box's left one; an entry wider than that is cut at its end, and each entry's
// whole text is its tooltip.
class PatternBox : public QComboBox {
    Q_OBJECT
public:
    explicit PatternBox(QWidget* parent = nullptr);
    void setEntries(const QStringList& entries);
    // text as the box's text, the entry it is where it is one.
    void showText(const QString& text);
    void showPopup() override;

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    void showStart();
};

// The frame a list with the keyboard focus draws over its edge: the palette's
// highlight, two pixels wide, inside rect.
void drawFocusFrame(QPainter& painter, const QWidget& widget, QRect rect);
inline constexpr int FocusFrameWidth = 2;
// A list's event after the list itself took it: with the focus, its paint
// ends with the frame over its edge; a change of focus repaints it.
void followFocus(QWidget& list, const QEvent& event);

} // namespace karumia::browser
