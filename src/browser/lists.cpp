// SPDX-License-Identifier: MIT
#include "browser/lists.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QScrollBar>

#include "browser/desktop_controls.h"
#include "browser/volume_wait.h"
#include "common/background_job.h"
#include "platform/desktop/pointer.h"
#include "platform/files/file_names.h"
#include "platform/files/file_system.h"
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

// How long a listing may go without a name before the folder counts as not
// answering (a readdir or a stat that never returns) and shows as empty.
constexpr auto SilentListing = std::chrono::milliseconds(2000);

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One listing on its worker; the worker owns a share of it for as long as
// it runs, which may be for ever.
struct Listing {
    std::mutex lock;
    bool done = false;
    QStringList names;
    std::atomic<std::int64_t> lastNameNs { nowNs() };
};

// Folders whose listing was given up and has not come back: asked again,
// they answer empty at once rather than tie down another thread. Window only.
QHash<QString, std::shared_ptr<Listing>>& givenUp()
{
    static QHash<QString, std::shared_ptr<Listing>> listings;
    return listings;
}

bool isDone(Listing& listing)
{
    const std::lock_guard<std::mutex> hold(listing.lock);
    return listing.done;
}

// Lists (and sorts) folder on a thread of its own. A folder of a hundred
// thousand names takes a good part of a second; the window keeps repainting
// meanwhile, and its end button, close box and folder list keep working. A
// handler run during the wait may start a newer listing or end the window:
// wanted() then turns false and the wait ends at once. nullopt when it ended
// so, or when the folder did not answer (work calls named() at each name).
using ListWork = std::function<QStringList(const std::function<void()>& named)>;
std::optional<QStringList> listAside(
    const QString& path, ListWork work, const std::function<bool()>& wanted)
{
    const QString folder = cleanFolder(path);
    auto& hung = givenUp();
    if (const auto earlier = hung.constFind(folder); earlier != hung.constEnd()) {
        if (!isDone(**earlier)) {
            qCDebug(lcBrowser) << "folder still does not answer, shown empty:" << folder;
            return std::nullopt;
        }
        hung.remove(folder);
    }
    auto listing = std::make_shared<Listing>();
    std::thread([listing, work = std::move(work)] {
        const common::StillRunning running; // the end leaves the libraries up under it
        QStringList names
            = work([&listing] { listing->lastNameNs.store(nowNs(), std::memory_order_relaxed); });
        {
            const std::lock_guard<std::mutex> hold(listing->lock);
            listing->names = std::move(names);
            listing->done = true;
        }
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] {}, Qt::QueuedConnection); // wakes the wait below
    }).detach();

    const auto deadline = std::chrono::steady_clock::now() + QuietListing;
    while (!isDone(*listing) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!isDone(*listing) && QCoreApplication::instance()) {
        const bool pointer = !platform::isHourglassPointer();
        if (pointer)
            platform::setHourglassPointer();
        QTimer look; // the silence is looked at even when nothing else happens
        look.start(100);
        while (!isDone(*listing)) {
            if (!wanted())
                break;
            const auto silent = std::chrono::nanoseconds(
                nowNs() - listing->lastNameNs.load(std::memory_order_relaxed));
            if (silent >= SilentListing) {
                qCDebug(lcBrowser) << "folder does not answer, shown empty:" << folder;
                hung.insert(folder, listing);
                break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        if (pointer)
            platform::setDefaultPointer();
    }
    const std::lock_guard<std::mutex> hold(listing->lock);
    if (!listing->done || !wanted())
        return std::nullopt;
    return std::move(listing->names);
}

std::optional<QStringList> listSubfolders(
    const QString& folder, const std::function<bool()>& wanted)
{
    return listAside(
        folder,
        [folder](const std::function<void()>& named) {
            QStringList names = platform::listFolder(
                folder, platform::EntryKind::Folders, [&named](const QString&) {
                    named();
                    return true;
                });
            sortNames(names);
            return names;
        },
        wanted);
}

QListWidgetItem* addFolderItem(
    QListWidget* list, const QString& text, const QString& folder, int depth)
{
    auto* item = new QListWidgetItem(QString(depth * 2, u' ') + visibleName(text), list);
    // A screen reader says the name, not the indent that shows the depth.
    item->setData(Qt::AccessibleTextRole, visibleName(text));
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
    followFocus(*this, *event);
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
        volumeOf(p), [p] { return platform::isListableFolder(p); }, FolderAnswerLimit,
        [this, choice] { return choice == m_choices; });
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
    if (m_path != p || choice != m_choices)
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
    const std::optional<QStringList> subfolders
        = listSubfolders(m_path, [this, generation] { return generation == m_generation; });
    if (generation != m_generation)
        return; // a newer refresh has filled the list
    if (subfolders) {
        addSubfolders(*subfolders);
        m_subfolders = *subfolders;
    }
    setCurrentItem(current);
    if (subfolders)
        watch();
    else if (m_watch)
        m_watch->watch({}); // a folder that did not answer is not asked to be watched either
}

void FolderList::stopReading()
{
    ++m_generation;
    ++m_choices;
}

void FolderList::updateSubfolders()
{
    if (m_path.isEmpty())
        return;
    const QString folder = m_path;
    const std::uint64_t generation = ++m_generation;
    const std::optional<QStringList> subfolders
        = listSubfolders(folder, [this, generation] { return generation == m_generation; });
    if (!subfolders || generation != m_generation || folder != m_path
        || *subfolders == m_subfolders)
        return;
    const QString kept = currentItem() ? currentItem()->data(kFolderDataRole).toString() : m_path;
    const int scrolled = verticalScrollBar()->value();
    clear();
    QListWidgetItem* current = addChain();
    addSubfolders(*subfolders);
    m_subfolders = *subfolders;
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(kFolderDataRole).toString() == kept)
            current = item(i);
    setCurrentItem(current);
    verticalScrollBar()->setValue(scrolled);
}

void FolderList::watch()
{
    if (!m_watch) {
        m_watch = new platform::FolderWatch(this);
        m_watchPause = new QTimer(this);
        m_watchPause->setSingleShot(true);
        m_watchPause->setInterval(300);
        connect(m_watch, &platform::FolderWatch::changed, this, [this] {
            if (!m_watchPause->isActive())
                m_watchPause->start();
        });
        connect(m_watchPause, &QTimer::timeout, this, &FolderList::updateSubfolders);
    }
    m_watch->watch(m_path);
}

FileList::FileList(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    const int room = std::max(0, FocusFrameWidth - frameWidth());
    setViewportMargins(room, room, room, room);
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
    std::optional<QStringList> names = listAside(
        m_path,
        [folder = m_path, pattern = m_pattern](const std::function<void()>& named) {
            const PatternList patterns(pattern);
            QStringList found = platform::listFolder(
                folder, platform::EntryKind::Files, [&patterns, &named](const QString& name) {
                    named();
                    return patterns.matches(name);
                });
            sortNames(found);
            return found;
        },
        [this, generation] { return generation == m_generation; });
    if (generation != m_generation || !names)
        return; // a newer refresh has filled the list, or the folder did not answer
    m_names = std::move(*names);
    QStringList shown;
    shown.reserve(m_names.size());
    for (const QString& name : m_names)
        shown << visibleName(name);
    addItems(shown);
}

bool FileList::event(QEvent* event)
{
    const bool handled = QListWidget::event(event);
    followFocus(*this, *event);
    return handled;
}

void FileList::stopReading()
{
    ++m_generation;
}

void FileList::removeFile(const QString& name)
{
    const qsizetype at = m_names.indexOf(name);
    if (at < 0)
        return;
    m_names.removeAt(at);
    delete takeItem(int(at));
}

} // namespace karumia::browser
