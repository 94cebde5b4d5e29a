// SPDX-License-Identifier: MIT
// What a screen reader finds in the browser window offscreen, through Qt's
// accessible interfaces (its bridge to AT-SPI reads the same): every control
// named in Japanese, the three buttons as push buttons, the cells and folders
// named by their files, Tab through the controls in the layout's order with
// the focus shown, and the viewer and the show announced by their names.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTest>

#include "browser/drive_list.h"
#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "browser/settings_file.h"
#include "browser/thumbnails/thumbnail_fixtures.h"
#include "common/command.h"
#include "common/karumia_api.h"
#include "platform/desktop/window_calls.h"
#include "slideshow/karumia_slide.h"
#include "support/browser_window_fixture.h"
#include "support/window_pixels.h"
#include "viewer/karumia_pre.h"

using namespace karumia;
using namespace karumia::browser;
using karumia::testing::writePicture;
namespace sf = karumia::settings_file;

namespace {

QAccessibleInterface* face(QObject* object)
{
    return QAccessible::queryAccessibleInterface(object);
}

QString nameOf(QObject* object)
{
    QAccessibleInterface* i = face(object);
    return i ? i->text(QAccessible::Name) : QString();
}

// A combo box on Linux is named by its text; its caption is its label's.
QString captionOf(QObject* object)
{
    for (const auto& [label, relation] : face(object)->relations(QAccessible::Label))
        return label->text(QAccessible::Name);
    return {};
}

QStringList childNames(QObject* object)
{
    QStringList names;
    QAccessibleInterface* i = face(object);
    for (int c = 0; c < i->childCount(); ++c)
        names << i->child(c)->text(QAccessible::Name);
    return names;
}

class ScreenReader : public testsupport::BrowserWindowFixture {
protected:
    void SetUp() override
    {
        BrowserWindowFixture::SetUp();
        platform::setAnimatedRectsHandler(
            [](QWidget*, int, const QRect&, const QRect&) { return true; });
    }
    void TearDown() override
    {
        platform::setAnimatedRectsHandler({});
        BrowserWindowFixture::TearDown();
    }
    std::unique_ptr<Karumia_main> load()
    {
        const QString pictures = folder(QStringLiteral("写真"));
        for (const char* name : { "a.bmp", "b.bmp" })
            EXPECT_TRUE(writePicture(pictures + u'/' + QLatin1String(name), { 80, 40 }, Qt::red));
        folder(QStringLiteral("写真/旅行"));
        Karumia_Api::WriteIniValue(sf::kSection, sf::kKeyFolder, pictures, SettingsFilePath());
        auto w = loadWindow();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
};

} // namespace

// Each control the user meets says what it is; a visible one without a name
// is what a screen reader calls an unnamed filler.
TEST_F(ScreenReader, EveryControlIsNamedInJapanese)
{
    auto w = load();
    const struct {
        QWidget* control;
        const char* name;
    } named[] = {
        { w.get(), "かるみあ" },
        { w->Dir1, "フォルダ" },
        { w->File1, "ファイル" },
        { w->LVPic, "サムネイル" },
        { w->Cmd_Setting, "設定" },
        { w->Cmd_Slide, "ｽﾗｲﾄﾞｼｮｰ" },
        { w->Cmd_End, "終了" },
        { w->ImgPreview, "プレビュー" },
        { w->PB1, "フォルダの読み込み" },
        { w->Shape1, "プレビューの枠" },
    };
    for (const auto& n : named) {
        SCOPED_TRACE(n.control->metaObject()->className());
        EXPECT_EQ(nameOf(n.control), QString::fromUtf8(n.name));
    }
    EXPECT_EQ(captionOf(w->Drive1), QStringLiteral("ドライブ"));
    EXPECT_EQ(captionOf(w->Combo_Kind), QStringLiteral("ファイルの種類"));
    EXPECT_EQ(nameOf(w->Combo_Kind->lineEdit()), QStringLiteral("ファイルの種類"));

    // Every visible control of the window, walked as a reader walks it.
    std::vector<QAccessibleInterface*> todo { face(w.get()) };
    int seen = 0;
    while (!todo.empty()) {
        QAccessibleInterface* i = todo.back();
        todo.pop_back();
        if (!i || i->state().invisible)
            continue;
        if (qobject_cast<QWidget*>(i->object())) {
            ++seen;
            SCOPED_TRACE(i->object()->metaObject()->className());
            EXPECT_FALSE(
                i->text(QAccessible::Name).isEmpty() && i->relations(QAccessible::Label).isEmpty());
        }
        for (int c = 0; c < i->childCount(); ++c)
            todo.push_back(i->child(c));
    }
    EXPECT_GE(seen, 14);
}

// The three commands are push buttons with a press action (pressing them is
// the AT-SPI run's part: they open a dialog, a show, or end the program).
TEST_F(ScreenReader, TheThreeCommandsArePushButtonsWithAPressAction)
{
    auto w = load();
    for (common::Command* button : { w->Cmd_Setting, w->Cmd_Slide, w->Cmd_End }) {
        SCOPED_TRACE(button->Caption().toStdString());
        QAccessibleInterface* i = face(button);
        EXPECT_EQ(i->role(), QAccessible::Button);
        EXPECT_EQ(i->childCount(), 0) << "the caption is the button's name, not a child";
        ASSERT_NE(i->actionInterface(), nullptr);
        EXPECT_TRUE(i->actionInterface()->actionNames().contains(
            QAccessibleActionInterface::pressAction()));
    }
}

// The cells and the files are named by their files, the folders by their
// names without the indent that shows their depth.
TEST_F(ScreenReader, CellsFilesAndFoldersAreNamedByTheirNames)
{
    auto w = load();
    EXPECT_EQ(
        childNames(w->LVPic), QStringList({ QStringLiteral("a.bmp"), QStringLiteral("b.bmp") }));
    EXPECT_EQ(
        childNames(w->File1), QStringList({ QStringLiteral("a.bmp"), QStringLiteral("b.bmp") }));
    const QStringList folders = childNames(w->Dir1);
    ASSERT_GE(folders.size(), 2);
    EXPECT_EQ(folders.mid(folders.size() - 2),
        QStringList({ QStringLiteral("写真"), QStringLiteral("旅行") }));
}

// Tab goes through the controls in the layout's order, round again to the
// first, and each shows that it has the focus: the lists and the drive list
// their frame in the highlight colour, the pattern box its selected text,
// the buttons their selected look.
TEST_F(ScreenReader, TabGoesThroughTheControlsInTheLayoutsOrderShowingTheFocus)
{
    auto w = load();
    const QColor highlight = w->palette().color(QPalette::Active, QPalette::Highlight);
    const auto framed = [&](QWidget* list) {
        const QImage shown = testsupport::windowPixels(*w);
        const QRect r = list->geometry();
        int onFrame = 0;
        for (const QPoint p : { r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight(),
                 QPoint(r.center().x(), r.top() + 1), QPoint(r.left() + 1, r.center().y()) })
            onFrame += QColor(shown.pixel(p)) == highlight;
        return onFrame == 6;
    };
    const auto selectedLook
        = [](common::Command* b) { return b->look() == common::Command::Look::Selected; };
    const struct {
        QWidget* control;
        std::function<bool()> showsFocus;
    } order[] = {
        { w->Dir1, [&] { return framed(w->Dir1); } },
        { w->Combo_Kind, [&] { return w->Combo_Kind->lineEdit()->hasSelectedText(); } },
        { w->File1, [&] { return framed(w->File1); } },
        { w->LVPic, [&] { return framed(w->LVPic); } },
        { w->Cmd_Setting, [&] { return selectedLook(w->Cmd_Setting); } },
        { w->Cmd_Slide, [&] { return selectedLook(w->Cmd_Slide); } },
        { w->Cmd_End, [&] { return selectedLook(w->Cmd_End); } },
        { w->Drive1, [&] { return framed(w->Drive1); } },
    };
    w->Drive1->setFocus();
    for (const auto& step : order) {
        SCOPED_TRACE(step.control->metaObject()->className());
        QTest::keyClick(w->windowHandle(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        EXPECT_TRUE(focused == step.control || step.control->isAncestorOf(focused));
        EXPECT_TRUE(step.showsFocus());
        EXPECT_TRUE(face(step.control)->state().focused || face(focused)->state().focused);
    }
    // Back with Shift+Tab.
    QTest::keyClick(w->windowHandle(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), w->Cmd_End);
}

// The viewer and the show announce themselves: the viewer by its picture,
// the show by its name.
TEST_F(ScreenReader, TheViewerAndTheShowAreAnnouncedByTheirNames)
{
    auto w = load();
    w->LVPic->setCurrentRow(1);
    w->LVPic_DblClick();
    viewer::Karumia_pre* pre = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* p = qobject_cast<viewer::Karumia_pre*>(top); p && !p->isUnloaded())
            pre = p;
    ASSERT_NE(pre, nullptr);
    EXPECT_EQ(nameOf(pre), QStringLiteral("b.bmp - 全画面表示"));
    EXPECT_FALSE(face(pre)->text(QAccessible::Description).isEmpty());
    QKeyEvent close(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(pre, &close);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    w->Cmd_Slide_Click();
    slideshow::Karumia_slide* show = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<slideshow::Karumia_slide*>(top); s && !s->isClosed())
            show = s;
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(nameOf(show), QStringLiteral("ｽﾗｲﾄﾞｼｮｰ"));
    QCoreApplication::sendEvent(show, &close);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
