// SPDX-License-Identifier: MIT
#include "platform/single_instance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

#include "platform/logging.h"

namespace karumia::platform {

SingleInstance::SingleInstance(const QString& name, const QString& lockFolder)
{
    QString folder = lockFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_path = QDir(folder).filePath(name + QStringLiteral(".lock"));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Only a lock whose process is gone counts as stale, however old it is.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::acquire()
{
    if (m_lock->isLocked())
        return true;
    if (m_lock->tryLock(0))
        return true;
    if (m_lock->error() == QLockFile::LockFailedError) {
        qCDebug(lcPlatform) << "another instance holds" << m_path;
        return false;
    }
    // The runtime folder cannot hold a lock (missing, read-only): starting
    // without one is better than never starting at all.
    qCDebug(lcPlatform) << "no single-instance lock possible at" << m_path << m_lock->error();
    return true;
}

} // namespace karumia::platform
