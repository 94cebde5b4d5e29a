// SPDX-License-Identifier: MIT
// The slideshow command of the browser window.
#include "browser/karumia_main.h"

#include <QListWidget>
#include <QPointer>

#include "browser/lists.h"
#include "slideshow/karumia_slide.h"
#include "slideshow/slide_rules.h"

namespace karumia::browser {

void Karumia_main::Cmd_Slide_Click()
{
    static QPointer<slideshow::Karumia_slide> running;
    if (running)
        return;
    if (!slideshow::FillSlideFiles(FilePath, Dir1->path(), File1->fileNames()))
        return;
    auto* show = new slideshow::Karumia_slide();
    running = show;
    // No click may reach the browser behind the show.
    setEnabled(false);
    connect(show, &slideshow::Karumia_slide::finished, this, [this, show] {
        setEnabled(true);
        activateWindow();
        // Disabling the window for the show took the focus away from the list.
        LVPic->setFocus();
        show->deleteLater();
    });
    show->Form_Load();
}

} // namespace karumia::browser
