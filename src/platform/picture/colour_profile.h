// SPDX-License-Identifier: MIT
// Colour profiles: a decoded picture that carries an ICC profile is turned into
// sRGB, the colours every window draws in; a picture without one is taken as
// sRGB already.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>

namespace karumia::platform {

// Converts image's pixels from the colours iccProfile describes to sRGB, in
// place; the image leaves as Format_RGB32 or Format_ARGB32 (alpha kept). An
// empty profile, or one that already is sRGB, leaves the pixels as they are.
// Qt converts the profiles it parses; lcms2 those it does not (colour tables,
// grey profiles). False, with the pixels untouched, for a profile neither can
// use (damaged, CMYK, a device link): the picture is then taken as sRGB.
bool convertToSrgb(QImage& image, const QByteArray& iccProfile);

// The same for the colour space a Qt reader attached to the image (from an
// ICC profile, or from a PNG's gAMA and cHRM chunks).
bool convertToSrgb(QImage& image);

// The ICC profile embedded in a JPEG (APP2 chunks), PNG (iCCP), WebP (ICCP) or
// TIFF (tag 34675) file, read from the start of device; empty when the file has
// none or its format is another. format is the reader's name of it ("jpeg",
// "png", "webp", "tiff"). Reads only the headers; the device is left
// anywhere, the caller puts it back.
QByteArray embeddedIccProfile(QIODevice& device, const QByteArray& format);

// Profiles larger than this are not read: real ones are a few kilobytes.
constexpr int kMaxIccProfileBytes = 4 << 20;

namespace detail {
// Which library converts; for tests that check both against the same values.
enum class ColourEngine { Automatic, Lcms };
bool convertToSrgb(QImage& image, const QByteArray& iccProfile, ColourEngine engine);
} // namespace detail

} // namespace karumia::platform
