// SPDX-License-Identifier: MIT
// The decoder processes: walled in, holding none of the user's files, and
// never trusted: a decoder that dies or answers wrongly costs only its picture.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "platform/picture/picture.h"
#include "platform/sandbox/decoder_pool.h"

using namespace karumia::platform;
using karumia::platform::sandbox::Misbehaviour;

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return buffer.data();
}

QImage solid(int w, int h, QRgb colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QString statusField(pid_t pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("(gone)");
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':'))
            return QString::fromLatin1(line.mid(field.size() + 1).trimmed());
    return QString();
}

// What each descriptor of a process names, but its standard error (where the
// test's own output may go).
QStringList openFiles(pid_t pid)
{
    QStringList names;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096] = {};
        const ssize_t n = ::readlink(
            QFile::encodeName(fds.filePath(fd)).constData(), target, sizeof target - 1);
        if (fd != QLatin1String("2") && n > 0)
            names << fd + QStringLiteral(" ") + QString::fromLocal8Bit(target, n);
    }
    return names;
}

void decodeOnThreads(const QStringList& paths)
{
    std::vector<std::thread> threads;
    for (const QString& path : paths)
        threads.emplace_back([path] { (void)loadPicture(path, QSize(64, 64)); });
    for (std::thread& t : threads)
        t.join();
}

} // namespace

TEST(DecoderSandbox, DecodersAreWalledInAndHoldNoFileOfTheUsers)
{
    ASSERT_TRUE(sandbox::sandboxOn());
    ASSERT_FALSE(sandbox::decoderProgram().isEmpty()) << "karumia-decoder is built beside the test";
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths << dir.filePath(QStringLiteral("p%1.png").arg(i));
        ASSERT_TRUE(solid(300, 200, qRgb(10 * i, 20, 30)).save(paths.back()));
    }
    decodeOnThreads(paths);
    const std::vector<pid_t> decoders = sandbox::decoderProcesses();
    ASSERT_FALSE(decoders.empty()) << "the pictures were decoded in decoder processes";
    for (const pid_t pid : decoders) {
        SCOPED_TRACE(pid);
        EXPECT_EQ(statusField(pid, "Seccomp"), QStringLiteral("2"));
        EXPECT_EQ(statusField(pid, "NoNewPrivs"), QStringLiteral("1"));
        for (const QString& name : openFiles(pid)) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_FALSE(name.contains(dir.path()));
            // The socket to the program, /dev/null for input and output, Qt's
            // event descriptor; nothing else.
            EXPECT_TRUE(name.startsWith(QStringLiteral("3 socket:"))
                || name.endsWith(QStringLiteral(" anon_inode:[eventfd]"))
                || name == QStringLiteral("0 /dev/null") || name == QStringLiteral("1 /dev/null"));
        }
    }
}

TEST(DecoderSandbox, ADecoderThatOpensAFileIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("secret"));
    QFile secret(path);
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("the user's own");
    secret.close();
    ASSERT_LT(path.size(), 60);
    EXPECT_EQ(sandbox::tryOpenInTestDecoder(QFile::encodeName(path)), EACCES);
    EXPECT_EQ(sandbox::tryOpenInTestDecoder("/etc/passwd"), EACCES);
}

// The program trusts no answer: each wrong one is a picture that cannot be
// loaded, and the program goes on.
TEST(DecoderSandbox, WrongAnswersAreFailedDecodes)
{
    const QByteArray png = encoded(solid(120, 80, qRgb(200, 10, 10)), "png");
    const std::optional<Picture> right = sandbox::decodeInTestDecoder(png, Misbehaviour::None);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->width(), 120);
    EXPECT_EQ(right->image().pixel(60, 40), qRgb(200, 10, 10));
    const struct {
        Misbehaviour how;
        const char* what;
    } wrong[] = {
        { Misbehaviour::ShortMemory, "pixels shorter than their rows" },
        { Misbehaviour::Oversized, "a picture over the pixel limit" },
        { Misbehaviour::ShortMessage, "half a message" },
        { Misbehaviour::Unsealed, "pixels the decoder could still shrink" },
        { Misbehaviour::Crash, "a decoder that dies in its decode" },
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.what);
        EXPECT_FALSE(sandbox::decodeInTestDecoder(png, w.how));
    }
}

TEST(DecoderSandbox, KilledIdleDecodersAreReplaced)
{
    QTemporaryDir dir;
    const QString small = dir.filePath(QStringLiteral("small.png"));
    ASSERT_TRUE(solid(40, 30, qRgb(0, 0, 255)).save(small));
    ASSERT_TRUE(loadPicture(small));
    ASSERT_FALSE(sandbox::decoderProcesses().empty());
    for (const pid_t pid : sandbox::decoderProcesses()) {
        ::kill(pid, SIGKILL);
        // Dead, not yet reaped by the pool.
        while (!statusField(pid, "State").startsWith(QLatin1Char('Z')))
            std::this_thread::yield();
    }
    // Killed while idle, they held no picture: the next decode goes to a new one.
    const std::optional<Picture> again = loadPicture(small);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->image().pixel(20, 15), qRgb(0, 0, 255));
}

// The memory a decoder answers in is reused from one picture to the next:
// never while a picture still shows it.
TEST(DecoderSandbox, PicturesKeptTogetherKeepTheirOwnPixels)
{
    std::vector<Picture> kept;
    for (int i = 0; i < 6; ++i) {
        const QImage picture = solid(200 + 40 * i, 150, qRgb(40 * i, 255 - 40 * i, 7 * i));
        std::optional<Picture> decoded
            = decodePicture(encoded(picture, i % 2 ? "png" : "bmp"), QSize(400, 400));
        ASSERT_TRUE(decoded);
        kept.push_back(std::move(*decoded));
    }
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept[std::size_t(i)].width(), 200 + 40 * i);
        EXPECT_EQ(kept[std::size_t(i)].image().pixel(100, 75), qRgb(40 * i, 255 - 40 * i, 7 * i));
    }
}

// Where no decoder starts (here a decoder program that exits at once, as one
// on a kernel without seccomp does), the program decodes in process, from
// the file's start.
TEST(DecoderSandbox, WhereNoDecoderStartsThePictureIsDecodedInTheProgram)
{
    if (qEnvironmentVariableIsSet("KARUMIA_SANDBOX_TEST_CHILD")) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.png"));
        ASSERT_TRUE(solid(64, 48, qRgb(1, 2, 3)).save(path));
        const std::optional<Picture> picture = loadPicture(path);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->image().pixel(10, 10), qRgb(1, 2, 3));
        EXPECT_TRUE(sandbox::decoderProcesses().empty());
        return;
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KARUMIA_SANDBOX_TEST_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("KARUMIA_DECODER"), QStringLiteral("/bin/false"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=DecoderSandbox.WhereNoDecoderStarts*") });
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
}
