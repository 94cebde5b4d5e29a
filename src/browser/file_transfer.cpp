// SPDX-License-Identifier: MIT
#include "browser/file_transfer.h"

#include <chrono>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QListWidget>

#include "common/background_job.h"
#include "platform/files/file_names.h"
#include "platform/logging.h"
#include "platform/picture/picture.h"

namespace karumia::browser {
namespace {

// A program that pastes waits about this long for the clipboard's answer (Qt's
// own programs 5 s); the window stands still meanwhile, so no longer.
constexpr auto PictureAnswerLimit = std::chrono::seconds(5);

// zlib's fastest level: a photograph's PNG in a fraction of the default's
// time, for a file a little larger.
constexpr int PngQuality = 80;

QByteArray pngOf(const QString& path)
{
    const std::optional<platform::Picture> picture = platform::loadPicture(path);
    if (!picture || picture->image().isNull())
        return QByteArray();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(PngQuality);
    if (!writer.write(picture->image()))
        return QByteArray();
    return png;
}

// The PNG of path, decoded on a worker within the loader's bounds; empty when
// it cannot be loaded, its storage does not answer, or it takes too long.
QByteArray pngInTime(const QString& path)
{
    common::BackgroundJob<QByteArray> job([path](common::JobContext& context) {
        context.beginBoundedWork();
        return pngOf(path);
    });
    const auto deadline = std::chrono::steady_clock::now() + PictureAnswerLimit;
    while (!job.waitFor(std::chrono::milliseconds(50))) {
        if (job.stalled()) {
            qCDebug(lcBrowser) << "clipboard: the file does not answer:" << path;
            return QByteArray();
        }
        if (std::chrono::steady_clock::now() > deadline || job.overCeiling()) {
            qCDebug(lcBrowser) << "clipboard: the picture took too long:" << path;
            return QByteArray();
        }
    }
    QByteArray png = job.take();
    if (png.isEmpty())
        qCDebug(lcBrowser) << "clipboard: no picture in" << path;
    return png;
}

} // namespace

QByteArray fileUri(const QString& path)
{
    return QByteArrayLiteral("file://") + platform::encodeFileName(path).toPercentEncoding("/");
}

QMimeData* fileDragData(const QStringList& paths)
{
    auto* data = new QMimeData;
    QByteArray uris;
    for (const QString& path : paths)
        uris += fileUri(path) + "\r\n";
    data->setData(QLatin1String(UriListFormat), uris);
    return data;
}

ClipboardFile::ClipboardFile(const QString& path)
    : m_path(path)
{
    const QByteArray uri = fileUri(path);
    setData(QLatin1String(UriListFormat), uri + "\r\n");
    // A file manager's paste copies it; "cut" would move it.
    setData(QLatin1String(CopiedFilesFormat), "copy\n" + uri);
}

QStringList ClipboardFile::formats() const
{
    return QMimeData::formats() << QLatin1String(PngFormat);
}

bool ClipboardFile::hasFormat(const QString& mimeType) const
{
    return mimeType == QLatin1String(PngFormat) || QMimeData::hasFormat(mimeType);
}

QVariant ClipboardFile::retrieveData(const QString& mimeType, QMetaType type) const
{
    if (mimeType != QLatin1String(PngFormat))
        return QMimeData::retrieveData(mimeType, type);
    if (!m_converted) {
        m_png = pngInTime(m_path);
        m_converted = true;
    }
    return m_png.isEmpty() ? QVariant() : QVariant(m_png);
}

void copyFile(const QString& path, QClipboard* clipboard)
{
    if (!clipboard)
        clipboard = QGuiApplication::clipboard();
    if (clipboard)
        clipboard->setMimeData(new ClipboardFile(path));
}

bool copySelectedFile(const QListWidget& list, QClipboard* clipboard)
{
    const QListWidgetItem* item = list.currentItem();
    if (!item || !item->isSelected())
        return false;
    const QString path = item->data(CellKeyRole).toString();
    if (path.isEmpty())
        return false;
    copyFile(path, clipboard);
    return true;
}

} // namespace karumia::browser
