// SPDX-License-Identifier: MIT
// Draws the program's pictures into assets/: the six button skins and the
// settings dialog's background, texture, section header, marks and pointer.
// Run once after a change of look; the PNG files are kept in the tree.
#include <cstdio>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kFrame(0, 60, 116);
const QColor kDisabledFrame(201, 199, 186);
const QColor kHotGlow(255, 184, 72);
const QColor kFocusGlow(140, 190, 255);

// Gives each caller a canvas it can paint on at once, with alpha, so the parts it leaves alone
// stay see-through.
QImage transparent(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so without this fill old memory would show wherever
    // nothing is drawn.
    image.fill(Qt::transparent);
    return image;
}

// Only the outer 4 pixels of a skin are drawn on a button; inside them the
// face's gradient shows wherever the skin is transparent.
QImage skin(const QColor& frame, const QColor& glow, bool pressed)
{
    QImage image = transparent(64, 25);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts a one-pixel pen exactly on whole pixels: the left edge at 0.5
    // covers column 0 and the right edge at 63.5 covers column 63 of 64. On whole coordinates the
    // antialiasing would smear it over two columns.
    const QRectF face(0.5, 0.5, 63, 24);
    if (pressed) {
        // A darker face in the band, the frame set in by one pixel.
        QPainterPath band;
        band.addRect(QRectF(2, 2, 60, 21));
        band.addRect(QRectF(4, 4, 56, 17));
        // The inner rectangle lies in both shapes, so the odd-even rule leaves it empty and only a
        // ring 2 pixels wide is filled.
        band.setFillRule(Qt::OddEvenFill);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 27));
        p.drawPath(band);
    }
    // The pressed branch leaves a dark brush set; without this reset the frame would fill the
    // whole face with it.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(frame, 1));
    p.drawRoundedRect(pressed ? face.adjusted(1, 1, -1, -1) : face, 3, 3);
    // A default-made QColor is not valid, which is how callers ask for a skin without a glow.
    if (glow.isValid()) {
        p.setPen(QPen(glow, 2));
        // The pen is centred 2 pixels from the edge and is 2 wide, so the glow covers pixels 1 and
        // 2, right inside the unpressed frame on pixel 0.
        p.drawRoundedRect(face.adjusted(1.5, 1.5, -1.5, -1.5), 1.5, 1.5);
    }
    return image;
}

QImage background()
{
    QImage image(394, 329, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient shade(0, 0, 0, 329);
    shade.setColorAt(0, QColor(240, 245, 252));
    shade.setColorAt(1, QColor(198, 197, 215));
    p.fillRect(image.rect(), shade);
    p.setPen(kFrame);
    // With a one-pixel pen drawRect covers one pixel more than its width and height, so 393 by 328
    // reaches the last column and row of the 394 by 329 image.
    p.drawRect(0, 0, 393, 328);
    p.setPen(QColor(120, 160, 200));
    // Starts at 2 and ends at column 391 and row 326, which leaves one pixel of the gradient
    // between the two frames on every side.
    p.drawRect(2, 2, 389, 324);
    p.setPen(kFrame);
    p.drawLine(24, 40, 369, 40);
    p.drawLine(24, 264, 369, 264);
    return image;
}

// Brushed streaks, seamless from one row of tiles to the next.
QImage texture()
{
    QImage image(1030, 23, QImage::Format_RGB32);
    for (int y = 0; y < 23; ++y) {
        for (int x = 0; x < 1030; ++x) {
            // The integer division gives nine neighbouring pixels the same hash, which makes the
            // horizontal streaks, while y changes it from row to row. The last run is cut to 4
            // pixels, 1026 to 1029. Unsigned arithmetic is needed here because the products
            // overflow and must wrap.
            unsigned h = unsigned(x / 9) * 2654435761u ^ unsigned(y) * 40503u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            // The remainder 0 to 8 becomes a shift of -4 to 4. The channels then stay between 210
            // and 242, so they need no clamping.
            const int n = int(h % 9) - 4;
            image.setPixel(x, y, qRgb(214 + n, 224 + n, 238 + n));
        }
    }
    return image;
}

QImage header()
{
    QImage image(95, 22, QImage::Format_RGB32);
    // This format has no transparency, so the corners outside the rounded frame keep this fill. It
    // is the middle colour of texture().
    image.fill(QColor(214, 224, 238));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, 0, 22);
    shade.setColorAt(0, Qt::white);
    shade.setColorAt(1, QColor(172, 200, 232));
    p.setBrush(shade);
    p.setPen(QPen(kFrame, 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, 94, 21), 3, 3);
    return image;
}

QImage mark(bool selected)
{
    QImage image = transparent(13, 13);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kFrame, 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(0.5, 0.5, 12, 12));
    if (selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 140, 0));
        // The dot spans 3 to 10 in both directions, centred in the 13 pixels, and leaves a white
        // ring inside the circle's outline.
        p.drawEllipse(QPointF(6.5, 6.5), 3.5, 3.5);
    }
    return image;
}

// A pointing hand whose fingertip is the hot spot at 12, 1.
QImage hand()
{
    QImage image = transparent(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(10.5, 3);
    // The control point lies above the image, but the curve only goes halfway to it: its top is at
    // 12.5, 1.25, inside pixel 12, 1. Moving any of these points moves the fingertip off the hot
    // spot.
    path.quadTo(12.5, -0.5, 14.5, 3);
    path.lineTo(14.5, 12);
    path.quadTo(16.5, 10, 18.5, 12.5);
    path.quadTo(20.5, 10.5, 22.5, 13.5);
    path.quadTo(24.5, 12, 26, 15);
    path.lineTo(26, 22);
    path.quadTo(25, 28, 21, 30.5);
    path.lineTo(12.5, 30.5);
    path.quadTo(9, 27, 5.5, 20);
    path.quadTo(5, 16.5, 8, 17.5);
    path.lineTo(10.5, 20);
    // Closing draws the straight left side of the raised finger, from 10.5, 20 up to 10.5, 3.
    path.closeSubpath();
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawPath(path);
    // The three lines part the fingers and start at the points where the curves above meet, so
    // they must move together with the path.
    p.drawLine(QPointF(14.5, 12), QPointF(14.5, 19));
    p.drawLine(QPointF(18.5, 12.5), QPointF(18.5, 19));
    p.drawLine(QPointF(22.5, 13.5), QPointF(22.5, 19));
    return image;
}

bool save(const QImage& image, const QString& path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // QGuiApplication has already taken the Qt options it knows out of argc and argv, so only the
    // folder should be left.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s ASSETS_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    // mkpath also makes missing parents, the root included. The folders must exist before the
    // first save, since QImage::save does not make them.
    root.mkpath(QStringLiteral("skins"));
    root.mkpath(QStringLiteral("settings"));
    bool ok = true;
    // The &= runs each save even after one has failed, so a single run names every file that
    // cannot be written.
    ok &= save(skin(kFrame, QColor(), false), root.filePath("skins/Normal.png"));
    ok &= save(skin(kFrame, kHotGlow, false), root.filePath("skins/HighLight.png"));
    ok &= save(skin(kFrame, QColor(), true), root.filePath("skins/Pressed.png"));
    ok &= save(skin(kDisabledFrame, QColor(), false), root.filePath("skins/Disable.png"));
    ok &= save(skin(kFrame, kFocusGlow, false), root.filePath("skins/Selected.png"));
    ok &= save(skin(kFrame, kHotGlow, false), root.filePath("skins/HighLightSelect.png"));
    ok &= save(background(), root.filePath("settings/background.png"));
    ok &= save(texture(), root.filePath("settings/texture.png"));
    ok &= save(header(), root.filePath("settings/header.png"));
    ok &= save(mark(false), root.filePath("settings/option_off.png"));
    ok &= save(mark(true), root.filePath("settings/option_on.png"));
    ok &= save(hand(), root.filePath("settings/hand.png"));
    return ok ? 0 : 1;
}
