// SPDX-License-Identifier: MIT
// Shared main for the test binaries: widget tests need a QApplication; the
// window-free ones get a QCoreApplication (karumia_add_test ... CORE), or a
// QGuiApplication where they paint text into pictures (GUI), so they load no
// Qt Widgets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#if defined(KARUMIA_TEST_CORE)
#include <QCoreApplication>
using Application = QCoreApplication;
#elif defined(KARUMIA_TEST_GUI)
#include <QGuiApplication>
using Application = QGuiApplication;
#else
#include <QApplication>
using Application = QApplication;
#endif

#include <QFile>
#include <QTemporaryDir>

#include "common/background_job.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A real-X test started where no X server runs gets the offscreen platform,
    // sees it is not on X, and reports itself skipped instead of aborting.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform == QLatin1String("xcb"))
        && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The desktop's thumbnail cache of a run is a folder of its own, never the
    // user's: each test that looks at it names its own.
    QTemporaryDir cache;
    if (cache.isValid())
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));
    Application app(argc, argv);
    const int rc = RUN_ALL_TESTS();
    // A read or decode a test gave up on ends before the libraries go, or, when
    // it never does (a hung file), the run ends without tearing them down.
    if (!karumia::common::waitForBackgroundWork(std::chrono::seconds(10))) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
