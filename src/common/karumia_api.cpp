// SPDX-License-Identifier: MIT
#include "common/karumia_api.h"

#include <array>
#include <cstring>
#include <vector>

#include <QFile>

#include "platform/files/file_system.h"
#include "platform/files/profile.h"
#include "platform/files/program_folder.h"
#include "platform/logging.h"
#include "platform/text/ansi_text.h"

namespace karumia::Karumia_Api {
namespace {

constexpr qsizetype kNameChars = 127;
constexpr std::uint32_t kValueBuffer = kIniValueBytes + 1; // and its NUL

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// True when the key already holds value as the reader gives it, read whole.
bool holds(
    const QByteArray& section, const QByteArray& key, const QString& value, const QByteArray& file)
{
    // Room for more than any text of value's length can take in CP932, so a
    // longer stored value shows as longer.
    std::vector<char> buffer(std::size_t(value.size()) * 4 + 8);
    const std::uint32_t n = platform::GetPrivateProfileStringA(section.constData(), key.constData(),
        "\x01", buffer.data(), std::uint32_t(buffer.size()), file.constData());
    const QByteArray stored(buffer.data(), qsizetype(n));
    return n + 1 < buffer.size() && stored != "\x01" && platform::fromAnsi(stored) == value;
}

} // namespace

QString ReadIniValue(const QString& section, const QString& key, const QString& file)
{
    std::array<char, kValueBuffer> buffer {};
    const QByteArray s = platform::toAnsi(section);
    const QByteArray k = platform::toAnsi(key);
    const std::uint32_t n = platform::GetPrivateProfileStringA(s.constData(), k.constData(), "",
        buffer.data(), kValueBuffer, nativePath(file).constData());
    const QByteArray bytes(buffer.data(), static_cast<qsizetype>(std::strlen(buffer.data())));
    return platform::fromAnsi(bytes, n == kValueBuffer - 1);
}

void WriteIniValue(
    const QString& section, const QString& key, const QString& value, const QString& file)
{
    const QByteArray s = platform::toAnsi(section.left(kNameChars));
    const QByteArray k = platform::toAnsi(key.left(kNameChars));
    if (holds(s, k, value, nativePath(file)))
        return; // unchanged: the stored bytes stay, even those CP932 cannot read
    QByteArray v = platform::toAnsi(value);
    // The reader takes one pair of matching quotes off; a value that has them
    // of its own (a folder named 'x') gets another pair, so it reads back whole.
    const QByteArray t = v.trimmed();
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
        v = '"' + v + '"';
    if (!platform::WritePrivateProfileStringA(
            s.constData(), k.constData(), v.constData(), nativePath(file).constData()))
        qCDebug(lcSettings) << "not written:" << key << "in" << file;
}

IniWriteBatch::IniWriteBatch(const QString& file)
    : m_batch(nativePath(file).constData())
{
}

bool IniWriteBatch::commit()
{
    return m_batch.commit();
}

bool FileExists(const QString& path)
{
    QString p = path;
    if (p.endsWith(u'/'))
        p.chop(1);
    return platform::isReadableFile(p);
}

QString AppendBackslash(const QString& path)
{
    QString p = path;
    while (p.endsWith(u' '))
        p.chop(1);
    if (!p.endsWith(u'/'))
        p += u'/';
    return p;
}

bool FolderExists(const QString& path)
{
    // The trailing "/" makes a file of that name fail.
    return platform::isListableFolder(AppendBackslash(path));
}

QString FolderOfPath(const QString& path)
{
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
