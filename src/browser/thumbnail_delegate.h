// SPDX-License-Identifier: MIT
// The thumbnail list's painter of items: the pixels of Qt's stock delegate,
// with each label's text laid out once and kept as a picture, since laying out
// every label again on every paint took most of the list's paint time. Every
// item has room for two lines of caption, whatever its name.
#pragma once

#include <QCache>
#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QStringList>
#include <QStyledItemDelegate>

namespace karumia::browser {

// Everything that changes an item's picture without its icon.
struct ItemLook {
    QString text;
    QSize size; // the item's, logical pixels
    int state = 0;
    int features = 0;
    QSize decorationSize;
    int decorationPosition = 0;
    int decorationAlignment = 0;
    int displayAlignment = 0;
    int elideMode = 0;
    int direction = 0;
    int viewItemPosition = 0;
    qreal ratio = 1; // device pixels per logical pixel
    QPointF offset; // where the item starts within its first device pixel
    QRgb under = 0; // the viewport's colour round the item
    QBrush background;
    QPalette palette;
    QFont font;
    const void* style = nullptr;
    bool operator==(const ItemLook& other) const = default;
};
size_t qHash(const ItemLook& look, size_t seed = 0);

// A cell's caption: the name on at most two lines of width, broken between
// words where it can and anywhere else where it must. A longer name keeps its
// start on the first line and its end, after an ellipsis, on the second.
QStringList captionLines(const QString& name, const QFont& font, int width);
inline constexpr int CaptionLineCount = 2;

class ThumbnailDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
        const QModelIndex& index) const override;
    // One size for every item: the icon over two lines of caption.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // How many item pictures (their labels' text laid out) were made so far.
    int picturesMade() const { return m_picturesMade; }

protected:
    // The item's caption in place of its name, its lines joined by line separators.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    struct Picture {
        QPixmap pixels; // device pixels from the item's first whole device pixel
        // Where the style puts the icon and the focus frame, from the item's top left.
        QRect icon;
        QRect focus;
    };
    mutable QCache<ItemLook, Picture> m_pictures;
    mutable int m_picturesMade = 0;
    // Captions by name, for the font and width they were laid out for.
    mutable QCache<QString, QString> m_captions { 4096 };
    mutable QFont m_captionFont;
    mutable int m_captionWidth = -1;
};

} // namespace karumia::browser
