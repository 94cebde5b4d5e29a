// SPDX-License-Identifier: MIT
#include "settings/help_window.h"

#include <algorithm>

#include <QGuiApplication>
#include <QKeySequence>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/desktop/fonts.h"
#include "settings/help_page.h"

namespace karumia::settings {
namespace {

// Room for the page's tables at the UI font.
constexpr QSize kHelpSize(760, 600);

} // namespace

HelpWindow::HelpWindow(const QString& page, QWidget* owner)
    : QWidget(owner, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf16(kHelpCaption));
    setFont(platform::uiFont());
    m_browser = new QTextBrowser(this);
    // A web address goes to the desktop; the page's own parts stay here.
    m_browser->setOpenExternalLinks(true);
    m_browser->setSource(QUrl::fromLocalFile(page));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);

    // Centred on the owner's screen, and never larger than it.
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(QPoint(), kHelpSize);
    const QSize size(std::min(kHelpSize.width(), room.width() * 9 / 10),
        std::min(kHelpSize.height(), room.height() * 9 / 10));
    setGeometry(QRect(room.topLeft()
            + QPoint((room.width() - size.width()) / 2, (room.height() - size.height()) / 2),
        size));
}

HelpWindow* showHelpWindow(const QString& page, QWidget* owner)
{
    auto* window
        = owner ? owner->findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!window)
        window = new HelpWindow(page, owner);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace karumia::settings
