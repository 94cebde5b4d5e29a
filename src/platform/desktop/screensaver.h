// SPDX-License-Identifier: MIT
// Holds off the desktop's screensaver and screen blanking while it lives:
// the freedesktop ScreenSaver inhibit over the session bus, else the X11
// screen saver suspend, else nothing (quietly).
#pragma once

#include <cstdint>

#include <QString>

struct _XDisplay;

namespace karumia::platform {

class ScreenSaverInhibit {
public:
    enum class Kind { None, DBus, X11 };

    explicit ScreenSaverInhibit(const QString& reason);
    ~ScreenSaverInhibit();
    ScreenSaverInhibit(const ScreenSaverInhibit&) = delete;
    ScreenSaverInhibit& operator=(const ScreenSaverInhibit&) = delete;

    Kind kind() const { return m_kind; }
    // Lets the screensaver run again; also done by the destructor.
    void release();

private:
    bool inhibitOverDBus(const QString& reason);
    bool suspendX11();

    Kind m_kind = Kind::None;
    std::uint32_t m_cookie = 0;
    _XDisplay* m_display = nullptr;
};

} // namespace karumia::platform
