// SPDX-License-Identifier: MIT
#include "browser/karumia_api.h"

#include <array>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "platform/ansi_text.h"
#include "platform/logging.h"
#include "platform/profile.h"
#include "platform/program_folder.h"

namespace karumia::Karumia_Api {
namespace {

// Reads and writes ini values as ANSI bytes through the profile calls, tests whether files and
// folders can be used, and builds the path of the settings file. Text is converted at the edge:
// toAnsi for ini names and values, nativePath for file names. Failures come back as plain results
// or a log line.
constexpr qsizetype kNameChars = 127;
constexpr std::uint32_t kValueBuffer = 256;

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

} // namespace

QString ReadIniValue(const QString& section, const QString& key, const QString& file)
{
    std::array<char, kValueBuffer> buffer {};
    const QByteArray s = platform::toAnsi(section);
    const QByteArray k = platform::toAnsi(key);
    const std::uint32_t n = platform::GetPrivateProfileStringA(
        s.constData(), k.constData(), "", buffer.data(), kValueBuffer,
        nativePath(file).constData());
    const QByteArray bytes(buffer.data(), static_cast<qsizetype>(std::strlen(buffer.data())));
    // A count of 255 fills the buffer up to its terminating NUL, so the value may have been cut;
    // fromAnsi is told so.
    return platform::fromAnsi(bytes, n == kValueBuffer - 1);
}

void WriteIniValue(const QString& section, const QString& key, const QString& value,
                   const QString& file)
{
    // The cut counts UTF-16 units before the conversion, so the byte string can be longer than
    // 127.
    const QByteArray s = platform::toAnsi(section.left(kNameChars));
    const QByteArray k = platform::toAnsi(key.left(kNameChars));
    const QByteArray v = platform::toAnsi(value);
    if (!platform::WritePrivateProfileStringA(s.constData(), k.constData(), v.constData(),
                                              nativePath(file).constData()))
        qCDebug(lcSettings) << "not written:" << key << "in" << file;
}

bool FileExists(const QString& path)
{
    QString p = path;
    if (p.endsWith(u'/'))
        p.chop(1);
    // "/" is empty after the chop and is no file.
    if (p.isEmpty())
        return false;
    // Opening the file, not just looking it up, makes an unreadable one count as absent.
    // O_NONBLOCK keeps a FIFO without a writer from blocking the call.
    const int fd = ::open(nativePath(p).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool isFile = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    ::close(fd);
    return isFile;
}

QString AppendBackslash(const QString& path)
{
    QString p = path;
    // Trailing spaces go before the slash is added: "/a/b  " becomes "/a/b/", and an empty path
    // becomes "/".
    while (p.endsWith(u' '))
        p.chop(1);
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}

bool FolderExists(const QString& path)
{
    const QByteArray p = nativePath(AppendBackslash(path));
    struct stat st {};
    // The trailing "/" makes a file of that name fail with ENOTDIR.
    if (::stat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // Listing a folder takes read permission, reaching its files takes search permission; both are
    // required.
    return ::access(p.constData(), R_OK | X_OK) == 0;
}

QString FolderOfPath(const QString& path)
{
    // "/a/b.jpg" gives "/a", "/b.jpg" gives "/", and a bare "b.jpg" gives a null string.
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return QString();
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

} // namespace karumia::Karumia_Api

namespace karumia {

QString programFolder()
{
    return platform::programFolder();
}

QString SettingsFilePath()
{
    QString folder = programFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("かるみあ.ini");
}

} // namespace karumia
