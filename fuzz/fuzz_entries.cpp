// SPDX-License-Identifier: MIT
#include "fuzz_entries.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "browser/thumbnails/exif_thumbnail.h"
#include "platform/files/profile.h"
#include "platform/mci/mci.h"
#include "platform/mci/mci_detail.h"
#include "platform/picture/jpeg/jpeg_restarts.h"
#include "platform/picture/jpeg/jpeg_scans.h"
#include "platform/picture/picture.h"
#include "platform/picture/picture_formats.h"
#include "platform/picture/picture_frames.h"
#include "platform/picture/picture_raw.h"
#include "platform/sandbox/decoder_pool.h"
#include "platform/text/ansi_text.h"

namespace karumia::fuzz {

namespace {

// One folder per process for the files the inputs become.
const QString& workFolder()
{
    // The static initialiser runs on the first call alone, so later calls get the same path and
    // each input overwrites the files of the one before. mkdtemp fills in the six X's inside the
    // array itself, which is why the pattern is a named, writable one. When it returns null, the
    // shared temp folder serves instead.
    static const QString folder = [] {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/karumia-fuzz-XXXXXX";
        const char* made = ::mkdtemp(pattern.data());
        return made ? QString::fromLocal8Bit(made) : QDir::tempPath();
    }();
    return folder;
}

bool writeFile(const QString& path, const std::uint8_t* data, std::size_t size)
{
    // Truncate matters because the names are reused: without it a short input would keep the tail
    // of a longer one before it. A partial write counts as failure, and the file is closed on
    // return, before a reader opens it by path.
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

// A disc of two short silent tracks, so that the CD commands reach a device.
void prepareDevices()
{
    // Runs once per process, and mciCommands calls it before its first command string, so the disc
    // and both environment variables are in place by then.
    static const bool ready = [] {
        const QString folder = workFolder();
        // CD audio has 2352 bytes to a sector and 75 sectors to a second, so this makes 352,800
        // bytes. The second track's index of 00:01:00 falls at byte 176,400, halfway.
        std::vector<char> silence(2352 * 75 * 2, '\0'); // two seconds, two tracks
        writeFile(folder + "/disc.bin", reinterpret_cast<const std::uint8_t*>(silence.data()),
            silence.size());
        const QByteArray cue = "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                               "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n";
        writeFile(folder + "/disc.cue", reinterpret_cast<const std::uint8_t*>(cue.constData()),
            std::size_t(cue.size()));
        ::setenv("KARUMIA_CD_DEVICE", QFile::encodeName(folder + "/disc.cue").constData(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        return true;
    }();
    (void)ready;
}

} // namespace

int profile(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file = QFile::encodeName(workFolder() + "/fuzz.ini");
    // An input that could not be written is passed over with 0, as there is nothing to read back.
    if (!writeFile(QFile::decodeName(file), data, size))
        return 0;
    static const char* const keys[]
        = { "ﾌｫﾙﾀﾞ", "拡張子", "ｲﾝﾀｰﾊﾞﾙ", "背景色", "回転速度", "BGM区分", "BGMﾘﾋﾟｰﾄ", "BGMﾌｧｲﾙ" };
    char buffer[256];
    for (const char* key : keys) {
        const QByteArray k = platform::toAnsi(QString::fromUtf8(key));
        platform::GetPrivateProfileStringA(
            "Section", k.constData(), "", buffer, sizeof buffer, file.constData());
    }
    // Names taken from the input itself, so sections and keys it holds are found.
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // Takes at most the last 40 bytes before the first '=': "abc=1" gives "abc". With no '=', or
    // one at the very start, the name is "k". NUL bytes become spaces because the name is passed
    // on as a C string, which would end at the first of them.
    const qsizetype eq = bytes.indexOf('=');
    const QByteArray name = eq > 0 ? bytes.left(eq).right(40).replace('\0', ' ') : QByteArray("k");
    // A capacity of 7, against 256 above, makes longer values run into the end of the buffer.
    platform::GetPrivateProfileStringA(
        name.constData(), name.constData(), "d", buffer, 7, file.constData());
    {
        // Both writes fall within the life of the batch and are committed together; the block then
        // ends it, so the write after it stands alone.
        platform::ProfileBatch batch(file.constData());
        platform::WritePrivateProfileStringA("Section", name.constData(), " 1", file.constData());
        platform::WritePrivateProfileStringA(name.constData(), "k", "v", file.constData());
        batch.commit();
    }
    // In the Windows call of this name, a null key removes the whole section.
    platform::WritePrivateProfileStringA("Section", nullptr, nullptr, file.constData());
    return 0;
}

int mciCommands(const std::uint8_t* data, std::size_t size)
{
    prepareDevices();
    const std::string all(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    int count = 0;
    // The test is <= so that empty input still sends one empty command, as does the end of input
    // after a last newline: "a\n" sends "a", then "". The count stops a long input after 64
    // commands.
    while (start <= all.size() && count++ < 64) {
        std::size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string command = all.substr(start, end - start);
        // The first byte of a line chooses the reply's capacity, 0 included.
        const std::uint32_t capacity = command.empty() ? 0 : std::uint8_t(command[0]) % 40;
        // One byte more than the stated capacity is held, and the 0x7f filling means no terminator
        // is there unless the call writes one. A line starting with 'o' (111) gets a capacity of
        // 31; one starting with 'P' (80) gets 0 and a null pointer.
        std::vector<char> reply(capacity + 1, '\x7f');
        const std::uint32_t code = platform::mciSendStringA(
            command.c_str(), capacity ? reply.data() : nullptr, capacity, 0);
        // The length of the whole input picks the capacity given for the error text: 256 when it
        // is odd, 8 when it is even.
        char text[256];
        platform::mciGetErrorStringA(code, text, std::uint8_t(size) % 2 ? sizeof text : 8);
        start = end + 1;
    }
    // Devices and aliases left open by one input would otherwise change how the next behaves in
    // the same process, and a crash could not be repeated from its input alone.
    platform::detail::mciReset();
    return 0;
}

int exifThumbnail(const std::uint8_t* data, std::size_t size)
{
    // The view copies nothing and is cut to ExifHeadBytes, so longer input is read only up to
    // there.
    const QByteArray head = QByteArray::fromRawData(reinterpret_cast<const char*>(data),
        qsizetype(std::min<std::size_t>(size, browser::ExifHeadBytes)));
    browser::readExifThumbnail(head);
    return 0;
}

int picture(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // The readers that work on bytes in memory come first; the loaders further down need the file.
    platform::countJpegScans(bytes, 1 << 20);
    platform::decodeRestartSamples(bytes, 0.05);
    if (platform::otherPictureFormat(bytes.left(64)) == "heif")
        platform::readHeifThumbnail(bytes);
    // Any TIFF as the RAW kinds told by their names (NEF, ARW), for a cell.
    QBuffer device;
    device.setData(bytes);
    if (device.open(QIODevice::ReadOnly) && platform::isCameraRaw(device, QStringLiteral("x.nef")))
        platform::decodeRaw(bytes, [](QSize) { return QSize(86, 86); });
    // The file name has no extension, so the kind of picture has to be found from the bytes.
    const QString path = workFolder() + "/picture";
    if (!writeFile(path, data, size))
        return 0;
    platform::loadPicture(path);
    platform::loadPicture(path, QSize(86, 86));
    return 0;
}

int frames(const std::uint8_t* data, std::size_t size)
{
    const QString path = workFolder() + "/frames";
    if (!writeFile(path, data, size))
        return 0;
    // A null result skips the loop. The limit of 64 frames is needed because a picture that
    // repeats could go on yielding them.
    if (std::unique_ptr<platform::PictureFrames> moving = platform::PictureFrames::open(path))
        for (int i = 0; i < 64 && moving->next(); ++i) { }
    return 0;
}

int raw(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    // Each name gets a new buffer, so the second check starts at position 0 wherever the first
    // stopped reading.
    for (const QString& name : { QStringLiteral("x.dng"), QStringLiteral("x.tif") }) {
        QBuffer device;
        device.setData(bytes);
        if (device.open(QIODevice::ReadOnly) && platform::isCameraRaw(device, name)) {
            platform::decodeRaw(bytes, [](QSize) { return QSize(86, 86); });
            // The empty function asks for no particular size, unlike the 86 x 86 above.
            platform::decodeRaw(bytes, {});
        }
    }
    // The line is built only to run the three getters on a decoded picture; its text is dropped.
    if (std::optional<platform::Picture> p = platform::decodePicture(bytes)) {
        const QString line = QStringLiteral("%1 x %2 x %3")
                                 .arg(p->width())
                                 .arg(p->height())
                                 .arg(p->bitsPerPixel());
        (void)line;
    }
    platform::decodePicture(bytes, QSize(86, 86));
    return 0;
}

int heifTile(const std::uint8_t* data, std::size_t size)
{
    platform::readHeifMiddleTile(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    return 0;
}

} // namespace karumia::fuzz

// The fuzz targets decode in their own process, where the sanitizers and the
// coverage see the decoders; the replay test runs the inputs both ways.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // libFuzzer calls this once before the first input, so the setting holds for every decode that
    // follows.
    karumia::platform::sandbox::setSandboxOn(false);
    return 0;
}
