// SPDX-License-Identifier: MIT
// Base fixture for tests of the real browser window: the program's folder is a
// temporary folder of the test's own and the settings record starts fresh.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>

#include "common/app_settings.h"
#include "browser/karumia_main.h"
#include "platform/program_folder.h"

namespace karumia::testsupport {

class BrowserWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        platform::setProgramFolderOverride(m_dir.path());
        AppSettings = AppSettingsRecord();
    }
    void TearDown() override { platform::setProgramFolderOverride(QString()); }

    // The window made and loaded as the program starts it.
    static std::unique_ptr<browser::Karumia_main> loadWindow()
    {
        auto window = std::make_unique<browser::Karumia_main>();
        window->Form_Load();
        return window;
    }

    QTemporaryDir m_dir;
};

} // namespace karumia::testsupport
