// SPDX-License-Identifier: MIT
#include "bench_screen.h"

#include <QDir>
#include <QFile>

namespace karumia::bench {

bool useOffscreenScreen(const QString& folder, int width, int height)
{
    const QString path = QDir(folder).filePath(QStringLiteral("screen.json"));
    QFile f(path);
    // WriteOnly empties an existing file, so a later call with the same folder replaces the
    // description.
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QStringLiteral(R"({ "synchronousWindowSystemEvents": true,
        "windowFrameMargins": false, "screens": [ { "name": "s", "x": 0, "y": 0,
        "width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1 } ] })")
                                .arg(width)
                                .arg(height)
                                .toUtf8();
    if (f.write(text) != text.size())
        return false;
    // Qt reads this variable while the application object is being made, so a later call has no
    // effect. The file is closed, and its buffer written out, when f goes out of scope on return.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(path));
    return true;
}

} // namespace karumia::bench
