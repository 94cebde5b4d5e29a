// SPDX-License-Identifier: MIT
#include "browser/drive_list.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>

#include "browser/desktop_controls.h"
#include "browser/volume_wait.h"
#include "platform/files/file_system.h"
#include "platform/files/user_folders.h"
#include "platform/files/volumes.h"
#include "platform/logging.h"

namespace karumia::browser {

// Fills a combo box with the user's folders and mount points, and keeps beside each mount point
// what it last answered. An entry's item data is its folder path, which also keys the state table,
// so labels can change freely. A refresh rebuilds the entries and asks about every mount point;
// the replies come back through the application's event loop, while one shared timer marks those
// that stay out too long. The chosen folder is held apart from the combo index, so it survives a
// rebuild, and driveChanged goes out only when that folder really changes.
DriveList::DriveList(QWidget* parent)
    : QComboBox(parent)
{
    m_limit.setSingleShot(true);
    m_limit.setTimerType(Qt::PreciseTimer); // never before the volume counts as silent
    m_limit.setInterval(AnswerLimit);
    connect(&m_limit, &QTimer::timeout, this, &DriveList::giveUpWaiting);
    refreshDrives();
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString chosen = itemData(index).toString();
        if (chosen == m_drive)
            return;
        m_drive = chosen;
        emit driveChanged(chosen);
    });
}

void DriveList::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        drawFocusFrame(painter, *this, rect());
    }
}

void DriveList::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
    // The frame is drawn in paintEvent, so gaining or losing the focus has to ask for a repaint.
    update();
}

void DriveList::focusOutEvent(QFocusEvent* event)
{
    QComboBox::focusOutEvent(event);
    update();
}

void DriveList::refreshDrives()
{
    QStringList roots;
    for (const platform::Mount& m : platform::userMounts())
        roots << m.point;
    roots.removeDuplicates();
    // Taken out and put back in front, "/" is listed once and first, even when the mount table did
    // not give it.
    roots.removeAll(QStringLiteral("/"));
    std::sort(roots.begin(), roots.end());
    roots.prepend(QStringLiteral("/"));
    const QString current = m_drive;
    // Holds to the end of the function: clearing and refilling move the current index, which must
    // not look like a choice.
    const QSignalBlocker blocker(this);
    clear();
    // Where a desktop user keeps pictures comes first; the folder names stand
    // in the tool tips.
    m_places.clear();
    const QString home = platform::homeFolder();
    const QString pictures = platform::picturesFolder();
    if (!roots.contains(home) && platform::isListableFolder(home)) {
        m_places << home;
        addItem(QStringLiteral("ホーム"), home);
        setItemData(count() - 1, home, Qt::ToolTipRole);
    }
    if (!pictures.isEmpty() && !roots.contains(pictures)) {
        m_places << pictures;
        addItem(QStringLiteral("ピクチャ"), pictures);
        setItemData(count() - 1, pictures, Qt::ToolTipRole);
    }
    // A mount point still listed keeps its last state until it answers anew, a new one starts as
    // Asked, and one that is gone drops out, which is how late replies for it are recognised.
    QHash<QString, Volume> known;
    for (const QString& root : roots) {
        addItem(root, root);
        known.insert(root, m_volumes.value(root, Volume::Asked));
    }
    m_volumes = known;
    for (const QString& root : roots)
        ask(root);
    if (!current.isEmpty())
        select(current);
    else
        m_drive = itemData(currentIndex()).toString();
}

void DriveList::ask(const QString& mountPoint)
{
    // The reply may come after this list is destroyed, so the pointer is tested only inside the
    // queued call.
    const QPointer<DriveList> list(this);
    const bool asked = platform::askVolume(
        mountPoint, [mountPoint] { return platform::volumeAnswers(mountPoint); },
        [list, mountPoint](bool answers) {
            if (QCoreApplication* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app,
                    [list, mountPoint, answers] {
                        if (list)
                            list->answered(mountPoint, answers);
                    },
                    Qt::QueuedConnection);
            }
        });
    if (asked) {
        m_waiting.insert(mountPoint);
        // A running timer is not restarted, or repeated refreshes could put off the verdict on the
        // first volume asked.
        if (!m_limit.isActive())
            m_limit.start(AnswerLimit);
    } else if (!m_waiting.contains(mountPoint)) {
        // The last question is still out: it has not answered for a while.
        m_volumes.insert(mountPoint, Volume::Silent);
    }
    showState(mountPoint);
}

void DriveList::answered(const QString& mountPoint, bool answers)
{
    m_waiting.remove(mountPoint);
    if (!m_volumes.contains(mountPoint))
        return; // no longer listed
    // A late answer also replaces Silent, so a volume that recovers loses its mark.
    m_volumes.insert(mountPoint, answers ? Volume::Answers : Volume::Fails);
    if (!answers)
        qCDebug(lcBrowser) << "volume cannot be read:" << mountPoint;
    showState(mountPoint);
}

void DriveList::giveUpWaiting()
{
    QSet<QString> younger;
    // The set is emptied first; only mount points still within their time are put back below.
    for (const QString& mountPoint : std::exchange(m_waiting, {})) {
        if (!m_volumes.contains(mountPoint))
            continue;
        // Asked a little after the one that started the timer: shown as silent
        // only once a change onto it would give up at once too.
        if (!platform::volumeSilent(mountPoint)) {
            younger.insert(mountPoint);
            continue;
        }
        qCDebug(lcBrowser) << "volume does not answer:" << mountPoint;
        m_volumes.insert(mountPoint, Volume::Silent);
        showState(mountPoint);
    }
    if (!younger.isEmpty()) {
        m_waiting = younger;
        // This also changes the timer's interval, which is why ask() passes AnswerLimit each time.
        m_limit.start(std::chrono::milliseconds(20));
    }
}

void DriveList::showState(const QString& mountPoint)
{
    const int index = findData(mountPoint);
    if (index < 0)
        return;
    const Volume state = m_volumes.value(mountPoint, Volume::Asked);
    QString text = mountPoint;
    if (state == Volume::Fails)
        text += QStringLiteral("（使用不可）");
    else if (state == Volume::Silent)
        text += QStringLiteral("（応答なし）");
    // Built from the bare mount point each time, so suffixes never pile up.
    setItemText(index, text);
    const bool unavailable = state == Volume::Fails || state == Volume::Silent;
    setItemData(index,
        unavailable ? QVariant(palette().color(QPalette::Disabled, QPalette::Text)) : QVariant(),
        Qt::ForegroundRole);
}

bool DriveList::available(const QString& mountPoint) const
{
    // A path without a state, such as the home entry, counts as available.
    return m_volumes.value(mountPoint, Volume::Answers) == Volume::Answers;
}

void DriveList::showPopup()
{
    refreshDrives();
    QComboBox::showPopup();
}

QString DriveList::mountPointOf(const QString& path)
{
    return volumeOf(path);
}

QString DriveList::placeOf(const QString& path) const
{
    QString best = mountPointOf(path);
    for (const QString& place : m_places) {
        // The added slash keeps /home/u2 out of /home/u. For /home/u/Pictures/a on "/", the
        // lengths 1, 7 and 16 make Pictures win.
        const bool holds = path == place || path.startsWith(place + u'/');
        if (holds && place.size() > best.size())
            best = place;
    }
    return best;
}

void DriveList::select(const QString& mountPoint)
{
    int index = findData(mountPoint);
    if (index < 0) {
        // A folder missing from the list gets an entry without a state.
        addItem(mountPoint, mountPoint);
        index = count() - 1;
    }
    setCurrentIndex(index);
    m_drive = mountPoint;
}

QString DriveList::setDrive(const QString& path, bool quiet)
{
    const QString root = placeOf(path);
    // Compared before select() overwrites m_drive.
    const bool change = root != m_drive;
    {
        // Ends with this block, since it would swallow driveChanged too.
        const QSignalBlocker blocker(this);
        select(root);
    }
    if (change && !quiet)
        emit driveChanged(root);
    return root;
}

} // namespace karumia::browser
