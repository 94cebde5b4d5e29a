// SPDX-License-Identifier: MIT
#include "screen_film.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>

namespace karumia::bench {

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

ScreenFilm::ScreenFilm(const QString& display)
{
    Display* d = XOpenDisplay(display.toLocal8Bit().constData());
    m_display = d;
    if (!d || !XShmQueryExtension(d))
        return;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor))
        return;
    const int s = DefaultScreen(d);
    m_root = RootWindow(d, s);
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
    XTestFakeMotionEvent(dpy(m_display), -1, at.x(), at.y(), CurrentTime);
    XFlush(dpy(m_display));
}

void ScreenFilm::button(bool press)
{
    XTestFakeButtonEvent(dpy(m_display), 1, press ? True : False, CurrentTime);
    XFlush(dpy(m_display));
}

ScreenFilm::Result ScreenFilm::filmUntilStill(Clock::time_point start,
    std::chrono::milliseconds still, std::chrono::milliseconds limit,
    const std::function<bool()>& shows, std::vector<Step> steps)
{
    using namespace std::chrono;
    Result result;
    auto lastChange = Clock::now();
    bool changed = false;
    for (;;) {
        const auto asked = Clock::now();
        for (Step& step : steps)
            if (step.send && asked - start >= step.at) {
                step.send();
                step.send = nullptr;
            }
        if (grab()) {
            const double at = duration<double, std::milli>(asked - start).count();
            if (!changed)
                result.firstChangeMs = at;
            changed = true;
            lastChange = asked;
            result.lastChangeMs = at;
            ++result.changes;
        }
        const auto now = Clock::now();
        if (changed && now - lastChange >= still && shows()) {
            result.still = true;
            return result;
        }
        if (now - start >= limit)
            return result;
        // Leaves the server time for the program filmed between two grabs.
        std::this_thread::sleep_for(microseconds(500));
    }
}

} // namespace karumia::bench
