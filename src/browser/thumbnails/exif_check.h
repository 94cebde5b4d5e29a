// SPDX-License-Identifier: MIT
// Whether a camera's thumbnail still shows its picture. A program that edits
// a photograph often keeps its Exif block as it was, and with it the old
// thumbnail; such a thumbnail must not stand for the picture in its cell.
// The partial decodes themselves are platform/jpeg_restarts.h and
// platform/jpeg_top.h; this is the policy.
#pragma once

#include <QImage>
#include <QSize>

#include "browser/thumbnails/exif_thumbnail.h"
#include "platform/picture/jpeg/jpeg_restarts.h"
#include "platform/picture/jpeg/jpeg_top.h"

namespace karumia::browser {

// Whether thumb still shows the photograph: head is the start of its file as
// read so far, rest gives the bytes after it. Where the photograph has
// restart markers, bands from its top to its bottom are compared; else the
// whole of it, decoded at 1/8 scale.
bool stillShowsPicture(
    const ExifThumbnail& thumb, const QByteArray& head, const platform::ByteSource& rest);

// True when the top of the stored thumbnail shows what band shows (the top
// rows of the picture from platform::decodeTopAtEighth): the block
// means of a coarse grid over both agree within what two JPEG encodings and
// two scalings of one picture differ by.
bool sameTopContent(const QImage& storedThumbnail, const QImage& band, QSize storedPictureSize);

// True when the stored thumbnail shows what eighth shows (the whole picture
// as stored, at 1/8 scale), block by block as in sameTopContent over a grid of
// the picture's shape.
bool sameWholeContent(const QImage& storedThumbnail, const QImage& eighth);

// True when the stored thumbnail shows what the samples show (pieces from top
// to bottom of the picture, platform::decodeRestartSamples): the means of a
// grid over the pieces and over the thumbnail at the same places agree as in
// sameTopContent.
bool sameSampledContent(const QImage& storedThumbnail, const platform::EighthSamples& samples);

// The share of a photograph's restart intervals the check decodes, spread from
// top to bottom (three rows of blocks where an interval is a row), as for a
// 4:2:0 picture: one with more blocks for its pixels gets fewer intervals, as
// many blocks in the same places. A few per cent of a decode, less than the
// price of reading the file.
inline constexpr double ExifSampleShare = 0.016;
// The restart markers are looked for in a file's first this many bytes.
inline constexpr qsizetype ExifScannedBytes = 64 * 1024 * 1024;

// The restart markers of a photograph, looked for in each piece of it as it is
// read (while the piece is in the processor's cache, not in a second pass over
// megabytes), for stillShowsPicture of the whole file.
class CheckScan {
public:
    // bytes: the start of the file, of which got are there now; a read that
    // begins again from the start begins the scan again.
    void look(const char* bytes, qsizetype got);
    const platform::RestartScan& scan() const { return m_scan; }

private:
    platform::RestartScan m_scan { ExifSampleShare };
    qsizetype m_seen = 0;
};

// The same where only the file's start (up to its scan's data) and the row of
// sampled intervals (platform::restartSampleStream) are at hand, as in a
// decoder process: false also where the samples cannot be decoded.
bool stillShowsPictureBySamples(
    const ExifThumbnail& thumb, const QByteArray& start, const QByteArray& stream);

// The same of a file held whole in memory, looked at where it is: the same
// answer. begun: the scan that looked at the file as it was read, if one did.
bool stillShowsPicture(
    const ExifThumbnail& thumb, const QByteArray& file, const CheckScan* begun = nullptr);

} // namespace karumia::browser
