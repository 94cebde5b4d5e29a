// SPDX-License-Identifier: MIT
// Shared main for the test binaries: widget tests need a QApplication.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <QApplication>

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
    QApplication app(argc, argv);
    const int rc = RUN_ALL_TESTS();
    // A read or decode a test gave up on ends before the libraries go, or, when
    // it never does (a hung file), the run ends without tearing them down.
    if (!karumia::common::waitForBackgroundWork(std::chrono::seconds(10))) {
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
