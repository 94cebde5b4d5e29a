// SPDX-License-Identifier: MIT
#include "browser/lists.h"

#include <algorithm>
#include <chrono>
#include <future>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPainter>
#include <QScrollBar>
#include <QStorageInfo>

#include "browser/desktop_controls.h"
#include "platform/file_names.h"
#include "platform/file_system.h"
#include "platform/logging.h"
#include "platform/user_folders.h"

namespace karumia::browser {
namespace {

constexpr int kFolderDataRole = Qt::UserRole;

QString cleanFolder(const QString& folder)
{
    QString p = QDir::cleanPath(QDir(folder).absolutePath());
    return p.isEmpty() ? QStringLiteral("/") : p;
}

bool canList(const QString& folder)
{
    return platform::isListableFolder(folder);
}

// How long a listing may hold the window before the window goes on handling
// events while it waits.
constexpr auto QuietListing = std::chrono::milliseconds(50);

// Lists (and sorts) on a thread of its own. A folder of a hundred thousand
// names takes a good part of a second; the window keeps repainting meanwhile,
// and its end button, close box and folder list keep working. A handler run
// during the wait may start a newer listing: the caller checks for that.
QStringList listAside(std::function<QStringList()> work)
{
    std::future<QStringList> names = std::async(std::launch::async, [work = std::move(work)] {
        QStringList result = work();
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection); // wakes the wait below
        return result;
    });
    if (names.wait_for(QuietListing) != std::future_status::ready && QCoreApplication::instance()) {
        while (names.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return names.get();
}

QStringList listSubfolders(const QString& folder)
{
    return listAside([folder] {
        QStringList names = platform::listFolder(folder, platform::EntryKind::Folders);
        sortNames(names);
        return names;
    });
}

QListWidgetItem* addFolderItem(
    QListWidget* list, const QString& text, const QString& folder, int depth)
{
    auto* item = new QListWidgetItem(QString(depth * 2, u' ') + text, list);
    item->setData(kFolderDataRole, folder);
    item->setToolTip(folder);
    return item;
}

} // namespace

DriveList::DriveList(QWidget* parent)
    : QComboBox(parent)
{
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
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady())
            roots << volume.rootPath();
    }
    roots.removeDuplicates();
    roots.removeAll(QStringLiteral("/"));
    std::sort(roots.begin(), roots.end());
    roots.prepend(QStringLiteral("/"));
    const QString current = m_drive;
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
    for (const QString& root : roots)
        addItem(root, root);
    if (!current.isEmpty())
        select(current);
    else
        m_drive = itemData(currentIndex()).toString();
}

void DriveList::showPopup()
{
    refreshDrives();
    QComboBox::showPopup();
}

QString DriveList::mountPointOf(const QString& path)
{
    // Qt reads a path as UTF-8, so a folder whose name is not has no volume to
    // it: the nearest folder above whose name is UTF-8 stands on the same one.
    QString at = path;
    while (platform::encodeFileName(at) != at.toUtf8()) {
        const qsizetype slash = at.lastIndexOf(u'/');
        at = slash > 0 ? at.left(slash) : QStringLiteral("/");
    }
    QStorageInfo info(at);
    QString root = info.isValid() ? info.rootPath() : QString();
    return root.isEmpty() ? QStringLiteral("/") : root;
}

QString DriveList::placeOf(const QString& path) const
{
    QString best = mountPointOf(path);
    for (const QString& place : m_places) {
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
        addItem(mountPoint, mountPoint);
        index = count() - 1;
    }
    setCurrentIndex(index);
    m_drive = mountPoint;
}

QString DriveList::setDrive(const QString& path, bool quiet)
{
    const QString root = placeOf(path);
    const bool change = root != m_drive;
    {
        const QSignalBlocker blocker(this);
        select(root);
    }
    if (change && !quiet)
        emit driveChanged(root);
    return root;
}

FolderList::FolderList(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Room between the frame and the viewport for the focus frame's inner pixel.
    const int room = std::max(0, FocusFrameWidth - frameWidth());
    setViewportMargins(room, room, room, room);
    connect(this, &QListWidget::itemClicked, this, [this] { emit clicked(); });
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (item)
            setPath(item->data(kFolderDataRole).toString());
    });
}

bool FolderList::event(QEvent* event)
{
    const bool handled = QListWidget::event(event);
    if (event->type() == QEvent::Paint && hasFocus()) {
        QPainter painter(this);
        drawFocusFrame(painter, *this, rect());
    } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        update();
    }
    return handled;
}

bool FolderList::setPath(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString p = cleanFolder(folder);
    if (!canList(p)) {
        qCDebug(lcBrowser) << "folder cannot be listed:" << p;
        return false;
    }
    if (p == m_path)
        return true;
    m_path = p;
    refresh();
    if (m_path != p)
        return true; // a newer folder was chosen while this one was read, and announced
    emit changed();
    return true;
}

QListWidgetItem* FolderList::addChain()
{
    QString at = QStringLiteral("/");
    QListWidgetItem* current = addFolderItem(this, QStringLiteral("/"), at, 0);
    int depth = 0;
    for (const QString& part : m_path.split(u'/', Qt::SkipEmptyParts)) {
        at = at == QStringLiteral("/") ? at + part : at + u'/' + part;
        current = addFolderItem(this, part, at, ++depth);
    }
    return current;
}

void FolderList::addSubfolders(const QStringList& names)
{
    const int depth = int(m_path.split(u'/', Qt::SkipEmptyParts).size()) + 1;
    for (const QString& name : names)
        addFolderItem(this, name,
            m_path == QStringLiteral("/") ? m_path + name : m_path + u'/' + name, depth);
}

void FolderList::refresh()
{
    clear();
    m_subfolders.clear();
    if (m_path.isEmpty())
        return;
    QListWidgetItem* current = addChain();
    const std::uint64_t generation = ++m_generation;
    const QStringList subfolders = listSubfolders(m_path);
    if (generation != m_generation)
        return; // a newer refresh has filled the list
    addSubfolders(subfolders);
    m_subfolders = subfolders;
    setCurrentItem(current);
    watch();
}

void FolderList::updateSubfolders()
{
    if (m_path.isEmpty())
        return;
    const QString folder = m_path;
    const std::uint64_t generation = ++m_generation;
    const QStringList subfolders = listSubfolders(folder);
    if (generation != m_generation || folder != m_path || subfolders == m_subfolders)
        return;
    const QString kept = currentItem() ? currentItem()->data(kFolderDataRole).toString() : m_path;
    const int scrolled = verticalScrollBar()->value();
    clear();
    QListWidgetItem* current = addChain();
    addSubfolders(subfolders);
    m_subfolders = subfolders;
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(kFolderDataRole).toString() == kept)
            current = item(i);
    setCurrentItem(current);
    verticalScrollBar()->setValue(scrolled);
}

void FolderList::watch()
{
    if (!m_watch) {
        m_watch = new QFileSystemWatcher(this);
        m_watchPause = new QTimer(this);
        m_watchPause->setSingleShot(true);
        m_watchPause->setInterval(300);
        connect(m_watch, &QFileSystemWatcher::directoryChanged, this, [this] {
            if (!m_watchPause->isActive())
                m_watchPause->start();
        });
        connect(m_watchPause, &QTimer::timeout, this, &FolderList::updateSubfolders);
    }
    const QStringList watched = m_watch->directories();
    if (watched == QStringList { m_path })
        return;
    if (!watched.isEmpty())
        m_watch->removePaths(watched);
    if (!m_watch->addPath(m_path))
        qCDebug(lcBrowser) << "the folder shown cannot be watched:" << m_path;
}

FileList::FileList(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Each name is measured for the layout; a folder of a hundred thousand
    // files is laid out a batch at a time between events, not in one go.
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
}

void FileList::setPattern(const QString& pattern)
{
    m_pattern = pattern;
    refresh();
}

void FileList::setPath(const QString& folder)
{
    m_path = folder;
    refresh();
}

void FileList::refresh()
{
    const std::uint64_t generation = ++m_generation;
    m_names.clear();
    clear();
    if (m_path.isEmpty())
        return;
    // The lister's own patterns: expressions are not shared between threads.
    QStringList names = listAside([folder = m_path, pattern = m_pattern] {
        const PatternList patterns(pattern);
        QStringList found = platform::listFolder(folder, platform::EntryKind::Files,
            [&patterns](const QString& name) { return patterns.matches(name); });
        sortNames(found);
        return found;
    });
    if (generation != m_generation)
        return; // a newer refresh has filled the list
    m_names = std::move(names);
    addItems(m_names);
}

} // namespace karumia::browser
