// SPDX-License-Identifier: MIT
#include "viewer/frame_player.h"

#include <QPainter>
#include <QTimer>

#include "platform/logging.h"

namespace karumia::viewer {

namespace {

// How often a frame still on its way is looked at.
constexpr std::chrono::milliseconds kLookEvery { 10 };

// As the viewer draws a still picture: its transparent parts over black.
std::optional<platform::Picture> toBitmap(const platform::PictureFrames& frames, QImage image)
{
    if (image.hasAlphaChannel()) {
        // RGB32 carries no alpha, and a new QImage holds undefined pixels, so the black fill has
        // to come before the draw.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::black);
        // The temporary painter ends with this statement, so nothing is painting on flat when it
        // is moved from.
        QPainter(&flat).drawImage(0, 0, image);
        image = std::move(flat);
    }
    return platform::makePicture(frames.format(), image, image.size(), 24);
}

} // namespace

FramePlayer::FramePlayer(Show show, QObject* parent)
    : FramePlayer(std::move(show), Options {}, parent)
{
}

FramePlayer::FramePlayer(Show show, Options options, QObject* parent)
    : QObject(parent)
    , m_show(std::move(show))
    , m_options(std::move(options))
{
    // Filled in here so that the job made by start() can call open without testing it.
    if (!m_options.open)
        m_options.open = [](const QString& key) { return platform::PictureFrames::open(key); };
    m_timer = new QTimer(this);
    // Each shot is armed anew by arm(), so the ticking ceases once nothing is pending.
    m_timer->setSingleShot(true);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &FramePlayer::tick);
}

FramePlayer::~FramePlayer() = default;

void FramePlayer::start(const QString& key)
{
    stop();
    m_framesShown = 0;
    if (key.isEmpty())
        return;
    // Taken before the decode, so the time spent opening the file counts towards the first delay.
    m_due = std::chrono::steady_clock::now();
    m_opening = true;
    // The job captures copies of the opener and the key, not the player, and hands everything back
    // in a Step that tick() picks up.
    m_job = Job(
        [open = m_options.open, key](common::JobContext& context) {
            if (context.abandoned())
                return Step {};
            context.beginBoundedWork();
            std::shared_ptr<platform::PictureFrames> frames = open(key);
            if (!frames)
                return Step {};
            Step step;
            step.firstDelay = frames->firstDelay();
            if (std::optional<platform::PictureFrame> frame = frames->next()) {
                step.delay = frame->delay;
                step.frame = toBitmap(*frames, std::move(frame->image));
            }
            // Passed on even without a frame: tick() takes missing frames for a still picture and
            // stops silently, but frames without a picture as the end.
            step.frames = std::move(frames);
            return step;
        },
        m_options.ceiling);
    arm();
}

// The frames travel from job to Step to next job, so one decode at a time advances them.
void FramePlayer::decodeNext(std::shared_ptr<platform::PictureFrames> frames)
{
    m_job = Job(
        [frames = std::move(frames)](common::JobContext& context) {
            if (context.abandoned())
                return Step {};
            context.beginBoundedWork();
            Step step;
            if (std::optional<platform::PictureFrame> frame = frames->next()) {
                step.delay = frame->delay;
                step.frame = toBitmap(*frames, std::move(frame->image));
            }
            step.frames = frames;
            return step;
        },
        m_options.ceiling);
}

void FramePlayer::stop()
{
    m_job.abandon();
    m_ready = Step {};
    m_opening = false;
    m_timer->stop();
}

// Also true while start() is still finding out whether the file has frames to play.
bool FramePlayer::playing() const
{
    return m_job.valid() || m_ready.frame.has_value();
}

void FramePlayer::tick()
{
    if (m_job.valid()) {
        Step step;
        const auto look = m_job.look(&step);
        if (look == Job::Look::GivenUp) {
            qCDebug(lcViewer) << "a frame's decode past its ceiling, or its file does not answer";
            return end();
        }
        if (look == Job::Look::Done) {
            m_ready = std::move(step);
            if (m_opening) {
                m_opening = false;
                // The first frame has stood since the start.
                m_due += m_ready.firstDelay;
                if (!m_ready.frames)
                    return stop(); // a still picture: nothing to play, nothing ended
            }
            if (!m_ready.frame)
                return end();
        }
    }
    const auto now = std::chrono::steady_clock::now();
    if (m_ready.frame && now >= m_due) {
        m_show(*m_ready.frame);
        ++m_framesShown;
        // Counted from now, not from the old due time, so a late frame shifts the rest: due at 100
        // ms, shown at 130 with a delay of 40, the next is due at 170.
        m_due = now + m_ready.delay;
        // Moved out first, since clearing m_ready would drop them.
        std::shared_ptr<platform::PictureFrames> frames = std::move(m_ready.frames);
        m_ready = Step {};
        // The next frame decodes while this one stands.
        decodeNext(std::move(frames));
    }
    arm();
}

void FramePlayer::arm()
{
    if (m_ready.frame) {
        // Rounded up, so 12.3 ms waits 13; rounded down, the timer could fire before the frame is
        // due. An overdue frame gives a negative wait, raised to 0 below.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
            m_due - std::chrono::steady_clock::now());
        m_timer->start(std::max<std::chrono::milliseconds>(wait, std::chrono::milliseconds(0)));
    } else if (m_job.valid()) {
        m_timer->start(kLookEvery);
    }
}

void FramePlayer::end()
{
    // Stopped before the signal, so a directly connected slot may call start() without its new job
    // being abandoned here.
    stop();
    emit ended();
}

} // namespace karumia::viewer
