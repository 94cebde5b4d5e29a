// SPDX-License-Identifier: MIT
#include "browser/cell_copy.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>

#include "platform/files/file_names.h"
#include "platform/logging.h"
#include "platform/picture/picture.h"

namespace karumia::browser {
namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kCopiedFiles = QStringLiteral("x-special/gnome-copied-files");
const QString kPng = QStringLiteral("image/png");

// The picture's form costs a full decode and a PNG encode: it is made when a
// program pastes it, once, and never for a paste of the file alone.
class FileMimeData : public QMimeData {
public:
    explicit FileMimeData(QString path)
        : m_path(std::move(path))
    {
        const QUrl url = platform::fileUrl(m_path);
        setUrls({ url });
        setData(kCopiedFiles, "copy\n" + url.toEncoded());
    }

    QStringList formats() const override { return { kUriList, kCopiedFiles, kPng }; }
    bool hasFormat(const QString& mimeType) const override { return formats().contains(mimeType); }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (mimeType != kPng)
            return QMimeData::retrieveData(mimeType, type);
        if (!m_png) {
            m_png = QByteArray();
            // The loader's bounds hold here as for every decode.
            if (const std::optional<platform::Picture> picture = platform::loadPicture(m_path)) {
                QBuffer out(&*m_png);
                out.open(QIODevice::WriteOnly);
                QImageWriter writer(&out, "png");
                if (!writer.write(picture->image())) {
                    qCDebug(lcBrowser) << "copy: no PNG of" << m_path << writer.errorString();
                    m_png->clear();
                }
            } else {
                qCDebug(lcBrowser) << "copy: the picture cannot be loaded:" << m_path;
            }
        }
        return *m_png;
    }

private:
    QString m_path;
    mutable std::optional<QByteArray> m_png;
};

} // namespace

void copyFileToClipboard(const QString& path)
{
    if (path.isEmpty())
        return;
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setMimeData(new FileMimeData(path));
}

} // namespace karumia::browser
