// SPDX-License-Identifier: MIT
#include "platform/files/folder_watch.h"

#include <cerrno>
#include <thread>

#include <sys/inotify.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>

#include "platform/files/file_names.h"
#include "platform/logging.h"

namespace karumia::platform {

// The inotify descriptor, open for as long as the watch or a thread still
// setting one up holds it.
struct FolderWatch::Shared {
    int fd = -1;
    Shared()
        : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
    }
    ~Shared()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
};

namespace {

// Entries made, removed, renamed or changed in their rights; the folder itself
// removed or moved away.
constexpr std::uint32_t kWatched = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

FolderWatch::FolderWatch(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    if (m_shared->fd < 0) {
        qCDebug(lcPlatform) << "no folder watch:" << errno;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_shared->fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &FolderWatch::readEvents);
}

FolderWatch::~FolderWatch() = default;

void FolderWatch::watch(const QString& folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    const std::uint64_t request = ++m_request;
    if (m_watch >= 0) {
        ::inotify_rm_watch(m_shared->fd, m_watch); // on the descriptor only: touches no folder
        m_watch = -1;
    }
    m_early.clear();
    if (folder.isEmpty() || m_shared->fd < 0)
        return;
    QPointer<FolderWatch> self(this);
    std::thread([shared = m_shared, folder, request, self] {
        const int watch
            = ::inotify_add_watch(shared->fd, encodeFileName(folder).constData(), kWatched);
        const int error = errno;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // The pointer is looked at on the owner's thread, where it can go.
        QMetaObject::invokeMethod(app, [shared, folder, request, self, watch, error] {
            if (self && self->m_shared == shared) {
                if (watch < 0)
                    qCDebug(lcPlatform) << "folder not watched:" << folder << error;
                self->placed(folder, request, watch);
            } else if (watch >= 0) {
                ::inotify_rm_watch(shared->fd, watch);
            }
        });
    }).detach();
}

void FolderWatch::placed(const QString& folder, std::uint64_t request, int watch)
{
    if (request != m_request) {
        // The same folder asked for again shares the descriptor's watch of it.
        if (watch >= 0 && folder != m_folder)
            ::inotify_rm_watch(m_shared->fd, watch);
        return;
    }
    m_watch = watch;
    const bool early = m_early.contains(watch);
    m_early.clear();
    emit settled(watch >= 0);
    if (early)
        emit changed();
}

void FolderWatch::readEvents()
{
    alignas(inotify_event) char buffer[4096];
    bool changes = false;
    for (;;) {
        const ssize_t n = ::read(m_shared->fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (m_watch >= 0 && event->wd == m_watch)
                changes = true;
            else if (m_watch < 0)
                m_early.insert(event->wd); // perhaps the watch on its way here

            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    if (changes)
        emit changed();
}

} // namespace karumia::platform
