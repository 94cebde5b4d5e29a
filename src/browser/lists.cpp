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

#include "browser/desktop_controls.h"
#include "browser/volume_wait.h"
#include "platform/file_names.h"
#include "platform/file_system.h"
#include "platform/logging.h"

namespace karumia::browser {
namespace {

constexpr int kFolderDataRole = Qt::UserRole;

QString cleanFolder(const QString& folder)
{
    QString p = QDir::cleanPath(QDir(folder).absolutePath());
    return p.isEmpty() ? QStringLiteral("/") : p;
}

// How long a folder's volume may take to say whether the folder can be
// listed before the choice is given up (the window answers meanwhile).
constexpr auto FolderAnswerLimit = std::chrono::milliseconds(2000);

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
    auto* item = new QListWidgetItem(QString(depth * 2, u' ') + visibleName(text), list);
    item->setData(kFolderDataRole, folder);
    item->setToolTip(folder);
    return item;
}

} // namespace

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
    // Asked aside: the folder may be on a mount that never answers.
    const std::uint64_t choice = ++m_choices;
    const std::optional<bool> listable = askInTime(
        volumeOf(p), [p] { return platform::isListableFolder(p); }, FolderAnswerLimit);
    if (choice != m_choices)
        return true; // a newer folder was chosen while this one was asked about
    if (!listable) {
        qCDebug(lcBrowser) << "folder does not answer:" << p;
        return false;
    }
    if (!*listable) {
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
    QStringList shown;
    shown.reserve(m_names.size());
    for (const QString& name : m_names)
        shown << visibleName(name);
    addItems(shown);
}

} // namespace karumia::browser
