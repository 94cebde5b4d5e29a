// SPDX-License-Identifier: MIT
#include "browser/karumia_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>

#include "browser/desktop_controls.h"
#include "browser/karumia_msg.h"
#include "browser/layout.h"
#include "browser/lists.h"
#include "browser/name_rules.h"
#include "browser/rebuild_marker.h"
#include "browser/settings_file.h"
#include "browser/thumbnail_delegate.h"
#include "browser/thumbs_state.h"
#include "common/accessible.h"
#include "common/app_settings.h"
#include "common/command.h"
#include "common/karumia_api.h"
#include "platform/desktop/fonts.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/screens.h"
#include "platform/desktop/window_manager.h"
#include "platform/files/user_folders.h"
#include "platform/logging.h"
#include "platform/memory_use.h"
#include "platform/picture/picture.h"
#include "rules/centring.h"
#include "rules/colour.h"
#include "viewer/viewer_load.h"

namespace karumia::browser {
namespace {

constexpr std::int32_t kFrameColour = 0x800080;
constexpr std::int32_t kLabelColour = 0xE0E0E0;
constexpr int kThumbCell = 120;

const QStringList& comboEntries()
{
    static const QStringList entries = {
        QStringLiteral("*.bmp;*.jpg;*.gif;*.ico"),
        QStringLiteral("*.bmp"),
        QStringLiteral("*.jpg;*.jpeg"),
        QStringLiteral("*.gif"),
        QStringLiteral("*.ico"),
        // After the five: every kind the program reads, so HEIC and the
        // others can be found without typing a pattern. It is the pattern list
        // of a first start too, so it must read back whole from the settings
        // file: where Qt's plugins bring more kinds than fit under the bound of
        // a stored value, the last of them give way.
        joinPatternsWithin(platform::readablePicturePatterns(), Karumia_Api::kIniValueBytes - 1),
    };
    return entries;
}

// A first start lists every picture the program reads: the Windows program's
// four kinds would hide a folder of today's photographs and screenshots.
const QString& startFilter()
{
    return comboEntries().last();
}

// A failing step of a handler is skipped and the next one runs.
template <typename F> void step(const char* what, F&& f)
{
    try {
        f();
    } catch (...) {
        qCDebug(lcBrowser) << "step failed:" << what;
    }
}

} // namespace

Shape::Shape(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::setBorderColor(std::int32_t bgrColor)
{
    m_border = bgrColor;
    update();
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(rules::colorFromBgr(m_border));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

Karumia_main::Karumia_main(QWidget* parent)
    : QWidget(parent,
        Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
            | Qt::WindowCloseButtonHint)
{
    // Before anything a screen reader could ask of the window.
    common::announceAsWindow(this);
    setWindowTitle(QStringLiteral("かるみあ"));
    setFont(platform::uiFont());
    QPalette p = palette();
    p.setColor(QPalette::Window, rules::colorFromBgr(0x808080));
    setPalette(p);
    buildControls();
}

Karumia_main::~Karumia_main() = default;

void Karumia_main::buildControls()
{
    Drive1 = new DriveList(this);
    Drive1->setGeometry(8, 8, 153, 21);
    Dir1 = new FolderList(this);
    Dir1->setGeometry(8, 32, 153, 306);
    Combo_Kind = new PatternBox(this);
    Combo_Kind->setGeometry(164, 8, 141, 21);
    File1 = new FileList(this);
    File1->setGeometry(164, 32, 141, 305);

    LVPic = new ThumbnailList(this);
    LVPic->setViewMode(QListView::IconMode);
    LVPic->setIconSize(QSize(kThumbCell, kThumbCell));
    LVPic->setMovement(QListView::Static);
    LVPic->setResizeMode(QListView::Adjust);
    LVPic->setUniformItemSizes(true);
    LVPic->setSpacing(4);
    LVPic->setWordWrap(true);
    LVPic->setItemDelegate(new ThumbnailDelegate(LVPic));
    LVPic->setGeometry(312, 8, 400, 400);

    Cmd_Setting = common::makeButton(this, QStringLiteral("設定"), 8, 344, 81, 25);
    Cmd_Slide = common::makeButton(this, QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"), 88, 344, 77, 25);
    Cmd_End = common::makeButton(this, QStringLiteral("終了"), 164, 344, 141, 25);

    auto makeShape = [this](int x, int y, int w, int h) {
        auto* shape = new Shape(this);
        shape->setBorderColor(kFrameColour);
        shape->setGeometry(x, y, w, h);
        return shape;
    };
    Shape1 = makeShape(8, 376, 297, 297);
    Shape2 = makeShape(8, 676, 297, 21);
    Shape3 = makeShape(8, 700, 297, 21);

    PB1 = new QProgressBar(this);
    PB1->setGeometry(12, 380, 289, 289);
    PB1->setTextVisible(false);
    PB1->hide();

    ImgPreview = new QLabel(this);
    ImgPreview->setScaledContents(true);
    ImgPreview->setFrameShape(QFrame::Box);
    ImgPreview->setLineWidth(1);
    ImgPreview->setGeometry(21, 389, 270, 270);
    ImgPreview->hide();

    auto makeLabel = [this](int x, int y, int w, int h) {
        auto* label = new OutlinedLabel(QStringLiteral("***"), this);
        label->setAlignment(Qt::AlignCenter);
        label->setAutoFillBackground(false);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, rules::colorFromBgr(kLabelColour));
        label->setPalette(p);
        label->setGeometry(x, y, w, h);
        label->hide();
        return label;
    };
    LblFilename = makeLabel(8, 680, 293, 13);
    LblFileInfo = makeLabel(8, 704, 293, 13);
    // Across the middle of the preview frame while a slow file or a big
    // picture is still on its way.
    LblLoading = makeLabel(10, 376 + 142, 293, 13);
    LblLoading->setText(QStringLiteral("読み込み中…"));

    PicImg = new platform::PictureBox(this);
    PicImg->setGeometry(0, 0, kThumbCell, kThumbCell);
    PicImg->hide();
    Img = new QLabel(PicImg);
    Img->setScaledContents(true);
    Img->setFrameShape(QFrame::Box);
    Img->setLineWidth(1);
    PicTemp = new platform::PictureBox(this);
    PicTemp->setGeometry(0, 0, kThumbCell, kThumbCell);
    PicTemp->hide();
    ImgDisp = new QLabel(this);
    ImgDisp->hide();
    ImgInvPic = new QLabel(this);
    ImgInvPic->hide();

    connect(Drive1, &DriveList::driveChanged, this, &Karumia_main::Drive1_Change);
    connect(Dir1, &FolderList::changed, this, [this] {
        const QString folder = Dir1->path();
        m_driveFolders.insert(Drive1->setDrive(folder, true), folder);
        folderChange();
    });
    connect(Dir1, &FolderList::clicked, this, &Karumia_main::Dir1_Click);
    connect(Combo_Kind, &QComboBox::textActivated, this, &Karumia_main::Combo_Kind_Click);
    // A pattern typed into the box is taken with Enter; an entry's text already
    // arrives as an activation.
    connect(Combo_Kind->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (Combo_Kind->findText(Combo_Kind->currentText()) < 0)
            Combo_Kind_Click();
    });
    connect(LVPic, &QListWidget::itemClicked, this, &Karumia_main::LVPic_ItemClick);
    // A selection moved by the keyboard shows its preview as a click does.
    connect(static_cast<ThumbnailList*>(LVPic), &ThumbnailList::keySelected, this,
        &Karumia_main::LVPic_ItemClick);
    connect(LVPic, &QListWidget::itemDoubleClicked, this, [this] { LVPic_DblClick(); });
    connect(LVPic, &QListWidget::itemPressed, this, &Karumia_main::LVPic_MouseDown);
    connect(Cmd_Setting, &common::Command::Click, this, &Karumia_main::Cmd_Setting_Click);
    connect(Cmd_Slide, &common::Command::Click, this, &Karumia_main::Cmd_Slide_Click);
    connect(Cmd_End, &common::Command::Click, this, &Karumia_main::Cmd_End_Click);
    wireDesktopKeys();
    wireTransfers();
    wireCellMenu();
    nameControls();
}

void Karumia_main::Form_Load()
{
    for (common::Command* button : findChildren<common::Command*>())
        button->Initialize();

    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect area = s ? s->geometry() : QRect(0, 0, 1024, 768);
    // In the full-screen state the window manager sizes the window to whichever
    // monitor it stands on; placed by the program, it keeps the size it was given.
    const bool fullScreen = platform::coverByFullScreenState();
    if (fullScreen)
        resize(area.size());
    else
        setFixedSize(area.size());
    move(area.topLeft());

    stretchLVPic();
    PicImg->move(Shape1->x() + rules::centredOffset(Shape1->width(), PicImg->width()),
        Shape1->y() + rules::centredOffset(Shape1->height(), PicImg->height()));

    Get_ini_File();
    avoidFolderOfLastCrash();

    Combo_Kind->setEntries(comboEntries());
    Combo_Kind->showText(AppSettings.FileFilter);
    File1->setPattern(AppSettings.FileFilter);

    // Where a window manager places windows (and frames them), or a client
    // cannot place its own (Wayland), the full-screen state covers the monitor.
    if (fullScreen)
        showFullScreen();
    else
        show();
    // The monitor of this window is the program's screen.
    platform::setHomeWindow(windowHandle());
    fitFrameToScreen();

    Dict.clear();
    step("SetThumbSize", [this] { SetThumbSize(); });

    // A folder that went away since it was read is no reason to show nothing.
    if (!Dir1->setPath(startFolder()) && !Dir1->setPath(platform::defaultStartFolder()))
        Dir1->setPath(QStringLiteral("/"));
    Drive1->setDrive(Dir1->path());
    File1->setPath(Dir1->path());
}

void Karumia_main::stretchLVPic()
{
    LVPic->setGeometry(
        LVPic->x(), LVPic->y(), width() - LVPic->x() - 5, height() - LVPic->y() - 15);
}

void Karumia_main::fitFrameToScreen()
{
    if (m_fitting || !isVisible() || isFullScreen() || m_unloaded)
        return;
    QScreen* s = screen();
    if (!s)
        return;
    const QRect frame = frameGeometry();
    const QRect client = geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
        frame.right() - client.right(), frame.bottom() - client.bottom());
    if (margins.isNull() || margins == m_fittedMargins)
        return;
    m_fitting = true;
    m_fittedMargins = margins;
    const QRect area = s->geometry();
    setFixedSize(area.width() - margins.left() - margins.right(),
        area.height() - margins.top() - margins.bottom());
    move(area.topLeft());
    stretchLVPic();
    m_fitting = false;
}

void Karumia_main::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    fitFrameToScreen();
}

void Karumia_main::Get_ini_File()
{
    // The program's folder holds no pictures here: the browser starts where
    // the user keeps them, with every kind of picture it reads.
    settings_file::read(AppSettings, SettingsFilePath(), programFolder(),
        platform::defaultStartFolder(), startFilter());
}

void Karumia_main::avoidFolderOfLastCrash()
{
    // A folder given at start is the user's own choice of this run.
    if (!m_startPath.isEmpty())
        return;
    QString why;
    const QString unfinished = rebuild_marker::unfinished(SettingsFilePath());
    // Heeded once: the folder opened instead writes its own mark as it is read.
    rebuild_marker::end(SettingsFilePath());
    AppSettings.StartFolder = rebuild_marker::safeStartFolder(AppSettings.StartFolder, unfinished,
        { platform::defaultStartFolder(), QDir::homePath(), QStringLiteral("/") }, &why);
    if (!why.isEmpty())
        qCWarning(lcBrowser).noquote() << why;
}

void Karumia_main::Set_ini_File()
{
    settings_file::write(AppSettings, Dir1->path(), SettingsFilePath());
}

void Karumia_main::LblOnOff(bool OnOff)
{
    LblFilename->setVisible(OnOff);
    LblFileInfo->setVisible(OnOff);
    ImgPreview->setVisible(OnOff);
}

void Karumia_main::folderChange()
{
    // A large folder is listed while events are handled; a folder change or the
    // window's close meanwhile leaves nothing more for this one to do.
    if (unloaded())
        return;
    const std::shared_ptr<Rebuild> mine = startRebuild();
    const auto overtaken
        = [this, &mine] { return thumbs().rebuild != mine || mine->ended() || unloaded(); };
    thumbs().pipeline.warmUp();
    FilePath = Dir1->path();
    if (!FilePath.endsWith(u'/'))
        FilePath += u'/';
    File1->setPath(FilePath);
    if (overtaken())
        return;
    Dir1->refresh();
    if (overtaken())
        return;
    LVPic->clear();
    LblOnOff(false);
    // The rebuild before ended above: none of its entries stays.
    ImgThumb.clear();
    // The files are being read while the waiting window is made and painted.
    const bool files = File1->count() > 0;
    if (files) {
        // Until the cells are made, a run that dies leaves the mark behind.
        rebuild_marker::begin(FilePath, SettingsFilePath());
        step("beginChecksums", [this] { beginChecksums(); });
    }
    showMessage();
    if (files)
        step("StoreCrc", [this] { StoreCrc(); });
    // A checksum pass overtaken has ended its rebuild: no thumbnail pass follows it.
    if (!mine->ended())
        step("CreateThumbnails", [this] { CreateThumbnails(); });
    LVPic->setFocus();
    hideMessage();
    if (files) {
        rebuild_marker::end(SettingsFilePath());
        platform::giveBackMemory();
    }
    if (!overtaken())
        selectPending();
}

void Karumia_main::Drive1_Change(const QString& mountPoint)
{
    if (Drive1->placeOf(Dir1->path()) == mountPoint)
        return;
    const QString remembered = m_driveFolders.value(mountPoint, mountPoint);
    if (Dir1->setPath(remembered) || Dir1->setPath(mountPoint))
        return;
    // An unreadable volume: both lists stay on the previous drive, and the
    // drive list shows what the volume answers now.
    qCDebug(lcBrowser) << "drive cannot be read:" << mountPoint;
    Drive1->refreshDrives();
    Drive1->setDrive(Dir1->path(), true);
}

void Karumia_main::Dir1_Click()
{
    dropPendingPreview();
    LblOnOff(false);
}

void Karumia_main::Combo_Kind_Click()
{
    const QString pattern = Combo_Kind->currentText();
    File1->setPattern(pattern);
    AppSettings.FileFilter = pattern;
    folderChange();
}

void Karumia_main::Cmd_End_Click()
{
    close();
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

void Karumia_main::showMessage()
{
    if (m_msg)
        return;
    m_activeBeforeMessage = isActiveWindow();
    m_msg = std::make_unique<Karumia_msg>();
    m_msg->show();
    // Lets the waiting window paint before the passes keep the thread busy.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void Karumia_main::hideMessage()
{
    if (!m_msg)
        return;
    m_msg.reset();
    // A platform that gave the waiting window the activation hands it back,
    // so the keyboard stays with the thumbnail list.
    if (m_activeBeforeMessage && !isActiveWindow())
        activateWindow();
}

void Karumia_main::drawBackground()
{
    const int w = width();
    const int h = height();
    m_background = QImage(qMax(w, 1), qMax(h, 1), QImage::Format_RGB32);
    m_background.fill(rules::colorFromBgr(0x808080));
    if (h <= 0 || w <= 0)
        return; // a client height of 0 has no rows to draw
    for (int y = 0; y < h; ++y) {
        const int r = bandRed(y, h);
        const QRgb colour = qRgb(r, r + 30, r + 30);
        auto* row = reinterpret_cast<QRgb*>(m_background.scanLine(y));
        std::fill(row, row + w, colour);
    }
}

bool Karumia_main::event(QEvent* event)
{
    // A move to another monitor; a change of a monitor's own scale reaches the
    // window as a repaint at the new ratio, caught by paintEvent.
    if (event->type() == QEvent::ScreenChangeInternal)
        queueRatioCheck();
    return QWidget::event(event);
}

void Karumia_main::paintEvent(QPaintEvent*)
{
    queueRatioCheck();
    QPainter painter(this);
    painter.drawImage(0, 0, m_background);
}

void Karumia_main::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    drawBackground();
    if (isFullScreen())
        stretchLVPic(); // a monitor of another size
}

void Karumia_main::closeEvent(QCloseEvent* event)
{
    if (!m_unloaded) {
        m_unloaded = true;
        closeViewer();
        // A folder that does not answer holds neither the end nor the write.
        Dir1->stopReading();
        File1->stopReading();
        Set_ini_File();
        rebuild_marker::end(SettingsFilePath());
    }
    event->accept();
}

} // namespace karumia::browser
