// SPDX-License-Identifier: MIT
// The keys users reach for in a picture browser, and the file name's label:
// Enter on a selected cell opens the viewer as a double-click does, F5 reads
// the folder again, a name longer than its label keeps its start and extension.
#include "browser/karumia_main.h"

#include <chrono>
#include <memory>

#include <QDir>
#include <QKeySequence>
#include <QShortcut>

#include "browser/desktop_controls.h"
#include "browser/lists.h"
#include "browser/volume_wait.h"
#include "platform/files/file_system.h"
#include "platform/logging.h"

namespace karumia::browser {

void Karumia_main::wireDesktopKeys()
{
    if (auto* label = qobject_cast<OutlinedLabel*>(LblFilename))
        label->setElidesFileName(true);
    connect(static_cast<ThumbnailList*>(LVPic), &ThumbnailList::enterPressed, this,
        [this](QListWidgetItem* item) {
            LVPic_MouseDown(item);
            LVPic_DblClick();
        });
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WindowShortcut);
    connect(f5, &QShortcut::activated, this, &Karumia_main::refreshFolder);
}

void Karumia_main::refreshFolder()
{
    if (unloaded())
        return;
    // The selected picture stays selected, and its preview shown, where the
    // folder read again still lists it.
    if (const QListWidgetItem* selected = LVPic->currentItem(); selected && selected->isSelected())
        m_pendingSelection = selected->data(KeyRole).toString();
    const QString shown = Dir1->path();
    if (shown.isEmpty()) {
        folderChange();
        return;
    }
    // Looked at on the volume's question thread: the folder may be on a mount
    // that no longer answers. The nearest folder above it that is there comes
    // with the answer.
    auto above = std::make_shared<QString>();
    const std::optional<bool> there = askInTime(
        volumeOf(shown),
        [shown, above] {
            if (platform::isListableFolder(shown))
                return true;
            QString folder = shown;
            while (!platform::isListableFolder(folder) && folder != QStringLiteral("/"))
                folder = QDir::cleanPath(folder + QStringLiteral("/.."));
            *above = folder;
            return false;
        },
        std::chrono::milliseconds(2000), [this] { return !unloaded(); });
    if (unloaded())
        return;
    if (!there || *there) {
        // One that does not answer is read again all the same: its lists give up in time.
        folderChange();
        return;
    }
    // The folder shown went away (or was closed to us) since it was read.
    qCDebug(lcBrowser) << "the folder shown cannot be read any more:" << shown << "going to"
                       << *above;
    if (!Dir1->setPath(*above))
        folderChange();
}

} // namespace karumia::browser
