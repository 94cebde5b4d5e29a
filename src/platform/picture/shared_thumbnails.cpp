// SPDX-License-Identifier: MIT
#include "platform/picture/shared_thumbnails.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImageWriter>

#include <zlib.h>

#include "platform/files/atomic_replace.h"
#include "platform/files/regular_file.h"
#include "platform/logging.h"
#include "platform/picture/picture.h"

namespace karumia::platform {

namespace {

// No thumbnail of the standard's sizes comes near this; a larger file in the
// cache is not one.
constexpr std::int64_t kMaxThumbnailBytes = std::int64_t(16) << 20;
// The side of the largest size folder. look() refuses a thumbnail whose header claims more before
// its pixels are decoded.
constexpr int kMaxThumbnailSide = 1024;
// Text chunks before the pixels: the standard's keys come first in every
// writer; a file of countless chunks is not read to its end.
constexpr int kMaxChunks = 64;

// With the version in the folder's name, a failure noted by one version does not stop another from
// trying the file.
const char* const kFailFolder = "fail/karumia-" KARUMIA_VERSION_TEXT;
// Keys of a program's own go in its own namespace.
const char* const kDigestKey = "X-Karumia::Digest";

// Needs four bytes from at on. The casts to quint8 keep a byte above 127 from spreading its sign
// over the higher bits.
quint32 bigEndian32(const QByteArray& b, qsizetype at)
{
    return (quint32(quint8(b[at])) << 24) | (quint32(quint8(b[at + 1])) << 16)
        | (quint32(quint8(b[at + 2])) << 8) | quint32(quint8(b[at + 3]));
}

// A text chunk's deflated value, up to a length no key of ours comes near.
std::optional<QByteArray> inflated(const QByteArray& deflated)
{
    constexpr uLong kMaxText = 64 * 1024;
    QByteArray out(qsizetype(kMaxText), Qt::Uninitialized);
    // On the way in the room in out, on the way back the length used; a value that does not fit
    // fails instead of being cut.
    uLongf length = kMaxText;
    if (::uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
            reinterpret_cast<const Bytef*>(deflated.constData()), uLong(deflated.size()))
        != Z_OK)
        return std::nullopt;
    out.truncate(qsizetype(length));
    return out;
}

// The tEXt, zTXt and iTXt values of a PNG's chunks before its pixels,
// with its width and height; nullopt for anything that is not a sound PNG start.
struct PngStart {
    QSize size;
    QHash<QByteArray, QByteArray> text;
};
// Steps from chunk to chunk by their lengths: four bytes of length, four of type, the data and
// four of CRC. A malformed text chunk is passed over, while a length beyond the end or a first
// chunk other than IHDR gives nullopt.
std::optional<PngStart> readPngStart(const QByteArray& png)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!png.startsWith(signature))
        return std::nullopt;
    PngStart start;
    qsizetype at = 8;
    // The 12 bytes around a chunk's data must be there, which keeps the reads below in range and
    // the subtraction from going negative.
    for (int n = 0; n < kMaxChunks && at + 12 <= png.size(); ++n) {
        const quint32 length = bigEndian32(png, at);
        const QByteArray type = png.mid(at + 4, 4);
        if (length > quint32(png.size() - at - 12))
            return std::nullopt;
        const QByteArray data = png.mid(at + 8, qsizetype(length));
        if (n == 0) {
            if (type != "IHDR" || length < 8)
                return std::nullopt;
            start.size = QSize(int(std::min<quint32>(bigEndian32(data, 0), 1u << 30)),
                int(std::min<quint32>(bigEndian32(data, 4), 1u << 30)));
        } else if (type == "tEXt") {
            const qsizetype nul = data.indexOf('\0');
            if (nul > 0)
                start.text.insert(data.left(nul), data.mid(nul + 1));
        } else if (type == "zTXt") {
            // keyword, NUL, method, the text deflated
            const qsizetype nul = data.indexOf('\0');
            if (nul > 0 && nul + 1 < data.size() && data[nul + 1] == '\0')
                if (const std::optional<QByteArray> text = inflated(data.mid(nul + 2)))
                    start.text.insert(data.left(nul), *text);
        } else if (type == "iTXt") {
            // keyword, NUL, compression flag, method, language NUL, translated NUL, text
            const qsizetype nul = data.indexOf('\0');
            if (nul > 0 && nul + 2 < data.size()) {
                const bool deflated = data[nul + 1] != '\0';
                // The language starts after the flag and the method, hence nul + 3. A missing
                // terminator leaves -1 in translated, and the chunk is skipped.
                const qsizetype language = data.indexOf('\0', nul + 3);
                const qsizetype translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
                const QByteArray value = translated < 0 ? QByteArray() : data.mid(translated + 1);
                if (translated >= 0 && !deflated)
                    start.text.insert(data.left(nul), value);
                else if (translated >= 0)
                    if (const std::optional<QByteArray> text = inflated(value))
                        start.text.insert(data.left(nul), *text);
            }
        } else if (type == "IDAT" || type == "IEND") {
            // Text after the first pixels is not looked at.
            return start;
        }
        // IHDR with its 13 bytes of data moves at from 8 to 33.
        at += 12 + qsizetype(length);
    }
    // Reached when the chunk limit or the end of the bytes comes before the pixels; what was
    // gathered counts if the header gave a size.
    return start.size.isEmpty() ? std::nullopt : std::optional<PngStart>(start);
}

// A missing key and a value that is no whole number both give nullopt, which compares unequal to
// every real value.
std::optional<std::int64_t> number(const QHash<QByteArray, QByteArray>& text, const char* key)
{
    const auto found = text.constFind(key);
    if (found == text.constEnd())
        return std::nullopt;
    bool ok = false;
    const std::int64_t value = found->trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

// The URI and the time must be there and match. A length counts only where the key is present, but
// then one that is no number is refused. A digest counts only where both sides have one.
bool trusted(const PngStart& start, const QByteArray& uri, const SharedThumbnails::Stamp& stamp)
{
    if (start.text.value("Thumb::URI") != uri || number(start.text, "Thumb::MTime") != stamp.mtime)
        return false;
    const std::optional<std::int64_t> size = number(start.text, "Thumb::Size");
    if (start.text.contains("Thumb::Size") && size != stamp.size)
        return false;
    const auto digest = start.text.constFind(kDigestKey);
    return stamp.digest.isEmpty() || digest == start.text.constEnd() || *digest == stamp.digest;
}

QByteArray digestOf(const PngStart& start)
{
    return start.text.value(kDigestKey);
}

QByteArray fileName(const QByteArray& uri)
{
    return QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + ".png";
}

// Each missing folder down to the size folder (the cache folder itself may be
// missing too), as the standard asks: 0700.
bool makeFolders(const QString& root, const QString& below)
{
    const QString target = root + u'/' + below;
    QString path;
    // Walks down from /, so root must be absolute: for /home/u/.cache/thumbnails and normal it
    // tries /home, /home/u and so on. Folders already there answer EEXIST and keep their mode.
    for (const QString& part : target.split(u'/', Qt::SkipEmptyParts)) {
        path += u'/' + part;
        const QByteArray bytes = QFile::encodeName(path);
        if (::mkdir(bytes.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also comes for a plain file of that name, so the last step is asked whether it is a
    // folder.
    struct stat info { };
    return ::stat(QFile::encodeName(target).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The texts set on the image go into the PNG's text chunks. An empty result means failure, and
// writePng() turns it down.
QByteArray encodePng(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "png");
    return writer.write(image) ? png : QByteArray();
}

bool writePng(const QString& folder, const QByteArray& name, const QByteArray& png)
{
    if (png.isEmpty())
        return false;
    const QByteArray target = QFile::encodeName(folder) + '/' + name;
    ReplaceOptions options;
    options.mode = 0600;
    const bool written = replaceFile(
        target, [&png](int fd) { return writeAll(fd, png.constData(), png.size()); }, options);
    if (!written)
        qCDebug(lcGdi) << "cannot write the thumbnail" << target << std::strerror(errno);
    return written;
}

} // namespace

SharedThumbnails SharedThumbnails::fromEnvironment()
{
    // Case and surrounding blanks do not matter, so OFF counts too; an unset variable leaves the
    // cache on.
    const QByteArray off = qgetenv("KARUMIA_SHARED_THUMBNAILS").trimmed().toLower();
    if (off == "0" || off == "off" || off == "no")
        return SharedThumbnails();
    QString cache = QString::fromLocal8Bit(qgetenv("XDG_CACHE_HOME"));
    // The standard takes a relative value for none at all.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) {
        // Qt names / as the home where none is set, so both answers mean there is none.
        const QString home = QDir::homePath();
        if (home.isEmpty() || home == QLatin1String("/"))
            return SharedThumbnails();
        cache = home + QStringLiteral("/.cache");
    }
    return SharedThumbnails(QDir::cleanPath(cache) + QStringLiteral("/thumbnails"));
}

// The root is cleaned because holds() compares it as text with a cleaned path.
SharedThumbnails::SharedThumbnails(const QString& root)
    : m_root(root.isEmpty() ? QString() : QDir::cleanPath(root))
{
}

// A side of 129 already takes large; sides above 1024 still take xx-large, whose pictures are then
// smaller than the cell.
QString SharedThumbnails::folderFor(int side)
{
    if (side <= 128)
        return QStringLiteral("normal");
    if (side <= 256)
        return QStringLiteral("large");
    if (side <= 512)
        return QStringLiteral("x-large");
    return QStringLiteral("xx-large");
}

int SharedThumbnails::sideOf(const QString& folder)
{
    if (folder == QLatin1String("normal"))
        return 128;
    if (folder == QLatin1String("large"))
        return 256;
    if (folder == QLatin1String("x-large"))
        return 512;
    return 1024;
}

QByteArray SharedThumbnails::uriOf(const QString& absolutePath)
{
    // As the desktop's own file URIs spell a path: these stay, all else is escaped.
    static const QByteArray safe("!$&'()*+,-./:=@_~");
    // The thumbnail's name is the MD5 of this URI, so one character escaped differently would miss
    // what other programs stored. Bytes are escaped one by one in the file system's encoding: é in
    // UTF-8 becomes %C3%A9.
    const QByteArray bytes = QFile::encodeName(absolutePath);
    QByteArray uri("file://");
    uri.reserve(uri.size() + bytes.size() * 3);
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        // Unsigned, as a negative char would index hex out of range.
        const auto u = quint8(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || safe.contains(c)) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[u >> 4];
            uri += hex[u & 0xF];
        }
    }
    return uri;
}

// stat() follows links, so the stamp is the target's. The digest stays empty, as the bytes are not
// read here.
std::optional<SharedThumbnails::Stamp> SharedThumbnails::stampOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return Stamp { std::int64_t(info.st_mtim.tv_sec), std::int64_t(info.st_size) };
}

// The slash keeps a sibling out: with /c/thumbnails as root, /c/thumbnails2/a.png is not held.
// enabled() is asked first, since an empty root would hold every absolute path.
bool SharedThumbnails::holds(const QString& path) const
{
    return enabled() && QDir::cleanPath(path).startsWith(m_root + u'/');
}

// Tries the size folder first, then the failure folder under the same name. Digests are handed
// back but not compared, so find() and failedBefore() do that themselves.
std::optional<SharedThumbnails::Found> SharedThumbnails::look(
    const QString& path, const Stamp& stamp, int side) const
{
    if (!enabled() || holds(path))
        return std::nullopt;
    const QByteArray uri = uriOf(path);
    const QString name = QString::fromLatin1(fileName(uri));
    // Where a look finds nothing the file's own picture is decoded: a
    // thumbnail that cannot be read is as good as none.
    const Stamp undigested { stamp.mtime, stamp.size };
    const WholeFile read
        = readWholeFile(m_root + u'/' + folderFor(side) + u'/' + name, {}, kMaxThumbnailBytes);
    if (read.outcome == WholeFile::Outcome::Read) {
        const std::optional<PngStart> start = readPngStart(read.bytes);
        if (start && trusted(*start, uri, undigested) && start->size.width() <= kMaxThumbnailSide
            && start->size.height() <= kMaxThumbnailSide) {
            // Its pixels under the bounds of every picture's.
            const std::optional<Picture> picture = decodePicture(read.bytes);
            if (picture && !picture->image().isNull()) {
                // The original size starts as the thumbnail's own and stays so where the noted
                // width and height are missing or out of range.
                Found found { picture->image(), picture->image().size(), digestOf(*start) };
                const std::optional<std::int64_t> w = number(start->text, "Thumb::Image::Width");
                const std::optional<std::int64_t> h = number(start->text, "Thumb::Image::Height");
                if (w && h && *w > 0 && *h > 0 && *w <= (1 << 30) && *h <= (1 << 30))
                    found.original = QSize(int(*w), int(*h));
                return found;
            }
        }
    }
    // Also reached when a thumbnail was there but outdated, too large or undecodable.
    const WholeFile failed = readWholeFile(
        m_root + u'/' + QLatin1String(kFailFolder) + u'/' + name, {}, kMaxThumbnailBytes);
    if (failed.outcome != WholeFile::Outcome::Read)
        return std::nullopt;
    const std::optional<PngStart> start = readPngStart(failed.bytes);
    if (!start || !trusted(*start, uri, undigested))
        return std::nullopt;
    return Found { QImage(), QSize(), digestOf(*start) };
}

QImage SharedThumbnails::find(
    const QString& path, const Stamp& stamp, int side, QSize* originalSize) const
{
    const std::optional<Found> found = look(path, stamp, side);
    // A digest on one side only proves nothing, so it leads to a refusal only when both exist and
    // differ. originalSize is then left as it was.
    if (!found || found->image.isNull()
        || (!stamp.digest.isEmpty() && !found->digest.isEmpty() && found->digest != stamp.digest))
        return {};
    if (originalSize)
        *originalSize = found->original;
    return found->image;
}

bool SharedThumbnails::failedBefore(const QString& path, const Stamp& stamp) const
{
    // A thumbnail of the file is looked for first: with none there, the look
    // reads the failure.
    const std::optional<Found> found = look(path, stamp, 1);
    // Where both digests are known, a file rewritten within the same second at the same length
    // differs here, so the old failure no longer counts.
    return found && found->image.isNull()
        && (stamp.digest.isEmpty() || found->digest.isEmpty() || found->digest == stamp.digest);
}

bool SharedThumbnails::write(
    const QString& path, const Stamp& stamp, QSize original, const QImage& picture, int side) const
{
    if (!enabled() || holds(path) || picture.isNull())
        return false;
    const QString folder = folderFor(side);
    const int most = sideOf(folder);
    // Only shrinks: for a side of 200 the folder is large, and 4000x3000 becomes 256x192, while
    // 100x80 is stored as it is. The texts set below do not reach the caller's picture, as QImage
    // detaches on change.
    QImage thumbnail = picture.width() > most || picture.height() > most
        ? picture.scaled(most, most, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : picture;
    const QByteArray uri = uriOf(path);
    thumbnail.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(uri));
    thumbnail.setText(QStringLiteral("Thumb::MTime"), QString::number(stamp.mtime));
    thumbnail.setText(QStringLiteral("Thumb::Size"), QString::number(stamp.size));
    thumbnail.setText(QStringLiteral("Thumb::Image::Width"), QString::number(original.width()));
    thumbnail.setText(QStringLiteral("Thumb::Image::Height"), QString::number(original.height()));
    thumbnail.setText(QStringLiteral("Software"), QStringLiteral("karumia " KARUMIA_VERSION_TEXT));
    // Left out when empty, so that readers find no key and skip the comparison.
    if (!stamp.digest.isEmpty())
        thumbnail.setText(QLatin1String(kDigestKey), QString::fromLatin1(stamp.digest));
    if (!makeFolders(m_root, folder))
        return false;
    return writePng(m_root + u'/' + folder, fileName(uri), encodePng(thumbnail));
}

bool SharedThumbnails::writeFailure(const QString& path, const Stamp& stamp) const
{
    if (!enabled() || holds(path))
        return false;
    // Only the texts of this single pixel matter: look() reads them and does not decode the mark.
    // They use the keys of write(), as both kinds of file pass the same checks.
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    const QByteArray uri = uriOf(path);
    mark.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(uri));
    mark.setText(QStringLiteral("Thumb::MTime"), QString::number(stamp.mtime));
    mark.setText(QStringLiteral("Thumb::Size"), QString::number(stamp.size));
    mark.setText(QStringLiteral("Software"), QStringLiteral("karumia " KARUMIA_VERSION_TEXT));
    if (!stamp.digest.isEmpty())
        mark.setText(QLatin1String(kDigestKey), QString::fromLatin1(stamp.digest));
    const QString folder = QLatin1String(kFailFolder);
    if (!makeFolders(m_root, folder))
        return false;
    return writePng(m_root + u'/' + folder, fileName(uri), encodePng(mark));
}

} // namespace karumia::platform
