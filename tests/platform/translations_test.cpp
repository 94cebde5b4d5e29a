// SPDX-License-Identifier: MIT
// Qt's own dialogs speak Japanese: the program's colour and file dialogs, as
// the user meets them, read back by their buttons and labels.
#include <gtest/gtest.h>

#include <functional>

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/desktop/dialogs.h"
#include "platform/desktop/translations.h"

using namespace karumia::platform;

namespace {

// Runs f on the next modal dialog of type T once it shows.
template <typename T> void whenShown(std::function<void(T*)> f)
{
    // Has to be called before the dialog opens, because the call that shows it blocks. The
    // dialog's own event loop then fires the timer, which looks every 10 ms until the active modal
    // widget is a T. f must close the dialog, or the blocked call never returns.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            // The timer is still sending its signal here, so it may not be deleted on the spot.
            timer->deleteLater();
            f(d);
        }
    });
    timer->start();
}

QString buttonText(QDialog* d, QDialogButtonBox::StandardButton which)
{
    auto* box = d->findChild<QDialogButtonBox*>();
    QPushButton* button = box ? box->button(which) : nullptr;
    // A missing box or button gives an empty string, which fails the comparison in the test
    // instead of crashing it.
    return button ? button->text() : QString();
}

QStringList labelTexts(QWidget* d)
{
    QStringList texts;
    for (const QLabel* label : d->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

} // namespace

// Run first: a folder without the catalogue installs nothing.
TEST(QtTranslations, AFolderWithoutTheCatalogueLeavesQtsEnglish)
{
    QTemporaryDir empty;
    EXPECT_FALSE(installQtTranslations(empty.path()));
    // translate hands back its source text when no installed translator knows it.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

TEST(QtTranslations, TheColourAndFileDialogsSpeakJapanese)
{
    ASSERT_TRUE(installQtTranslations()) << "qtbase_ja.qm missing: install qt6-translations-l10n";

    // Filled by reference from inside the dialog's event loop, which ends before ChooseColorA
    // returns. If no dialog showed, they would stay empty and the checks would fail.
    QString cancel;
    QStringList colourLabels;
    whenShown<QColorDialog>([&](QColorDialog* d) {
        cancel = buttonText(d, QDialogButtonBox::Cancel);
        colourLabels = labelTexts(d);
        d->reject();
    });
    std::uint32_t custom[16] = {};
    CHOOSECOLORA colour;
    colour.lStructSize = sizeof(colour);
    colour.lpCustColors = custom;
    EXPECT_FALSE(ChooseColorA(&colour));
    EXPECT_EQ(cancel, QStringLiteral("キャンセル"));
    EXPECT_TRUE(colourLabels.contains(QStringLiteral("基本カラー(&B)")))
        << colourLabels.join(u'|').toUtf8().constData();

    QStringList fileLabels;
    QString fileCancel;
    whenShown<QFileDialog>([&](QFileDialog* d) {
        fileLabels = labelTexts(d);
        fileCancel = buttonText(d, QDialogButtonBox::Cancel);
        d->reject();
    });
    QTemporaryDir dir;
    char file[255] = {};
    OPENFILENAMEA open;
    open.lStructSize = sizeof(open);
    // The list ends at a double zero: the one written out plus the one the literal adds itself.
    static const char filter[] = "BGM\0*.MP3;*.WAV\0";
    open.lpstrFilter = filter;
    open.lpstrFile = file;
    open.nMaxFile = sizeof(file);
    // Kept in a variable so that the pointer taken from it stays valid during the call.
    const QByteArray folder = dir.path().toUtf8();
    open.lpstrInitialDir = folder.constData();
    EXPECT_EQ(GetOpenFileNameA(&open), 0);
    EXPECT_EQ(fileCancel, QStringLiteral("キャンセル"));
    // "Look in:" and "File name:" as Qt's Japanese catalogue words them.
    for (const char* label : { "アドレス:", "ファイル名(&N):" })
        EXPECT_TRUE(fileLabels.contains(QString::fromUtf8(label)))
            << fileLabels.join(u'|').toUtf8().constData();
}
