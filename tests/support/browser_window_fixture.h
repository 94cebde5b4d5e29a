// SPDX-License-Identifier: MIT
// Base fixture for tests of the real browser window: the program's folder and
// the home folder are a temporary folder of the test's own (so the browser
// starts there: it holds no Pictures folder) and the settings record starts
// fresh.
#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "browser/karumia_main.h"
#include "common/app_settings.h"
#include "platform/files/program_folder.h"

namespace karumia::testsupport {

class BrowserWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        platform::setProgramFolderOverride(m_dir.path());
        m_home = qgetenv("HOME");
        m_configHome = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(m_dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral(".config"))));
        AppSettings = AppSettingsRecord();
    }
    void TearDown() override
    {
        platform::setProgramFolderOverride(QString());
        qputenv("HOME", m_home);
        if (m_configHome.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_configHome);
    }

    // A folder of its own under the test's folder, made when missing.
    QString folder(const QString& name) const
    {
        const QString f = m_dir.filePath(name);
        QDir().mkpath(f);
        return f;
    }

    // The window made and loaded as the program starts it.
    static std::unique_ptr<browser::Karumia_main> loadWindow()
    {
        auto window = std::make_unique<browser::Karumia_main>();
        window->Form_Load();
        return window;
    }

    QTemporaryDir m_dir;
    QByteArray m_home;
    QByteArray m_configHome;
};

} // namespace karumia::testsupport
