// SPDX-License-Identifier: MIT
#include "platform/desktop/dialogs.h"

#include <cstring>

#include <dirent.h>
#include <unistd.h>

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>

#include "platform/files/file_names.h"
#include "platform/logging.h"
#include "rules/colour.h"

namespace karumia::platform {
namespace {

// Answers ChooseColorA and GetOpenFileNameA with Qt dialogs. Each of the two checks the caller's
// record, unpacks it into a request, passes that to the installed runner or, if none is set, to
// the built-in Qt one, and writes the answer back into the record. The runners live in
// function-local statics handed out by reference, so the setters replace them in place and setting
// an empty one brings the Qt dialog back. Colours cross this border as packed numbers and paths as
// bytes.
ColorDialogRunner& colorRunner()
{
    static ColorDialogRunner runner;
    return runner;
}

FileDialogRunner& fileRunner()
{
    static FileDialogRunner runner;
    return runner;
}

QColor fromBgr(std::uint32_t bgr)
{
    return rules::colorFromBgr(static_cast<std::int32_t>(bgr));
}

// Red goes in the lowest byte: red 0x12, green 0x34, blue 0x56 gives 0x563412. Alpha is dropped.
std::uint32_t toBgr(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return std::uint32_t(rgb.red()) | (std::uint32_t(rgb.green()) << 8)
        | (std::uint32_t(rgb.blue()) << 16);
}

std::optional<ColorDialogAnswer> runQtColorDialog(const ColorDialogRequest& request)
{
    // Qt keeps one custom-colour table for the whole program: it is set from
    // the caller's table for this run and read back afterwards.
    for (int i = 0; i < 16; ++i)
        QColorDialog::setCustomColor(i, request.customColors[i]);
    QColorDialog dialog(request.selectInitial ? request.initial : QColor(Qt::black), request.owner);
    dialog.setOption(QColorDialog::DontUseNativeDialog);
    dialog.setWindowTitle(QStringLiteral("色の設定"));
    ColorDialogAnswer answer;
    answer.accepted = dialog.exec() == QDialog::Accepted;
    answer.colour = dialog.selectedColor();
    for (int i = 0; i < 16; ++i)
        answer.customColors[i] = QColorDialog::customColor(i);
    return answer;
}

// Qt decodes file names as UTF-8 and replaces the bytes of a name that is not;
// such a name is found again among the folder's entries by its decoded form.
QByteArray chosenFileBytes(const QString& chosen)
{
    // A name holding the single byte 0xFF decodes to a replacement character, whose encoding is
    // three other bytes, so the re-encoded name is not found on disk and the folder has to be
    // searched.
    const QByteArray bytes = QFile::encodeName(chosen);
    if (::access(bytes.constData(), F_OK) == 0)
        return bytes;
    const QFileInfo info(chosen);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray found;
    int matches = 0;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            // Copied, because the next readdir may overwrite the entry.
            const QByteArray name(entry->d_name);
            if (QFile::decodeName(name) == info.fileName()) {
                found = name;
                ++matches;
            }
        }
        ::closedir(dir);
    }
    // Two names that differ only in undecodable bytes decode alike and cannot be told apart, so a
    // file is taken only on a single match. A new name typed by the user matches nothing and is
    // returned as encoded.
    if (matches != 1)
        return bytes;
    // The root folder already ends in a slash; adding another would give "//name".
    return folder.endsWith('/') ? folder + found : folder + '/' + found;
}

std::optional<FileDialogAnswer> runQtFileDialog(const FileDialogRequest& request)
{
    QFileDialog dialog(request.owner, request.title, request.initialFolder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Builds the syntax QFileDialog parses: "Images" with *.jpg and *.png becomes "Images (*.jpg
    // *.png)". HideNameFilterDetails keeps the bracketed part out of the display.
    QStringList filters;
    for (const auto& [description, patterns] : request.filters)
        filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' '))
                + QLatin1Char(')');
    dialog.setNameFilters(filters);
    // With the flag cleared, *.jpg also matches PHOTO.JPG.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    FileDialogAnswer answer;
    answer.accepted = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (answer.accepted)
        answer.path = decodeFileName(chosenFileBytes(dialog.selectedFiles().constFirst()));
    return answer;
}

// Copies text and its NUL into a buffer of capacity bytes; false when it does not fit.
bool copyOut(const QByteArray& text, char* buffer, std::uint32_t capacity)
{
    // The extra 1 is for the NUL: 259 bytes fit a capacity of 260, 260 bytes do not. Nothing is
    // written on failure, so callers empty the buffer themselves.
    if (!buffer || std::uint64_t(text.size()) + 1 > capacity)
        return false;
    std::memcpy(buffer, text.constData(), size_t(text.size()));
    buffer[text.size()] = '\0';
    return true;
}

} // namespace

void setColorDialogRunner(ColorDialogRunner runner)
{
    colorRunner() = std::move(runner);
}

void setFileDialogRunner(FileDialogRunner runner)
{
    fileRunner() = std::move(runner);
}

bool ChooseColorA(CHOOSECOLORA* record)
{
    // lpCustColors must point to 16 entries, which are read before the dialog and written after
    // it.
    if (!record || record->lStructSize != sizeof(CHOOSECOLORA) || !record->lpCustColors) {
        qCDebug(lcPlatform) << "ChooseColorA: unusable record";
        return false;
    }
    ColorDialogRequest request;
    request.owner = record->hwndOwner;
    request.selectInitial = (record->Flags & CC_RGBINIT) != 0;
    request.initial = fromBgr(record->rgbResult);
    for (int i = 0; i < 16; ++i)
        request.customColors[i] = fromBgr(record->lpCustColors[i]);
    const auto answer = colorRunner() ? colorRunner()(request) : runQtColorDialog(request);
    // No answer means that no dialog appeared; a cancelled one comes back as an answer with
    // accepted false.
    if (!answer) {
        qCDebug(lcPlatform) << "ChooseColorA: the dialog could not be shown";
        return false;
    }
    // Stored before the check for acceptance, so custom colours edited in a cancelled dialog are
    // kept while rgbResult stays unchanged.
    for (int i = 0; i < 16; ++i)
        record->lpCustColors[i] = toBgr(answer->customColors[i]);
    if (!answer->accepted || !answer->colour.isValid())
        return false;
    record->rgbResult = toBgr(answer->colour);
    return true;
}

int GetOpenFileNameA(OPENFILENAMEA* record)
{
    if (!record || record->lStructSize != sizeof(OPENFILENAMEA) || !record->lpstrFile
        || record->nMaxFile == 0) {
        qCDebug(lcPlatform) << "GetOpenFileNameA: unusable record";
        return 0;
    }
    FileDialogRequest request;
    request.owner = record->hwndOwner;
    request.title = record->lpstrTitle ? QString::fromUtf8(record->lpstrTitle) : QString();
    // For "Images\0*.jpg;*.png\0\0" the pointer moves 7 bytes to the patterns, then 12 to the
    // closing empty text. The caller must supply that extra NUL, since nothing else ends the walk.
    if (const char* f = record->lpstrFilter) {
        // Description and patterns alternate until an empty text.
        while (*f) {
            const QString description = QString::fromUtf8(f);
            f += std::strlen(f) + 1;
            // A description without patterns ends the list and is dropped.
            if (!*f)
                break;
            const QStringList patterns
                = QString::fromUtf8(f).split(QLatin1Char(';'), Qt::SkipEmptyParts);
            f += std::strlen(f) + 1;
            request.filters.emplace_back(description, patterns);
        }
    }
    request.mustExist = (record->Flags & OFN_FILEMUSTEXIST) != 0;
    if (record->lpstrInitialDir)
        request.initialFolder = decodeFileName(QByteArray(record->lpstrInitialDir));
    const auto answer = fileRunner() ? fileRunner()(request) : runQtFileDialog(request);
    if (!answer) {
        qCDebug(lcPlatform) << "GetOpenFileNameA: the dialog could not be shown";
        return 0;
    }
    if (!answer->accepted || answer->path.isEmpty())
        return 0;
    const QByteArray path = encodeFileName(answer->path);
    // A path that is too long is never cut short: the caller gets an empty buffer and 0.
    if (!copyOut(path, record->lpstrFile, record->nMaxFile)) {
        qCDebug(lcPlatform) << "GetOpenFileNameA: the chosen path does not fit" << path.size();
        if (record->nMaxFile > 0)
            record->lpstrFile[0] = '\0';
        return 0;
    }
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray name = path.mid(slash + 1);
    // Both offsets count bytes from the start of the path. For "/home/a/b.jpg" slash is 7, so the
    // name starts at 8; dot is 1 within "b.jpg", so the extension starts at 10. Without a dot it
    // is 0.
    record->nFileOffset = std::uint16_t(slash + 1);
    const qsizetype dot = name.lastIndexOf('.');
    record->nFileExtension = dot < 0 ? 0 : std::uint16_t(slash + 1 + dot + 1);
    // The title is optional: a null buffer is skipped and one too small is emptied, and the call
    // still succeeds.
    if (!copyOut(name, record->lpstrFileTitle, record->nMaxFileTitle) && record->lpstrFileTitle
        && record->nMaxFileTitle > 0)
        record->lpstrFileTitle[0] = '\0';
    return 1;
}

} // namespace karumia::platform
