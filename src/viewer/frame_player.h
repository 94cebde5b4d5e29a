// SPDX-License-Identifier: MIT
// The frames of a moving picture in the viewer, after the first one the viewer
// draws as its picture: each frame is decoded on a worker while the one before
// it stands, with the bounds of every decode, and is shown when that one's
// delay is over. Only the frame on the screen and the next one exist.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "common/background_job.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_frames.h"

class QTimer;

namespace karumia::viewer {

class FramePlayer : public QObject {
    Q_OBJECT
public:
    using Open = std::function<std::unique_ptr<platform::PictureFrames>(const QString& key)>;
    struct Options {
        Open open; // platform::PictureFrames::open unless given
        // The processor time one frame's decoding may spend.
        std::chrono::nanoseconds ceiling { common::kDecodeCeiling };
    };
    // Draws a frame: a bitmap of the picture's full size, its transparent
    // parts black, as the viewer draws a still picture.
    using Show = std::function<void(const platform::Picture& frame)>;

    explicit FramePlayer(Show show, QObject* parent = nullptr);
    FramePlayer(Show show, Options options, QObject* parent = nullptr);
    ~FramePlayer() override;

    // Plays the frames of key's picture, whose first frame is on the screen
    // from now; a still picture plays nothing.
    void start(const QString& key);
    // Stops at once; the frame on the screen stays.
    void stop();
    // A frame on its way or a delay running.
    bool playing() const;
    int framesShown() const { return m_framesShown; }

signals:
    // The animation is over (its plays, a damaged frame, or a decode given
    // up); its last frame stays on the screen.
    void ended();

private:
    struct Step {
        std::shared_ptr<platform::PictureFrames> frames;
        std::optional<platform::Picture> frame; // the next, ready to draw
        std::chrono::milliseconds delay { 0 }; // how long it stands
        std::chrono::milliseconds firstDelay { 0 }; // on opening
    };
    using Job = common::BackgroundJob<Step>;

    void decodeNext(std::shared_ptr<platform::PictureFrames> frames);
    void tick();
    void arm();
    void end();

    Show m_show;
    Options m_options;
    QTimer* m_timer = nullptr;
    Job m_job;
    bool m_opening = false;
    Step m_ready;
    std::chrono::steady_clock::time_point m_due;
    int m_framesShown = 0;
};

} // namespace karumia::viewer
