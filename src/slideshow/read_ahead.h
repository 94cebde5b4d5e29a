// SPDX-License-Identifier: MIT
// The next screen of a show, composed on a worker thread while the current one
// stands, so that the step only has to place it: the decode of a large photo
// is slower than all the rest of a step.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QImage>
#include <QString>

#include "common/background_job.h"
#include "platform/files/regular_file.h"
#include "platform/gdi/gdi.h"
#include "slideshow/step_canvas.h"

namespace karumia::slideshow {

class ReadAhead {
public:
    // Draws the screen of path on a cleared W x H canvas; composePicture
    // unless a test holds the worker with a composer of its own.
    using Composer = std::function<ComposedPicture(
        platform::HDC canvas, int W, int H, const QString& path, std::int32_t backColor)>;

    explicit ReadAhead(Composer composer = {});
    // Drops a running job without waiting for it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts composing the screen of path; a job still running is dropped. A
    // file whose earlier job never came back gets that job again, not a new
    // thread to tie down.
    void start(const QString& path, int W, int H, std::int32_t backColor);
    // The step's job for exactly these: the read ahead while it still reads;
    // once it is done, a look on the worker whether the file still has the
    // length and modification time it had when it was read, composing it
    // again when not; any other job is replaced by a new one.
    void prepare(const QString& path, int W, int H, std::int32_t backColor);
    // The composed screen, drawn onto canvas (a W x H bitmap in a memory DC),
    // when the job for exactly these has finished. Otherwise nullopt, canvas
    // untouched. The job is used up either way. Touches no file.
    std::optional<ComposedPicture> take(
        const QString& path, int W, int H, std::int32_t backColor, platform::HDC canvas);
    // Lets the job go without waiting for it: an unfinished one is kept only
    // for a later start of the same file, a finished one is thrown away.
    void cancel();

    bool isPending() const { return m_job.valid(); }
    // Tests and benchmarks: until the job has finished; false when time ran out.
    bool waitForDone(int msecs = -1) const;

    // What the worker hands over.
    struct Composed {
        std::optional<platform::FileStamp> stamp;
        QImage screen;
        ComposedPicture composed;
    };

private:
    bool isFor(const QString& path, int W, int H, std::int32_t backColor) const;
    // A job that was let go unfinished: its file may never answer.
    struct Stalled {
        QString path;
        int W = 0;
        int H = 0;
        std::int32_t backColor = 0;
        common::BackgroundJob<Composed> job;
    };

    Composer m_composer;
    common::BackgroundJob<Composed> m_job;
    std::vector<Stalled> m_stalled;
    QString m_path;
    int m_W = 0;
    int m_H = 0;
    std::int32_t m_backColor = 0;
};

} // namespace karumia::slideshow
