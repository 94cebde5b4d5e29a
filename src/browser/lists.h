// SPDX-License-Identifier: MIT
// The drive, folder and file lists of the browser window. Drives are the
// user's home and Pictures folders, then the mounted file systems, root
// first, shown by mount point. Hidden entries are
// left out; names are in the order a person expects (the user's locale,
// numbers by value, letter case ignored).
#pragma once

#include <cstdint>

#include <QComboBox>
#include <QFileSystemWatcher>
#include <QListWidget>
#include <QStringList>
#include <QTimer>

#include "browser/name_rules.h"

namespace karumia::browser {

class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(QWidget* parent = nullptr);
    // Re-reads the mounted file systems.
    void refreshDrives();
    QString drive() const { return m_drive; }
    // Selects the entry that holds path (without a change signal when quiet).
    // Returns the entry's folder.
    QString setDrive(const QString& path, bool quiet = false);
    // The entry that holds path: the nearest of the home folder, the Pictures
    // folder and the mount point above it.
    QString placeOf(const QString& path) const;
    // The mount point that holds path.
    static QString mountPointOf(const QString& path);

    // Volumes mounted since the last look are listed when the list opens.
    void showPopup() override;

signals:
    void driveChanged(const QString& mountPoint);

protected:
    // With the keyboard focus the box wears the focus frame.
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void select(const QString& mountPoint);
    QString m_drive;
    QStringList m_places; // home and Pictures folders, as listed
};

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
    QStringList m_subfolders; // as listed
    QFileSystemWatcher* m_watch = nullptr;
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

private:
    QString m_pattern;
    QString m_path;
    QStringList m_names;
    std::uint64_t m_generation = 0; // of refresh(), which may be overtaken while it reads
};

} // namespace karumia::browser
