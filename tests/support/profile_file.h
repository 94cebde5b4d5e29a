// SPDX-License-Identifier: MIT
// A profile file of the test's own in a temporary folder, with its bytes put and
// read back whole, and the profile write call on it.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include "platform/files/profile.h"

namespace karumia::testsupport {

class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path() const { return m_dir.filePath(QStringLiteral("test.ini")); }
    QByteArray file() const { return QFile::encodeName(path()); }
    void put(const QByteArray& bytes)
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray bytes() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool set(const char* section, const char* key, const char* value)
    {
        return platform::WritePrivateProfileStringA(section, key, value, file().constData());
    }

    QTemporaryDir m_dir;
};

} // namespace karumia::testsupport
