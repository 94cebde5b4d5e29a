// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include "platform/picture/shared_thumbnails.h"

using karumia::platform::SharedThumbnails;

namespace {

// Exercises an on-disk thumbnail cache whose PNG files are named by the MD5 of a picture's file
// URI and sorted into folders by size. The main test writes a gradient from scene through the
// cache, opens the stored PNG directly to check its text keys and mode, and then asks find for it
// with matching and altered stamps. writeForeign goes round the cache and plants files at the path
// md5Name predicts, so that find meets entries it did not write, some of them then damaged. The
// last test covers failure records, refused writes and the settings taken from the environment.
QImage scene(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // Red grows with x and green with y. Dividing by the size keeps both in range: at width 500
    // the last column gives 499 * 255 / 500 = 254. An empty size never enters the loops.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 90));
    return image;
}

QString md5Name(const QByteArray& uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex())
        + QStringLiteral(".png");
}

// A path that cannot be examined gives 0, which matches none of the modes expected below. The mask
// 07777 keeps the set-id and sticky bits, so a stray one would show as well.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A PNG as another program would write it, with the standard's keys.
bool writeForeign(const QString& file, const QImage& picture, const QByteArray& uri, qint64 mtime,
    std::optional<qint64> size)
{
    QImage image = picture;
    image.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(uri));
    image.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime));
    // Without a size the key is left out altogether, as opposed to being written as 0.
    if (size)
        image.setText(QStringLiteral("Thumb::Size"), QString::number(*size));
    // The size folder may not exist yet: the cache makes only those it writes to.
    QDir().mkpath(QFileInfo(file).path());
    return image.save(file, "PNG");
}

} // namespace

// The URI as the desktop spells it, whose MD5 names the thumbnail.
TEST(SharedThumbnails, FileUrisAndSizeFolders)
{
    // Non-ASCII names are escaped byte by byte in UTF-8, and a literal percent sign becomes %25.
    // One character escaped differently would change the MD5, and the thumbnail would not be
    // found.
    const struct {
        const char* path;
        const char* uri;
    } uris[] = {
        { "/home/a/p.jpg", "file:///home/a/p.jpg" },
        { "/home/a/my photo#1.jpg", "file:///home/a/my%20photo%231.jpg" },
        { "/tmp/50%;[x]?.png", "file:///tmp/50%25%3B%5Bx%5D%3F.png" },
        { "/tmp/a+b,c=d@e!~'()*$&:.png", "file:///tmp/a+b,c=d@e!~'()*$&:.png" },
        { "/写真/夏.jpg", "file:///%E5%86%99%E7%9C%9F/%E5%A4%8F.jpg" },
    };
    for (const auto& u : uris)
        EXPECT_EQ(SharedThumbnails::uriOf(QString::fromUtf8(u.path)), QByteArray(u.uri)) << u.path;
    // The known name of the standard's own example.
    EXPECT_EQ(md5Name("file:///home/jens/photos/me.png"),
        QStringLiteral("c6ee772d9e49320e97ec29a7eb5b1697.png"));

    // A side belongs to the smallest folder that holds it, limits included: 128 is still normal,
    // 129 already large.
    const struct {
        int side;
        const char* folder;
    } folders[] = { { 86, "normal" }, { 128, "normal" }, { 129, "large" }, { 172, "large" },
        { 256, "large" }, { 300, "x-large" }, { 600, "xx-large" } };
    for (const auto& f : folders)
        EXPECT_EQ(SharedThumbnails::folderFor(f.side), QLatin1String(f.folder)) << f.side;
}

// Written as the standard asks and read back; only a thumbnail of the file as
// it is now is trusted, and nothing damaged is ever shown.
TEST(SharedThumbnails, WrittenThenTrustedOnlyForTheFileAsItIs)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const SharedThumbnails cache(dir.filePath(QStringLiteral("cache/thumbnails")));
    const QString picture = dir.filePath(QStringLiteral("photo one.jpg"));
    const SharedThumbnails::Stamp stamp { 1700000000, 123456 };
    // A side of 86 selects the normal folder, and the picture is scaled to that folder's 128
    // pixels, not to 86: 500 x 375 times 128 / 500 gives 128 x 96. The 4000 x 3000 is the size of
    // the original, which is only recorded.
    ASSERT_TRUE(cache.write(picture, stamp, { 4000, 3000 }, scene({ 500, 375 }), 86));

    const QString folder = dir.filePath(QStringLiteral("cache/thumbnails/normal"));
    const QString file = folder + u'/' + md5Name(SharedThumbnails::uriOf(picture));
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("cache/thumbnails"))), 0700u);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary left";
    // Read without the cache, as another program would see the file.
    QImageReader reader(file);
    const QImage stored = reader.read();
    EXPECT_EQ(stored.size(), QSize(128, 96));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::URI")),
        QString::fromLatin1(SharedThumbnails::uriOf(picture)));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::MTime")), QStringLiteral("1700000000"));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::Size")), QStringLiteral("123456"));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::Image::Width")), QStringLiteral("4000"));
    EXPECT_EQ(stored.text(QStringLiteral("Thumb::Image::Height")), QStringLiteral("3000"));
    EXPECT_TRUE(stored.text(QStringLiteral("Software")).startsWith(QLatin1String("karumia")));

    QSize original;
    const QImage found = cache.find(picture, stamp, 86, &original);
    EXPECT_EQ(found.size(), QSize(128, 96));
    EXPECT_EQ(original, QSize(4000, 3000));
    EXPECT_TRUE(cache.find(picture, { stamp.mtime + 1, stamp.size }, 86).isNull()) << "newer file";
    EXPECT_TRUE(cache.find(picture, { stamp.mtime, stamp.size + 1 }, 86).isNull())
        << "other length";
    EXPECT_TRUE(cache.find(picture, stamp, 172).isNull()) << "no large thumbnail written";
    EXPECT_TRUE(cache.find(dir.filePath(QStringLiteral("photo two.jpg")), stamp, 86).isNull());

    // A file written again within its second: told apart by the digest of its bytes.
    const SharedThumbnails::Stamp read { 1700000000, 123456, QByteArrayLiteral("5eed") };
    ASSERT_TRUE(cache.write(picture, read, { 4000, 3000 }, scene({ 500, 375 }), 86));
    EXPECT_FALSE(cache.find(picture, read, 86).isNull());
    // A stamp without a digest still matches on time and length; only two digests that differ rule
    // the entry out.
    EXPECT_FALSE(cache.find(picture, stamp, 86).isNull()) << "before the read: no digest yet";
    EXPECT_TRUE(cache.find(picture, { read.mtime, read.size, "f00d" }, 86).isNull());

    // Another program's thumbnail: trusted by URI and time, its length unsaid.
    const QString other = dir.filePath(QStringLiteral("other.png"));
    const QString large = dir.filePath(QStringLiteral("cache/thumbnails/large/"))
        + md5Name(SharedThumbnails::uriOf(other));
    ASSERT_TRUE(writeForeign(large, scene({ 256, 128 }), SharedThumbnails::uriOf(other), 42, {}));
    // The stored file names no length, so the 999 asked for cannot contradict it.
    EXPECT_EQ(cache.find(other, { 42, 999 }, 172).size(), QSize(256, 128));
    // One of another file under this file's name, and damaged ones: ignored.
    ASSERT_TRUE(writeForeign(large, scene({ 256, 128 }), "file:///elsewhere.png", 42, {}));
    EXPECT_TRUE(cache.find(other, { 42, 999 }, 172).isNull());
    // A valid entry again, its length matching, so that the damage done next is the only reason
    // left to refuse it.
    ASSERT_TRUE(writeForeign(large, scene({ 256, 128 }), SharedThumbnails::uriOf(other), 42, 999));
    QFile damaged(large);
    ASSERT_TRUE(damaged.open(QIODevice::ReadWrite));
    const QByteArray whole = damaged.readAll();
    ASSERT_TRUE(damaged.resize(whole.size() / 2));
    damaged.close();
    EXPECT_TRUE(cache.find(other, { 42, 999 }, 172).isNull()) << "cut in half";
    QFile huge(large);
    // Opening for writing alone empties the halved file; the bytes saved in whole are the source
    // from here on.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // The first 33 bytes are the 8-byte signature and the IHDR chunk of 4 + 4 + 13 + 4 bytes. The
    // width starts at offset 16, high byte first, so 00 00 01 00 turns into 7f 00 01 00, or
    // 2130706688.
    QByteArray header = whole.left(33);
    header[16] = '\x7f'; // a width of two billion pixels
    huge.write(header + whole.mid(33));
    huge.close();
    EXPECT_TRUE(cache.find(other, { 42, 999 }, 172).isNull()) << "claims a huge size";
}

TEST(SharedThumbnails, FailuresOffAndTheCacheItself)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const SharedThumbnails cache(dir.filePath(QStringLiteral("thumbnails")));
    const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
    EXPECT_FALSE(cache.failedBefore(broken, { 5, 10 }));
    ASSERT_TRUE(cache.writeFailure(broken, { 5, 10 }));
    EXPECT_TRUE(cache.failedBefore(broken, { 5, 10 }));
    EXPECT_FALSE(cache.failedBefore(broken, { 6, 10 })) << "changed since: tried again";
    // Only the first eight characters of the folder's name are compared. If there is no such
    // folder, value(0) gives an empty string and the check fails without reading past the list.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("thumbnails/fail")))
                  .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                  .value(0)
                  .left(8),
        QStringLiteral("karumia-"));

    // Nothing of the cache's own files, nothing without a cache.
    const QString inside = dir.filePath(QStringLiteral("thumbnails/normal/x.png"));
    EXPECT_TRUE(cache.holds(inside));
    // Otherwise browsing the cache folder would make thumbnails of thumbnails.
    EXPECT_FALSE(cache.write(inside, { 1, 1 }, { 10, 10 }, scene({ 10, 10 }), 86));
    const SharedThumbnails none;
    EXPECT_FALSE(none.enabled());
    EXPECT_FALSE(none.write(broken, { 1, 1 }, { 10, 10 }, scene({ 10, 10 }), 86));

    // A cache folder that cannot be made (read-only home): nothing written.
    if (::geteuid() != 0) {
        const QString locked = dir.filePath(QStringLiteral("locked"));
        ASSERT_TRUE(QDir().mkpath(locked));
        // Mode 0500 lets the folder be entered but nothing be created in it. Root would not be
        // stopped by that, hence the condition around this block.
        ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0500), 0);
        const SharedThumbnails unwritable(locked + QStringLiteral("/thumbnails"));
        EXPECT_FALSE(unwritable.write(broken, { 1, 1 }, { 10, 10 }, scene({ 10, 10 }), 86));
        ::chmod(QFile::encodeName(locked).constData(), 0700);
    }

    qputenv("KARUMIA_SHARED_THUMBNAILS", "0");
    EXPECT_FALSE(SharedThumbnails::fromEnvironment().enabled());
    // Has to go before the next fromEnvironment, which would otherwise be switched off as well.
    qunsetenv("KARUMIA_SHARED_THUMBNAILS");
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path()));
    EXPECT_EQ(
        SharedThumbnails::fromEnvironment().root(), dir.filePath(QStringLiteral("thumbnails")));
    qputenv("XDG_CACHE_HOME", saved);
}
