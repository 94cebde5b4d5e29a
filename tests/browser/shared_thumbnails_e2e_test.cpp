// SPDX-License-Identifier: MIT
// The real program on a slow share: the first start reads and decodes every
// picture and writes the desktop's shared thumbnails; the next start shows
// every cell from them long before one read of the folder could have ended,
// and so does a first start in a folder whose thumbnails another program made.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include "support/fuse_mount.h"
#include "support/stored_keys.h"
#include "support/x_session.h"

using namespace karumia::e2e;

namespace {

constexpr int kFiles = 8;
// Eight pictures of about 400 KB through 0.8 MB/s: one read of the folder takes four seconds.
constexpr double kMbps = 0.8;

// A red picture with grain, so it does not compress to nothing.
QImage grainyRed(int n)
{
    QImage image(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(230 + (x * 7 + y * 13 + n) % 25, (x * y + n) % 30, 10));
    return image;
}

// Pixels of the browser window that are the pictures' red.
int redPixels(const XSession& x, const XWindow& window)
{
    const QImage shot = x.grab(window.geometry);
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x0 = 0; x0 < shot.width(); ++x0) {
            const QRgb p = shot.pixel(x0, y);
            n += qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60;
        }
    return n;
}

QByteArray uriOf(const QString& path)
{
    QByteArray uri("file://");
    for (const char c : QFile::encodeName(path)) {
        const auto u = quint8(c);
        if (std::isalnum(u) || QByteArray("!$&'()*+,-./:=@_~").contains(c))
            uri += c;
        else
            uri += '%' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return uri;
}

struct Start {
    double cellsS = -1; // from the window's showing to every cell red
};

// A start in folder, until every cell shows its picture (or 30 s); then 終了's
// stand-in, SIGTERM, which ends the program as the button does.
Start startIn(const XSession& x, const ProgramCopy& copy, const QProcessEnvironment& env,
    const QString& folder)
{
    {
        QFile ini(copy.settingsFile());
        if (!ini.open(QIODevice::WriteOnly))
            return {};
        ini.write("[Section]\r\n" + kKeys[1] + "*.jpg\r\n" + kKeys[0] + QFile::encodeName(folder)
            + "\r\n");
    }
    auto program = copy.start(env);
    std::vector<XWindow> windows;
    const auto browser = [&] {
        windows = x.windowsNamed(QStringLiteral("かるみあ"), program->processId());
        std::sort(windows.begin(), windows.end(), [](const XWindow& a, const XWindow& b) {
            return a.geometry.width() * a.geometry.height()
                > b.geometry.width() * b.geometry.height();
        });
        return !windows.empty() && windows[0].geometry.width() > 600;
    };
    Start s;
    if (waitUntil(browser)) {
        QElapsedTimer shown;
        shown.start();
        // Each cell's picture is 84 x 63 pixels of red: more than seven of them.
        if (waitUntil([&] { return browser() && redPixels(x, windows[0]) > kFiles * 5000; },
                std::chrono::seconds(30)))
            s.cellsS = double(shown.elapsed()) / 1000;
    }
    program->terminate();
    if (!program->waitForFinished(20000)) {
        program->kill();
        program->waitForFinished();
    }
    return s;
}

} // namespace

TEST(SharedThumbnailsRun, TheNextStartShowsEveryCellBeforeTheReadsAndSoDoOthersThumbnails)
{
    XSession x;
    if (!x.ok())
        GTEST_SKIP() << "no X server";
    if (const QString why = karumia::testing::FuseMount::unavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    ProgramCopy copy;
    const QString share = copy.folder() + QStringLiteral("/share");
    const QString other = copy.folder() + QStringLiteral("/other");
    ASSERT_TRUE(QDir().mkpath(share));
    ASSERT_TRUE(QDir().mkpath(other));
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("IMG_%1.jpg").arg(i);
        ASSERT_TRUE(grainyRed(i).save(share + u'/' + name, "JPG", 95));
        ASSERT_TRUE(QFile::copy(share + u'/' + name, other + u'/' + name));
    }
    karumia::testing::FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, share, .mbps = kMbps);
    karumia::testing::FuseMount otherMount;
    KARUMIA_MOUNT_FUSE(otherMount, other, .mbps = kMbps);
    QProcessEnvironment env = copy.environment();
    const QString cache = copy.folder() + QStringLiteral("/home/.cache");
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);

    const Start first = startIn(x, copy, env, mount.path());
    ASSERT_GE(first.cellsS, 0) << "the first start never showed its cells";
    EXPECT_GT(first.cellsS, 2.0) << "the first start read and decoded every picture";
    const QDir normal(cache + QStringLiteral("/thumbnails/normal"));
    EXPECT_EQ(normal.entryList({ QStringLiteral("*.png") }, QDir::Files).size(), kFiles);

    const Start next = startIn(x, copy, env, mount.path());
    ASSERT_GE(next.cellsS, 0);
    EXPECT_LT(next.cellsS, 1.5) << "the cells waited for the reads";

    // Thumbnails another program made, as the standard has them, for the other folder.
    for (int i = 0; i < kFiles; ++i) {
        const QString path = otherMount.path() + QStringLiteral("/IMG_%1.jpg").arg(i);
        QImage thumb
            = grainyRed(i).scaled(128, 96, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        thumb.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(uriOf(path)));
        thumb.setText(QStringLiteral("Thumb::MTime"),
            QString::number(QFileInfo(other + QStringLiteral("/IMG_%1.jpg").arg(i))
                                .lastModified()
                                .toSecsSinceEpoch()));
        const QString name = QString::fromLatin1(
            QCryptographicHash::hash(uriOf(path), QCryptographicHash::Md5).toHex());
        ASSERT_TRUE(thumb.save(normal.filePath(name + QStringLiteral(".png")), "PNG"));
    }
    const Start others = startIn(x, copy, env, otherMount.path());
    ASSERT_GE(others.cellsS, 0);
    EXPECT_LT(others.cellsS, 1.5) << "another program's thumbnails were not used";
}
