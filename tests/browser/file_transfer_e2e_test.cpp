// SPDX-License-Identifier: MIT
// The real program and other programs on a real X server: Ctrl+C on the
// selected cell, read back by xclip in each of its three forms; the cell
// dragged into a window of the test's own, which gets its file's address; and
// a folder dragged from that window onto the browser, which opens it.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <QDrag>
#include <QDragEnterEvent>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

// What xclip reads of the clipboard in this form; nullopt when it cannot.
std::optional<QByteArray> clipboard(const QString& target)
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
        { QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
            QStringLiteral("-t"), target });
    // The program answers from its own event loop; this one goes on meanwhile.
    if (!waitUntil(
            [&] { return xclip.state() == QProcess::NotRunning; }, std::chrono::seconds(10))) {
        xclip.kill();
        xclip.waitForFinished();
        return std::nullopt;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return std::nullopt;
    return xclip.readAllStandardOutput();
}

bool move(QPoint at)
{
    return xdotool(
        { QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) });
}

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);

// Of a colour, or of it under the list's tint of the selected cell.
constexpr int kTinted = 90;

int pixelsOf(const QImage& shot, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += shot.pixel(x, y) == colour ? 1 : 0;
    return n;
}

// A plain window of another program that takes drops, as a file manager's or
// a mail program's would, and remembers what came.
class DropWindow : public QWidget {
public:
    DropWindow()
    {
        setAcceptDrops(true);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }
    bool entered = false;
    bool dropped = false;
    Qt::DropActions offered;
    Qt::DropAction action = Qt::IgnoreAction;
    QByteArray uris;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        entered = true;
        offered = event->possibleActions();
        event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        action = event->dropAction();
        uris = event->mimeData()->data(QStringLiteral("text/uri-list"));
        dropped = true;
        event->acceptProposedAction();
    }
};

class TransferRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!x.ok())
            GTEST_SKIP() << "no X server";
        for (const char* tool : { "xdotool", "xclip" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        ASSERT_TRUE(pictures.isValid());
        picture = pictures.filePath(QStringLiteral("赤 い.bmp"));
        QImage red(200, 100, QImage::Format_RGB32);
        red.fill(kRed);
        ASSERT_TRUE(red.save(picture, "BMP"));
        // karumia PICTURE: its folder, the picture selected.
        // Away from the list, whose cell under the pointer would wear the hover's tint.
        ASSERT_TRUE(move(QPoint(1020, 760)));
        program = copy.start({ picture });
        ASSERT_TRUE(waitUntil([&] {
            return x.windowsNamed(QStringLiteral("かるみあ"), program->processId()).size() == 1;
        })) << "no browser window";
        ASSERT_TRUE(waitUntil([&] {
            cell = centreOf(x.grab(list), kRed, kTinted);
            return cell.has_value();
        })) << "no cell of the picture";
        *cell += list.topLeft();
    }
    void TearDown() override
    {
        if (!program)
            return;
        const auto browser = x.windowsNamed(QStringLiteral("かるみあ"), program->processId());
        if (!browser.empty())
            x.requestClose(browser[0].id);
        if (!program->waitForFinished(20000))
            program->kill();
        EXPECT_EQ(program->exitCode(), 0);
    }
    QByteArray uri() const { return QUrl::fromLocalFile(picture).toEncoded(); }

    XSession x;
    ProgramCopy copy;
    QTemporaryDir pictures;
    QString picture;
    std::unique_ptr<QProcess> program;
    const QRect list { 312, 8, 1024 - 312 - 5, 768 - 8 - 15 };
    std::optional<QPoint> cell; // on the screen
};

} // namespace

TEST_F(TransferRun, CtrlCPutsTheFileItsCopyForFileManagersAndThePictureOnTheClipboard)
{
    ASSERT_TRUE(move(*cell));
    ASSERT_TRUE(xdotool({ QStringLiteral("key"), QStringLiteral("ctrl+c") }));
    std::optional<QByteArray> targets;
    ASSERT_TRUE(waitUntil([&] {
        targets = clipboard(QStringLiteral("TARGETS"));
        return targets && targets->contains("text/uri-list");
    })) << "nothing of the file on the clipboard";
    EXPECT_TRUE(targets->contains("x-special/gnome-copied-files")) << targets->toStdString();
    EXPECT_TRUE(targets->contains("image/png")) << targets->toStdString();

    EXPECT_EQ(clipboard(QStringLiteral("text/uri-list")), uri() + "\r\n");
    EXPECT_EQ(clipboard(QStringLiteral("x-special/gnome-copied-files")), "copy\n" + uri());
    const std::optional<QByteArray> png = clipboard(QStringLiteral("image/png"));
    ASSERT_TRUE(png.has_value());
    const QImage image = QImage::fromData(*png, "PNG");
    ASSERT_EQ(image.size(), QSize(200, 100));
    EXPECT_EQ(image.pixel(0, 0), kRed);
    EXPECT_EQ(image.pixel(199, 99), kRed);
}

TEST_F(TransferRun, ACellDraggedOutGivesAnotherWindowItsFileWithTheCellAsThePicture)
{
    DropWindow target;
    target.setWindowTitle(QStringLiteral("drop here"));
    target.setGeometry(600, 450, 300, 250);
    target.show();
    ASSERT_TRUE(waitUntil([&] { return !x.windowsNamed(QStringLiteral("drop here")).empty(); }));
    const QPoint into = target.geometry().center();

    ASSERT_TRUE(move(*cell));
    ASSERT_TRUE(xdotool({ QStringLiteral("mousedown"), QStringLiteral("1") }));
    // Past the drag distance, then over the window in steps, as a hand moves.
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(move(*cell + QPoint(4 * i, 4 * i)));
    for (int i = 1; i <= 8; ++i)
        ASSERT_TRUE(move(*cell + (into - *cell) * i / 8));
    EXPECT_TRUE(waitUntil([&] { return target.entered; }, std::chrono::seconds(5)))
        << "the drag never reached the window";
    // The drag's picture is the cell, over the white window: the pointer holds
    // the middle of its picture, 86 x 43, where it took it.
    QImage under;
    EXPECT_TRUE(waitUntil([&] {
        under = x.grab(QRect(into - QPoint(30, 15), QSize(61, 31)));
        return pixelsOf(under, kRed) == 61 * 31;
    })) << "not the cell under the pointer: "
        << pixelsOf(under, kRed) << " red pixels";
    ASSERT_TRUE(xdotool({ QStringLiteral("mouseup"), QStringLiteral("1") }));
    ASSERT_TRUE(waitUntil([&] { return target.dropped; }, std::chrono::seconds(5)))
        << "nothing was dropped";
    EXPECT_EQ(target.offered, Qt::DropActions(Qt::CopyAction));
    EXPECT_EQ(target.action, Qt::CopyAction);
    EXPECT_EQ(target.uris, uri() + "\r\n");
    // The file stays where it was.
    EXPECT_TRUE(QFile::exists(picture));
}

TEST_F(TransferRun, AFolderDraggedOntoTheBrowserFromAnotherWindowOpensIt)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    QImage blue(100, 200, QImage::Format_RGB32);
    blue.fill(kBlue);
    ASSERT_TRUE(blue.save(other.filePath(QStringLiteral("b.bmp")), "BMP"));

    DropWindow source;
    source.setWindowTitle(QStringLiteral("drag from here"));
    source.setGeometry(600, 450, 300, 250);
    source.show();
    ASSERT_TRUE(
        waitUntil([&] { return !x.windowsNamed(QStringLiteral("drag from here")).empty(); }));
    const QPoint from = source.geometry().center();
    ASSERT_TRUE(move(from));
    ASSERT_TRUE(xdotool({ QStringLiteral("mousedown"), QStringLiteral("1") }));
    // The hand moves on to the browser's list and lets go there while this
    // process runs its drag.
    const QPoint onto = list.topLeft() + QPoint(200, 300);
    QStringList steps;
    for (int i = 1; i <= 8; ++i) {
        const QPoint at = from + (onto - from) * i / 8;
        steps << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
              << QStringLiteral("sleep") << QStringLiteral("0.1");
    }
    steps << QStringLiteral("sleep") << QStringLiteral("0.5") << QStringLiteral("mouseup")
          << QStringLiteral("1");
    QProcess hand;
    hand.start(QStringLiteral("xdotool"), steps);
    auto* drag = new QDrag(&source);
    auto* data = new QMimeData;
    data->setUrls({ QUrl::fromLocalFile(other.path()) });
    drag->setMimeData(data);
    const Qt::DropAction done = drag->exec(Qt::CopyAction);
    // It may have ended inside the drag's own loop.
    ASSERT_TRUE(hand.state() == QProcess::NotRunning || hand.waitForFinished(10000));
    EXPECT_EQ(done, Qt::CopyAction);
    // The browser shows the folder: the blue picture's cell, the red one's gone.
    EXPECT_TRUE(waitUntil([&] {
        const QImage now = x.grab(list);
        return centreOf(now, kBlue, kTinted).has_value()
            && !centreOf(now, kRed, kTinted).has_value();
    })) << "the folder was not opened";
}
