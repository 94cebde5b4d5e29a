// SPDX-License-Identifier: MIT
// The double-click of the thumbnail list: the full-size view.
#include "browser/karumia_main.h"

#include <QListWidget>

#include "browser/desktop_controls.h"
#include "platform/desktop/pointer.h"
#include "viewer/karumia_pre.h"
#include "viewer/viewer_load.h"

namespace karumia::browser {

void Karumia_main::LVPic_DblClick()
{
    // A second double-click while a viewer is up, or one that arrives after the window has
    // unloaded, opens nothing.
    if (m_viewer || m_unloaded)
        return;
    platform::setHourglassPointer();
    // The key of the selected item; none selected leaves the viewer its empty picture.
    QString key;
    const QList<QListWidgetItem*> selected = LVPic->selectedItems();
    if (!selected.isEmpty())
        key = selected.first()->data(KeyRole).toString();
    viewer::PreOptions options;
    // The loader that LVPic_MouseDown prefetches into, so the load begun at the press can serve
    // the viewer.
    options.load = &viewerLoad();
    if (const auto click = static_cast<ThumbnailList*>(LVPic)->doubleClickInHand())
        options.openingClick = viewer::PreOptions::Click { click->timestamp, click->at };
    auto* pre = new viewer::Karumia_pre(key, options);
    // Set before Form_Load, so the guard above and closeViewer already see this viewer while it
    // loads.
    m_viewer = pre;
    connect(pre, &viewer::Karumia_pre::unloaded, this, [this, pre] {
        if (!m_unloaded)
            activateWindow();
        // The signal comes from pre itself, so its deletion waits until control is back in the
        // event loop.
        pre->deleteLater();
    });
    pre->Form_Load();
}

void Karumia_main::closeViewer()
{
    // An unloaded viewer may still await its deferred deletion; it is not closed a second time.
    if (m_viewer && !m_viewer->isUnloaded())
        m_viewer->close();
}

void Karumia_main::LVPic_MouseDown(QListWidgetItem* item)
{
    // A null item has no key to load.
    if (item)
        viewerLoad().prefetch(item->data(KeyRole).toString());
}

viewer::ViewerLoad& Karumia_main::viewerLoad()
{
    if (!m_viewerLoad)
        m_viewerLoad = std::make_unique<viewer::ViewerLoad>();
    return *m_viewerLoad;
}

} // namespace karumia::browser
