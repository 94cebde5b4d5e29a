// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "common/command.h"

using karumia::common::Command;
using karumia::common::PropertyBag;
using State = Command::VisualState;
using Look = Command::Look;

namespace {

// A host window with one button; the pointer probe stands in for the pointer.
class CommandTest : public ::testing::Test {
protected:
    // The order matters. The button takes its properties from an empty bag before the host is
    // shown, so each test starts from the defaults with FirstRun at 1. Focus moves to the other
    // widget last, so the button starts without it.
    void SetUp() override
    {
        // Leaves room for two widgets that don't overlap: the button covers x 10 to 86, the other
        // one starts at x 100. The point (20, 12) that the tests press is in the button's own
        // coordinates and lies well inside its 77 x 25.
        host.resize(200, 100);
        // First in the focus chain, so that showing the host focuses it.
        other = new QWidget(&host);
        other->setFocusPolicy(Qt::StrongFocus);
        other->setGeometry(100, 10, 50, 25);
        button = new Command(&host);
        button->setGeometry(10, 10, 77, 25);
        // The lambda reads pointerOver when it is called, so a test moves the pointer by flipping
        // the flag and the real cursor has no say.
        button->setPointerProbe([this] { return pointerOver ? button : nullptr; });
        // As a host's design load does.
        PropertyBag design;
        button->ReadProperties(design);
        host.show();
        host.activateWindow();
        // Focus needs an active window. When the wait fails, the assertion ends SetUp and the test
        // body does not run.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
        other->setFocus();
    }
    // Sets the flag before the event goes out, so that the probe agrees with the move while the
    // button handles it. sendEvent returns after delivery, so a test can check the new state on
    // its next line. The held argument is the set of buttons that are down during the move.
    void moveOver(Qt::MouseButtons held = Qt::NoButton)
    {
        pointerOver = true;
        const QPoint at(20, 12);
        QMouseEvent move(
            QEvent::MouseMove, at, button->mapToGlobal(at), Qt::NoButton, held, Qt::NoModifier);
        QApplication::sendEvent(button, &move);
    }
    // Sends no leave event: the button learns that the pointer is gone from its poll, which is
    // called here directly so that the new state is there on return, with no wait for a timer.
    void leave()
    {
        pointerOver = false;
        button->pollPointer();
    }

    // Owns both widgets as their Qt parent, so the two pointers below are never deleted by hand.
    QWidget host;
    Command* button = nullptr;
    QWidget* other = nullptr;
    bool pointerOver = false;
};

} // namespace

// A right or middle click counts as much as a left one, although a right press has no pressed look
// of its own (see RightPressDrawsNoPressedLook).
TEST_F(CommandTest, ClickOnTheReleaseOfAnyButton)
{
    button->Initialize();
    for (Qt::MouseButton b : { Qt::LeftButton, Qt::RightButton, Qt::MiddleButton }) {
        SCOPED_TRACE(int(b));
        // The press of the turn before gave the button the focus; taking it back makes the three
        // turns start alike. The spy is new in each turn too, so its count starts at 0.
        other->setFocus();
        QSignalSpy clicks(button, &Command::Click);
        moveOver();
        QTest::mousePress(button, b, {}, QPoint(20, 12));
        QTest::mouseRelease(button, b, {}, QPoint(20, 12));
        EXPECT_EQ(clicks.count(), 1);
        leave();
    }
}

// Follows state and look side by side: Idle, then Hot with HighLight, HotFocused with Pressed
// while the button is down, HighLightSelect after the release, and Focused with Selected once the
// pointer has left. The gradient is reversed under the pointer and goes back when it leaves,
// though the focus stays.
TEST_F(CommandTest, LeftClickGoesThroughTheStates)
{
    button->Initialize();
    EXPECT_EQ(button->visualState(), State::Idle);
    moveOver();
    EXPECT_EQ(button->visualState(), State::Hot);
    EXPECT_EQ(button->look(), Look::HighLight);
    EXPECT_TRUE(button->GradientReversed());
    QSignalSpy clicks(button, &Command::Click);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_EQ(button->visualState(), State::HotFocused);
    EXPECT_EQ(button->look(), Look::Pressed);
    EXPECT_TRUE(button->LeftButtonDown());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_FALSE(button->LeftButtonDown());
    EXPECT_EQ(button->look(), Look::HighLightSelect);
    EXPECT_TRUE(button->GradientReversed());
    EXPECT_EQ(clicks.count(), 1);
    leave();
    EXPECT_EQ(button->visualState(), State::Focused);
    EXPECT_EQ(button->look(), Look::Selected);
    EXPECT_FALSE(button->GradientReversed());
}

// The look depends on which button is down, not on a press as such: with the right one down it
// stays HighLight, where a left press gives Pressed.
TEST_F(CommandTest, RightPressDrawsNoPressedLook)
{
    button->Initialize();
    moveOver();
    QTest::mousePress(button, Qt::RightButton, {}, QPoint(20, 12));
    EXPECT_EQ(button->look(), Look::HighLight);
    EXPECT_FALSE(button->LeftButtonDown());
    QTest::mouseRelease(button, Qt::RightButton, {}, QPoint(20, 12));
}

// The poll that sees the pointer leave cancels the press for good. Coming back with the button
// still held neither makes the state hot again nor lets the release click. Compare
// ReleaseAwayFromTheButtonStillReachesIt, where no poll comes between press and release.
TEST_F(CommandTest, PressDraggedOffIsCancelledAndNotRearmed)
{
    button->Initialize();
    moveOver();
    QSignalSpy clicks(button, &Command::Click);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 12));
    leave();
    EXPECT_EQ(button->visualState(), State::Focused);
    moveOver(Qt::LeftButton); // the left button is still down: no re-arming
    EXPECT_EQ(button->visualState(), State::Focused);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_EQ(clicks.count(), 0);
}

// The button can hold the focus and shows it with the Selected look, but Return, the keypad's
// Enter and Space raise no Click and leave the state at Focused.
TEST_F(CommandTest, NoKeyboardActivation)
{
    button->Initialize();
    button->setFocus();
    QSignalSpy clicks(button, &Command::Click);
    for (int key : { Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space }) {
        QTest::keyClick(button, Qt::Key(key));
    }
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(button->visualState(), State::Focused);
    EXPECT_EQ(button->look(), Look::Selected);
}

// While disabled, the button ignores the pointer as well as clicks: the state stays Idle after a
// move that would otherwise make it Hot. The label is enabled and disabled along with the button.
TEST_F(CommandTest, DisabledDrawsItsLookAndRaisesNothing)
{
    button->Initialize();
    button->SetEnabled(false);
    EXPECT_EQ(button->look(), Look::Disable);
    EXPECT_FALSE(button->LblMsg()->isEnabled());
    QSignalSpy clicks(button, &Command::Click);
    moveOver();
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 12));
    QTest::mouseClick(button, Qt::RightButton, {}, QPoint(20, 12));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(button->visualState(), State::Idle);
    EXPECT_FALSE(button->Enabled());
    EXPECT_EQ(button->look(), Look::Disable);
    // pointerOver is still true here, but no move or poll follows, so the look returns to Normal
    // and not to HighLight.
    button->SetEnabled(true);
    EXPECT_EQ(button->look(), Look::Normal);
    EXPECT_TRUE(button->LblMsg()->isEnabled());
}

// Until Initialize is called the timer stands still and a move leaves the state at Uninitialised.
// The first click is spent on taking the focus, which brings the state to Focused without a Click.
TEST_F(CommandTest, BeforeInitializeAFirstClickOnlyFocuses)
{
    QSignalSpy clicks(button, &Command::Click);
    moveOver();
    EXPECT_EQ(button->visualState(), State::Uninitialised);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 12));
    EXPECT_EQ(button->visualState(), State::Focused);
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_FALSE(button->TmrMouse()->isActive());
    button->Initialize();
    // The interval is in milliseconds, so the timer fires about ten times a second.
    EXPECT_EQ(button->TmrMouse()->interval(), 100);
    EXPECT_TRUE(button->TmrMouse()->isActive());
}

// The number set is taken as a truth value and not kept: 1 and 7 both read back as 255, and 0
// stays 0.
TEST_F(CommandTest, VisibleReadsAs255Or0)
{
    EXPECT_EQ(button->Visible(), 255);
    button->SetVisible(0);
    EXPECT_EQ(button->Visible(), 0);
    button->SetVisible(1);
    EXPECT_EQ(button->Visible(), 255);
    button->SetVisible(7);
    EXPECT_EQ(button->Visible(), 255);
}

TEST_F(CommandTest, PersistedPropertiesAndTheirOrders)
{
    PropertyBag empty;
    // Shows that a key missing from the bag resets its property to the default: "x" becomes
    // "Command1".
    button->SetCaption(QStringLiteral("x"));
    button->ReadProperties(empty);
    EXPECT_EQ(button->Caption(), QStringLiteral("Command1"));
    EXPECT_EQ(button->FirstRun(), 1);
    EXPECT_EQ(button->FontColour(), 0);
    EXPECT_TRUE(button->Enabled());
    // The bag notes the keys asked for even when it holds none. Font comes before FirstRun when
    // reading and after it when writing, so the two lists must not be merged.
    EXPECT_EQ(empty.readOrder,
        (std::vector<QString> {
            "Enabled", "Caption", "Font", "FirstRun", "FontColour", "Visible" }));

    PropertyBag saved;
    button->WriteProperties(saved);
    EXPECT_EQ(saved.writeOrder,
        (std::vector<QString> {
            "Enabled", "Caption", "FirstRun", "Font", "FontColour", "Visible" }));
    // A property at its default is offered to the bag, as writeOrder shows, but is not stored.
    for (const char* key : { "Enabled", "Caption", "FirstRun", "Font", "FontColour", "Visible" })
        EXPECT_FALSE(saved.contains(QString::fromLatin1(key))) << key;

    button->SetCaption(QStringLiteral("Command"));
    button->SetFontColour(0x0000FF);
    button->SetVisible(0);
    PropertyBag changed;
    button->WriteProperties(changed);
    // Lives on the stack although it has a parent: it is destroyed at the end of the test, before
    // the host, and takes itself off the host's children, so it is not deleted twice.
    Command copy(&host);
    copy.ReadProperties(changed);
    EXPECT_EQ(copy.Caption(), QStringLiteral("Command"));
    EXPECT_EQ(copy.FontColour(), 0x0000FF);
    EXPECT_EQ(copy.Visible(), 0);
}

// A missing key gives the default, but a value that cannot be used keeps what the property had.
// Font, FontColour, Visible and Enabled are therefore set away from their defaults first, so that
// the two outcomes can be told apart.
TEST_F(CommandTest, StoredValueThatCannotBeAppliedLeavesItsPropertyAsItWas)
{
    QFont bold = button->Font();
    bold.setBold(true);
    button->SetFont(bold);
    button->SetFontColour(0x0000FF);
    button->SetVisible(0);
    button->SetEnabled(false);
    PropertyBag bad;
    // QVariant's own toBool would read "maybe" as true, so the check that Enabled stays false
    // needs a stricter reading than that.
    bad.set(QStringLiteral("Enabled"), QStringLiteral("maybe"));
    bad.set(QStringLiteral("Caption"), QStringLiteral("read"));
    bad.set(QStringLiteral("Font"), QStringLiteral("no font"));
    // A number, unlike the other bad values, and still refused: FirstRun stays 1.
    bad.set(QStringLiteral("FirstRun"), 300);
    bad.set(QStringLiteral("FontColour"), QStringLiteral("red"));
    bad.set(QStringLiteral("Visible"), QVariant::fromValue(QFont()));
    button->ReadProperties(bad);
    EXPECT_EQ(button->Caption(), QStringLiteral("read")) << "the other keys are still read";
    EXPECT_FALSE(button->Enabled());
    EXPECT_TRUE(button->Font().bold());
    EXPECT_EQ(button->FirstRun(), 1);
    EXPECT_EQ(button->FontColour(), 0x0000FF);
    EXPECT_EQ(button->Visible(), 0);

    // Values of the key's kind in another form still apply.
    PropertyBag good;
    good.set(QStringLiteral("Enabled"), QStringLiteral("True"));
    good.set(QStringLiteral("FontColour"), QStringLiteral("255"));
    good.set(QStringLiteral("Visible"), true);
    button->ReadProperties(good);
    EXPECT_TRUE(button->Enabled());
    EXPECT_EQ(button->FontColour(), 255);
    EXPECT_EQ(button->Visible(), 255);
}

// Works without the fixture because its ReadProperties call would already set FirstRun to 1.
// Enabled is a getter with a side effect: the first read raises FirstRun from 0 to 1 and turns the
// colour set just before, 0x00FF00, into 0. FirstRun must therefore be checked before Enabled is.
TEST(CommandAlone, FirstReadOfEnabledSetsFirstRun)
{
    QWidget host;
    auto* button = new Command(&host);
    EXPECT_EQ(button->FirstRun(), 0);
    button->SetFontColour(0x00FF00);
    EXPECT_TRUE(button->Enabled());
    EXPECT_EQ(button->FirstRun(), 1);
    // ResetCaption with FirstRun 0 made the caption black.
    EXPECT_EQ(button->FontColour(), 0);
}

TEST_F(CommandTest, ReleaseAwayFromTheButtonStillReachesIt)
{
    // The press captures the mouse: the release arrives although the pointer
    // is elsewhere, and clicks while the poll has not seen it leave.
    button->Initialize();
    moveOver();
    QSignalSpy clicks(button, &Command::Click);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 12));
    // (400, 300) lies outside the button and outside the 200 x 100 host. leave() is not called, so
    // pointerOver still says the pointer is over the button.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(400, 300));
    EXPECT_EQ(clicks.count(), 1);
}

// A screen reader sees a push button named by its caption (or by the name
// given where the caption says too little), with no child for the label; its
// press action raises Click once, after the reader's call has returned, and
// a disabled button offers none.
TEST_F(CommandTest, AScreenReaderSeesAPushButtonThatItsPressClicks)
{
    button->Initialize();
    button->SetCaption(QStringLiteral("終了"));
    // Qt keeps and owns the interface, so the test does not delete it. The same pointer serves to
    // the end and shows later changes of name and state.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(button);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("終了"));
    EXPECT_EQ(face->childCount(), 0);
    EXPECT_TRUE(face->state().focusable);
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

    QSignalSpy clicks(button, &Command::Click);
    actions->doAction(QAccessibleActionInterface::pressAction());
    // Still 0 straight after doAction: the click waits in the event loop until processEvents runs
    // it.
    EXPECT_EQ(clicks.count(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks.count(), 1);

    // An accessible name that has been set wins over the caption; "..." alone would tell a
    // listener nothing.
    button->setAccessibleName(QStringLiteral("背景色を選ぶ"));
    button->SetCaption(QStringLiteral("..."));
    EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("背景色を選ぶ"));

    button->SetEnabled(false);
    // The list of actions follows the current state, even through a pointer fetched while the
    // button was enabled. The count below stays at the 1 of the earlier press, as the spy is the
    // same.
    EXPECT_FALSE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(face->state().disabled);
}
