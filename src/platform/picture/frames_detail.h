// SPDX-License-Identifier: MIT
// Within the picture loader: what each kind's frame reader gives the moving
// picture of picture_frames.h.
#pragma once

#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QSize>

namespace karumia::platform {

class FrameReader {
public:
    enum class Step {
        Frame,
        End, // the play is over: the last frame was given
        Damaged, // the next frame is damaged, cut short or missing
    };

    virtual ~FrameReader() = default;
    virtual QByteArray format() const = 0;
    virtual QSize size() const = 0; // of the whole picture, known on opening
    // Plays the file asks for, 0 for ever; final once a play has ended.
    virtual int plays() const = 0;
    // Whether the still picture is the first frame (an APNG may keep it apart).
    virtual bool stillIsFirstFrame() const { return true; }
    // What a frame's decode holds for each pixel of the whole picture.
    virtual std::int64_t bytesPerPixel() const = 0;
    // The next frame of this play, the whole picture in sRGB (Format_RGB32 or
    // ARGB32), and its delay as stored, in milliseconds.
    virtual Step read(QImage& image, std::int64_t& delayMs) = 0;
    // Back to before the first frame; false when that cannot be.
    virtual bool rewind() = 0;
};

// Each nullptr for a file that is no moving picture of its kind. The device
// is at the file's start.
std::unique_ptr<FrameReader> gifFrames(std::unique_ptr<QIODevice> device, const QString& path);
std::unique_ptr<FrameReader> webpFrames(std::unique_ptr<QIODevice> device);
std::unique_ptr<FrameReader> apngFrames(std::unique_ptr<QIODevice> device);
std::unique_ptr<FrameReader> jxlFrames(QByteArray bytes);

} // namespace karumia::platform
