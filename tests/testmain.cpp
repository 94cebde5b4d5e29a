// SPDX-License-Identifier: MIT
// Shared main for the test binaries: widget tests need a QApplication; the
// window-free ones get a QCoreApplication (karumia_add_test ... CORE), or a
// QGuiApplication where they paint text into pictures (GUI), so they load no
// Qt Widgets.
#include <gtest/gtest.h>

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

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A real-X test started where no X server runs gets the offscreen platform,
    // sees it is not on X, and reports itself skipped instead of aborting.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform == QLatin1String("xcb"))
        && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    return RUN_ALL_TESTS();
}
