// SPDX-License-Identifier: MIT
#include "platform/desktop/shell.h"

#include <QDesktopServices>
#include <QString>

#include "platform/files/file_names.h"
#include "platform/logging.h"

namespace karumia::platform {
namespace {

// Built on the first call and returned by reference, so what setUrlOpener stores is what openUrl
// tests and calls. No lock guards it.
std::function<bool(const QUrl&)>& urlOpener()
{
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

} // namespace

void setUrlOpener(std::function<bool(const QUrl&)> opener)
{
    urlOpener() = std::move(opener);
}

bool openUrl(const QUrl& url)
{
    return urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url);
}

std::intptr_t ShellExecuteA(QWidget* owner, const char* verb, const char* file,
    const char* parameters, const char* folder, int showCommand)
{
    Q_UNUSED(owner);
    Q_UNUSED(parameters);
    Q_UNUSED(folder);
    Q_UNUSED(showCommand);
    // A null or empty verb counts as "open", and "OPEN" matches too; "print" returns 31 before the
    // file is looked at.
    if (verb && *verb
        && QString::fromUtf8(verb).compare(QLatin1String("open"), Qt::CaseInsensitive) != 0)
        return SE_ERR_NOASSOC;
    if (!file || !*file)
        return SE_ERR_FNF;
    // An address with a scheme goes as it stands; anything else is a file.
    const QString text = QString::fromUtf8(file);
    QUrl url(text, QUrl::StrictMode);
    // A one-letter scheme is taken for a drive letter: "C:/a.txt" has scheme "c", size 1, and
    // becomes a local file, as does "notes.txt" with none, while "https" has size 5 and stays an
    // address.
    if (!url.isValid() || url.scheme().size() < 2)
        url = QUrl::fromLocalFile(decodeFileName(QByteArray(file)));
    if (!openUrl(url)) {
        qCDebug(lcPlatform) << "ShellExecuteA: the desktop did not open" << url;
        return SE_ERR_NOASSOC;
    }
    return SE_OPENED;
}

} // namespace karumia::platform
