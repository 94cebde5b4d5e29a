// SPDX-License-Identifier: MIT
// The real browser window on a 1024 x 768 offscreen screen.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "browser/app_settings.h"
#include "browser/karumia_api.h"
#include "browser/karumia_main.h"
#include "browser/layout.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "common/command.h"
#include "platform/program_folder.h"

using namespace karumia;
using namespace karumia::browser;
namespace sf = karumia::settings_file;

namespace {

class BrowserWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        platform::setProgramFolderOverride(m_dir.path());
        AppSettings = AppSettingsRecord();
    }
    void TearDown() override { platform::setProgramFolderOverride(QString()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }
    void touch(const QString& name)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    std::unique_ptr<Karumia_main> load()
    {
        auto window = std::make_unique<Karumia_main>();
        window->Form_Load();
        return window;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(BrowserWindow, CoversTheScreenWithTheDesignLayout)
{
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 1024, 768));
    auto w = load();
    EXPECT_EQ(w->geometry(), QRect(0, 0, 1024, 768));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("かるみあ"));
    EXPECT_EQ(w->LVPic->geometry(), QRect(312, 8, 1024 - 312 - 5, 768 - 8 - 15));
    EXPECT_EQ(w->LVPic->geometry().right() + 1, 1024 - 5);
    EXPECT_EQ(w->LVPic->geometry().bottom() + 1, 768 - 15);
    EXPECT_EQ(w->PicImg->geometry(), QRect(96, 464, 120, 120));

    const std::pair<QWidget*, QRect> table[] = {
        {w->Drive1, {8, 8, 153, 21}},        {w->Dir1, {8, 32, 153, 306}},
        {w->Combo_Kind, {164, 8, 141, 21}},  {w->File1, {164, 32, 141, 305}},
        {w->Cmd_Setting, {8, 344, 81, 25}},  {w->Cmd_Slide, {88, 344, 77, 25}},
        {w->Cmd_End, {164, 344, 141, 25}},   {w->Shape1, {8, 376, 297, 297}},
        {w->PB1, {12, 380, 289, 289}},       {w->Shape2, {8, 676, 297, 21}},
        {w->Shape3, {8, 700, 297, 21}},      {w->LblFilename, {8, 680, 293, 13}},
        {w->LblFileInfo, {8, 704, 293, 13}},
    };
    for (const auto& [control, rect] : table) {
        SCOPED_TRACE(control->metaObject()->className());
        EXPECT_EQ(control->geometry(), rect);
    }
    EXPECT_EQ(w->Cmd_Setting->Caption(), QStringLiteral("設定"));
    EXPECT_EQ(w->Cmd_Slide->Caption(), QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"));
    EXPECT_EQ(w->Cmd_End->Caption(), QStringLiteral("終了"));
    for (auto* b : {w->Cmd_Setting, w->Cmd_Slide, w->Cmd_End})
        EXPECT_EQ(b->visualState(), common::Command::VisualState::Idle);
    EXPECT_EQ(w->Shape1->borderColor(), 0x800080);
    EXPECT_FALSE(w->PB1->isVisible());
    EXPECT_FALSE(w->ImgPreview->isVisible());
    EXPECT_FALSE(w->LblFilename->isVisible());
    EXPECT_FALSE(w->LblFileInfo->isVisible());
}

TEST_F(BrowserWindow, BandColoursAtSomeRows)
{
    auto w = load();
    const QImage& band = w->backgroundImage();
    ASSERT_EQ(band.height(), 768);
    const int h = 768;
    for (int y : {0, 1, 100, 383, 384, 500, 767}) {
        SCOPED_TRACE(y);
        const int r = bandRed(y, h);
        EXPECT_EQ(band.pixel(0, y), qRgb(r, r + 30, r + 30));
        EXPECT_EQ(band.pixel(1023, y), qRgb(r, r + 30, r + 30));
    }
    EXPECT_EQ(band.pixel(0, 0), qRgb(0, 30, 30));
    EXPECT_EQ(band.pixel(0, 384), qRgb(220, 250, 250));
}

TEST_F(BrowserWindow, ComboEntriesAndTheStoredFilter)
{
    auto w = load();
    QStringList entries;
    for (int i = 0; i < w->Combo_Kind->count(); ++i)
        entries << w->Combo_Kind->itemText(i);
    EXPECT_EQ(entries, (QStringList {"*.bmp;*.jpg;*.gif;*.ico", "*.bmp", "*.jpg;*.jpeg", "*.gif",
                                     "*.ico"}));
    EXPECT_EQ(w->Combo_Kind->currentText(), QStringLiteral("*.bmp;*.jpg;*.gif;*.ico"));
    EXPECT_EQ(w->File1->pattern(), QStringLiteral("*.bmp;*.jpg;*.gif;*.ico"));
}

TEST_F(BrowserWindow, UnusualStoredFilterShowsFiltersAndIsWrittenBackUnchanged)
{
    touch(QStringLiteral("a.png"));
    touch(QStringLiteral("B.PNG"));
    touch(QStringLiteral("c.jpg"));
    Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFilter, QStringLiteral("*.png"),
                               SettingsFilePath());
    auto w = load();
    EXPECT_EQ(w->Combo_Kind->currentText(), QStringLiteral("*.png"));
    ASSERT_EQ(w->File1->count(), 2);
    EXPECT_EQ(w->File1->fileName(0), QStringLiteral("a.png"));
    EXPECT_EQ(w->File1->fileName(1), QStringLiteral("B.PNG"));
    w->close();
    EXPECT_TRUE(w->unloaded());
    EXPECT_EQ(Karumia_Api::ReadIniValue(sf::kSection, sf::kKeyFilter, SettingsFilePath()),
              QStringLiteral("*.png"));
}

TEST_F(BrowserWindow, Dir1ClickHidesThePreview)
{
    auto w = load();
    w->LblOnOff(true);
    EXPECT_TRUE(w->ImgPreview->isVisible());
    EXPECT_TRUE(w->LblFilename->isVisible());
    ASSERT_GT(w->Dir1->count(), 0);
    const QRect first = w->Dir1->visualItemRect(w->Dir1->item(0));
    QTest::mouseClick(w->Dir1->viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_FALSE(w->ImgPreview->isVisible());
    EXPECT_FALSE(w->LblFilename->isVisible());
    EXPECT_FALSE(w->LblFileInfo->isVisible());
}
