// SPDX-License-Identifier: MIT
// かるみあ: a single instance, the fonts, then the browser window.
#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QSessionManager>

#include "browser/assets.h"
#include "browser/karumia_main.h"
#include "browser/open_target.h"
#include "browser/thumbnails/shared_cells.h"
#include "common/background_job.h"
#include "platform/desktop/end_signals.h"
#include "platform/desktop/fonts.h"
#include "platform/desktop/single_instance.h"
#include "platform/desktop/translations.h"
#include "platform/memory_use.h"
#include "platform/sandbox/decoder_pool.h"
#include "slideshow/karumia_slide.h"
#include "viewer/viewer_load.h"

int main(int argc, char** argv)
{
    karumia::platform::tuneAllocator(); // before any other thread
    QApplication app(argc, argv);
    // The class of the windows on X, whatever the program file is called.
    QCoreApplication::setApplicationName(QStringLiteral(KARUMIA_WM_CLASS));
    // Qt has taken its own options out of argv; what is left are paths.
    const QString path
        = karumia::browser::absoluteOpenPath(karumia::browser::commandLinePath(argc, argv));
    // A second start shows nothing and changes nothing; it only hands its path
    // to the running one and asks it to come to the front. One that does not
    // take it (it hangs on storage, or lingers after its end) is taken over.
    karumia::platform::SingleInstance instance;
    if (instance.start(path) == karumia::platform::SingleInstance::Start::HandedOver) {
        // It holds nothing to tidy; the window system's teardown is left out,
        // as on a Wayland display it can wait for the compositor without end.
        std::fflush(nullptr);
        std::_Exit(0);
    }
    // The decoder processes load their libraries while the window is made.
    karumia::platform::sandbox::startDecoders();
    karumia::slideshow::removeStaleMaster();
    // SIGTERM, SIGHUP and SIGINT end it as the end button does (below).
    karumia::platform::EndSignals endSignals;
    karumia::platform::installFontSubstitutes();
    karumia::platform::installQtTranslations();
    QApplication::setWindowIcon(karumia::browser::windowIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(KARUMIA_APP_ID));
    const int rc = [&app, &instance, &path, &endSignals] {
        karumia::browser::Karumia_main window;
        endSignals.setHandler([&window](int) { window.Cmd_End_Click(); });
        struct Unhandled {
            karumia::platform::EndSignals& ends;
            ~Unhandled() { ends.setHandler({}); } // before the window goes
        } unhandled { endSignals };
        // The session manager's request to save comes at logout and at a
        // checkpoint alike (Qt does not tell them apart): the settings are
        // written now, and the program ends when the session ends it (its die
        // closes the windows as the close box does), not at a checkpoint.
        QObject::connect(
            &app, &QGuiApplication::commitDataRequest, &window, [&window](QSessionManager&) {
                if (!window.unloaded())
                    window.Set_ini_File();
            });
        window.setStartPath(path);
        instance.setOpenHandler([&window](const QString& handed) { window.openPath(handed); });
        instance.setActivationHandler([&window] {
            // After the end it must not come back: the later start goes on as
            // the first instance. Before the window is first shown it comes up
            // in front anyway.
            if (window.unloaded())
                return false;
            if (window.isVisible())
                karumia::platform::bringToFront(&window);
            return true;
        });
        window.Form_Load();
        // The first folder is read before the event loop runs; an end asked for
        // while it was read (the end button, the close box) would be lost there.
        if (window.unloaded()) {
            bool open = false;
            for (const QWidget* w : QApplication::topLevelWidgets())
                open = open || w->isVisible();
            if (!open)
                return 0;
        }
        return QApplication::exec();
    }();
    // The thumbnails of the last cells made go into the desktop's cache first
    // (a write takes a millisecond; a cache that hangs is not waited for long).
    karumia::browser::waitForSharedWrites(std::chrono::milliseconds(500));
    // A read or decode that was given up on may still run on a worker (a file
    // on a hung mount may never answer); the program ends without tearing down
    // the libraries under it. The settings are written by now.
    if (karumia::common::backgroundWorkRunning() > 0) {
        instance.release();
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
