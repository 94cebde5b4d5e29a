// SPDX-License-Identifier: MIT
// The test whether another instance of the program is running: a lock file in
// the user's runtime folder. The lock of a run that crashed is taken over.
#pragma once

#include <memory>

#include <QString>

class QLockFile;

namespace karumia::platform {

class SingleInstance {
public:
    // lockFolder empty: the user's runtime folder (XDG_RUNTIME_DIR).
    explicit SingleInstance(
        const QString& name = QStringLiteral("karumia"), const QString& lockFolder = QString());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False only when another running instance holds the lock; a folder that
    // cannot hold a lock at all lets the program start.
    bool acquire();
    QString lockPath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace karumia::platform
