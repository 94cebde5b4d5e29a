// SPDX-License-Identifier: MIT
// The help page in a window of the program's own, for a desktop that has no
// program to open HTML pages with: the page's text, its links to its own parts
// followed within the window.
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace karumia::settings {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // A window of owner's, so that it takes input while owner runs modally,
    // and goes with it.
    HelpWindow(const QString& page, QWidget* owner);
    QTextBrowser* browser() const { return m_browser; }

private:
    QTextBrowser* m_browser = nullptr;
};

// Shows page in owner's help window: made at the first call, brought to the
// front at the next ones.
HelpWindow* showHelpWindow(const QString& page, QWidget* owner);

} // namespace karumia::settings
