// SPDX-License-Identifier: MIT
#include "browser/thumbnail_delegate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace karumia::browser {

size_t qHash(const ItemLook& look, size_t seed)
{
    return qHashMulti(seed, look.text, look.size.width(), look.size.height(), look.state,
        look.ratio, look.offset.x(), look.offset.y());
}

namespace {

// The colour the viewport fills itself with, which lies under every item; none
// when it is no plain opaque colour.
std::optional<QRgb> colourUnder(const QWidget* view)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(view);
    const QWidget* viewport = area ? area->viewport() : nullptr;
    if (!viewport || !viewport->autoFillBackground())
        return std::nullopt;
    const QBrush& brush = viewport->palette().brush(viewport->backgroundRole());
    if (brush.style() != Qt::SolidPattern || !brush.isOpaque())
        return std::nullopt;
    return brush.color().rgba();
}

// The icon's mode as the style picks it.
QIcon::Mode iconMode(QStyle::State state)
{
    if (!(state & QStyle::State_Enabled))
        return QIcon::Disabled;
    return state & QStyle::State_Selected ? QIcon::Selected : QIcon::Normal;
}

// The focus frame as the style draws it over an item.
void drawFocus(QPainter* painter, const QStyleOptionViewItem& item, QRect rect, QStyle* style)
{
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(item);
    focus.rect = rect;
    focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    const QPalette::ColorGroup group
        = item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    focus.backgroundColor = item.palette.color(
        group, item.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, item.widget);
}

// A name's line breaks would start lines of their own.
QString oneParagraph(QString text)
{
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

QString withoutTrailingSpace(QString line)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

// The first lines of text broken at width, and whether it needs more of them
// than a caption has, or a line wider than width.
struct Broken {
    QStringList lines;
    qsizetype secondStart = 0;
    bool overflows = false;
};

Broken breakLines(const QString& text, const QFont& font, int width, QTextOption::WrapMode wrap)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(wrap);
    layout.setTextOption(option);
    Broken broken;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (broken.lines.size() == CaptionLineCount || line.naturalTextWidth() > width) {
            broken.overflows = true;
            break;
        }
        if (broken.lines.size() == 1)
            broken.secondStart = line.textStart();
        broken.lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return broken;
}

} // namespace

QStringList captionLines(const QString& name, const QFont& font, int width)
{
    const QString text = oneParagraph(name);
    if (text.isEmpty() || width <= 0)
        return { text };
    Broken wrapped = breakLines(text, font, width, QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (!wrapped.overflows) {
        for (QString& line : wrapped.lines)
            line = withoutTrailingSpace(line);
        return wrapped.lines;
    }
    const QString first = withoutTrailingSpace(wrapped.lines.value(0));
    const QString rest = text.mid(wrapped.secondStart);
    const QFontMetrics metrics(font);
    // The style breaks the caption again between words when it draws it: the
    // second line gets shorter until it stays one line there.
    for (int room = width; room > 0; --room) {
        const QStringList caption { first, metrics.elidedText(rest, Qt::ElideLeft, room) };
        const Broken drawn
            = breakLines(caption.join(QChar::LineSeparator), font, width, QTextOption::WordWrap);
        if (!drawn.overflows && drawn.lines.size() == CaptionLineCount)
            return caption;
    }
    return { first };
}

void ThumbnailDelegate::initStyleOption(
    QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The view's icon size: the room an item keeps for its icon and its caption.
    const int width = option->decorationSize.width();
    QStyledItemDelegate::initStyleOption(option, index);
    if (!(option->features & QStyleOptionViewItem::HasDisplay) || option->text.isEmpty())
        return;
    if (option->font != m_captionFont || width != m_captionWidth) {
        m_captions.clear();
        m_captionFont = option->font;
        m_captionWidth = width;
    }
    if (const QString* kept = m_captions.object(option->text)) {
        option->text = *kept;
        return;
    }
    auto caption = std::make_unique<QString>(
        captionLines(option->text, option->font, width).join(QChar::LineSeparator));
    const QString name = option->text;
    option->text = *caption;
    m_captions.insert(name, caption.release());
}

QSize ThumbnailDelegate::sizeHint(
    const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    QStyledItemDelegate::initStyleOption(&opt, index);
    // The icon's room whether or not its cell has come, over two lines of the
    // tallest letters a caption has.
    opt.features |= QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
    opt.decorationSize = option.decorationSize;
    const QString line = QStringLiteral("Xgあ");
    opt.text = line + QChar::LineSeparator + line;
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), widget);
    // The style draws the caption inside this margin on either side.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return { std::max(size.width(), opt.decorationSize.width() + 2 * margin), size.height() };
}

void ThumbnailDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QTransform device = painter->deviceTransform();
    const std::optional<QRgb> under = colourUnder(widget);
    // A kept picture is blitted one to one, so only onto whole device pixels
    // of an unrotated, evenly scaled painter that paints opaquely.
    if (!under || device.type() > QTransform::TxScale || device.m11() != device.m22()
        || device.m11() <= 0 || painter->opacity() != 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver
        || opt.rect.isEmpty()) {
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        return;
    }
    const qreal ratio = device.m11();
    // On a fractional ratio an item may start inside a device pixel; its
    // picture is drawn at that offset, and kept for it.
    const QPointF start = device.map(QPointF(opt.rect.topLeft()));
    const QPointF snapped(std::round(start.x() * 64) / 64, std::round(start.y() * 64) / 64);
    const QPoint whole(int(std::floor(snapped.x())), int(std::floor(snapped.y())));

    ItemLook look { opt.text, opt.rect.size(), int(opt.state), int(opt.features),
        opt.decorationSize, int(opt.decorationPosition), int(opt.decorationAlignment),
        int(opt.displayAlignment), int(opt.textElideMode), int(opt.direction),
        int(opt.viewItemPosition), ratio, snapped - QPointF(whole), *under, opt.backgroundBrush,
        opt.palette, opt.font, style };

    std::unique_ptr<Picture> made;
    const Picture* picture = m_pictures.object(look);
    if (!picture) {
        made = std::make_unique<Picture>();
        const QSize pixels(int(std::ceil(look.offset.x() + opt.rect.width() * ratio)),
            int(std::ceil(look.offset.y() + opt.rect.height() * ratio)));
        made->pixels = QPixmap(pixels);
        made->pixels.setDevicePixelRatio(ratio);
        made->pixels.fill(QColor::fromRgba(*under));
        // Everything but the icon, with the icon's room kept, so the text and
        // the selection lie where they lie beside it. The focus frame's round
        // corners come out a shade apart drawn elsewhere, so it is drawn in place.
        QStyleOptionViewItem bare = opt;
        bare.rect.moveTopLeft({ 0, 0 });
        bare.icon = QIcon();
        bare.state &= ~QStyle::State_HasFocus;
        QPainter p(&made->pixels);
        p.translate(look.offset / ratio);
        style->drawControl(QStyle::CE_ItemViewItem, &bare, &p, widget);
        made->icon = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &bare, widget);
        if (opt.state & QStyle::State_HasFocus) {
            bare.state = opt.state;
            made->focus = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &bare, widget);
        }
        picture = made.get();
        ++m_picturesMade;
    }

    painter->drawPixmap(device.inverted().map(QPointF(whole)), picture->pixels);
    painter->save();
    painter->setClipRect(opt.rect, Qt::IntersectClip);
    opt.icon.paint(painter, picture->icon.translated(opt.rect.topLeft()), opt.decorationAlignment,
        iconMode(opt.state), opt.state & QStyle::State_Open ? QIcon::On : QIcon::Off);
    if (opt.state & QStyle::State_HasFocus)
        drawFocus(painter, opt, picture->focus.translated(opt.rect.topLeft()), style);
    painter->restore();

    if (made) {
        // A few screens of items: the viewport's area in device pixels, three times.
        const auto* area = qobject_cast<const QAbstractScrollArea*>(widget);
        const QSize view = area->viewport()->size() * ratio;
        m_pictures.setMaxCost(std::max<qsizetype>(3LL * view.width() * view.height(), 1 << 20));
        const QSize size = made->pixels.size();
        m_pictures.insert(look, made.release(), qsizetype(size.width()) * size.height());
    }
}

} // namespace karumia::browser
