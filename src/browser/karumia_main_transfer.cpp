// SPDX-License-Identifier: MIT
// Files between the browser and other programs: a cell goes out by Ctrl+C or a
// drag (the list's own, desktop_controls.cpp, file_transfer.cpp), and a picture
// or a folder dropped onto the window opens as a path handed to it does: the
// folder, with the picture selected. Any other drop is refused.
#include "browser/karumia_main.h"

#include <chrono>
#include <utility>

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QListWidget>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "browser/file_transfer.h"
#include "browser/name_rules.h"
#include "browser/open_target.h"
#include "browser/volume_wait.h"
#include "platform/files/file_system.h"
#include "platform/picture/picture.h"

namespace karumia::browser {
namespace {

static_assert(Karumia_main::KeyRole == CellKeyRole);

// How long a drag coming in may hold the window while the volume tells whether
// it brings a folder: no events are handled meanwhile.
constexpr auto FolderAnswerLimit = std::chrono::milliseconds(50);

bool picturesName(const QString& path)
{
    static const PatternList pictures(platform::readablePicturePatterns().join(QLatin1Char(';')));
    return pictures.matches(QFileInfo(path).fileName());
}

} // namespace

void Karumia_main::wireTransfers()
{
    // A static icon list takes no drags; its cells still go out to other programs.
    LVPic->setDragEnabled(true);
    setAcceptDrops(true);
}

QString Karumia_main::dropTarget(const QDropEvent& event) const
{
    // A cell of this very window let go over it is no path handed over.
    if (const auto* source = qobject_cast<const QWidget*>(event.source());
        source && (source == this || isAncestorOf(source)))
        return QString();
    const QMimeData* data = event.mimeData();
    if (!data || !data->hasUrls() || data->urls().isEmpty())
        return QString();
    // Several files open the folder of the first, as on the command line.
    const QString path
        = absoluteOpenPath(QString::fromLatin1(data->urls().constFirst().toEncoded()));
    if (path.isEmpty())
        return QString(); // not a local file
    if (picturesName(path))
        return path;
    const std::optional<bool> folder = askInTime(
        volumeOf(path), [path] { return platform::isListableFolder(path); }, FolderAnswerLimit);
    return folder.value_or(false) ? path : QString();
}

void Karumia_main::dragEnterEvent(QDragEnterEvent* event)
{
    m_dropTarget = unloaded() ? QString() : dropTarget(*event);
    if (m_dropTarget.isEmpty()) {
        event->ignore(); // the no-drop pointer
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void Karumia_main::dragMoveEvent(QDragMoveEvent* event)
{
    if (m_dropTarget.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void Karumia_main::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropTarget.clear();
}

void Karumia_main::dropEvent(QDropEvent* event)
{
    QString path = std::exchange(m_dropTarget, QString());
    if (path.isEmpty() && !unloaded())
        path = dropTarget(*event);
    if (path.isEmpty() || unloaded()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // After the drop has been answered: the other program's drag ends at once,
    // however long the folder takes to read.
    QTimer::singleShot(0, this, [this, path] { openPath(path); });
}

} // namespace karumia::browser
