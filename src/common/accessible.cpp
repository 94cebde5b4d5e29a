// SPDX-License-Identifier: MIT
#include "common/accessible.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QVariant>

#include "common/command.h"

namespace karumia::common {
namespace {

// Gives Qt's accessibility layer interfaces for two kinds of widget: a Command, shown as a push
// button without children, and a window carrying a mark property. Both public functions register
// the same factory, which Qt calls with a class name and an object. The factory reads the mark
// when the interface is first asked for, and Qt keeps what it gets, so announceAsWindow belongs
// before that moment.
class CommandAccessible : public QAccessibleWidget {
public:
    explicit CommandAccessible(Command* command)
        : QAccessibleWidget(command, QAccessible::Button)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const QString name = widget()->accessibleName();
            return name.isEmpty() ? command()->Caption() : name;
        }
        return QAccessibleWidget::text(t);
    }

    // The caption label is a real child widget that the base class would report, so these four
    // overrides have to agree that there is none.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Offered only while enabled; doAction tests again, as the state may have changed since
        // the names were read.
        if (widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        if (!widget()->isEnabled())
            return;
        // After the reader's call has had its answer: a click may open a modal
        // dialog or end the program, which would leave the reader waiting.
        QMetaObject::invokeMethod(
            widget(),
            [button = QPointer<Command>(command())] {
                // The button may have been destroyed or disabled before the queued call runs.
                if (button && button->isEnabled())
                    emit button->Click();
            },
            Qt::QueuedConnection);
    }

private:
    Command* command() const { return static_cast<Command*>(widget()); }
};

// Marks the windows that announceAsWindow took.
constexpr const char* kWindowMark = "karumiaAccessibleWindow";

QAccessibleInterface* ownInterface(const QString& className, QObject* object)
{
    auto* command = qobject_cast<Command*>(object);
    // Qt asks with the object's own class name first, then with each base class in turn, so a
    // class derived from Command is answered when Command's name comes up.
    if (command && className == QLatin1String(Command::staticMetaObject.className()))
        return new CommandAccessible(command);
    // Asked first with the window's own class, before any of Qt's.
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget && widget->property(kWindowMark).toBool()
        && className == QLatin1String(widget->metaObject()->className()))
        return new QAccessibleWidget(widget, QAccessible::Window);
    return nullptr;
}

void installFactory()
{
    // The initialiser of a local static runs once, so later calls register nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(ownInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

void installCommandAccessible()
{
    installFactory();
}

void announceAsWindow(QWidget* window)
{
    installFactory();
    window->setProperty(kWindowMark, true);
}

} // namespace karumia::common
