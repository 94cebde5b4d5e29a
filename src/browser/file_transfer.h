// SPDX-License-Identifier: MIT
// A cell's file handed to other programs, as the desktop's file managers hand
// files: on the clipboard (Ctrl+C, the cell menu's コピー) as its address, as a
// copied file a file manager pastes, and as the picture itself; and by a
// drag out of the thumbnail list as its address.
#pragma once

#include <QByteArray>
#include <QMimeData>
#include <QString>
#include <QStringList>

class QClipboard;
class QListWidget;

namespace karumia::browser {

// An item of the thumbnail list holds its file's full path under this role
// (Karumia_main::KeyRole).
inline constexpr int CellKeyRole = Qt::UserRole;

inline constexpr char UriListFormat[] = "text/uri-list";
inline constexpr char CopiedFilesFormat[] = "x-special/gnome-copied-files";
inline constexpr char PngFormat[] = "image/png";

// The file: address of a full path, its name's bytes percent-encoded as they
// are on the disk (a name that is not UTF-8 keeps its bytes).
QByteArray fileUri(const QString& path);

// What a drag of these files out of the list carries: their addresses alone.
QMimeData* fileDragData(const QStringList& paths);

// The clipboard's copy of one file. The picture is decoded only when a
// program asks for it, on a worker, once; a file that cannot be loaded, or
// does not answer in time, gives no picture while its address still goes.
class ClipboardFile : public QMimeData {
    Q_OBJECT
public:
    explicit ClipboardFile(const QString& path);
    QString path() const { return m_path; }
    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QString m_path;
    mutable QByteArray m_png;
    mutable bool m_converted = false;
};

// Puts path on the clipboard (the application's unless given) as ClipboardFile.
void copyFile(const QString& path, QClipboard* clipboard = nullptr);
// The selected cell's file on the clipboard; false, and the clipboard left as
// it is, when no cell is selected.
bool copySelectedFile(const QListWidget& list, QClipboard* clipboard = nullptr);

} // namespace karumia::browser
