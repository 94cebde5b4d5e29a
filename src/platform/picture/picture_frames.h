// SPDX-License-Identifier: MIT
// The frames of a moving picture (GIF, WebP, APNG, JPEG XL), decoded one at a
// time as they are to be shown, within the bounds every load keeps: the pixel
// limit on the whole picture, each frame's decode held in DecodeMemory. A file
// of two thousand frames holds one canvas at a time, never its frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace karumia::platform {

// How long a frame stands on the screen, as browsers show it: a stored delay
// of 10 ms or less (GIF's 0 and 1 hundredths) stands 100 ms.
std::chrono::milliseconds shownFrameDelay(std::int64_t storedMs);

struct PictureFrame {
    QImage image; // the whole picture, in sRGB: Format_RGB32 or Format_ARGB32
    std::chrono::milliseconds delay { 0 }; // as shown
};

class FrameReader;

// A moving picture's frames after its first (the one the picture loader gives
// as the still picture), and the first again after the last while the file's
// plays last. Used by one thread at a time.
class PictureFrames {
public:
    // nullptr when the file holds no moving picture: a still one, a single
    // frame, a kind not read frame by frame here (AVIF sequences: libheif 1.15
    // reads their first picture only), over the pixel limit, or unreadable.
    // Reads the file's first frame, for its delay.
    static std::unique_ptr<PictureFrames> open(const QString& path);
    // Whether a picture the loader found to be of this kind ("jpeg", "gif",
    // ...) may hold frames read here; the others need no look at their file.
    static bool mayMove(const QByteArray& format);

    explicit PictureFrames(std::unique_ptr<FrameReader> reader);
    ~PictureFrames();
    PictureFrames(const PictureFrames&) = delete;
    PictureFrames& operator=(const PictureFrames&) = delete;

    QByteArray format() const; // "gif", "webp", "apng" or "jxl"
    QSize size() const;
    // How long the first frame stands; 0 where the file's still picture is
    // no frame of its animation (an APNG may keep one apart).
    std::chrono::milliseconds firstDelay() const { return m_firstDelay; }
    // Plays of the whole sequence the file asks for; 0 for ever.
    int plays() const;

    // The next frame to show; nullopt once the animation ends: its plays are
    // over, or the next frame is damaged or cut short (the last good one
    // stays), and from then on.
    std::optional<PictureFrame> next();

private:
    bool readFirst();

    std::unique_ptr<FrameReader> m_reader;
    std::chrono::milliseconds m_firstDelay { 0 };
    int m_playsDone = 0;
    int m_framesThisPlay = 0;
    bool m_over = false;
};

} // namespace karumia::platform
