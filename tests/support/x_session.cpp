// SPDX-License-Identifier: MIT
#include "support/x_session.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace karumia::e2e {

// The check runs once before the clock is looked at, so even a zero limit gives it one try. The
// time is compared only after a failed check, so a check that turns true slightly late still
// counts, and a slow one can overrun the limit.
bool waitUntil(const std::function<bool()>& check, std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    while (!check()) {
        if (timer.elapsed() > limit.count())
            return false;
        // Events go on meanwhile, for a window of the test's own and for QProcess.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

ProgramCopy::ProgramCopy()
{
    QDir(m_dir.path()).mkdir(QStringLiteral("home"));
    QDir(m_dir.path()).mkdir(QStringLiteral("run"));
    // The XDG rules want a runtime folder that only its owner can enter, which mkdir alone does
    // not promise.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // QFile::copy carries the permissions over, so the copy stays executable.
    QFile::copy(QStringLiteral(KARUMIA_BINARY), m_dir.filePath(QStringLiteral("karumia")));
}

QString ProgramCopy::settingsFile() const
{
    return m_dir.filePath(QStringLiteral("かるみあ.ini"));
}

// Built on the test's own environment, so DISPLAY passes through unless the caller replaces it.
// The platform is forced to xcb even when the test itself runs on another one.
QProcessEnvironment ProgramCopy::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("home/.config")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    return env;
}

std::unique_ptr<QProcess> ProgramCopy::start(const QStringList& arguments) const
{
    return start(environment(), arguments);
}

// Returns the process whether or not it started, so the caller looks at its state. The caller owns
// it, and destroying a QProcess that still runs kills the program.
std::unique_ptr<QProcess> ProgramCopy::start(
    const QProcessEnvironment& env, const QStringList& arguments) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(m_dir.path());
    // The program's error output appears among the test's own, while its standard output stays
    // readable through the QProcess.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(m_dir.filePath(QStringLiteral("karumia")), arguments);
    process->waitForStarted(10000);
    return process;
}

namespace {

// The program's windows come and go while they are looked at (the zoom's
// outline, a dialog closing): a request about a window gone meanwhile is no
// reason to end the test, whose next look sees the windows as they are.
int ignoreVanishedWindows(Display*, XErrorEvent* error)
{
    // These three codes pass silently and others are printed, but none ends the run, as Xlib's
    // default handler would. The failed call reports through its own return value.
    if (error->error_code != BadWindow && error->error_code != BadDrawable
        && error->error_code != BadMatch)
        std::fprintf(
            stderr, "X error %d (request %d)\n", int(error->error_code), int(error->request_code));
    return 0;
}

} // namespace

XSession::XSession(const QString& display)
    : m_display(XOpenDisplay(display.isEmpty() ? nullptr : display.toLocal8Bit().constData()))
{
    // The handler belongs to the whole process, not to this connection, so it also serves other
    // Xlib connections and stays after this session closes.
    XSetErrorHandler(ignoreVanishedWindows);
}

XSession::~XSession()
{
    if (m_display)
        XCloseDisplay(m_display);
}

QSize XSession::screenSize() const
{
    const int s = DefaultScreen(m_display);
    return { DisplayWidth(m_display, s), DisplayHeight(m_display, s) };
}

// Looks only at the root's direct children, so a client window inside a window manager's frame is
// not found by its own title. XQueryTree lists from bottom to top, so the last match is the
// topmost.
std::vector<XWindow> XSession::windowsNamed(const QString& title, qint64 pid) const
{
    std::vector<XWindow> found;
    Window root = DefaultRootWindow(m_display);
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(m_display, root, &rootReturn, &parent, &children, &count))
        return found;
    const Atom netName = XInternAtom(m_display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(m_display, "UTF8_STRING", False);
    const Atom netPid = XInternAtom(m_display, "_NET_WM_PID", False);
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes {};
        // A window can vanish after the tree was read; the call then returns zero and the window
        // is passed over, as is an unmapped one.
        if (!XGetWindowAttributes(m_display, children[i], &attributes)
            || attributes.map_state != IsViewable)
            continue;
        Atom type = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so up to 4096 bytes of title are read.
        if (XGetWindowProperty(m_display, children[i], netName, 0, 1024, False, utf8, &type,
                &format, &items, &after, &data)
                == Success
            && data) {
            const QString name
                = QString::fromUtf8(reinterpret_cast<char*>(data), static_cast<qsizetype>(items));
            XFree(data);
            bool mine = pid == 0;
            if (!mine
                && XGetWindowProperty(m_display, children[i], netPid, 0, 1, False, XA_CARDINAL,
                       &type, &format, &items, &after, &data)
                    == Success
                && data) {
                // Xlib hands out format 32 data as an array of unsigned long, even where a long
                // has 64 bits, so the value must be read as one.
                mine = items == 1
                    && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid);
                XFree(data);
            }
            // The position is relative to the parent, which is the root here, so it needs no
            // translation.
            if (name == title && mine)
                found.push_back({ children[i],
                    QRect(attributes.x, attributes.y, attributes.width, attributes.height) });
        }
    }
    if (children)
        XFree(children);
    return found;
}

void XSession::requestClose(unsigned long window) const
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(m_display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(m_display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(m_display, window, False, NoEventMask, &event);
    // No request with a reply follows, so without the flush the message could stay in Xlib's
    // buffer.
    XFlush(m_display);
}

QImage XSession::grab(const QRect& area) const
{
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), area.x(), area.y(),
        static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()), AllPlanes,
        ZPixmap);
    if (!image)
        return {};
    QImage out(area.size(), QImage::Format_RGB32);
    // The low 24 bits are taken as red, green and blue and made opaque: 0x00FF8000 becomes
    // 0xFFFF8000.
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            out.setPixel(x, y, 0xFF000000u | (XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return out;
}

std::optional<PointerImage> XSession::pointerImage() const
{
    int event = 0;
    int error = 0;
    if (!XFixesQueryExtension(m_display, &event, &error))
        return std::nullopt;
    XFixesCursorImage* cursor = XFixesGetCursorImage(m_display);
    if (!cursor)
        return std::nullopt;
    PointerImage out;
    // XFixes gives the position of the hotspot, not of the image's top left corner.
    out.at = QPoint(cursor->x, cursor->y);
    out.size = QSize(cursor->width, cursor->height);
    // Pixels are ARGB, one to an unsigned long.
    for (int i = 0; i < int(cursor->width) * int(cursor->height); ++i)
        if ((cursor->pixels[i] >> 24) & 0xFF)
            ++out.opaquePixels;
    XFree(cursor);
    return out;
}

QStringList XSession::atomsOf(unsigned long window, const char* property) const
{
    QStringList names;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(m_display, window, XInternAtom(m_display, property, False), 0, 64, False,
            XA_ATOM, &type, &format, &items, &after, &data)
            != Success
        || !data)
        return names;
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    // The type and format are tested in the loop condition, so a property of another kind gives an
    // empty list and its data is still freed below.
    for (unsigned long i = 0; type == XA_ATOM && format == 32 && i < items; ++i) {
        if (char* name = XGetAtomName(m_display, atoms[i])) {
            names << QString::fromLatin1(name);
            XFree(name);
        }
    }
    XFree(data);
    return names;
}

void XSession::watchMaps()
{
    // The root's children are the top-level windows on a bare server, and the
    // window manager's frames where one runs: a map of either is seen here.
    XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
    // Waits until the server has taken the selection and discards events already queued, so the
    // count starts from here.
    XSync(m_display, True);
    m_maps = 0;
}

int XSession::mapsSinceWatch()
{
    // The round trip brings in events for maps the server has already handled, before the queue is
    // counted.
    XSync(m_display, False);
    while (XPending(m_display) > 0) {
        XEvent event {};
        XNextEvent(m_display, &event);
        // The same selection also reports creations, moves and unmaps, which are dropped. The
        // total grows across calls, and a window mapped twice counts twice.
        if (event.type == MapNotify)
            ++m_maps;
    }
    return m_maps;
}

OwnXServer::OwnXServer(QSize size)
{
    // Xvfb writes the display number it took to the descriptor given; a pipe
    // of QProcess's own (its output channel) serves as that descriptor.
    m_server.setProcessChannelMode(QProcess::SeparateChannels);
    m_server.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
            QStringLiteral("-nolisten"), QStringLiteral("tcp") });
    if (!m_server.waitForStarted(10000))
        return;
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // The newline shows that the number is complete: a read could end after the 1 of 12. The loop
    // also ends when the server exits.
    while (!out.contains('\n') && timer.elapsed() < 10000 && m_server.state() == QProcess::Running)
        if (m_server.waitForReadyRead(200))
            out += m_server.readAllStandardOutput();
    const QByteArray number = out.trimmed();
    if (number.isEmpty())
        return;
    const QString display = QStringLiteral(":") + QString::fromLatin1(number);
    // The display name is kept only once a connection has succeeded, so ok() means that clients
    // can connect.
    if (waitUntil([&] { return XSession(display).ok(); }, std::chrono::seconds(10)))
        m_display = display;
}

OwnXServer::~OwnXServer()
{
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(5000)) {
            m_server.kill();
            m_server.waitForFinished();
        }
    }
}

bool runOn(const QString& display, const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // Blocks without handling the test's events, unlike xdotool() below, so the program must not
    // depend on a window of the test answering.
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

bool xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    // Waiting through waitUntil lets the test's own windows receive the input while xdotool still
    // runs.
    return waitUntil([&] { return p.state() == QProcess::NotRunning; }, std::chrono::seconds(10))
        && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The comparison is strict: at tolerance 40 a channel may differ by 39 but not by 40, and
// tolerance 0 matches nothing.
bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) < tolerance && std::abs(qGreen(a) - qGreen(b)) < tolerance
        && std::abs(qBlue(a) - qBlue(b)) < tolerance;
}

// The result is the middle of the box around the matching pixels, not their average, so one stray
// match far away moves it.
std::optional<QPoint> centreOf(const QImage& shot, QRgb colour, int tolerance, int minimum)
{
    QRect found;
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y);
            // Tolerance 0 needs the exact comparison, since near() would reject even equal
            // colours. That comparison includes alpha, so for an RGB32 picture the colour must be
            // opaque, as qRgb() makes it.
            if (tolerance > 0 ? near(p, colour, tolerance) : p == colour) {
                found = found.united(QRect(x, y, 1, 1));
                ++count;
            }
        }
    // At least one pixel is required even when minimum is 0, so an empty box never yields a
    // centre.
    if (count < std::max(minimum, 1))
        return std::nullopt;
    // Halves round down: matches from x = 10 to 13 give 11.
    return found.center();
}

} // namespace karumia::e2e
