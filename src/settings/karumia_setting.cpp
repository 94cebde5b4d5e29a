// SPDX-License-Identifier: MIT
#include "settings/karumia_setting.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>

#include "common/animate.h"
#include "common/app_settings.h"
#include "common/command.h"
#include "common/karumia_api.h"
#include "platform/desktop/fonts.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/pointer.h"
#include "platform/desktop/shell.h"
#include "platform/desktop/window_manager.h"
#include "platform/files/file_names.h"
#include "platform/gdi/gdi.h"
#include "platform/logging.h"
#include "rules/colour.h"
#include "settings/help_page.h"
#include "settings/help_window.h"
#include "settings/karumia_color.h"
#include "settings/setting_rules.h"

namespace karumia::settings {
namespace {

// Builds the slideshow settings dialog, fills it from AppSettings and keeps the user's edits in
// working copies until they are stored. The constructor creates and connects the controls;
// Form_Load must follow, since it sizes the window and loads the values. Scroll bars and press
// labels signal their handlers, which update what is shown and the matching Work field together.
// Cmd_Set_Click copies the result to AppSettings, while the music folder is written as soon as a
// file is chosen. Both buttons, Esc and a window close end in closeWith, which acts only once.
constexpr std::int32_t kPanelGrey = 0x808080;

QImage picture(const char* name)
{
    // A name without a resource gives a null image rather than an error.
    return QImage(QStringLiteral(":/settings/%1.png").arg(QLatin1String(name)));
}

QLabel* label(QWidget* parent, const QString& text, int x, int y,
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(alignment);
    // No layout manages these labels, so each takes its size from its text here. Callers that need
    // a fixed width set the geometry again afterwards and reuse the height found here.
    l->adjustSize();
    l->move(x, y);
    return l;
}

QLabel* boxLabel(QWidget* parent, int x, int y, int w, int h)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFrameStyle(QFrame::Box | QFrame::Plain);
    l->setLineWidth(1);
    l->setGeometry(x, y, w, h);
    return l;
}

// A panel with a single border: the frame, and inside it the picture box
// whose client area the panel's controls are placed in.
platform::PictureBox* panel(QWidget* parent, int x, int y, int w, int h)
{
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setLineWidth(1);
    frame->setGeometry(x, y, w, h);
    auto* box = new platform::PictureBox(frame);
    // Inset by the one-pixel border on every side: a 345 by 81 panel leaves a client area of 343
    // by 79.
    box->setGeometry(1, 1, w - 2, h - 2);
    box->setBackColor(kPanelGrey);
    return box;
}

} // namespace

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{
    setSingleStep(1);
    setPageStep(1);
    // The raw Qt value is turned back into the caller's number before it leaves the class: raw -7
    // on a reversed bar is reported as 7.
    connect(this, &QScrollBar::valueChanged, this,
        [this](int raw) { emit Change(m_reversed ? -raw : raw); });
}

void ScrollBar::setMinMax(int min, int max)
{
    // Qt wants the minimum below the maximum, so a reversed range is stored negated: setMinMax(10,
    // 1) becomes raw -10 to -1, with 10 at the minimum end. The flag is set before setRange,
    // because setRange may clamp the current value and emit Change, which reads the flag. A new
    // bar's raw 0, for instance, is clamped to -1 and reported as 1.
    m_reversed = min > max;
    if (m_reversed)
        setRange(-min, -max);
    else
        setRange(min, max);
}

int ScrollBar::Value() const
{
    return m_reversed ? -value() : value();
}

bool ScrollBar::SetValue(int v)
{
    // The check is made in raw units, because setValue alone would clamp silently. On the 10 to 1
    // bar, 12 becomes -12, lies below -10 and is refused.
    const int raw = m_reversed ? -v : v;
    if (raw < minimum() || raw > maximum())
        return false;
    // Qt signals only a real change, so setting the value the bar already has emits no Change.
    setValue(raw);
    return true;
}

PressLabel::PressLabel(int index, QWidget* parent)
    : QLabel(parent)
    , m_index(index)
{
    setTextFormat(Qt::PlainText);
}

void PressLabel::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from going on to the parent, and the matching release then
    // comes to this label even if the pointer has left it.
    event->accept();
    emit MouseDown(m_index);
}

void PressLabel::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // A click needs the left button to be released inside the label, so dragging off before
    // letting go cancels it. MouseDown has already been sent by then, for whichever button was
    // pressed.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Click();
}

Karumia_setting::Karumia_setting(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("スライドショーの設定"));
    platform::keepOutOfTaskBar(this);
    setFont(platform::uiFont());
    setModal(true);
    buildControls();
}

Karumia_setting::~Karumia_setting() = default;

void Karumia_setting::buildControls()
{
    Pic_C = new platform::PictureBox(this);
    Pic_C->setAutoSize(true);
    Pic_C->move(0, 0);
    Pic_C->setImage(picture("background"));

    // Hidden picture stores.
    Pic_Mbl = new platform::PictureBox(this);
    // The box takes the size of its picture, and TileBackground reads that size as the tile step.
    Pic_Mbl->setAutoSize(true);
    Pic_Mbl->setImage(picture("texture"));
    Pic_Mbl->hide();
    Img_TT = picture("header");
    Img_Opt[0] = picture("option_off");
    Img_Opt[1] = picture("option_on");

    label(Pic_C, QStringLiteral("- ｽﾗｲﾄﾞｼｮｰの設定 -"), 24, 24);
    QLabel* version
        = label(Pic_C, QStringLiteral("ver.1.0.0"), 320, 24, Qt::AlignRight | Qt::AlignVCenter);
    // At least 49 pixels wide, and wider when the font needs it, so the version text is never cut.
    version->setGeometry(320, 24, qMax(49, version->width()), version->height());

    Pic_2 = panel(Pic_C, 24, 44, 345, 81);
    // A section header: the stretching image, and its caption centred over it.
    const auto header
        = [](QWidget* parent, QLabel** slot, int x, int y, const QString& caption, int labelY) {
              auto* image = new QLabel(parent);
              image->setScaledContents(true);
              image->setGeometry(x, y, 87, 20);
              *slot = image;
              QLabel* l = label(parent, caption, x, labelY, Qt::AlignHCenter | Qt::AlignTop);
              // label() has shrunk the caption to its text; the image's width of 87 is restored so
              // that the text centres over the image.
              l->setGeometry(x, labelY, 87, l->height());
          };
    header(Pic_2, &Img_H[0], 12, 12, QStringLiteral("ｲﾝﾀｰﾊﾞﾙ"), 16);
    Intval = new ScrollBar(Qt::Vertical, Pic_2);
    Intval->setGeometry(108, 12, 17, 25);
    Intval->setMinMax(10, 1);
    Intval->SetValue(1);
    lbl_Intval = boxLabel(Pic_2, 132, 16, 29, 17);
    lbl_Intval->setAlignment(Qt::AlignCenter);
    label(Pic_2, QStringLiteral("秒"), 168, 20);
    header(Pic_2, &Img_H[1], 212, 12, QStringLiteral("背景色"), 16);
    Cmd_Color = common::makeButton(Pic_2, QStringLiteral("..."), 308, 12, 21, 21);
    lbl_Color = boxLabel(Pic_2, 300, 40, 29, 21);
    lbl_Color->setAutoFillBackground(true);
    header(Pic_2, &Img_H[2], 12, 48, QStringLiteral("回転速度"), 52);
    label(Pic_2, QStringLiteral("遅←"), 116, 56);
    Kaiten = new ScrollBar(Qt::Horizontal, Pic_2);
    Kaiten->setGeometry(144, 52, 29, 17);
    Kaiten->setMinMax(1, 5);
    Kaiten->SetValue(1);
    label(Pic_2, QStringLiteral("→速"), 176, 56, Qt::AlignRight | Qt::AlignVCenter);
    lbl_Kaiten = boxLabel(Pic_2, 208, 52, 21, 17);
    lbl_Kaiten->setAlignment(Qt::AlignCenter);

    Pic_1 = panel(Pic_C, 24, 140, 345, 117);
    header(Pic_1, &Img_H[3], 12, 8, QStringLiteral("BGM"), 12);
    const QString choices[3]
        = { QStringLiteral("無し"), QStringLiteral("音楽CD"), QStringLiteral("MP3、WAV") };
    // Indexed by choice, not from top to bottom: choice 1 stands highest at 36, choice 0 at 52 and
    // choice 2 at 68. The index is also the number stored as BgmKind, so reordering the rows must
    // leave the indexes alone.
    const int rows[3] = { 52, 36, 68 };
    for (int i = 0; i < 3; ++i) {
        Img_BGM[i] = new PressLabel(i, Pic_1);
        Img_BGM[i]->setGeometry(20, rows[i], 13, 13);
        lbl_BGM[i] = new PressLabel(i, Pic_1);
        lbl_BGM[i]->setText(choices[i]);
        lbl_BGM[i]->adjustSize();
        lbl_BGM[i]->move(36, rows[i]);
        // A mark and its text carry the same index, so pressing either one selects the choice.
        connect(Img_BGM[i], &PressLabel::MouseDown, this, &Karumia_setting::Img_BGM_MouseDown);
        connect(lbl_BGM[i], &PressLabel::MouseDown, this, &Karumia_setting::lbl_BGM_MouseDown);
    }
    BGM_Repeat = new QComboBox(Pic_1);
    BGM_Repeat->setEditable(true);
    // Text typed by the user stays in the edit field and is not added to the list when Enter is
    // pressed. It is interpreted only when the settings are stored.
    BGM_Repeat->setInsertPolicy(QComboBox::NoInsert);
    BGM_Repeat->setGeometry(100, 32, 41, 21);
    label(Pic_1, QStringLiteral("曲目をﾘﾋﾟｰﾄ"), 144, 36);
    Cmd_BGM_File = common::makeButton(Pic_1, QStringLiteral("..."), 100, 64, 21, 21);
    lbl_Fname = boxLabel(Pic_1, 124, 64, 209, 41);
    lbl_Fname->setWordWrap(true);
    lbl_Fname->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Cmd_Set = common::makeButton(Pic_C, QStringLiteral("設定"), 220, 272, 73, 25);
    Cmd_Can = common::makeButton(Pic_C, QStringLiteral("ｷｬﾝｾﾙ"), 296, 272, 73, 25);
    lbl_url = new PressLabel(0, Pic_C);
    lbl_url->setText(QString::fromUtf16(kHelpCaption));
    QFont underlined = platform::uiFont();
    underlined.setUnderline(true);
    lbl_url->setFont(underlined);
    QPalette black = lbl_url->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    lbl_url->setPalette(black);
    // Measured after the underlined font and the text are set, since both determine the size.
    lbl_url->adjustSize();
    lbl_url->move(24, 280);
    lbl_url->setCursor(QCursor(QPixmap::fromImage(picture("hand")), 12, 1));

    nameControls();

    // The bars are connected only now, because setting their ranges and first values above already
    // emits Change. Intval does so before lbl_Intval exists, and its handler would then use a null
    // pointer.
    connect(Intval, &ScrollBar::Change, this, &Karumia_setting::Intval_Change);
    connect(Kaiten, &ScrollBar::Change, this, &Karumia_setting::Kaiten_Change);
    connect(Cmd_Set, &common::Command::Click, this, &Karumia_setting::Cmd_Set_Click);
    connect(Cmd_Can, &common::Command::Click, this, &Karumia_setting::Cmd_Can_Click);
    connect(Cmd_Color, &common::Command::Click, this, &Karumia_setting::Cmd_Color_Click);
    connect(Cmd_BGM_File, &common::Command::Click, this, &Karumia_setting::Cmd_BGM_File_Click);
    connect(lbl_url, &PressLabel::Click, this, &Karumia_setting::lbl_url_Click);
}

// Runs at the end of buildControls, because it uses the control pointers and copies the texts of
// the choice labels.
void Karumia_setting::nameControls()
{
    // A screen reader says the caption beside a control; the two "..."
    // buttons and the marks are named by what they choose.
    Pic_2->setAccessibleName(QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"));
    Pic_1->setAccessibleName(QStringLiteral("BGM"));
    const QString headers[4] = { QStringLiteral("ｲﾝﾀｰﾊﾞﾙ"), QStringLiteral("背景色"),
        QStringLiteral("回転速度"), QStringLiteral("BGM") };
    for (int i = 0; i < 4; ++i)
        Img_H[i]->setAccessibleName(headers[i]);
    Intval->setAccessibleName(QStringLiteral("ｲﾝﾀｰﾊﾞﾙ（秒）"));
    // The value labels get a description instead of a name, since a name would take the place of
    // their own text, the current number.
    lbl_Intval->setAccessibleDescription(QStringLiteral("ｲﾝﾀｰﾊﾞﾙ（秒）"));
    Cmd_Color->setAccessibleName(QStringLiteral("背景色を選ぶ"));
    lbl_Color->setAccessibleName(QStringLiteral("背景色"));
    Kaiten->setAccessibleName(QStringLiteral("回転速度"));
    lbl_Kaiten->setAccessibleDescription(QStringLiteral("回転速度"));
    for (int i = 0; i < 3; ++i)
        Img_BGM[i]->setAccessibleName(lbl_BGM[i]->text());
    BGM_Repeat->setAccessibleName(QStringLiteral("曲目をﾘﾋﾟｰﾄ"));
    Cmd_BGM_File->setAccessibleName(QStringLiteral("音楽ファイルを選ぶ"));
    lbl_Fname->setAccessibleDescription(QStringLiteral("音楽ファイル"));
}

void Karumia_setting::Form_Load()
{
    const AppSettingsRecord& s = AppSettings;
    // The window is exactly the background picture.
    setFixedSize(Pic_C->size());
    // Without a parent the primary screen is used; with no screen at all the window is not moved.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(dialogPosition(screen->geometry(), size()));

    for (common::Command* b : findChildren<common::Command*>())
        b->Initialize();

    TileBackground(Pic_1);
    TileBackground(Pic_2);
    for (QLabel* image : Img_H)
        image->setPixmap(QPixmap::fromImage(Img_TT));

    // A stored value outside a bar's range leaves the bar at its design value,
    // while the label and the working copy keep the stored number.
    Intval->SetValue(s.SlideInterval);
    lbl_Intval->setText(QString::number(s.SlideInterval));
    WorkColor = s.SlideBackColor;
    showColour();
    Kaiten->SetValue(s.RotationSpeed);
    lbl_Kaiten->setText(QString::number(s.RotationSpeed));

    for (PressLabel* mark : Img_BGM)
        mark->setPixmap(QPixmap::fromImage(Img_Opt[0]));
    // A stored kind outside 0 to 2 leaves all three marks off, while WorkKind below still keeps
    // the stored number.
    if (s.BgmKind >= 0 && s.BgmKind <= 2)
        Img_BGM[s.BgmKind]->setPixmap(QPixmap::fromImage(Img_Opt[1]));

    // Cleared first, so that a second Form_Load does not double the list. Entry 0 comes first and
    // the tracks follow in order, so an item's position equals its track number.
    BGM_Repeat->clear();
    BGM_Repeat->addItem(RepeatText(0));
    for (int track = 1; track <= kLastRepeatTrack; ++track)
        BGM_Repeat->addItem(RepeatText(static_cast<std::int16_t>(track)));
    // Set after the items, because adding the first one to an empty box selects it and changes the
    // edit text. A stored value that is not in the list is shown as well.
    BGM_Repeat->setEditText(RepeatText(s.BgmRepeat));

    lbl_Fname->setText(s.BgmFile);

    // Assigned after the bars are set, because their Change handlers write WorkInterval and
    // WorkSpeed too. A stored interval of 30, which the bar refuses, is thus stored again as 30
    // unless the user moves the bar.
    WorkInterval = s.SlideInterval;
    WorkSpeed = s.RotationSpeed;
    WorkKind = s.BgmKind;
    WorkFile = s.BgmFile;

    // The origin is recorded before the opening animation that uses it, and both come last, when
    // the window has its final size, place and contents.
    common::RecordAnimateOrigin();
    common::AnimateOpen(this);
    platform::setDefaultPointer();
}

void Karumia_setting::TileBackground(platform::PictureBox* box)
{
    // Lays the texture from the top left in steps of its own size: a 100-pixel texture on a
    // 343-pixel box starts at x = 0, 100, 200 and 300.
    const platform::HDC texture = Pic_Mbl->hDC();
    const int tw = Pic_Mbl->width(), th = Pic_Mbl->height();
    // A step of zero would never advance the loops below, so without a usable texture the box
    // keeps its plain colour.
    if (tw <= 0 || th <= 0)
        return;
    // Columns are the outer loop; tiles past the edge are clipped.
    for (int x = 0; x <= box->width(); x += tw)
        for (int y = 0; y <= box->height(); y += th)
            platform::BitBlt(box->hDC(), x, y, tw, th, texture, 0, 0, platform::SRCCOPY);
    box->Refresh();
}

void Karumia_setting::showColour()
{
    // What the show paints: the colour's 24 bits.
    QPalette p = lbl_Color->palette();
    // Red is the low byte of the stored number: 0x0000FF paints red and 0xFF0000 paints blue.
    p.setColor(QPalette::Window, rules::colorFromBgr(WorkColor));
    lbl_Color->setPalette(p);
}

void Karumia_setting::Intval_Change(int value)
{
    lbl_Intval->setText(QString::number(value));
    // The bar's range of 1 to 10 fits the 16-bit field, so the cast loses nothing.
    WorkInterval = static_cast<std::int16_t>(value);
}

void Karumia_setting::Kaiten_Change(int value)
{
    lbl_Kaiten->setText(QString::number(value));
    WorkSpeed = static_cast<std::int16_t>(value);
}

void Karumia_setting::selectMark(int index)
{
    if (index < 0 || index > 2)
        return;
    // All marks are switched off first, so exactly one is on afterwards, whatever was shown
    // before.
    for (PressLabel* mark : Img_BGM)
        mark->setPixmap(QPixmap::fromImage(Img_Opt[0]));
    Img_BGM[index]->setPixmap(QPixmap::fromImage(Img_Opt[1]));
    WorkKind = static_cast<std::int16_t>(index);
}

void Karumia_setting::Img_BGM_MouseDown(int index)
{
    selectMark(index);
}

void Karumia_setting::lbl_BGM_MouseDown(int index)
{
    selectMark(index);
}

void Karumia_setting::Cmd_Color_Click()
{
    const std::int32_t chosen = Karumia_Color::ShowColorDialog(this, WorkColor);
    if (chosen == -1)
        return;
    WorkColor = chosen;
    showColour();
}

void Karumia_setting::Cmd_BGM_File_Click()
{
    const auto file = Karumia_Color::ChooseMusicFile(this, AppSettings.BgmFolder);
    if (!file)
        return;
    // Only the working copy and the label change here; AppSettings.BgmFile keeps its old value
    // until the settings are stored.
    WorkFile = *file;
    lbl_Fname->setText(WorkFile);
    // At once: the next file dialog opens here even when this one is cancelled.
    AppSettings.BgmFolder = Karumia_Api::FolderOfPath(WorkFile);
}

void Karumia_setting::Cmd_Set_Click()
{
    // Once the dialog has closed, a further call must not write the working copies again.
    if (m_closed)
        return;
    AppSettings.SlideInterval = WorkInterval;
    AppSettings.SlideBackColor = WorkColor;
    AppSettings.RotationSpeed = WorkSpeed;
    AppSettings.BgmKind = WorkKind;
    // The repeat choice has no working copy: it is read from the edit field at this point, whether
    // it was typed or picked from the list.
    AppSettings.BgmRepeat = RepeatFromText(BGM_Repeat->currentText());
    AppSettings.BgmFile = WorkFile;
    // Closing comes after the last assignment, so a caller that sees Accepted finds the new
    // settings in place.
    closeWith(QDialog::Accepted);
}

void Karumia_setting::Cmd_Can_Click()
{
    closeWith(QDialog::Rejected);
}

void Karumia_setting::lbl_url_Click()
{
    platform::setHourglassPointer();
    // The program's own help page, beside it, so the link works offline.
    const QString page = helpPage();
    // ShellExecuteA follows the Windows convention that a result above 32 means success, so 32 or
    // less leads to the built-in help window. Every branch goes on to the line that restores the
    // pointer.
    if (page.isEmpty())
        qCDebug(lcSettings) << "no help page beside the program in"
                            << QCoreApplication::applicationDirPath();
    else if (platform::ShellExecuteA(this, "open", platform::encodeFileName(page).constData(),
                 nullptr, nullptr, platform::SW_SHOWNORMAL)
        <= 32) {
        // The desktop has no program for it (or no opener at all).
        qCDebug(lcSettings) << "the desktop did not open" << page << "- shown by the program";
        showHelpWindow(page, this);
    }
    platform::setDefaultPointer();
}

void Karumia_setting::Form_Unload()
{
    common::AnimateClose(this);
}

void Karumia_setting::closeWith(int result)
{
    if (m_closed)
        return;
    // Set before the animation and done(), so that a close request arriving during either one
    // returns at once and the first result stands.
    m_closed = true;
    Form_Unload();
    done(result);
}

void Karumia_setting::reject()
{
    // The base reject() is not called, because closeWith ends the dialog through done() after the
    // closing animation.
    Cmd_Can_Click();
}

void Karumia_setting::closeEvent(QCloseEvent* event)
{
    // Does nothing when a button has already closed the dialog, so an Accepted result is not
    // replaced by Rejected.
    closeWith(QDialog::Rejected);
    event->accept();
}

} // namespace karumia::settings
