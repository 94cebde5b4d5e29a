// SPDX-License-Identifier: MIT
// One folder watched for entries made, removed or renamed in it. Setting the
// watch up looks the folder up, which on storage that hangs never returns: it
// is done on a thread of its own, and the changes arrive on the owner's thread.
#pragma once

#include <cstdint>
#include <memory>

#include <QObject>
#include <QSet>
#include <QString>

class QSocketNotifier;

namespace karumia::platform {

class FolderWatch : public QObject {
    Q_OBJECT
public:
    explicit FolderWatch(QObject* parent = nullptr);
    ~FolderWatch() override;
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // From now on folder is watched in place of the one before (empty: none).
    // Returns at once; a folder that does not answer is simply never watched.
    void watch(const QString& folder);
    QString folder() const { return m_folder; }
    // True once the watch of folder() is in place.
    bool isWatching() const { return m_watch >= 0; }

    struct Shared; // what a setting-up thread shares with the watch

signals:
    void changed();
    // The watch of folder() is in place, or could not be set up (watching false).
    void settled(bool watching);

private:
    void readEvents();
    void placed(const QString& folder, std::uint64_t request, int watch);

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QString m_folder;
    std::uint64_t m_request = 0;
    int m_watch = -1;
    QSet<int> m_early; // watches that told of changes before they were known here
};

} // namespace karumia::platform
