// SPDX-License-Identifier: MIT
// The colour and file-open dialogs and the shell's open: what the records ask
// of the dialog, what comes back into them, and the real Qt dialogs answered
// as a user would.
#include <gtest/gtest.h>

#include <cstdio>

#include <QApplication>
#include <QColorDialog>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/desktop/dialogs.h"
#include "platform/desktop/shell.h"
#include "platform/files/file_names.h"

using namespace karumia::platform;

namespace {

// Checks the colour, file-open and shell calls twice over: against installed runners that stand in
// for the desktop, and, for the two dialogs, against Qt's own. A runner stores the request it is
// given and returns a prepared answer, so a test sees both what the record asked and what is
// written back. The runners are global, so this guard empties them when a test ends, also when an
// ASSERT leaves it early. The real-dialog tests install none and need that reset state. They queue
// their user action first, because the call blocks until the dialog closes.
struct ResetRunners {
    ~ResetRunners()
    {
        setColorDialogRunner({});
        setFileDialogRunner({});
        setUrlOpener({});
    }
};

TEST(ChooseColor, RecordInAndOut)
{
    ResetRunners reset;
    // Sixteen entries, the size of the Win32 custom colour table. White reads the same in either
    // byte order.
    std::uint32_t custom[16];
    std::fill(std::begin(custom), std::end(custom), 0xFFFFFFu);
    ColorDialogRequest seen;
    setColorDialogRunner([&](const ColorDialogRequest& r) {
        seen = r;
        ColorDialogAnswer a;
        a.accepted = true;
        a.colour = QColor(10, 20, 30);
        // Starts from the colours that came in, so slot 3 is the one difference to look for in the
        // table afterwards.
        a.customColors = r.customColors;
        a.customColors[3] = QColor(1, 2, 3);
        return std::optional(a);
    });
    CHOOSECOLORA record;
    record.lStructSize = sizeof(record);
    // Colours in the record are 0x00BBGGRR: red 0x12, green 0x34, blue 0x56, which the request
    // must show in Qt's order.
    record.rgbResult = 0x00563412;
    record.lpCustColors = custom;
    record.Flags = CC_RGBINIT;
    ASSERT_TRUE(ChooseColorA(&record));
    EXPECT_TRUE(seen.selectInitial);
    EXPECT_EQ(seen.initial, QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(seen.customColors[0], QColor(Qt::white));
    // 10, 20, 30 is 0x0A, 0x14, 0x1E, written with blue highest.
    EXPECT_EQ(record.rgbResult, 0x001E140Au);
    EXPECT_EQ(custom[3], 0x00030201u) << "the table comes back as the user left it";

    // Cancelled: false, the result left alone.
    setColorDialogRunner(
        [](const ColorDialogRequest&) { return std::optional(ColorDialogAnswer {}); });
    // A marker value that a cancelled dialog must leave in place.
    record.rgbResult = 5;
    EXPECT_FALSE(ChooseColorA(&record));
    EXPECT_EQ(record.rgbResult, 5u);
    // The dialog could not be shown; an unusable record never reaches it.
    setColorDialogRunner(
        [](const ColorDialogRequest&) { return std::optional<ColorDialogAnswer>(); });
    EXPECT_FALSE(ChooseColorA(&record));
    // Set if the runner is reached at all. One check after the three bad records then covers them
    // together.
    bool asked = false;
    setColorDialogRunner([&](const ColorDialogRequest&) {
        asked = true;
        return std::optional<ColorDialogAnswer>();
    });
    // Each bad record is a fresh copy with one field spoiled, so a refusal can come from that
    // field alone.
    CHOOSECOLORA bad = record;
    bad.lStructSize = 36 + 1;
    EXPECT_FALSE(ChooseColorA(&bad));
    bad = record;
    bad.lpCustColors = nullptr;
    EXPECT_FALSE(ChooseColorA(&bad));
    EXPECT_FALSE(ChooseColorA(nullptr));
    EXPECT_FALSE(asked);
}

// Builds a record that points into the caller's arrays. They must outlive it and must not be
// resized while it is in use. The sizes given are the whole arrays, so the ending NUL has to fit
// in them too. The initial folder holds the byte FC, which is not valid UTF-8.
OPENFILENAMEA fileRecord(QByteArray& file, QByteArray& title, const char* filter)
{
    OPENFILENAMEA r;
    r.lStructSize = sizeof(r);
    r.lpstrFilter = filter;
    r.lpstrFile = file.data();
    r.nMaxFile = std::uint32_t(file.size());
    r.lpstrFileTitle = title.data();
    r.nMaxFileTitle = std::uint32_t(title.size());
    r.lpstrInitialDir = "/srv/m\xfcsic";
    r.lpstrTitle = "Open";
    return r;
}

TEST(GetOpenFileName, RecordInAndOut)
{
    ResetRunners reset;
    QByteArray file(255, '\0'), title(255, '\0');
    // Pairs of label and patterns, each string ended by a NUL and the list by an empty string. The
    // literal's own hidden NUL supplies that last one; the length is lost once this becomes a
    // pointer.
    static const char filter[] = "Music\0*.MP3;*.WAV\0Any\0*\0";
    OPENFILENAMEA record = fileRecord(file, title, filter);
    FileDialogRequest seen;
    // Captured by reference, so later steps change the runner's answer by assigning to it.
    QString answer = decodeFileName(QByteArray("/srv/m\xfcsic/a \"b\".mp3"));
    setFileDialogRunner([&](const FileDialogRequest& r) {
        seen = r;
        return std::optional(FileDialogAnswer { true, answer });
    });
    ASSERT_EQ(GetOpenFileNameA(&record), 1);
    EXPECT_EQ(seen.title, QStringLiteral("Open"));
    ASSERT_EQ(seen.filters.size(), 2u);
    EXPECT_EQ(seen.filters[0].first, QStringLiteral("Music"));
    EXPECT_EQ(seen.filters[0].second, QStringList({ "*.MP3", "*.WAV" }));
    EXPECT_EQ(seen.filters[1].second, QStringList({ "*" }));
    EXPECT_EQ(encodeFileName(seen.initialFolder), QByteArray("/srv/m\xfcsic"));
    // The bytes of a name that is not UTF-8 come back as they are.
    EXPECT_EQ(QByteArray(file.constData()), QByteArray("/srv/m\xfcsic/a \"b\".mp3"));
    EXPECT_EQ(QByteArray(title.constData()), QByteArray("a \"b\".mp3"));
    // Offsets count bytes from zero: the folder and its slash take 0 to 10, so the name starts at
    // 11. FC counts as one byte here, where its UTF-8 form would take two.
    EXPECT_EQ(record.nFileOffset, 11);
    // The m of mp3: the dot is byte 16 and the extension starts after it.
    EXPECT_EQ(record.nFileExtension, 17);

    // A path that does not fit the buffer is no choice: a cut one names another file.
    answer = QStringLiteral("/") + QString(254, QLatin1Char('x'));
    // One slash and 254 letters make 255 bytes, and the NUL would be the 256th in a buffer of 255.
    EXPECT_EQ(GetOpenFileNameA(&record), 0);
    // The earlier path is gone as well, so a caller that reads the buffer after a failure finds an
    // empty string.
    EXPECT_EQ(file.at(0), '\0');
    answer = QStringLiteral("/") + QString(253, QLatin1Char('x'));
    EXPECT_EQ(GetOpenFileNameA(&record), 1) << "254 bytes and the NUL fit";

    // A default answer is a cancelled dialog, while the empty optional further down is one that
    // could not be shown. Both give 0.
    setFileDialogRunner(
        [](const FileDialogRequest&) { return std::optional(FileDialogAnswer {}); });
    EXPECT_EQ(GetOpenFileNameA(&record), 0);
    setFileDialogRunner([](const FileDialogRequest&) { return std::optional<FileDialogAnswer>(); });
    EXPECT_EQ(GetOpenFileNameA(&record), 0);
    OPENFILENAMEA bad = record;
    bad.lpstrFile = nullptr;
    EXPECT_EQ(GetOpenFileNameA(&bad), 0);
    bad = record;
    bad.lStructSize = 76;
    EXPECT_EQ(GetOpenFileNameA(&bad), 0);
}

// Runs f on the next modal dialog of type T once it shows.
template <typename T> void whenShown(std::function<void(T*)> f)
{
    // On the heap, since this function returns before the dialog opens. The dialog's own event
    // loop then drives the timer. Whatever f captures by reference must live until the blocking
    // call returns.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        // The cast gives null while no modal widget is up or another type is, and the timer simply
        // tries again 10 ms later.
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget())) {
            // Stopped before f runs: f may process events itself, and a live timer would then call
            // it a second time. Deletion is deferred because this code runs inside the timer's own
            // signal.
            timer->stop();
            timer->deleteLater();
            f(d);
        }
    });
    timer->start();
}

// As a user types a name into the dialog's name box.
void typeName(QFileDialog* d, const QString& name)
{
    // The name box is found by the object name that Qt's widget dialog gives it.
    if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        edit->setText(name);
}

TEST(RealDialogs, ColourDialogStartsAtTheColourAndGivesTheChoice)
{
    std::uint32_t custom[16];
    std::fill(std::begin(custom), std::end(custom), 0xFFFFFFu);
    QColor shown;
    // Queued before the call, which does not return until the dialog is closed.
    whenShown<QColorDialog>([&](QColorDialog* d) {
        shown = d->currentColor();
        d->setCurrentColor(QColor(170, 85, 0));
        QMetaObject::invokeMethod(d, "accept");
    });
    CHOOSECOLORA record;
    record.lStructSize = sizeof(record);
    record.rgbResult = 0x00FF0000; // blue
    record.lpCustColors = custom;
    record.Flags = CC_RGBINIT;
    ASSERT_TRUE(ChooseColorA(&record));
    EXPECT_EQ(shown, QColor(0, 0, 255));
    // 170, 85, 0 is 0xAA, 0x55, 0x00, again with red in the lowest byte.
    EXPECT_EQ(record.rgbResult, 0x000055AAu);

    whenShown<QColorDialog>([](QColorDialog* d) { d->reject(); });
    EXPECT_FALSE(ChooseColorA(&record));
}

TEST(RealDialogs, FileDialogListsMatchesOfAnyLetterCaseInTheInitialFolder)
{
    QTemporaryDir dir;
    // Three names that match in mixed letter case and one that does not match at all.
    for (const char* name : { "Song.mp3", "LOUD.WAV", "quiet.Wav", "notes.txt" }) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList listed;
    QString folderShown;
    whenShown<QFileDialog>([&](QFileDialog* d) {
        folderShown = d->directory().absolutePath();
        auto* model = d->findChild<QFileSystemModel*>();
        const QDeadlineTimer deadline(5000);
        // The model fills from a background thread, so events must run before rows appear. After
        // five seconds the loop gives up, and the comparison of the list reports what is absent.
        while (model && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const QModelIndex root = model->index(d->directory().absolutePath());
            if (model->rowCount(root) >= 3)
                break;
        }
        const QModelIndex root = model->index(d->directory().absolutePath());
        for (int i = 0; i < model->rowCount(root); ++i) {
            const QModelIndex item = model->index(i, 0, root);
            // An entry shown but disabled by the filter cannot be chosen, so it does not count as
            // listed.
            if (model->flags(item) & Qt::ItemIsEnabled)
                listed << model->fileName(item);
        }
        typeName(d, dir.filePath("LOUD.WAV"));
        // Called by name through the meta-object, because accept() is protected in QFileDialog.
        QMetaObject::invokeMethod(d, "accept");
    });
    QByteArray file(255, '\0'), title(255, '\0');
    static const char filter[] = "Music\0*.MP3;*.WAV\0";
    OPENFILENAMEA record = fileRecord(file, title, filter);
    // Held in a variable because the record keeps a bare pointer into these bytes.
    const QByteArray folder = encodeFileName(dir.path());
    record.lpstrInitialDir = folder.constData();
    ASSERT_EQ(GetOpenFileNameA(&record), 1);
    EXPECT_EQ(folderShown, dir.path());
    // The order of the rows is not under test. Sorting goes by code point, so capitals come before
    // small letters.
    listed.sort();
    EXPECT_EQ(listed, QStringList({ "LOUD.WAV", "Song.mp3", "quiet.Wav" }));
    EXPECT_EQ(QByteArray(file.constData()), encodeFileName(dir.filePath("LOUD.WAV")));
}

TEST(RealDialogs, FileDialogKeepsTheBytesOfANameThatIsNotUtf8)
{
    QTemporaryDir dir;
    // 83 cannot begin a UTF-8 character, so in a UTF-8 locale Qt's decoding replaces it, and
    // encoding the shown text again would not give this name back.
    const QByteArray bytes = encodeFileName(dir.path()) + "/\x83\x65\x83\x58.mp3"; // CP932 テス
    FILE* made = std::fopen(bytes.constData(), "w"); // the raw bytes, not Qt's idea of them
    ASSERT_NE(made, nullptr);
    std::fclose(made);
    whenShown<QFileDialog>([&](QFileDialog* d) {
        // What Qt itself shows for that name.
        typeName(d, QFile::decodeName(bytes));
        QMetaObject::invokeMethod(d, "accept");
    });
    QByteArray file(255, '\0'), title(255, '\0');
    static const char filter[] = "Music\0*.MP3\0";
    OPENFILENAMEA record = fileRecord(file, title, filter);
    const QByteArray folder = encodeFileName(dir.path());
    record.lpstrInitialDir = folder.constData();
    ASSERT_EQ(GetOpenFileNameA(&record), 1);
    EXPECT_EQ(QByteArray(file.constData()), bytes);
}

TEST(ShellOpen, TheAddressGoesToTheDesktopUnchanged)
{
    ResetRunners reset;
    std::vector<QUrl> opened;
    bool answer = true;
    // Records the URL before answering, so a refused one is counted too.
    setUrlOpener([&](const QUrl& url) {
        opened.push_back(url);
        return answer;
    });
    // ShellExecute reports success by a value above 32; 32 and below are errors.
    EXPECT_GT(ShellExecuteA(nullptr, "open", "https://karumia.example.org/a?b=1", nullptr, nullptr,
                  SW_SHOWNORMAL),
        32);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), QStringLiteral("https://karumia.example.org/a?b=1"));
    // No verb means the default action, and a plain path becomes a file URL with its space kept.
    EXPECT_GT(ShellExecuteA(nullptr, nullptr, "/tmp/a b.txt", nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_EQ(opened.back(), QUrl::fromLocalFile("/tmp/a b.txt"));
    // Unknown verbs and empty names are failures; so is a desktop that refuses.
    EXPECT_LE(ShellExecuteA(nullptr, "print", "/tmp/a", nullptr, nullptr, SW_SHOWNORMAL), 32);
    EXPECT_LE(ShellExecuteA(nullptr, "open", "", nullptr, nullptr, SW_SHOWNORMAL), 32);
    answer = false;
    EXPECT_LE(
        ShellExecuteA(nullptr, "open", "https://x.example/", nullptr, nullptr, SW_SHOWNORMAL), 32);
    // The two successes and the refused address. The unknown verb and the empty name never got as
    // far as the opener.
    EXPECT_EQ(opened.size(), 3u);
}

} // namespace
