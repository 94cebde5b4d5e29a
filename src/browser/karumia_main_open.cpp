// SPDX-License-Identifier: MIT
// Paths handed to the browser window: the command line at start, and a later
// start's path while it runs. A folder opens itself; a picture opens its
// folder with the picture selected, in view and previewed, as a click shows it.
#include "browser/karumia_main.h"

#include <memory>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>

#include "browser/lists.h"
#include "browser/open_target.h"
#include "browser/volume_wait.h"
#include "common/app_settings.h"
#include "platform/logging.h"

namespace karumia::browser {
namespace {

// How long the volume of a path handed over may take to tell what it is.
constexpr auto TargetAnswerLimit = std::chrono::milliseconds(2000);

// openTargetOf, asked on the volume's question thread: a path on a mount that
// does not answer opens nothing, and the window answers meanwhile.
std::optional<OpenTarget> targetInTime(
    const QString& path, QString* why, const std::function<bool()>& wanted)
{
    struct Found {
        std::optional<OpenTarget> target;
        QString why;
    };
    auto found = std::make_shared<Found>();
    const std::optional<bool> answered = askInTime(
        volumeOf(QDir::cleanPath(path)),
        [path, found] {
            found->target = openTargetOf(path, &found->why);
            return true;
        },
        TargetAnswerLimit, wanted);
    if (!answered) {
        *why = QStringLiteral("its volume does not answer");
        return std::nullopt;
    }
    // Written before the answer was handed over, under its lock.
    *why = found->why;
    return found->target;
}

} // namespace

void Karumia_main::setStartPath(const QString& path)
{
    m_startPath = path;
}

QString Karumia_main::startFolder()
{
    if (m_startPath.isEmpty())
        return AppSettings.StartFolder;
    QString why;
    const std::optional<OpenTarget> target
        = targetInTime(m_startPath, &why, [this] { return !unloaded(); });
    if (!target) {
        qCDebug(lcBrowser) << "the path given at start opens nothing:" << m_startPath << why;
        return AppSettings.StartFolder;
    }
    aimAt(*target);
    return target->folder;
}

bool Karumia_main::openPath(const QString& path)
{
    if (unloaded())
        return false;
    QString why;
    const std::optional<OpenTarget> target
        = targetInTime(path, &why, [this] { return !unloaded(); });
    if (!target || unloaded()) {
        qCDebug(lcBrowser) << "the path handed over opens nothing:" << path << why;
        return false;
    }
    const bool patternChanged = aimAt(*target);
    if (Dir1->path() != target->folder) {
        // The folder-change handler selects the picture when the folder is read.
        if (!Dir1->setPath(target->folder)) {
            m_pendingSelection.clear();
            return false;
        }
        return true;
    }
    if (patternChanged)
        folderChange();
    else if (!messageShown()) // a rebuild that runs selects it when it is done
        selectPending();
    return true;
}

bool Karumia_main::aimAt(const OpenTarget& target)
{
    m_pendingSelection = target.file;
    if (target.file.isEmpty())
        return false;
    const QString name = QFileInfo(target.file).fileName();
    if (PatternList(File1->pattern()).matches(name))
        return false;
    // A picture the pattern list leaves out: the first entry of the box that
    // lists it, as though the user had picked it.
    for (int i = 0; i < Combo_Kind->count(); ++i) {
        const QString entry = Combo_Kind->itemText(i);
        if (!PatternList(entry).matches(name))
            continue;
        Combo_Kind->showText(entry);
        File1->setPattern(entry);
        AppSettings.FileFilter = entry;
        return true;
    }
    qCDebug(lcBrowser) << "no pattern of the list shows" << target.file;
    return false;
}

void Karumia_main::selectPending()
{
    const QString key = std::exchange(m_pendingSelection, QString());
    if (key.isEmpty())
        return;
    for (int i = 0; i < LVPic->count(); ++i) {
        QListWidgetItem* item = LVPic->item(i);
        if (item->data(KeyRole).toString() != key)
            continue;
        LVPic->setCurrentItem(item);
        LVPic->scrollToItem(item, QAbstractItemView::PositionAtCenter);
        LVPic_ItemClick(item);
        return;
    }
    qCDebug(lcBrowser) << "not in the thumbnail list:" << key;
}

} // namespace karumia::browser
