// SPDX-License-Identifier: MIT
// Karumia_main: the start-up window and the program's only long-lived one. It
// owns the drive, folder and file lists, the thumbnail list and preview, the
// three buttons, the start-up sequence and the folder-change handler. The
// thumbnail passes, the preview and the commands live in their own files
// (karumia_main_*.cpp).
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QHash>
#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "browser/desktop_controls.h"
#include "browser/image_list.h"
#include "platform/desktop/picture_box.h"
#include "platform/files/regular_file.h"
#include "platform/picture/picture.h"

class QLabel;
class QMenu;
class QListWidget;
class QListWidgetItem;
class QProgressBar;

namespace karumia::common {
class Command;
}

namespace karumia::viewer {
class Karumia_pre;
class ViewerLoad;
} // namespace karumia::viewer

namespace karumia::browser {

class DriveList;
class FolderList;
struct ThumbsState;
class FileList;
class Karumia_msg;
class PreviewDecoder;
class Rebuild;
struct OpenTarget;

// A rectangle control: a one-pixel border over a transparent face.
class Shape : public QWidget {
    Q_OBJECT
public:
    explicit Shape(QWidget* parent = nullptr);
    void setBorderColor(std::int32_t bgrColor);
    std::int32_t borderColor() const { return m_border; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::int32_t m_border = 0;
};

class Karumia_main : public QWidget {
    Q_OBJECT
public:
    explicit Karumia_main(QWidget* parent = nullptr);
    ~Karumia_main() override;

    // The start-up sequence from step 2 on (the single-instance test of step 1
    // runs in main() before any window exists).
    void Form_Load();

    void LblOnOff(bool OnOff);
    // The Change handler of Dir1; also run by the Click of Combo_Kind.
    void folderChange();
    void Get_ini_File();
    // The rebuild of a folder change (one to a folder without matching files
    // too), or of a pass called alone: the one still running ends here, its
    // reads cancelled, none of its entries reaching the new lists.
    std::shared_ptr<Rebuild> startRebuild();
    // A stored folder whose reading the last run never finished (it died on
    // one of its files) is not opened again; the Pictures folder is.
    void avoidFolderOfLastCrash();
    void Set_ini_File();
    // The pointer once a preview is shown or dropped.
    void pointerAfterPreview();

    // Thumbnail passes and preview (karumia_main_thumbs.cpp).
    void StoreCrc();
    // The items of the folder's files and the reads of StoreCrc, begun ahead
    // of it (StoreCrc alone begins them itself).
    void beginChecksums();
    void CreateThumbnails();
    void makeRebuildItems(Rebuild& r);
    void SetThumbSize();
    void LVPic_ItemClick(QListWidgetItem* item);
    // The decoder behind the preview: a test gives one with its own decode
    // and ceiling, and steps it with pollPreview().
    void setPreviewDecoder(std::unique_ptr<PreviewDecoder> decoder);
    void pollPreview();
    // Benchmarks: the reader behind the thumbnail passes (slow storage stood in for).
    void setFileReader(
        std::function<platform::WholeFile(const QString&, const platform::ReadProgress&)> reader);
    // Commands (karumia_main_slide.cpp, karumia_main_setting.cpp, karumia_main_viewer.cpp).
    void Cmd_Slide_Click();
    void Cmd_Setting_Click();
    void LVPic_DblClick();
    // A press on a thumbnail: its full-size picture starts loading for a double-click.
    void LVPic_MouseDown(QListWidgetItem* item);

    // Paths handed to the window (karumia_main_open.cpp). The command line's
    // path, absolute, set before Form_Load: its folder opens instead of the
    // stored one. A later start's path: false (logged) when it opens nothing.
    void setStartPath(const QString& path);
    bool openPath(const QString& path);

    // F5: the folder shown read again, as a folder change reads it; a folder
    // gone since goes to the nearest folder above it that is there.
    void refreshFolder();

    // The menu of a cell (karumia_main_menu.cpp), at globalPos: 開く, コピー,
    // 別のアプリで開く, フォルダを開く, ゴミ箱へ移動, for the item's file.
    void showCellMenu(QListWidgetItem* item, const QPoint& globalPos);
    QMenu* cellMenu() const { return m_cellMenu; }
    // The file to the desktop's trash; the lists then go on without it. A file
    // that cannot be moved stays, and a message tells why.
    void trashFile(const QString& key);

    void Drive1_Change(const QString& mountPoint);
    void Dir1_Click();
    void Combo_Kind_Click();
    void Cmd_End_Click();

    // The persistent image the background band is drawn into.
    const QImage& backgroundImage() const { return m_background; }
    bool unloaded() const { return m_unloaded; }
    // True while Karumia_msg stands on the screen.
    bool messageShown() const { return m_msg != nullptr; }

    DriveList* Drive1 = nullptr;
    FolderList* Dir1 = nullptr;
    FileList* File1 = nullptr;
    PatternBox* Combo_Kind = nullptr;
    QListWidget* LVPic = nullptr;
    QProgressBar* PB1 = nullptr;
    common::Command* Cmd_Setting = nullptr;
    common::Command* Cmd_Slide = nullptr;
    common::Command* Cmd_End = nullptr;
    Shape* Shape1 = nullptr;
    Shape* Shape2 = nullptr;
    Shape* Shape3 = nullptr;
    QLabel* ImgPreview = nullptr;
    QLabel* LblFilename = nullptr;
    QLabel* LblFileInfo = nullptr;
    // "Loading" in the preview frame while the clicked picture is decoded.
    QLabel* LblLoading = nullptr;
    // Work pictures of the thumbnail pass and the preview (hidden).
    platform::PictureBox* PicImg = nullptr;
    platform::PictureBox* PicTemp = nullptr;
    QLabel* Img = nullptr;
    QLabel* ImgDisp = nullptr;
    QLabel* ImgInvPic = nullptr;

    QString FilePath;
    QHash<QString, QString> Dict;
    ImageList ImgThumb;
    // An LVPic item holds its key, the file's full path, under this role.
    static constexpr int KeyRole = Qt::UserRole;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // A picture or a folder dropped onto the window opens as a path handed
    // over does (karumia_main_transfer.cpp).
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void drawBackground();
    void stretchLVPic();
    // Once the window manager has framed the window, the frame (not only the
    // client area) is made the screen's size.
    void fitFrameToScreen();
    void buildControls();
    void showMessage();
    void hideMessage();

    QImage m_background;
    std::unique_ptr<Karumia_msg> m_msg;
    QHash<QString, QString> m_driveFolders; // last folder shown on each drive
    bool m_unloaded = false;
    bool m_activeBeforeMessage = false;
    bool m_fitting = false;
    QMargins m_fittedMargins;
    // The checksum engine, the workers and the cell cache of the thumbnail passes.
    std::shared_ptr<ThumbsState> m_thumbs;
    ThumbsState& thumbs();
    void showInvalidPicture();
    void showPreview(
        const QString& key, const QString& text, const platform::SharedPicture& picture);
    void dropPendingPreview();
    // On a monitor of another pixel ratio (a move, or the monitor's own scale
    // changed): the tiles, the cells and the preview drawn again at its scale.
    void queueRatioCheck();
    void followScreenRatio();
    qreal m_cellsRatio = 0; // the ratio the tiles were last drawn for; 0 before Form_Load
    bool m_ratioCheckQueued = false;

    // Enter on a cell, F5, the file name's label (karumia_main_keys.cpp).
    void wireDesktopKeys();
    // The cell's menu and Delete (karumia_main_menu.cpp).
    void wireCellMenu();
    // The lists without the file of key, as if the folder had been read
    // again: the next cell takes the selection and shows its preview.
    void dropCell(const QString& key);
    void tellTrashRefused(const QString& key, const QString& why);
    QMenu* m_cellMenu = nullptr;
    QString m_menuKey; // the file of the cell the menu was opened on
    // What a screen reader says of each control (karumia_main_accessible.cpp).
    void nameControls();
    // The folder of step 10: the start path's when it opens, else the stored one.
    QString startFolder();
    // Takes the target's picture as the one to select once its folder is read;
    // true when the pattern list had to change to list it.
    bool aimAt(const OpenTarget& target);
    void selectPending();
    // Cells dragged out of the list, drops onto the window (karumia_main_transfer.cpp).
    void wireTransfers();
    // What a drag would open: empty for one that opens nothing.
    QString dropTarget(const QDropEvent& event) const;
    QString m_dropTarget; // of the drag over the window, found as it came in
    QString m_startPath;
    QString m_pendingSelection; // full path of the picture to select after the next rebuild
    // The viewer's loader: a press loads ahead for the double-click.
    std::unique_ptr<viewer::ViewerLoad> m_viewerLoad;
    viewer::ViewerLoad& viewerLoad();
    // The viewer from its double-click until it is unloaded, opening or open.
    QPointer<viewer::Karumia_pre> m_viewer;
    // The program's end closes it too, even while it opens and is not yet on
    // the screen (where closing every window would pass it by).
    void closeViewer();
};

} // namespace karumia::browser
