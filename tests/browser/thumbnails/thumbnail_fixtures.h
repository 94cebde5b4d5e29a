// SPDX-License-Identifier: MIT
// Picture folders for the thumbnail tests, made in the test's own folder.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QStringList>

namespace karumia::testing {

bool writeBytes(const QString& path, const QByteArray& bytes);
// A picture of one colour in the format its name's extension says (bmp, png,
// jpg, ico; gif is written here since Qt reads GIF but does not write it).
bool writePicture(const QString& path, QSize size, QColor colour);
bool writeSolidGif(const QString& path, QSize size, QColor colour);

// A JPEG file's bytes with an Exif block after its start marker holding the
// orientation and thumbnailJpeg as the camera's thumbnail.
QByteArray withExifThumbnail(
    const QByteArray& jpeg, const QByteArray& thumbnailJpeg, int orientation = 1);
QByteArray jpegBytes(const QImage& image, int quality = 90);
// As a camera writes it, through libjpeg: restart markers every restartMcus
// MCUs (0: every row of MCUs), colour at 4:2:0 or at 4:4:4, or one grey
// component; baseline, or progressive (which carries no restart intervals
// worth the name).
enum class JpegLayout { Colour420, Colour444, Grey, Progressive420 };
QByteArray cameraJpegBytes(
    const QImage& image, int restartMcus = 0, JpegLayout layout = JpegLayout::Colour420);

// Bad files of every kind a picture folder can hold, and one good picture
// (good.bmp, 400 x 200 red). Among them a FIFO x.jpg and "bad\xff\xfe.jpg", a
// JPEG of 80 x 40 green whose name is not UTF-8 (returned through
// platform::decodeFileName). Returns the names, in no particular order.
QStringList makeBadFolder(const QString& folder);
// Removes what QTemporaryDir cannot: the file whose name is not UTF-8.
void removeBadNames(const QString& folder);

// A photograph with shapes in it: light from the left, a bar near the top
// right, a dark disc round disc (in parts of the width and height).
QImage photoScene(QSize size, QPointF disc = { 0.3, 0.6 }, double discRadius = 0.2);
// The mean difference per channel of two cells of one size, 0 to 255.
double meanDifference(const QImage& a, const QImage& b);

} // namespace karumia::testing
