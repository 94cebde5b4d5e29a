// SPDX-License-Identifier: MIT
// The menu of a cell, as file managers and picture browsers of the desktop
// have it (a right click, or the menu key): open the viewer, copy the file,
// open it in another program, show it in its folder, move it to the trash.
// Delete moves the selected cell's file to the trash as the menu does.
#include "browser/karumia_main.h"

#include <chrono>

#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>

#include "browser/desktop_controls.h"
#include "browser/file_transfer.h"
#include "browser/lists.h"
#include "browser/name_rules.h"
#include "browser/thumbnails/thumbnail_rules.h"
#include "browser/thumbs_state.h"
#include "browser/volume_wait.h"
#include "platform/desktop/desktop_apps.h"
#include "platform/desktop/fonts.h"
#include "platform/files/file_system.h"
#include "platform/files/trash.h"
#include "platform/logging.h"

namespace karumia::browser {
namespace {

// How long the file's storage may take to answer before the move is given up.
constexpr auto TrashAnswerLimit = std::chrono::milliseconds(2000);

QListWidgetItem* itemOf(const QListWidget* list, const QString& key)
{
    for (int i = 0; i < list->count(); ++i)
        if (QListWidgetItem* item = list->item(i); item->data(Karumia_main::KeyRole) == key)
            return item;
    return nullptr;
}

// Why a file stayed, in one sentence.
QString refusal(const platform::TrashResult& result)
{
    switch (result.outcome) {
    case platform::TrashOutcome::NotPermitted:
        return QStringLiteral("このフォルダを変更する権限がありません。");
    case platform::TrashOutcome::ReadOnly:
        return QStringLiteral("読み取り専用の場所にあります。");
    case platform::TrashOutcome::NoTrash:
        return QStringLiteral("この場所にはゴミ箱がありません。");
    case platform::TrashOutcome::Gone:
        return QStringLiteral("ファイルが見つかりません。");
    case platform::TrashOutcome::Moved:
    case platform::TrashOutcome::Failed:
        break;
    }
    return QStringLiteral("ファイルシステムが移動を拒みました（%1）。")
        .arg(QString::fromLocal8Bit(std::strerror(result.error)));
}

} // namespace

void Karumia_main::wireCellMenu()
{
    auto* list = static_cast<ThumbnailList*>(LVPic);
    connect(list, &ThumbnailList::menuRequested, this, &Karumia_main::showCellMenu);
    connect(list, &ThumbnailList::deletePressed, this,
        [this](QListWidgetItem* item) { trashFile(item->data(KeyRole).toString()); });
}

void Karumia_main::showCellMenu(QListWidgetItem* item, const QPoint& globalPos)
{
    if (!item || unloaded())
        return;
    m_menuKey = item->data(KeyRole).toString();
    if (!m_cellMenu) {
        m_cellMenu = new QMenu(this);
        m_cellMenu->setFont(platform::uiFont());
        m_cellMenu->setAccessibleName(QStringLiteral("サムネイルのメニュー"));
        QAction* open = m_cellMenu->addAction(QStringLiteral("開く"), this, [this] {
            // As a double-click does, on the cell the menu belongs to.
            if (QListWidgetItem* cell = itemOf(LVPic, m_menuKey)) {
                LVPic->setCurrentItem(cell, QItemSelectionModel::ClearAndSelect);
                LVPic_MouseDown(cell);
                LVPic_DblClick();
            }
        });
        m_cellMenu->setDefaultAction(open);
        m_cellMenu->addAction(QStringLiteral("コピー"), this, [this] { copyFile(m_menuKey); });
        m_cellMenu->addSeparator();
        m_cellMenu->addAction(QStringLiteral("別のアプリで開く"), this,
            [this] { platform::openWithChooser(m_menuKey, this); });
        m_cellMenu->addAction(QStringLiteral("フォルダを開く"), this,
            [this] { platform::showInFileManager(m_menuKey); });
        m_cellMenu->addSeparator();
        m_cellMenu->addAction(
            QStringLiteral("ゴミ箱へ移動"), this, [this] { trashFile(m_menuKey); });
    }
    m_cellMenu->popup(globalPos);
}

void Karumia_main::trashFile(const QString& key)
{
    if (key.isEmpty() || unloaded())
        return;
    // Storage that no longer answers (a share whose server went) holds the
    // move for good: it is asked in time whether it answers at all.
    const QString folder = QFileInfo(key).absolutePath();
    const std::optional<bool> answered = askInTime(
        volumeOf(folder), [key] { return !platform::pathMissing(key); }, TrashAnswerLimit,
        [this] { return !unloaded(); });
    if (unloaded())
        return;
    if (!answered) {
        tellTrashRefused(key, QStringLiteral("保存先が応答しません。"));
        return;
    }
    const platform::TrashResult result = platform::moveToTrash(key);
    switch (result.outcome) {
    case platform::TrashOutcome::Moved:
        qCDebug(lcBrowser) << "trash:" << key << "->" << result.trashedPath;
        dropCell(key);
        return;
    case platform::TrashOutcome::Gone:
        // Gone meanwhile: the cell showed a file that is no more.
        dropCell(key);
        return;
    default:
        qCDebug(lcBrowser) << "trash: refused" << key << "errno" << result.error;
        tellTrashRefused(key, refusal(result));
        return;
    }
}

void Karumia_main::tellTrashRefused(const QString& key, const QString& why)
{
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("かるみあ"),
        QStringLiteral("「%1」をゴミ箱へ移動できません。%2")
            .arg(visibleName(QFileInfo(key).fileName()), why),
        QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void Karumia_main::dropCell(const QString& key)
{
    ThumbsState& t = thumbs();
    if ((t.rebuild && t.rebuild->running()) || messageShown()) {
        // A rebuild under way places its cells by their rows: the folder is
        // read again, after the handler that is running.
        QMetaObject::invokeMethod(this, &Karumia_main::refreshFolder, Qt::QueuedConnection);
        return;
    }
    if (key.startsWith(FilePath))
        File1->removeFile(key.mid(FilePath.size()));
    ImgThumb.remove(key);
    Dict.remove(key);
    t.contentKeys.remove(key);
    // The folder's signature stands for the files listed: those left.
    QString concatenation;
    for (int i = 0; i < ImgThumb.count(); ++i)
        concatenation += ImgThumb.entryTag(i);
    bool ok = true;
    const std::int32_t signature = t.crc.CalculateString(concatenation, &ok);
    if (ok)
        ImgThumb.tag = checksumText(signature);

    QListWidgetItem* item = itemOf(LVPic, key);
    if (!item)
        return;
    const int row = LVPic->row(item);
    const bool selected = item->isSelected();
    delete LVPic->takeItem(row);
    if (!selected)
        return;
    dropPendingPreview();
    // The cell that took its place is selected and previewed, as file managers do.
    if (QListWidgetItem* next = LVPic->item(std::min(row, LVPic->count() - 1))) {
        LVPic->setCurrentItem(next, QItemSelectionModel::ClearAndSelect);
        LVPic_ItemClick(next);
    } else {
        LblOnOff(false);
    }
}

} // namespace karumia::browser
