// SPDX-License-Identifier: MIT
#include "screen_film.h"

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <QtGlobal>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

namespace karumia::bench {

// Keeps two shared memory images of an X screen and tells what changed by comparing them byte for
// byte. The constructor sets up the connection, the damage report and both images, and ok() turns
// true after the last step; grabbing and filming need that. grab() fills the images in turn, so
// m_current is the newest and 1 - m_current the one before, which the comparisons rely on.
// filmUntilStill() joins the parts: it sleeps in waitForDamage(), grabs after a report and times
// the change.
struct ScreenFilm::Frame {
    XImage* image = nullptr;
    XShmSegmentInfo shm {};
};

namespace {

Display* dpy(void* d)
{
    return static_cast<Display*>(d);
}

constexpr int kGrid = 8; // pixels between the points changedSinceKept() compares

} // namespace

// An early return leaves m_ok false and the parts made so far in their members, where the
// destructor finds them.
ScreenFilm::ScreenFilm(const QString& display)
{
    Display* d = XOpenDisplay(display.toLocal8Bit().constData());
    m_display = d;
    if (!d || !XShmQueryExtension(d))
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor))
        return;
    if (!XDamageQueryExtension(d, &m_damageEvent, &error))
        return;
    const int s = DefaultScreen(d);
    m_root = RootWindow(d, s);
    // Reports once when the damage goes from empty to not empty, then stays silent until
    // waitForDamage() subtracts it.
    m_damage = XDamageCreate(d, m_root, XDamageReportNonEmpty);
    m_width = DisplayWidth(d, s);
    m_height = DisplayHeight(d, s);
    for (int i = 0; i < 2; ++i) {
        auto* f = new Frame;
        m_frames.push_back(f);
        f->image = XShmCreateImage(d, DefaultVisual(d, s), unsigned(DefaultDepth(d, s)), ZPixmap,
            nullptr, &f->shm, unsigned(m_width), unsigned(m_height));
        if (!f->image)
            return;
        const std::size_t bytes = std::size_t(f->image->bytes_per_line) * std::size_t(m_height);
        f->shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (f->shm.shmid < 0)
            return;
        f->shm.shmaddr = f->image->data = static_cast<char*>(shmat(f->shm.shmid, nullptr, 0));
        f->shm.readOnly = False;
        const bool attached
            = f->shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &f->shm);
        // XShmAttach() only queues its request. The server must have carried it out before the
        // segment is marked for removal, or it might find no segment to attach.
        XSync(d, False);
        shmctl(f->shm.shmid, IPC_RMID, nullptr); // gone with the last detach
        if (!attached)
            return;
        std::memset(f->image->data, 0, bytes);
    }
    m_ok = true;
}

ScreenFilm::~ScreenFilm()
{
    Display* d = dpy(m_display);
    for (Frame* f : m_frames) {
        if (f->image && f->shm.shmaddr && f->shm.shmaddr != reinterpret_cast<char*>(-1)) {
            XShmDetach(d, &f->shm);
            shmdt(f->shm.shmaddr);
            f->image->data = nullptr;
        }
        if (f->image)
            XDestroyImage(f->image);
        delete f;
    }
    if (d)
        XCloseDisplay(d);
}

bool ScreenFilm::grab()
{
    const int previous = m_current;
    m_current = 1 - m_current;
    XImage* now = m_frames[std::size_t(m_current)]->image;
    XShmGetImage(dpy(m_display), m_root, now, 0, 0, AllPlanes);
    const XImage* before = m_frames[std::size_t(previous)]->image;
    return std::memcmp(
               now->data, before->data, std::size_t(now->bytes_per_line) * std::size_t(m_height))
        != 0;
}

// Each rectangle is cut to the screen first, and one wholly outside gives no rows to compare.
// Pixels are taken as 4 bytes: a part from x = 10, 5 wide, compares 20 bytes from offset 40 of
// each row.
bool ScreenFilm::changedIn(const QRegion& area) const
{
    const XImage* now = m_frames[std::size_t(m_current)]->image;
    const XImage* before = m_frames[std::size_t(1 - m_current)]->image;
    for (const QRect& part : area) {
        const QRect r = part.intersected(QRect(0, 0, m_width, m_height));
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const std::ptrdiff_t at = std::ptrdiff_t(y) * now->bytes_per_line + r.left() * 4;
            if (std::memcmp(now->data + at, before->data + at, std::size_t(r.width()) * 4) != 0)
                return true;
        }
    }
    return false;
}

QRgb ScreenFilm::pixel(int x, int y) const
{
    XImage* image = m_frames[std::size_t(m_current)]->image;
    return 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFF);
}

QImage ScreenFilm::frame() const
{
    XImage* image = m_frames[std::size_t(m_current)]->image;
    QImage out(m_width, m_height, QImage::Format_RGB32);
    for (int y = 0; y < m_height; ++y)
        std::memcpy(out.scanLine(y), image->data + std::ptrdiff_t(y) * image->bytes_per_line,
            std::size_t(m_width) * 4);
    return out;
}

// Samples in the row order that changedSinceKept() walks again, so index i means the same point in
// both. At 1920 x 1080 that is 240 x 135 = 32400 points, and 324 differing ones give a share of
// 0.01.
void ScreenFilm::keep()
{
    m_kept.clear();
    for (int y = 0; y < m_height; y += kGrid)
        for (int x = 0; x < m_width; x += kGrid)
            m_kept.push_back(pixel(x, y));
}

double ScreenFilm::changedSinceKept() const
{
    std::size_t i = 0, changed = 0;
    for (int y = 0; y < m_height; y += kGrid)
        for (int x = 0; x < m_width; x += kGrid, ++i)
            changed += i < m_kept.size() && m_kept[i] != pixel(x, y) ? 1 : 0;
    return m_kept.empty() ? 0 : double(changed) / double(m_kept.size());
}

void ScreenFilm::movePointer(QPoint at)
{
    // Screen -1 is the one the pointer is on. The flush sends the request now instead of leaving
    // it in Xlib's buffer.
    XTestFakeMotionEvent(dpy(m_display), -1, at.x(), at.y(), CurrentTime);
    XFlush(dpy(m_display));
}

void ScreenFilm::button(bool press)
{
    XTestFakeButtonEvent(dpy(m_display), 1, press ? True : False, CurrentTime);
    XFlush(dpy(m_display));
}

// KARUMIA_EXEC_TRACE=1: each change's moment and the box it is in, on stderr.
void ScreenFilm::traceChange(double at) const
{
    const XImage* now = m_frames[std::size_t(m_current)]->image;
    const XImage* before = m_frames[std::size_t(1 - m_current)]->image;
    // Starts as an inside-out box that the first differing pixel turns into a real one; columns 10
    // to 19 then print as width 10.
    int left = m_width, top = m_height, right = -1, bottom = -1;
    for (int y = 0; y < m_height; ++y) {
        const auto* a
            = reinterpret_cast<const quint32*>(now->data + std::ptrdiff_t(y) * now->bytes_per_line);
        const auto* b = reinterpret_cast<const quint32*>(
            before->data + std::ptrdiff_t(y) * before->bytes_per_line);
        for (int x = 0; x < m_width; ++x)
            if (a[x] != b[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    std::fprintf(
        stderr, "change %.1f ms: %d,%d %dx%d\n", at, left, top, right - left + 1, bottom - top + 1);
}

bool ScreenFilm::waitForDamage(std::chrono::milliseconds within)
{
    Display* d = dpy(m_display);
    bool damaged = false;
    for (;;) {
        // Xlib may already hold events it read along with an earlier reply, and poll() would not
        // see those, so the queue is emptied before sleeping.
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            damaged = damaged || event.type == m_damageEvent + XDamageNotify;
        }
        // The subtraction comes before the caller's grab: drawing in between is caught by that
        // grab and reported again, while the other order could lose it.
        if (damaged) {
            // Taken away, so the next drawing reports itself again.
            XDamageSubtract(d, m_damage, None, None);
            XFlush(d);
            return true;
        }
        pollfd fd { ConnectionNumber(d), POLLIN, 0 };
        if (within.count() <= 0 || poll(&fd, 1, int(within.count())) <= 0)
            return false;
        // If those were other events, the call ends false before its time is up; filmUntilStill()
        // then works out a new wait.
        within = std::chrono::milliseconds(0); // the events that came are read above
        damaged = false;
    }
}

// Stillness counts from the last change and needs at least one, so a screen that does not change
// runs to the limit with still false. With still = 500 ms and a last change at 1200 ms, shows() is
// asked from about 1700 ms on. The first grab is compared with the frame left by the caller's last
// grab.
ScreenFilm::Result ScreenFilm::filmUntilStill(Clock::time_point start,
    std::chrono::milliseconds still, std::chrono::milliseconds limit,
    const std::function<bool()>& shows, std::vector<Step> steps, const QRegion& area)
{
    using namespace std::chrono;
    Result result;
    auto lastChange = Clock::now();
    bool changed = false;
    // What was drawn before start is no change of this film.
    waitForDamage(milliseconds(0));
    for (;;) {
        const auto now = Clock::now();
        for (Step& step : steps)
            if (step.send && now - start >= step.at) {
                step.send();
                // Cleared so that a step is sent once and no longer shortens the wait.
                step.send = nullptr;
            }
        if (changed && now - lastChange >= still && shows()) {
            result.still = true;
            return result;
        }
        if (now - start >= limit)
            return result;
        // Until the next step, the end of the stillness or the limit.
        auto until = start + limit;
        for (const Step& step : steps)
            if (step.send)
                until = std::min(until, start + step.at);
        if (changed)
            until = std::min(until, lastChange + still);
        // At least 1 ms: a remainder of 0.4 ms is cut to 0, and once the stillness is reached
        // while shows() is false the target lies in the past, so shows() is asked again about
        // every millisecond.
        const auto wait = std::max(milliseconds(1), duration_cast<milliseconds>(until - now));
        if (!waitForDamage(wait))
            continue;
        // The moment the server told of the drawing; a drawing that changed
        // no pixel (a repaint of the same) is none.
        const auto drawn = Clock::now();
        if (grab()) {
            const double at = duration<double, std::milli>(drawn - start).count();
            if (qEnvironmentVariableIsSet("KARUMIA_EXEC_TRACE"))
                traceChange(at);
            if (!changed)
                result.firstChangeMs = at;
            changed = true;
            lastChange = drawn;
            result.lastChangeMs = at;
            if (!area.isEmpty() && changedIn(area))
                result.lastChangeInAreaMs = at;
            ++result.changes;
        }
    }
}

} // namespace karumia::bench
