// SPDX-License-Identifier: MIT
// The settings dialog under the offscreen platform: what it loads from
// AppSettings, its bars, marks and boxes, and what accept and cancel leave in
// AppSettings. The colour and file dialogs are answered by test doubles at
// the platform layer, as a user would answer them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "common/animate.h"
#include "common/app_settings.h"
#include "common/command.h"
#include "platform/desktop/dialogs.h"
#include "platform/desktop/picture_box.h"
#include "platform/desktop/pointer.h"
#include "platform/desktop/shell.h"
#include "platform/files/file_names.h"
#include "settings/help_page.h"
#include "settings/help_window.h"
#include "settings/karumia_color.h"
#include "settings/karumia_setting.h"
#include "slideshow/karumia_slide.h"
#include "slideshow/slide_rules.h"
#include "support/recording_mci.h"

using karumia::AppSettings;
using karumia::AppSettingsRecord;
using karumia::settings::Karumia_setting;
namespace platform = karumia::platform;

namespace {

// The starting record of the tests, with its numbers inside the range the controls take. Colours
// keep red in the lowest byte: 0x00336699 is red 0x99, green 0x66, blue 0x33. A repeat of 0 shows
// as empty text.
AppSettingsRecord ordinary()
{
    AppSettingsRecord s;
    s.StartFolder = QStringLiteral("/pictures");
    s.FileFilter = QStringLiteral("*.bmp;*.jpg;*.gif;*.ico");
    s.SlideInterval = 3;
    s.SlideBackColor = 0x00336699;
    s.RotationSpeed = 2;
    s.BgmKind = 1;
    s.BgmRepeat = 0;
    s.BgmFile = QStringLiteral("/music/old.mp3");
    s.BgmFolder = QStringLiteral("/music");
    return s;
}

// Compares the nine fields one by one. A field added to the record has to be added here too, or
// the accept and cancel tests would pass without looking at it.
bool sameRecord(const AppSettingsRecord& a, const AppSettingsRecord& b)
{
    return a.StartFolder == b.StartFolder && a.FileFilter == b.FileFilter
        && a.SlideInterval == b.SlideInterval && a.SlideBackColor == b.SlideBackColor
        && a.RotationSpeed == b.RotationSpeed && a.BgmKind == b.BgmKind
        && a.BgmRepeat == b.BgmRepeat && a.BgmFile == b.BgmFile && a.BgmFolder == b.BgmFolder;
}

// AppSettings is one global record that the dialog reads on load and writes on accept, so SetUp
// puts it back before each test. A test changes AppSettings first and then calls open(); the
// helpers below act on the dialog opened last.
class SettingDialog : public ::testing::Test {
protected:
    void SetUp() override { AppSettings = ordinary(); }
    // The runners and the opener outlive a test, and several of the installed lambdas hold
    // references to locals of the test body, which are gone by now. Empty ones take their place so
    // that a later test cannot call into them.
    void TearDown() override
    {
        platform::setColorDialogRunner({});
        platform::setFileDialogRunner({});
        platform::setUrlOpener({});
    }
    // Form_Load is called by hand and before show(), since it fills the controls from AppSettings.
    // A second call destroys the earlier dialog, so a reference returned before it must not be
    // used again.
    Karumia_setting& open()
    {
        dialog = std::make_unique<Karumia_setting>();
        dialog->Form_Load();
        dialog->show();
        return *dialog;
    }
    // Which marks show the picture of the selected choice.
    std::vector<int> selectedMarks() const
    {
        // A mark counts as selected when its pixels equal those of Img_Opt[1]. That image goes
        // through a QPixmap first, so both sides have had the same conversion. The result is in
        // ascending order, and empty when no choice is set.
        std::vector<int> on;
        for (int i = 0; i < 3; ++i)
            if (dialog->Img_BGM[i]->pixmap().toImage()
                == QPixmap::fromImage(dialog->Img_Opt[1]).toImage())
                on.push_back(i);
        return on;
    }
    // A real click on one of a bar's arrows.
    void clickArrow(QScrollBar* bar, QStyle::SubControl arrow)
    {
        // The place of an arrow depends on the style, so the style is asked for it. QScrollBar
        // keeps its own initStyleOption protected; the option is therefore filled here from the
        // bar's public values.
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.subControls = QStyle::SC_All;
        if (bar->orientation() == Qt::Horizontal)
            option.state |= QStyle::State_Horizontal;
        const QRect r = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, arrow, bar);
        // A failed ASSERT leaves only this helper: the test is marked as failed but runs on after
        // the call.
        ASSERT_FALSE(r.isEmpty());
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, r.center());
    }
    void pressOn(QWidget* w, Qt::MouseButton button)
    {
        QTest::mousePress(w, button, Qt::NoModifier, QPoint(2, 2));
        QTest::mouseRelease(w, button, Qt::NoModifier, QPoint(2, 2));
    }

    std::unique_ptr<Karumia_setting> dialog;
};

TEST_F(SettingDialog, LoadsFromAppSettingsInAndOutOfRange)
{
    // A row holds the stored values and then what the dialog shows for them. The colour's top byte
    // is ignored: 0x7F123456 shows as red 0x56, green 0x34, blue 0x12, and -1, all bits set, as
    // white.
    struct Case {
        std::int16_t interval, speed, kind, repeat;
        std::int32_t colour;
        int bar, speedBar; // where the bars stand
        std::vector<int> marks;
        const char* repeatText;
        QRgb shown; // lbl_Color
    } cases[] = {
        { 3, 2, 1, 0, 0x00336699, 3, 2, { 1 }, "", qRgb(0x99, 0x66, 0x33) },
        { 10, 5, 0, 5, 0xFFFFFF, 10, 5, { 0 }, "5", qRgb(255, 255, 255) },
        { 1, 1, 2, 30, 0, 1, 1, { 2 }, "30", qRgb(0, 0, 0) },
        // Out of range: the bars keep their design value 1, no mark is set.
        { 0, 0, 3, -2, 0x7F123456, 1, 1, {}, "-2", qRgb(0x56, 0x34, 0x12) },
        { 99, 7, -1, 100, -1, 1, 1, {}, "100", qRgb(255, 255, 255) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        AppSettings = ordinary();
        AppSettings.SlideInterval = c.interval;
        AppSettings.RotationSpeed = c.speed;
        AppSettings.BgmKind = c.kind;
        AppSettings.BgmRepeat = c.repeat;
        AppSettings.SlideBackColor = c.colour;
        // Copied before the load, so the comparison at the end catches a change made by loading as
        // well as by accepting.
        const AppSettingsRecord before = AppSettings;
        Karumia_setting& d = open();
        EXPECT_EQ(d.Intval->Value(), c.bar);
        EXPECT_EQ(d.Kaiten->Value(), c.speedBar);
        EXPECT_EQ(d.lbl_Intval->text(), QString::number(c.interval));
        EXPECT_EQ(d.lbl_Kaiten->text(), QString::number(c.speed));
        EXPECT_EQ(selectedMarks(), c.marks);
        EXPECT_EQ(d.BGM_Repeat->currentText(), QString::fromUtf8(c.repeatText));
        EXPECT_EQ(d.lbl_Color->palette().color(QPalette::Window).rgb(), c.shown);
        EXPECT_EQ(d.lbl_Fname->text(), QStringLiteral("/music/old.mp3"));
        EXPECT_EQ(d.WorkInterval, c.interval);
        EXPECT_EQ(d.WorkSpeed, c.speed);
        EXPECT_EQ(d.WorkKind, c.kind);
        // Accepting without a change gives back what was stored, out of range too.
        d.Cmd_Set_Click();
        // With 99 stored the bar stands at 1, so an accept that read the bar would store 1 here.
        // The bar is therefore no source for a setting the user has not touched.
        EXPECT_TRUE(sameRecord(AppSettings, before));
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
}

TEST_F(SettingDialog, FixedSizeOfTheBackgroundAndItsControls)
{
    Karumia_setting& d = open();
    EXPECT_EQ(d.size(), QSize(394, 329));
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_TRUE(d.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(d.isModal());
    EXPECT_EQ(d.windowTitle(), QStringLiteral("スライドショーの設定"));
    // Captions of the buttons, the header pictures stretched to their images.
    EXPECT_EQ(d.Cmd_Set->Caption(), QStringLiteral("設定"));
    EXPECT_EQ(d.Cmd_Can->Caption(), QStringLiteral("ｷｬﾝｾﾙ"));
    EXPECT_EQ(d.Cmd_Color->geometry(), QRect(308, 12, 21, 21));
    EXPECT_EQ(d.Img_H[2]->geometry(), QRect(12, 48, 87, 20));
    EXPECT_TRUE(d.Img_H[2]->hasScaledContents());
    EXPECT_EQ(d.Img_TT.size(), QSize(95, 22));
    EXPECT_EQ(d.Img_Opt[0].size(), QSize(13, 13));
    EXPECT_EQ(d.Pic_Mbl->size(), QSize(1030, 23));
    EXPECT_EQ(d.lbl_url->cursor().hotSpot(), QPoint(12, 1));
    EXPECT_EQ(d.lbl_url->cursor().pixmap().size(), QSize(32, 32));
    EXPECT_EQ(d.lbl_url->text(), QString::fromUtf16(karumia::settings::kHelpCaption));
    // The repeat list: an empty entry, then the tracks.
    ASSERT_EQ(d.BGM_Repeat->count(), 100);
    EXPECT_EQ(d.BGM_Repeat->itemText(0), QString());
    EXPECT_EQ(d.BGM_Repeat->itemText(99), QStringLiteral("99"));
}

TEST_F(SettingDialog, FileNameShowsAsItsOwnCharacters)
{
    // A name that looks like markup is a name.
    AppSettings.BgmFile = QStringLiteral("/m/<b>loud</b> & <i>.mp3");
    Karumia_setting& d = open();
    // QLabel's default format guesses: text that looks like HTML would be rendered, and the tags
    // would vanish from the shown name.
    EXPECT_EQ(d.lbl_Fname->textFormat(), Qt::PlainText);
    EXPECT_EQ(d.lbl_Fname->text(), AppSettings.BgmFile);
}

TEST_F(SettingDialog, LoadRecordsThePointerAsTheOriginAndGivesBackThePointer)
{
    // The point and the hourglass are set before open(), because the load itself records the
    // pointer's place and puts the normal pointer back.
    QCursor::setPos(400, 300);
    platform::setHourglassPointer();
    open();
    EXPECT_EQ(karumia::common::AnimateOriginX, 400);
    EXPECT_EQ(karumia::common::AnimateOriginY, 300);
    EXPECT_FALSE(platform::isHourglassPointer());
    // Only a load moves the point the dialog closes into.
    QCursor::setPos(10, 10);
    dialog->Cmd_Can_Click();
    EXPECT_EQ(karumia::common::AnimateOriginX, 400);
}

TEST_F(SettingDialog, PanelsAreTiledWithTheTextureColumnsFirst)
{
    Karumia_setting& d = open();
    const QImage texture = d.Pic_Mbl->image();
    for (auto* panel : { d.Pic_1, d.Pic_2 }) {
        const QImage tiled = panel->image();
        ASSERT_EQ(tiled.size(), panel->size());
        // The x values are below 1030, so just the rows wrap: y 22 is the last row of the first
        // tile, 23 is row 0 of the next, 50 is row 4 and 78 is row 9.
        for (const QPoint p :
            { QPoint(0, 0), QPoint(5, 22), QPoint(5, 23), QPoint(340, 78), QPoint(100, 50) }) {
            SCOPED_TRACE(p.y());
            EXPECT_EQ(tiled.pixel(p), texture.pixel(p.x() % 1030, p.y() % 23));
        }
    }
}

// From 3, one up gives 4, two down give 2, three down reach 1 and stay there, and twelve up reach
// 10 after nine and stay. The up arrow is SubLine, which lowers value() in a plain QScrollBar but
// raises the interval here; on the speed bar AddLine raises.
TEST_F(SettingDialog, IntervalArrowsRaiseAndLowerWithinOneToTen)
{
    AppSettings.SlideInterval = 3;
    Karumia_setting& d = open();
    clickArrow(d.Intval, QStyle::SC_ScrollBarSubLine); // the up arrow
    EXPECT_EQ(d.lbl_Intval->text(), QStringLiteral("4"));
    EXPECT_EQ(d.WorkInterval, 4);
    clickArrow(d.Intval, QStyle::SC_ScrollBarAddLine);
    clickArrow(d.Intval, QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(d.lbl_Intval->text(), QStringLiteral("2"));
    for (int i = 0; i < 3; ++i)
        clickArrow(d.Intval, QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(d.WorkInterval, 1) << "the down arrow from 1 stays at 1";
    for (int i = 0; i < 12; ++i)
        clickArrow(d.Intval, QStyle::SC_ScrollBarSubLine);
    EXPECT_EQ(d.WorkInterval, 10) << "the up arrow from 10 stays at 10";
    EXPECT_EQ(d.lbl_Intval->text(), QStringLiteral("10"));

    // Speed: slow on the left, fast on the right.
    for (int i = 0; i < 6; ++i)
        clickArrow(d.Kaiten, QStyle::SC_ScrollBarAddLine);
    EXPECT_EQ(d.WorkSpeed, 5);
    EXPECT_EQ(d.lbl_Kaiten->text(), QStringLiteral("5"));
    clickArrow(d.Kaiten, QStyle::SC_ScrollBarSubLine);
    EXPECT_EQ(d.WorkSpeed, 4);
    d.Cmd_Set_Click();
    EXPECT_EQ(AppSettings.SlideInterval, 10);
    EXPECT_EQ(AppSettings.RotationSpeed, 4);
}

// The untouched 99 would be kept on accept, but the first click counts from the bar, which stands
// at 1. One up gives 2, and both the label and the stored interval leave 99 behind.
TEST_F(SettingDialog, OutOfRangeIntervalMovesFromTheDesignValue)
{
    AppSettings.SlideInterval = 99;
    Karumia_setting& d = open();
    clickArrow(d.Intval, QStyle::SC_ScrollBarSubLine);
    EXPECT_EQ(d.lbl_Intval->text(), QStringLiteral("2"));
    d.Cmd_Set_Click();
    EXPECT_EQ(AppSettings.SlideInterval, 2);
}

TEST_F(SettingDialog, MarksAreExclusiveByMarkAndByLabelWithAnyButton)
{
    AppSettings.BgmKind = 1;
    Karumia_setting& d = open();
    pressOn(d.lbl_BGM[0], Qt::LeftButton); // the label "無し"
    EXPECT_EQ(selectedMarks(), std::vector<int>({ 0 }));
    EXPECT_EQ(d.WorkKind, 0);
    pressOn(d.Img_BGM[2], Qt::RightButton);
    EXPECT_EQ(selectedMarks(), std::vector<int>({ 2 }));
    pressOn(d.lbl_BGM[1], Qt::MiddleButton);
    EXPECT_EQ(selectedMarks(), std::vector<int>({ 1 }));
    EXPECT_EQ(d.lbl_BGM[1]->text(), QStringLiteral("音楽CD"));
    EXPECT_EQ(d.lbl_BGM[2]->text(), QStringLiteral("MP3、WAV"));
    pressOn(d.Img_BGM[2], Qt::LeftButton);
    d.Cmd_Can_Click();
    EXPECT_EQ(AppSettings.BgmKind, 1) << "cancel keeps the stored choice";

    // 7 names no choice, so no mark is on after the load, and a press then selects as usual. The
    // next open() destroys the first dialog, so d must not be used below it.
    AppSettings.BgmKind = 7;
    Karumia_setting& again = open();
    EXPECT_TRUE(selectedMarks().empty());
    pressOn(again.lbl_BGM[2], Qt::LeftButton);
    again.Cmd_Set_Click();
    EXPECT_EQ(AppSettings.BgmKind, 2);
}

TEST_F(SettingDialog, RepeatTextOnAccept)
{
    // Text that is no number gives 0, and so does empty text. Halves go to the even neighbour, 2.5
    // to 2 and 3.5 to 4. Values beyond 16 bits stop at the ends of the range, so 99999 becomes
    // 32767 rather than wrapping round.
    const std::pair<const char*, int> cases[] = {
        { "5", 5 },
        { "", 0 },
        { "abc", 0 },
        { "2.5", 2 },
        { "3.5", 4 },
        { "99999", 32767 },
        { "-40000", -32768 },
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        AppSettings = ordinary();
        Karumia_setting& d = open();
        d.BGM_Repeat->lineEdit()->clear();
        QTest::keyClicks(d.BGM_Repeat->lineEdit(), QString::fromUtf8(text));
        d.Cmd_Set_Click();
        EXPECT_EQ(AppSettings.BgmRepeat, expected);
    }
    // A track picked from the list.
    AppSettings = ordinary();
    Karumia_setting& d = open();
    // Index 12 is the entry 12, since index 0 is the empty one.
    d.BGM_Repeat->setCurrentIndex(12);
    d.Cmd_Set_Click();
    EXPECT_EQ(AppSettings.BgmRepeat, 12);
}

// Changes the interval, the kind, the repeat text and the colour, then cancels. The music file
// dialog is not used here: it stores its folder at once, and cancel does not undo that.
TEST_F(SettingDialog, CancelLeavesAppSettingsAsTheyWere)
{
    Karumia_setting& d = open();
    const AppSettingsRecord before = AppSettings;
    clickArrow(d.Intval, QStyle::SC_ScrollBarSubLine);
    pressOn(d.lbl_BGM[0], Qt::LeftButton);
    d.BGM_Repeat->setEditText(QStringLiteral("4"));
    platform::setColorDialogRunner([](const platform::ColorDialogRequest&) {
        return std::optional(platform::ColorDialogAnswer { true, QColor(1, 2, 3), {} });
    });
    d.Cmd_Color_Click();
    d.Cmd_Can_Click();
    EXPECT_TRUE(sameRecord(AppSettings, before));
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(d.closedDialog());
    EXPECT_FALSE(d.isVisible());

    // Esc is ｷｬﾝｾﾙ too.
    Karumia_setting& e = open();
    clickArrow(e.Intval, QStyle::SC_ScrollBarSubLine);
    QTest::keyClick(&e, Qt::Key_Escape);
    EXPECT_TRUE(e.closedDialog());
    EXPECT_TRUE(sameRecord(AppSettings, before));
}

TEST_F(SettingDialog, ColourDialogStartsAtTheLabelsColourWithWhiteCustomColours)
{
    std::vector<platform::ColorDialogRequest> requests;
    std::optional<platform::ColorDialogAnswer> answer;
    // The lambda holds answer by reference, so each assignment below decides what the next click
    // gets. requests keeps copies for the checks afterwards.
    platform::setColorDialogRunner([&](const platform::ColorDialogRequest& r) {
        requests.push_back(r);
        return answer;
    });
    Karumia_setting& d = open();
    answer = platform::ColorDialogAnswer { true, QColor(170, 85, 0), {} };
    for (auto& c : answer->customColors)
        c = QColor(9, 9, 9); // what the user did to the custom colours
    d.Cmd_Color_Click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].owner, &d);
    EXPECT_TRUE(requests[0].selectInitial);
    EXPECT_EQ(requests[0].initial, QColor(0x99, 0x66, 0x33));
    EXPECT_EQ(d.lbl_Color->palette().color(QPalette::Window), QColor(170, 85, 0));
    answer->accepted = false; // cancelled: the colour stays
    d.Cmd_Color_Click();
    answer.reset(); // the dialog fails: the colour stays
    d.Cmd_Color_Click();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& r : requests)
        for (const QColor& c : r.customColors)
            EXPECT_EQ(c, QColor(Qt::white)) << "made afresh for every call";
    EXPECT_EQ(requests[1].initial, QColor(170, 85, 0));
    d.Cmd_Set_Click();
    EXPECT_EQ(AppSettings.SlideBackColor, 0x000055AA);
}

TEST_F(SettingDialog, ShowColorDialogGivesMinusOneOnCancel)
{
    // The double accepts only when the dialog starts at pure blue and then answers green, so each
    // result tells how the argument was read. 0x00FF0000 is blue, as blue is the highest of the
    // three bytes. White is refused and gives -1, a value no 24-bit colour can have.
    platform::setColorDialogRunner([](const platform::ColorDialogRequest& r) {
        return std::optional(
            platform::ColorDialogAnswer { r.initial == QColor(0, 0, 255), QColor(0, 255, 0), {} });
    });
    EXPECT_EQ(karumia::Karumia_Color::ShowColorDialog(nullptr, 0x00FF0000), 0x0000FF00);
    EXPECT_EQ(karumia::Karumia_Color::ShowColorDialog(nullptr, 0x00FFFFFF), -1);
    // Only 24 bits are a colour.
    EXPECT_EQ(karumia::Karumia_Color::ShowColorDialog(nullptr, 0x7FFF0000), 0x0000FF00);
}

// Follows the file name and its folder apart: the folder goes to AppSettings as soon as a file is
// chosen, while the file waits for accept. After the cancel BgmFile is still the old one but
// BgmFolder is the new.
TEST_F(SettingDialog, MusicFileDialogAndTheFolderItLeaves)
{
    std::vector<platform::FileDialogRequest> requests;
    std::optional<platform::FileDialogAnswer> answer;
    platform::setFileDialogRunner([&](const platform::FileDialogRequest& r) {
        requests.push_back(r);
        return answer;
    });
    Karumia_setting& d = open();
    answer = platform::FileDialogAnswer { true, QStringLiteral("/songs/new one/tune.MP3") };
    d.Cmd_BGM_File_Click();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].owner, &d);
    EXPECT_EQ(requests[0].title, QStringLiteral("ﾌｧｲﾙを開く"));
    ASSERT_EQ(requests[0].filters.size(), 1u);
    EXPECT_EQ(requests[0].filters[0].first, QStringLiteral("BGMﾌｧｲﾙ (MP3 WAV)"));
    EXPECT_EQ(requests[0].filters[0].second, QStringList({ "*.MP3", "*.WAV" }));
    EXPECT_EQ(requests[0].initialFolder, QStringLiteral("/music"));
    EXPECT_EQ(d.lbl_Fname->text(), QStringLiteral("/songs/new one/tune.MP3"));
    EXPECT_EQ(AppSettings.BgmFolder, QStringLiteral("/songs/new one")) << "at once";
    d.Cmd_Can_Click();
    EXPECT_EQ(AppSettings.BgmFile, QStringLiteral("/music/old.mp3"));
    EXPECT_EQ(AppSettings.BgmFolder, QStringLiteral("/songs/new one"));

    // The next dialog opens in that folder; cancelling or failing changes nothing.
    Karumia_setting& next = open();
    answer = platform::FileDialogAnswer {};
    next.Cmd_BGM_File_Click();
    answer.reset();
    next.Cmd_BGM_File_Click();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].initialFolder, QStringLiteral("/songs/new one"));
    EXPECT_EQ(next.WorkFile, QStringLiteral("/music/old.mp3"));
    EXPECT_EQ(AppSettings.BgmFolder, QStringLiteral("/songs/new one"));

    // A name with a double quote, and one that is not UTF-8, are kept as they are.
    const QString quoted = QStringLiteral("/songs/say \"hi\".mp3");
    answer = platform::FileDialogAnswer { true, quoted };
    next.Cmd_BGM_File_Click();
    next.Cmd_Set_Click();
    EXPECT_EQ(AppSettings.BgmFile, quoted);
    // 0x83 cannot begin a UTF-8 character, so a plain conversion would lose these bytes.
    // decodeFileName has to give a QString from which encodeFileName gets the very same bytes back
    // after the trip through the dialog and AppSettings.
    const QByteArray bytes("/songs/\x83\x65\x83\x58.wav");
    Karumia_setting& third = open();
    answer = platform::FileDialogAnswer { true, platform::decodeFileName(bytes) };
    third.Cmd_BGM_File_Click();
    third.Cmd_Set_Click();
    EXPECT_EQ(platform::encodeFileName(AppSettings.BgmFile), bytes);
    // A path too long for the dialog's buffer is no choice.
    Karumia_setting& fourth = open();
    answer
        = platform::FileDialogAnswer { true, QStringLiteral("/") + QString(300, QLatin1Char('a')) };
    fourth.Cmd_BGM_File_Click();
    EXPECT_EQ(fourth.WorkFile, AppSettings.BgmFile);
}

TEST_F(SettingDialog, LinkHandsTheHelpPageToTheDesktopUnderTheHourglass)
{
    std::vector<QUrl> opened;
    bool hourglass = false;
    bool refuses = false;
    // The opener runs while the click is being handled, so it is the place to see the pointer in
    // between; the checks after the click can only see it given back.
    platform::setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        hourglass = platform::isHourglassPointer();
        return !refuses;
    });
    Karumia_setting& d = open();
    QTest::mouseClick(d.lbl_url, Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    // The help page the build put beside the test program, as beside build/karumia.
    const QString page
        = QCoreApplication::applicationDirPath() + QStringLiteral("/share/karumia/help/index.html");
    ASSERT_TRUE(QFileInfo(page).isFile()) << page.toStdString();
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(page));
    EXPECT_TRUE(hourglass);
    EXPECT_FALSE(platform::isHourglassPointer());
    EXPECT_EQ(d.findChild<karumia::settings::HelpWindow*>(), nullptr)
        << "a window of its own beside the desktop's";
    refuses = true;
    d.lbl_url_Click();
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_FALSE(platform::isHourglassPointer());
    EXPECT_TRUE(d.isVisible()) << "the link does not close the dialog";
}

TEST_F(SettingDialog, WithNoProgramForThePageTheLinkShowsItInAWindowOfItsOwn)
{
    int asked = 0;
    platform::setUrlOpener([&](const QUrl&) {
        ++asked;
        return false;
    });
    // Opened as the browser opens it: modal, so only a window of its own takes input.
    Karumia_setting& d = open();
    // An application-modal window blocks input to other windows except its own children. The help
    // window must therefore be a child of the dialog, which findChild confirms, while isWindow()
    // confirms that it is still a window and not a part of the dialog.
    d.setWindowModality(Qt::ApplicationModal);
    QTest::mouseClick(d.lbl_url, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    auto* help = d.findChild<karumia::settings::HelpWindow*>();
    ASSERT_NE(help, nullptr) << "the link did nothing";
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isWindow());
    EXPECT_EQ(help->windowTitle(), QStringLiteral("かるみあの使い方"));
    QTextBrowser* page = help->browser();
    const QString text = page->toPlainText();
    for (const char* part :
        { "メインウィンドウ", "ｽﾗｲﾄﾞｼｮｰ", "かるみあ.ini", "うまくいかないとき" })
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
    EXPECT_FALSE(text.contains(QStringLiteral("<table"))) << "shown as its source";

    // A click on the contents' キー操作, through the window system as a user's
    // (a window the modal dialog blocks would drop it), goes to that part of the page.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
    EXPECT_EQ(page->verticalScrollBar()->value(), 0);
    QTextCursor link = page->document()->find(QStringLiteral("キー操作"));
    ASSERT_FALSE(link.isNull());
    ASSERT_TRUE(link.charFormat().isAnchor());
    // cursorRect gives coordinates in the viewport as it is scrolled now, so the cursor goes to
    // the start of the document and the view stays at the top.
    page->setTextCursor(QTextCursor(page->document()));
    // The found cursor stands behind the last character of the link, and its rectangle is a thin
    // bar there. One bar width to the left puts the point on that last character, inside the link.
    const QPoint at = page->cursorRect(link).center() - QPoint(page->cursorRect(link).width(), 0);
    QTest::mouseClick(
        help->windowHandle(), Qt::LeftButton, Qt::NoModifier, page->viewport()->mapTo(help, at));
    // The fragment changed and the view scrolled away from 0, while F5 is still in the text: the
    // click moved within the page and loaded no other.
    EXPECT_EQ(page->source().fragment(), QStringLiteral("keys"));
    EXPECT_GT(page->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(page->toPlainText().contains(QStringLiteral("F5")))
        << "another page took its place";

    // Again: the same window to the front.
    d.lbl_url_Click();
    EXPECT_EQ(d.findChildren<karumia::settings::HelpWindow*>().size(), 1);
    EXPECT_FALSE(platform::isHourglassPointer());
}

// Takes one choice all the way: file dialog, kind 2, accept, AppSettings, and a new slide show
// that opens the tune. The kind has to be pressed, as the plain record holds 1. The tune need not
// exist, since only the text of the command is checked.
TEST_F(SettingDialog, TheNextShowUsesTheAcceptedMusicAtOnce)
{
    QTemporaryDir dir;
    const QString tune = dir.filePath("tune.mp3");
    platform::setFileDialogRunner([&](const platform::FileDialogRequest&) {
        return std::optional(platform::FileDialogAnswer { true, tune });
    });
    Karumia_setting& d = open();
    d.Cmd_BGM_File_Click();
    pressOn(d.lbl_BGM[2], Qt::LeftButton);
    d.Cmd_Set_Click();

    // Declared in this order so that the show is destroyed first, then the guard, and the recorder
    // last, when nothing here can still use it.
    karumia::testsupport::RecordingMci mci;
    karumia::testsupport::ScopedMciBackend guard(mci);
    karumia::slideshow::SlideOptions options;
    options.masterPath = dir.filePath("Master.bmp");
    options.screen = QRect(0, 0, 64, 48);
    options.holdOffScreenSaver = false;
    karumia::slideshow::SlideFiles = {};
    karumia::slideshow::Karumia_slide show(options);
    show.Form_Load();
    // Other commands may come before or after, so the whole list is searched for the open command.
    // The path stands between quotes and as the bytes of its file name.
    bool opened = false;
    for (const auto& call : mci.calls())
        opened |= call.text
            == "open \"" + platform::encodeFileName(tune).toStdString()
                + "\" type MPEGVideo Alias MP3Play";
    EXPECT_TRUE(opened);
}

} // namespace
