// SPDX-License-Identifier: MIT
// The drive, folder and file lists of the browser window (the drive list in
// drive_list.h). Hidden entries are left out; names are in the order a person
// expects (the user's locale, numbers by value, letter case ignored).
#pragma once

#include <cstdint>

#include <QListWidget>
#include <QStringList>
#include <QTimer>

#include "browser/drive_list.h"
#include "browser/name_rules.h"
#include "platform/files/folder_watch.h"

namespace karumia::browser {

class FolderList : public QListWidget {
    Q_OBJECT
public:
    explicit FolderList(QWidget* parent = nullptr);
    // The current folder, without a trailing "/" except the root "/".
    QString path() const { return m_path; }
    // False (and nothing changes) when the folder cannot be listed. Emits
    // changed() only when the folder really changes.
    bool setPath(const QString& folder);
    // Re-reads the subfolders from the disk. A large folder is read while the
    // window handles events, so a handler may run during the call.
    void refresh();
    // The folder shown is watched: a subfolder made or removed there appears
    // in or leaves the list, read again by this, which keeps the highlighted
    // entry and the scroll place and announces no change of folder.
    void updateSubfolders();
    // The watch of the folder shown (tests: whether it is in place).
    const platform::FolderWatch* folderWatch() const { return m_watch; }
    // A listing or a question about a folder that is waited for ends now,
    // its answer left unused (the window is closing).
    void stopReading();

signals:
    void changed();
    void clicked();

protected:
    // With the keyboard focus the list wears the focus frame on its edge,
    // outside the viewport, so scrolling never carries it along.
    bool event(QEvent* event) override;

private:
    // The path from the root down to the folder, its last entry returned.
    QListWidgetItem* addChain();
    void addSubfolders(const QStringList& names);
    void watch();

    QString m_path;
    std::uint64_t m_generation = 0; // of refresh(), which may be overtaken while it reads
    std::uint64_t m_choices = 0; // of setPath(), which may be overtaken while it asks
    QStringList m_subfolders; // as listed
    platform::FolderWatch* m_watch = nullptr;
    // A copy of many files into the folder is one look at it, not one per file.
    QTimer* m_watchPause = nullptr;
};

class FileList : public QListWidget {
    Q_OBJECT
public:
    explicit FileList(QWidget* parent = nullptr);
    QString pattern() const { return m_pattern; }
    void setPattern(const QString& pattern);
    QString path() const { return m_path; }
    void setPath(const QString& folder);
    void refresh();
    int count() const { return static_cast<int>(m_names.size()); }
    QString fileName(int i) const { return m_names.value(i); }
    QStringList fileNames() const { return m_names; }
    // A listing that is waited for ends now, its answer left unused.
    void stopReading();
    // The list without a file that went (to the trash), the rest as they were.
    void removeFile(const QString& name);

protected:
    // The focus frame, as the folder list wears it.
    bool event(QEvent* event) override;

private:
    QString m_pattern;
    QString m_path;
    QStringList m_names;
    std::uint64_t m_generation = 0; // of refresh(), which may be overtaken while it reads
};

} // namespace karumia::browser
