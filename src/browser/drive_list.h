// SPDX-License-Identifier: MIT
// The drive list of the browser window: the user's home and Pictures folders,
// then the mounted file systems, root first, shown by mount point. The mounts
// come from the mount table without touching them; whether each answers is
// asked on a thread of its own, and one that does not answer in time (a
// network mount whose server is gone) stays listed, marked unavailable.
#pragma once

#include <chrono>

#include <QComboBox>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include "platform/files/volumes.h"

namespace karumia::browser {

class DriveList : public QComboBox {
    Q_OBJECT
public:
    // How long a volume may take to answer before it shows as unavailable.
    static constexpr std::chrono::milliseconds AnswerLimit = platform::SilentAfter;

    explicit DriveList(QWidget* parent = nullptr);
    // Re-reads the mount table and asks each volume again.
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
    // False while the volume at mountPoint has not answered, or failed.
    bool available(const QString& mountPoint) const;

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
    enum class Volume { Asked, Answers, Fails, Silent };
    void select(const QString& mountPoint);
    void ask(const QString& mountPoint);
    void answered(const QString& mountPoint, bool answers);
    void giveUpWaiting();
    void showState(const QString& mountPoint);

    QString m_drive;
    QStringList m_places; // home and Pictures folders, as listed
    QHash<QString, Volume> m_volumes; // what each listed mount point last told
    QSet<QString> m_waiting; // asked, not answered yet
    QTimer m_limit;
};

} // namespace karumia::browser
