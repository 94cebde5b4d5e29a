// SPDX-License-Identifier: MIT
#include "platform/sandbox/decoder_serve.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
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
    const QtMessageHandler before = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString&) {});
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

bool answerFailed()
{
    Message failed;
    failed.kind = Kind::Failed;
    return sendMessage(kSocket, failed);
}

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
        map.data = ::mmap(nullptr, map.length, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
            fd, 0);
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
    if (fd >= 0)
        ::close(fd);
    return QSize(answer.width, answer.height);
}

// The bytes of a request, mapped; empty when they are not what it says.
QByteArray mapBytes(const Message& request, int fd, Mapping* input)
{
    // The length the program says, held by the file it passed.
    const off_t end = fd >= 0 ? ::lseek(fd, 0, SEEK_END) : -1;
    if (request.bytes > 0 && request.bytes <= kMaxInMemoryBytes && end >= request.bytes) {
        input->length = std::size_t(request.bytes);
        input->data
            = ::mmap(nullptr, input->length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    }
    if (fd >= 0)
        ::close(fd);
    if (input->data == MAP_FAILED)
        return QByteArray();
    return QByteArray::fromRawData(static_cast<const char*>(input->data), qsizetype(input->length));
}

bool decode(const Message& request, int fd, Misbehaviour misbehave)
{
    Mapping input;
    const QByteArray bytes = mapBytes(request, fd, &input);
    if (bytes.isEmpty())
        return answerFailed();
    bool lost = false;
    QByteArray asked;
    const std::optional<Picture> picture
        = decodePictureInProcess(bytes, [&](const QByteArray& format, QSize upright) {
              asked = format;
              if (misbehave == Misbehaviour::Crash)
                  ::abort();
              return lost ? QSize(1, 1) : askSize(format, upright, &lost);
          });
    if (lost)
        return false;
    if (!picture)
        return answerFailed();
    // Only an icon's format changes what the program makes of the pixels.
    return answerPixels(picture->image(), QSize(picture->width(), picture->height()),
        picture->bitsPerPixel(), picture->type() == PictureType::Icon ? QByteArray("ico") : asked,
        Message(), misbehave);
}

// A HEIF file's thumbnail item or middle tile, answered as a picture.
bool heifPart(const Message& request, int fd)
{
    Mapping input;
    const QByteArray bytes = mapBytes(request, fd, &input);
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

int runDecoder(int argc, char** argv)
{
    struct stat st {};
    if (::fstat(kSocket, &st) != 0 || !S_ISSOCK(st.st_mode)) {
        std::fputs("karumia-decoder: started by karumia itself, never by hand\n", stderr);
        return 2;
    }
    bool testHooks = false;
    for (int i = 1; i < argc; ++i)
        testHooks = testHooks || std::strcmp(argv[i], kTestHooksFlag) == 0;
    closeOthers();
    tuneAllocator();
    // Qt's own event dispatcher: GLib's would want more of the system.
    qputenv("QT_NO_GLIB", "1");
    const QCoreApplication app(argc, argv);
    loadEverything();
    if (!enterSandbox()) {
        std::fputs("karumia-decoder: the seccomp filter could not be applied\n", stderr);
        return 3;
    }
    Message ready;
    ready.kind = Kind::Ready;
    if (!sendMessage(kSocket, ready))
        ::_exit(0);
    for (;;) {
        Message request;
        int fd = -1;
        const Received got = receiveMessage(kSocket, &request, &fd);
        if (got != Received::Message) {
            if (fd >= 0)
                ::close(fd);
            break;
        }
        bool going = false;
        if (request.kind == Kind::Decode) {
            going = decode(request, fd, Misbehaviour::None);
        } else if (request.kind == Kind::HeifThumbnail || request.kind == Kind::HeifTile) {
            going = heifPart(request, fd);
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
