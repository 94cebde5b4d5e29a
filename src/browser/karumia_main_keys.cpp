// SPDX-License-Identifier: MIT
// The keys users reach for in a picture browser, and the file name's label:
// Enter on a selected cell opens the viewer as a double-click does, F5 reads
// the folder again, a name longer than its label keeps its start and extension.
#include "browser/karumia_main.h"

#include <QDir>
#include <QKeySequence>
#include <QShortcut>

#include "browser/desktop_controls.h"
#include "browser/lists.h"
#include "platform/file_system.h"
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
    QString folder = Dir1->path();
    if (folder.isEmpty() || platform::isListableFolder(folder)) {
        folderChange();
        return;
    }
    // The folder shown went away (or was closed to us) since it was read.
    while (!platform::isListableFolder(folder) && folder != QStringLiteral("/"))
        folder = QDir::cleanPath(folder + QStringLiteral("/.."));
    qCDebug(lcBrowser) << "the folder shown cannot be read any more:" << Dir1->path() << "going to"
                       << folder;
    if (!Dir1->setPath(folder))
        folderChange();
}

} // namespace karumia::browser
