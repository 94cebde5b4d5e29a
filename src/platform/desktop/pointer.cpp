// SPDX-License-Identifier: MIT
#include "platform/desktop/pointer.h"

#include <QApplication>
#include <QCursor>

namespace karumia::platform {

// Treats Qt's stack of override cursors as a single setting: an hourglass is pushed only when the
// top is not one already, and setDefaultPointer pops until none is left.
void setHourglassPointer()
{
    if (!isHourglassPointer())
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void setDefaultPointer()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

bool isHourglassPointer()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

} // namespace karumia::platform
