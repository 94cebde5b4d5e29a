// SPDX-License-Identifier: MIT
// The thumbnail list's item painter against Qt's stock delegate on a real list
// set up as the browser sets it up: the same pixels, for the same two-line
// captions, in every state and at the ratios of the screens we meet, and the
// labels' text laid out once.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>
#include <QTest>

#include "browser/desktop_controls.h"
#include "browser/thumbnail_delegate.h"
#include "browser/thumbnails/cell_icon.h"
#include "browser/thumbnails/compact_cell.h"
#include "platform/desktop/fonts.h"

using namespace karumia::browser;

namespace {

// A landscape picture, so its icon is narrower than the room kept for it, with
// edges and a diagonal that show any shift or scaling of it.
QIcon pictureIcon()
{
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    QPainter p(&picture);
    p.setPen(QColor(250, 220, 30));
    p.drawRect(0, 0, 119, 79);
    p.drawLine(0, 0, 119, 79);
    return cellIcon(CompactCell(picture));
}

// Qt's own painting of the captions ours shows, in items of our size.
class StockDelegate : public QStyledItemDelegate {
public:
    explicit StockDelegate(const ThumbnailDelegate& sizes)
        : m_sizes(sizes)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return m_sizes.sizeHint(option, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        const int width = option->decorationSize.width();
        QStyledItemDelegate::initStyleOption(option, index);
        option->text = captionLines(option->text, option->font, width).join(QChar::LineSeparator);
    }

private:
    const ThumbnailDelegate& m_sizes;
};

struct ListWindow {
    ThumbnailList list;
    ThumbnailDelegate ours;
    StockDelegate stock { ours };

    explicit ListWindow(const QStringList& names)
    {
        list.setFont(karumia::platform::uiFont());
        list.setViewMode(QListView::IconMode);
        list.setIconSize(QSize(120, 120));
        list.setMovement(QListView::Static);
        list.setResizeMode(QListView::Adjust);
        list.setUniformItemSizes(true);
        list.setSpacing(4);
        list.setWordWrap(true);
        list.resize(430, 400);
        const QIcon icon = pictureIcon();
        for (const QString& name : names)
            list.addItem(new ThumbnailItem(icon, name));
        list.setItemDelegate(&stock);
        list.show();
        list.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&list));
        // The items and the scroll bar where they stay, before the first picture.
        list.doItemsLayout();
        QCoreApplication::processEvents();
    }

    QImage grab(qreal ratio)
    {
        QPixmap pixels(list.size() * ratio);
        pixels.setDevicePixelRatio(ratio);
        pixels.fill(Qt::black);
        list.render(&pixels);
        return pixels.toImage().convertToFormat(QImage::Format_RGB32);
    }
};

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                ++differing;
    return differing;
}

struct Case {
    const char* what;
    QString name; // the second item's
    int selected; // -1: none
    int current;
    bool focus;
    qreal ratio;
};

const QString longName = QStringLiteral("a_long_file_name_from_the_camera_that_wraps_over_lines_"
                                        "and_is_cut_in_the_middle_0001.jpg");
const QString japaneseName = QStringLiteral("夏の思い出_京都の寺と庭園_二〇二四年八月.jpg");
const QString plainName = QStringLiteral("camera_0001.jpg");

const Case cases[] = {
    { "plain", plainName, -1, -1, false, 1 },
    { "selected", plainName, 1, 3, false, 1 },
    { "current with focus", plainName, 1, 1, true, 1 },
    { "current with focus, not selected", plainName, -1, 1, true, 1 },
    { "long elided name, selected", longName, 1, 1, true, 1 },
    { "Japanese name, selected", japaneseName, 1, 1, false, 1 },
    { "ratio 2, current with focus", longName, 1, 1, true, 2 },
    { "ratio 2, Japanese", japaneseName, -1, -1, false, 2 },
    { "ratio 1.5, current with focus", longName, 1, 1, true, 1.5 },
    { "ratio 1.5, Japanese selected", japaneseName, 4, 4, false, 1.5 },
};

TEST(ThumbnailDelegate, PaintsWhatTheStockDelegatePaints)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList names;
        for (int i = 0; i < 9; ++i)
            names << QStringLiteral("camera_%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
        names[1] = c.name;
        names[4] = c.name;
        ListWindow w(names);
        if (c.current >= 0)
            w.list.setCurrentRow(c.current, QItemSelectionModel::NoUpdate);
        if (c.selected >= 0)
            w.list.item(c.selected)->setSelected(true);
        if (c.focus) {
            w.list.setFocus();
            ASSERT_TRUE(w.list.hasFocus());
        } else {
            w.list.clearFocus();
        }
        const QImage stock = w.grab(c.ratio);
        w.list.setItemDelegate(&w.ours);
        const QImage ours = w.grab(c.ratio);
        EXPECT_EQ(ours.size(), w.list.size() * c.ratio);
        EXPECT_EQ(differingPixels(stock, ours), 0);
        // Painted again from the pictures kept.
        EXPECT_EQ(differingPixels(stock, w.grab(c.ratio)), 0);
        EXPECT_GT(w.ours.picturesMade(), 0);
    }
}

TEST(ThumbnailDelegate, LaysOutALabelOnlyWhenItsLookChanges)
{
    ListWindow w({ QStringLiteral("camera_0000.jpg"), longName, japaneseName,
        QStringLiteral("camera_0003.jpg") });
    w.list.setItemDelegate(&w.ours);
    w.list.item(0)->setSelected(true);
    w.grab(1);
    const int first = w.ours.picturesMade();
    EXPECT_EQ(first, 4);
    w.grab(1);
    w.list.repaint();
    EXPECT_EQ(w.ours.picturesMade(), first);

    // The one that loses the selection and the one that gains it.
    w.list.item(0)->setSelected(false);
    w.list.item(2)->setSelected(true);
    w.grab(1);
    EXPECT_EQ(w.ours.picturesMade(), first + 2);
    w.list.item(2)->setSelected(false);
    w.list.item(0)->setSelected(true);
    w.grab(1);
    EXPECT_EQ(w.ours.picturesMade(), first + 2);

    // A new name, and a ratio not painted before.
    w.list.item(3)->setText(QStringLiteral("camera_0004.jpg"));
    w.grab(1);
    EXPECT_EQ(w.ours.picturesMade(), first + 3);
    w.grab(2);
    EXPECT_EQ(w.ours.picturesMade(), first + 7);
}

} // namespace
