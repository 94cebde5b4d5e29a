// SPDX-License-Identifier: MIT
#include "platform/sandbox/decoder_serve.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include "platform/memory_use.h"
#include "platform/picture/colour_profile.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"
#include "platform/picture/picture_in_process.h"
#include "platform/picture/picture_raw.h"
#include "platform/sandbox/decoder_channel.h"
#include "platform/sandbox/decoder_filter.h"

namespace karumia::platform::sandbox {

namespace {

constexpr int kSocket = kDecoderSocketFd;

// Every descriptor but the standard three and the socket: whatever the
// program held open when it started this one stays out of its reach.
void closeOthers()
{
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, kSocket + 1, ~0U, 0) == 0)
        return;
#endif
    for (int fd = kSocket + 1; fd < 4096; ++fd)
        ::close(fd);
}

// Loads now what the decoders would otherwise load on first use from the
// file system, which is closed to them once the walls are up: Qt's image
// plugins, and the libraries' own set-up.
void loadEverything()
{
    // The readers' complaints about the empty and tiny pictures below are no news.
    const QtMessageHandler before
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    (void)DecodeMemory::shared();
    (void)overAllocationLimit(QSize(1, 1));
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);
        QImageReader reader(&empty, format);
        (void)reader.canRead();
    }
    for (const char* format : { "png", "jpeg", "bmp", "gif", "tiff", "webp" }) {
        QImage tiny(2, 2, QImage::Format_RGB32);
        tiny.fill(Qt::gray);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        if (tiny.save(&out, format))
            (void)decodePictureInProcess(out.data(), {});
    }
    const QByteArray nothing(64, '\0');
    (void)decodeHeif(nothing, {});
    (void)decodeJxl(nothing, {});
    (void)decodeRaw(nothing, {});
    QImage colours(1, 1, QImage::Format_RGB32);
    convertToSrgb(colours, QByteArray());
    qInstallMessageHandler(before);
}

struct Mapping {
    void* data = MAP_FAILED;
    std::size_t length = 0;
    ~Mapping()
    {
        if (data != MAP_FAILED)
            ::munmap(data, length);
    }
};

// The memory file a JPEG is being decoded straight into, while its image lives.
struct PixelFile {
    int fd = -1;
    const uchar* data = nullptr;
    std::size_t length = 0;
    QSize size;
};
PixelFile pixelFile;

// The memory files the program lent for pixels, by slot, kept mapped; and
// the one lent for the request under way.
struct LentSlot {
    uchar* data = nullptr;
    std::size_t length = 0;
    std::uint32_t generation = 0;
};
LentSlot lentSlots[2];
int currentLent = -1;

// Takes the program's lending from its answer (and the file passed with it).
void takeLent(const Message& answer, int fd)
{
    currentLent = -1;
    const int slot = int(answer.lent) - 1;
    if (slot < 0 || slot > 1) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    LentSlot& lent = lentSlots[slot];
    if (fd >= 0) {
        if (lent.data)
            ::munmap(lent.data, lent.length);
        lent = LentSlot();
        struct stat st { };
        if (answer.lentLength > 0 && ::syscall(SYS_fstat, fd, &st) == 0
            && st.st_size >= answer.lentLength) {
            void* data = ::mmap(
                nullptr, std::size_t(answer.lentLength), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (data != MAP_FAILED)
                lent = LentSlot { static_cast<uchar*>(data), std::size_t(answer.lentLength),
                    answer.lentGeneration };
        }
        ::close(fd);
    }
    if (lent.data && lent.generation == answer.lentGeneration
        && lent.length >= std::size_t(answer.lentLength))
        currentLent = slot;
}

// Waits for the next request; a decoder left idle this long (its rebuild or
// show step done) gives its heap's free memory back, as the program does its
// own: fifteen idle decoders would otherwise keep what their last pictures
// took. Its lent pixel files stay whole: the program may still show them.
constexpr int kIdleMs = 200;

void waitForRequest()
{
    pollfd ready { kSocket, POLLIN, 0 };
    timespec idle { 0, long(kIdleMs) * 1000000L };
    if (::ppoll(&ready, 1, &idle, nullptr) != 0)
        return;
#if defined(__GLIBC__)
    malloc_trim(0); // here: nothing else waits for this thread now
#endif
}

void unmapPixelFile(void* info)
{
    auto* file = static_cast<PixelFile*>(info);
    ::munmap(const_cast<uchar*>(file->data), file->length);
    file->data = nullptr;
}

void dropPixelFile()
{
    if (pixelFile.fd >= 0)
        ::close(pixelFile.fd);
    pixelFile = PixelFile();
}

// The image the reader fills, in a memory file of its own: answered without a copy.
QImage allocatePixels(QSize size, QImage::Format format)
{
    dropPixelFile();
    const std::int64_t length = std::int64_t(size.width()) * size.height() * 4;
    if (format != QImage::Format_RGB32 || length <= 0 || overAllocationLimit(size))
        return QImage();
    if (currentLent >= 0 && std::size_t(length) <= lentSlots[currentLent].length)
        return QImage(
            lentSlots[currentLent].data, size.width(), size.height(), size.width() * 4, format);
    const int fd = makeMemoryFile("karumia-pixels", length);
    if (fd < 0)
        return QImage();
    void* data = ::mmap(
        nullptr, std::size_t(length), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) {
        ::close(fd);
        return QImage();
    }
    pixelFile = PixelFile { fd, static_cast<const uchar*>(data), std::size_t(length), size };
    return QImage(static_cast<uchar*>(data), size.width(), size.height(), size.width() * 4, format,
        &unmapPixelFile, &pixelFile);
}

} // namespace

bool answerFailed()
{
    Message failed;
    failed.kind = Kind::Failed;
    return sendMessage(kSocket, failed);
}

namespace {

// Pixels (Format_RGB32 or ARGB32) into a sealed memory file, sent with
// their description; extra brings a tile's place.
bool answerPixels(const QImage& image, QSize full, int bitsPerPixel, const QByteArray& format,
    const Message& extra, Misbehaviour misbehave)
{
    Message m = extra;
    m.kind = Kind::Picture;
    m.width = full.width();
    m.height = full.height();
    m.imageWidth = image.width();
    m.imageHeight = image.height();
    m.bytesPerLine = int(image.bytesPerLine());
    m.bitsPerPixel = bitsPerPixel;
    m.pixelFormat
        = image.format() == QImage::Format_ARGB32 ? PixelFormat::Argb32 : PixelFormat::Rgb32;
    std::strncpy(m.format, format.constData(), sizeof m.format - 1);
    std::int64_t length = std::int64_t(image.sizeInBytes());
    if (misbehave == Misbehaviour::Oversized) {
        m.imageWidth = m.width = 40000;
        m.imageHeight = m.height = 40000;
        m.bytesPerLine = 160000;
    }
    if (misbehave == Misbehaviour::ShortMemory)
        length /= 2;
    const int fd = makeMemoryFile("karumia-pixels", length);
    if (fd < 0)
        return answerFailed();
    bool written = false;
    {
        Mapping map;
        map.length = std::size_t(length);
        map.data
            = ::mmap(nullptr, map.length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
        if (map.data != MAP_FAILED) {
            std::memcpy(map.data, image.constBits(), map.length);
            written = true;
        }
    }
    if (!written || (misbehave != Misbehaviour::Unsealed && !sealMemoryFile(fd))) {
        ::close(fd);
        return answerFailed();
    }
    bool sent = false;
    if (misbehave == Misbehaviour::ShortMessage)
        sent = ::send(kSocket, &m, sizeof m / 2, MSG_NOSIGNAL) > 0;
    else
        sent = sendMessage(kSocket, m, fd);
    ::close(fd);
    return sent;
}

// The size to decode at, asked of the program once the header is read.
QSize askSize(const QByteArray& format, QSize upright, bool* lost)
{
    Message ask;
    ask.kind = Kind::Ask;
    ask.width = upright.width();
    ask.height = upright.height();
    std::strncpy(ask.format, format.constData(), sizeof ask.format - 1);
    Message answer;
    int fd = -1;
    if (!sendMessage(kSocket, ask) || receiveMessage(kSocket, &answer, &fd) != Received::Message
        || answer.kind != Kind::Answer) {
        if (fd >= 0)
            ::close(fd);
        *lost = true;
        return QSize(1, 1);
    }
    takeLent(answer, fd);
    return QSize(answer.width, answer.height);
}

// The program's input file stays the same from one request to the next: its
// mapping is kept while it is that file and long enough.
struct InputMapping {
    dev_t device = 0;
    ino_t inode = 0;
    const char* data = nullptr;
    std::size_t length = 0;
};
InputMapping inputMapping;

// The bytes of a request; empty when they are not what it says.
QByteArray mapBytes(const Message& request, int fd)
{
    struct stat st { };
    // The length the program says, held by the file it passed.
    const bool fits = fd >= 0 && ::syscall(SYS_fstat, fd, &st) == 0 && request.bytes > 0
        && request.bytes <= kMaxInMemoryBytes && st.st_size >= request.bytes;
    if (fits
        && (!inputMapping.data || inputMapping.device != st.st_dev
            || inputMapping.inode != st.st_ino
            || inputMapping.length < std::size_t(request.bytes))) {
        if (inputMapping.data)
            ::munmap(const_cast<char*>(inputMapping.data), inputMapping.length);
        inputMapping = InputMapping();
        void* data = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (data != MAP_FAILED)
            inputMapping = InputMapping { st.st_dev, st.st_ino, static_cast<const char*>(data),
                std::size_t(st.st_size) };
    }
    if (fd >= 0)
        ::close(fd);
    if (!fits || !inputMapping.data)
        return QByteArray();
    return QByteArray::fromRawData(inputMapping.data, qsizetype(request.bytes));
}

bool decode(const Message& request, int fd, Misbehaviour misbehave)
{
    currentLent = -1;
    const QByteArray bytes = mapBytes(request, fd);
    if (bytes.isEmpty())
        return answerFailed();
    bool lost = false;
    QByteArray asked;
    std::optional<Picture> picture
        = decodePictureInProcess(bytes, [&](const QByteArray& format, QSize upright) {
              asked = format;
              if (misbehave == Misbehaviour::Crash)
                  ::abort();
              return lost ? QSize(1, 1) : askSize(format, upright, &lost);
          });
    if (lost || !picture) {
        dropPixelFile();
        return lost ? false : answerFailed();
    }
    // Only an icon's format changes what the program makes of the pixels.
    const QByteArray format = picture->type() == PictureType::Icon ? QByteArray("ico") : asked;
    const QImage& image = picture->image();
    if (misbehave == Misbehaviour::None && currentLent >= 0
        && std::size_t(image.sizeInBytes()) <= lentSlots[currentLent].length
        && (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32)
        && image.bytesPerLine() == image.width() * 4) {
        // In the memory file the program lent: copied there, unless decoded there.
        Message m;
        m.kind = Kind::Picture;
        m.lent = std::uint32_t(currentLent + 1);
        m.width = picture->width();
        m.height = picture->height();
        m.imageWidth = image.width();
        m.imageHeight = image.height();
        m.bytesPerLine = int(image.bytesPerLine());
        m.bitsPerPixel = picture->bitsPerPixel();
        m.pixelFormat
            = image.format() == QImage::Format_ARGB32 ? PixelFormat::Argb32 : PixelFormat::Rgb32;
        std::strncpy(m.format, format.constData(), sizeof m.format - 1);
        if (image.constBits() != lentSlots[currentLent].data)
            std::memcpy(
                lentSlots[currentLent].data, image.constBits(), std::size_t(image.sizeInBytes()));
        picture.reset();
        dropPixelFile();
        currentLent = -1;
        return sendMessage(kSocket, m);
    }
    if (misbehave == Misbehaviour::None && pixelFile.data && image.constBits() == pixelFile.data
        && image.size() == pixelFile.size && image.format() == QImage::Format_RGB32
        && image.bytesPerLine() == image.width() * 4) {
        // Decoded straight into its memory file: sealed once its mapping is gone.
        Message m;
        m.kind = Kind::Picture;
        m.width = picture->width();
        m.height = picture->height();
        m.imageWidth = image.width();
        m.imageHeight = image.height();
        m.bytesPerLine = int(image.bytesPerLine());
        m.bitsPerPixel = picture->bitsPerPixel();
        m.pixelFormat = PixelFormat::Rgb32;
        std::strncpy(m.format, format.constData(), sizeof m.format - 1);
        const int fd = std::exchange(pixelFile.fd, -1);
        picture.reset();
        const bool sent
            = !pixelFile.data && sealMemoryFile(fd) ? sendMessage(kSocket, m, fd) : answerFailed();
        ::close(fd);
        dropPixelFile();
        return sent;
    }
    const bool sent = answerPixels(image, QSize(picture->width(), picture->height()),
        picture->bitsPerPixel(), format, Message(), misbehave);
    picture.reset();
    dropPixelFile();
    return sent;
}

// A HEIF file's thumbnail item or middle tile, answered as a picture.
bool heifPart(const Message& request, int fd)
{
    const QByteArray bytes = mapBytes(request, fd);
    if (bytes.isEmpty())
        return answerFailed();
    QImage image;
    QSize full;
    Message extra;
    if (request.kind == Kind::HeifThumbnail) {
        if (std::optional<HeifThumbnail> thumb = readHeifThumbnailInProcess(bytes)) {
            image = std::move(thumb->image);
            full = thumb->pictureSize;
        }
    } else if (std::optional<HeifTile> tile = readHeifMiddleTileInProcess(bytes)) {
        image = std::move(tile->image);
        full = tile->storedSize;
        extra.quarterTurns = tile->quarterTurns;
        extra.rect[0] = tile->rect.x();
        extra.rect[1] = tile->rect.y();
        extra.rect[2] = tile->rect.width();
        extra.rect[3] = tile->rect.height();
    }
    if (image.isNull())
        return answerFailed();
    image = image.convertToFormat(
        image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    return answerPixels(image, full, 0, "heif", extra, Misbehaviour::None);
}

// A request of a kind served from outside the platform, on its bytes.
bool serveOther(const Message& request, int fd, RequestServer serve)
{
    const QByteArray bytes = mapBytes(request, fd);
    takeLent(request, -1);
    const bool going = bytes.isEmpty() ? answerFailed() : serve(request, bytes);
    currentLent = -1;
    return going;
}

// The kind of picture the bytes start as, as the loader would take them.
bool sniff(const Message& request, int fd)
{
    const QByteArray bytes = mapBytes(request, fd);
    Message m;
    m.kind = Kind::Sniffed;
    QByteArray format = otherPictureFormat(bytes.left(64));
    if (format.isEmpty() && !bytes.isEmpty()) {
        QBuffer buffer;
        buffer.setData(bytes.left(4096));
        if (buffer.open(QIODevice::ReadOnly))
            format = QImageReader::imageFormat(&buffer).toLower();
    }
    std::strncpy(m.format, format.constData(), sizeof m.format - 1);
    return sendMessage(kSocket, m);
}

bool tryOpen(const Message& request)
{
    Message m;
    m.kind = Kind::Failed;
    const int fd = ::open(request.format, O_RDONLY | O_CLOEXEC);
    m.width = fd < 0 ? errno : 0;
    if (fd >= 0)
        ::close(fd);
    return sendMessage(kSocket, m);
}

} // namespace

bool answerPicture(const QImage& image, QSize full, const QByteArray& format)
{
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)
        return answerPicture(image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                           : QImage::Format_RGB32),
            full, format);
    if (currentLent >= 0 && std::size_t(image.sizeInBytes()) <= lentSlots[currentLent].length
        && image.bytesPerLine() == image.width() * 4) {
        // In the memory file the program lent with the request.
        Message m;
        m.kind = Kind::Picture;
        m.lent = std::uint32_t(currentLent + 1);
        m.width = full.width();
        m.height = full.height();
        m.imageWidth = image.width();
        m.imageHeight = image.height();
        m.bytesPerLine = int(image.bytesPerLine());
        m.pixelFormat
            = image.format() == QImage::Format_ARGB32 ? PixelFormat::Argb32 : PixelFormat::Rgb32;
        std::strncpy(m.format, format.constData(), sizeof m.format - 1);
        std::memcpy(
            lentSlots[currentLent].data, image.constBits(), std::size_t(image.sizeInBytes()));
        currentLent = -1;
        return sendMessage(kSocket, m);
    }
    return answerPixels(image, full, 0, format, Message(), Misbehaviour::None);
}

int runDecoder(int argc, char** argv, Kind extraKind, RequestServer serve)
{
    struct stat st { };
    if (::fstat(kSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        std::fputs("karumia-decoder: started by karumia itself, never by hand\n", stderr);
        return 2;
    }
    bool testHooks = false;
    for (int i = 1; i < argc; ++i)
        testHooks = testHooks || std::strcmp(argv[i], kTestHooksFlag) == 0;
    closeOthers();
    tuneAllocator();
#if defined(__GLIBC__)
    // One picture at a time: the threads a decoder library starts for it need
    // no heaps of their own, each of which would keep its pages afterwards.
    mallopt(M_ARENA_MAX, 2);
    // Its heaps grow by little: the big steps keep the program's threads from
    // stalling one another's page faults, and a decoder's process is its own.
    mallopt(M_TOP_PAD, 1 << 20);
#endif
    // Qt's own event dispatcher: GLib's would want more of the system.
    qputenv("QT_NO_GLIB", "1");
    const QCoreApplication app(argc, argv);
    loadEverything();
    if (!enterSandbox()) {
        std::fputs("karumia-decoder: the seccomp filter could not be applied\n", stderr);
        return 3;
    }
    setPixelAllocator(&allocatePixels);
    Message ready;
    ready.kind = Kind::Ready;
    if (!sendMessage(kSocket, ready))
        ::_exit(0);
    for (;;) {
        waitForRequest();
        Message request;
        int fd = -1;
        const Received got = receiveMessage(kSocket, &request, &fd);
        if (got != Received::Message) {
            if (fd >= 0)
                ::close(fd);
            break;
        }
        bool going = false;
        if (request.kind == Kind::Lend) {
            takeLent(request, fd); // for the request that follows
            currentLent = -1;
            going = true;
        } else if (request.kind == Kind::Decode) {
            going = decode(request, fd, Misbehaviour::None);
        } else if (request.kind == Kind::HeifThumbnail || request.kind == Kind::HeifTile) {
            going = heifPart(request, fd);
        } else if (request.kind == Kind::Sniff) {
            going = sniff(request, fd);
        } else if (serve && request.kind == extraKind) {
            going = serveOther(request, fd, serve);
        } else if (testHooks && request.kind == Kind::Misbehave) {
            going = decode(request, fd, Misbehaviour(request.flags));
        } else if (testHooks && request.kind == Kind::TryOpen) {
            if (fd >= 0)
                ::close(fd);
            going = tryOpen(request);
        } else {
            if (fd >= 0)
                ::close(fd);
        }
        if (!going)
            break;
    }
    // At once: no handler at the end has anything to do in here.
    ::_exit(0);
}

} // namespace karumia::platform::sandbox
