// SPDX-License-Identifier: MIT
#include "browser/assets.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/desktop/fonts.h"

namespace karumia::browser {
namespace {

// The frame, paper and clip follow the board's edges, but the margins, line spacing and hourglass
// are fixed pixel sizes, so they suit a board of about 84 x 110 and do not scale with it. The
// painter keeps the last pen and brush set here; the caller sets its own before it draws on.
void drawClipboard(QPainter& p, const QRectF& board)
{
    // Board, paper, written lines, then the clip over the top edge.
    p.setPen(QPen(QColor(120, 78, 36), 1.5));
    p.setBrush(QColor(176, 124, 68));
    p.drawRoundedRect(board, 6, 6);
    const QRectF paper = board.adjusted(8, 14, -8, -8);
    p.setPen(QPen(QColor(200, 200, 200), 1));
    p.setBrush(Qt::white);
    p.drawRect(paper);
    p.setPen(QPen(QColor(120, 160, 200), 2));
    // With waitPicture's board the paper spans 26 to 94 across and 30 to 118 down. The lines then
    // lie at y = 48, 63, 78, 93 and 108 and run from x = 34 to 86; the last stops at 66, just left
    // of the hourglass, whose edge is at 67.
    for (int i = 0; i < 5; ++i) {
        const double y = paper.top() + 18 + i * 15;
        const double right = paper.right() - 8 - (i == 4 ? 20 : 0);
        p.drawLine(QPointF(paper.left() + 8, y), QPointF(right, y));
    }
    p.setPen(QPen(QColor(90, 90, 100), 1.5));
    p.setBrush(QColor(190, 192, 200));
    const QRectF clip(board.center().x() - 18, board.top() - 6, 36, 18);
    p.drawRoundedRect(clip, 4, 4);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(clip.center().x(), clip.top() + 5), 3.5, 3.5);
    // An hourglass on the paper.
    const QPointF c(paper.center().x() + 14, paper.bottom() - 16);
    QPainterPath glass;
    // The corners are joined top left, top right, bottom left, bottom right, so two sides cross at
    // c and the one closed path fills as two triangles meeting there.
    glass.moveTo(c + QPointF(-7, -10));
    glass.lineTo(c + QPointF(7, -10));
    glass.lineTo(c + QPointF(-7, 10));
    glass.lineTo(c + QPointF(7, 10));
    glass.closeSubpath();
    p.setPen(QPen(QColor(60, 60, 90), 1.5));
    p.setBrush(QColor(240, 200, 90));
    p.drawPath(glass);
}

} // namespace

// Drawing text needs the QApplication to exist already.
QImage waitPicture()
{
    QImage image(300, 138, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(QPen(QColor(0, 96, 112), 2));
    p.setBrush(Qt::NoBrush);
    // A two-pixel pen reaches one pixel to either side of its line, so this inset of 1 fills
    // exactly the outermost two pixels of the picture.
    p.drawRect(QRectF(1, 1, 298, 136));
    drawClipboard(p, QRectF(18, 16, 84, 110));

    QFont font = platform::uiFont();
    font.setPointSizeF(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0, 70, 90));
    p.drawText(QRectF(112, 26, 180, 40), Qt::AlignCenter, QStringLiteral("しばらく"));
    p.drawText(QRectF(112, 62, 180, 40), Qt::AlignCenter, QStringLiteral("お待ちください"));
    font.setPointSizeF(9);
    font.setBold(false);
    p.setFont(font);
    p.setPen(QColor(90, 110, 120));
    p.drawText(
        QRectF(112, 102, 180, 20), Qt::AlignCenter, QStringLiteral("フォルダを読み込んでいます"));
    return image;
}

// Each size is drawn anew from fractions of its side, not scaled from a larger one. The pixmaps
// need the QApplication first.
QIcon windowIcon()
{
    QIcon icon;
    for (int size : { 16, 24, 32, 48, 64, 128 }) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const double s = size;
        QLinearGradient band(0, 0, 0, s);
        band.setColorAt(0, QColor(0, 30, 30));
        band.setColorAt(0.5, QColor(220, 250, 250));
        band.setColorAt(1, QColor(0, 30, 30));
        p.setPen(Qt::NoPen);
        p.setBrush(band);
        p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
        // A photograph: white frame, sky, sun and a hill.
        const QRectF frame(s * 0.16, s * 0.22, s * 0.68, s * 0.56);
        p.setBrush(Qt::white);
        p.drawRect(frame);
        const QRectF sky = frame.adjusted(s * 0.05, s * 0.05, -s * 0.05, -s * 0.05);
        p.setBrush(QColor(120, 190, 230));
        p.drawRect(sky);
        p.setBrush(QColor(255, 200, 60));
        // On a side of 100 the sky spans 21 to 79 by 27 to 73; the sun is centred at (67, 38) with
        // radius 6, clear of the hill's lower right peak at about (66, 52).
        p.drawEllipse(QPointF(sky.right() - s * 0.12, sky.top() + s * 0.11), s * 0.06, s * 0.06);
        QPainterPath hill;
        hill.moveTo(sky.bottomLeft());
        hill.lineTo(sky.left() + sky.width() * 0.38, sky.top() + sky.height() * 0.4);
        hill.lineTo(sky.left() + sky.width() * 0.62, sky.top() + sky.height() * 0.7);
        hill.lineTo(sky.left() + sky.width() * 0.78, sky.top() + sky.height() * 0.55);
        hill.lineTo(sky.bottomRight());
        hill.closeSubpath();
        p.setBrush(QColor(60, 140, 80));
        p.drawPath(hill);
        // Painting must be finished before the image is turned into a pixmap.
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

} // namespace karumia::browser
