// SPDX-License-Identifier: MIT
#include "browser/open_target.h"

#include <cstring>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include "platform/files/file_names.h"
#include "platform/files/file_system.h"

namespace karumia::browser {

// Turns a path as handed over into a folder to show and, for a file, the file to select there.
// openTargetOf() refuses a relative path, so what commandLinePath() picks has to pass through
// absoluteOpenPath() first. Failure comes back as an empty string or as no target.
QString absoluteOpenPath(const QString& path, const QString& base)
{
    if (path.isEmpty())
        return QString();
    QString local = path;
    // A file manager that hands over addresses instead of names (%U); only a
    // local file's address names something here.
    static const QRegularExpression address(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // Both tests are needed: "a:b.png" begins like an address but has no "://", so it stays a file
    // name.
    if (address.match(path).hasMatch() && path.contains(QLatin1String("://"))) {
        const QUrl url(path);
        if (!url.isLocalFile()
            || !(url.host().isEmpty() || url.host() == QLatin1String("localhost")))
            return QString();
        // The percent codes are undone to raw bytes, since a file name need not be valid UTF-8.
        local = platform::decodeFileName(
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    }
    const QString from = base.isEmpty() ? QDir::currentPath() : base;
    // The base counts only for a relative path: "../c.png" from "/a/b" gives "/a/c.png".
    return QDir::cleanPath(QDir(from).absoluteFilePath(local));
}

std::optional<OpenTarget> openTargetOf(const QString& path, QString* why)
{
    const auto refuse = [why](const QString& reason) -> std::optional<OpenTarget> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return refuse(QStringLiteral("not an absolute path"));
    const QString clean = QDir::cleanPath(path);
    if (platform::isListableFolder(clean))
        return OpenTarget { clean, QString() };
    // Asked before readability, so that the reason tells a missing path from an unreadable one.
    if (platform::pathMissing(clean))
        return refuse(QStringLiteral("does not exist"));
    if (!platform::isReadableFile(clean))
        return refuse(QStringLiteral("cannot be read"));
    const QString folder = QFileInfo(clean).absolutePath();
    if (!platform::isListableFolder(folder))
        return refuse(QStringLiteral("its folder cannot be listed"));
    return OpenTarget { folder, clean };
}

QString commandLinePath(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // Empty arguments are passed over, so a later one can still name the path.
        if (argv[i] && *argv[i])
            return platform::decodeFileName(argv[i], qsizetype(std::strlen(argv[i])));
    }
    return QString();
}

} // namespace karumia::browser
