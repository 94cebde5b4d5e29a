// SPDX-License-Identifier: MIT
#include "platform/sandbox/decoder_exchange.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/memory_use.h"
#include "platform/picture/picture_in_process.h"
#include "platform/sandbox/decoder_channel.h"

namespace karumia::platform::sandbox {

namespace {

// A decode asks for its size once; a CMYK TIFF the Qt reader refused asks again.
constexpr int kMostAsks = 4;
// A decoder keeps no more than this of its input's pages between pictures.
constexpr std::int64_t kKeptInput = std::int64_t(4) << 20;

bool isFormatName(const char* text)
{
    const std::size_t n = ::strnlen(text, sizeof(Message::format));
    if (n >= sizeof(Message::format))
        return false;
    return std::all_of(text, text + n, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

struct PixelMapping {
    void* data;
    std::size_t length;
};

void unmapPixels(void* info)
{
    auto* mapping = static_cast<PixelMapping*>(info);
    ::munmap(mapping->data, mapping->length);
    delete mapping;
}

// The pixels a decoder answered, mapped from the memory file it passed;
// null for anything that does not add up.
QImage receivePixels(const Message& m, int fd)
{
    const QSize full(m.width, m.height);
    const QSize delivered(m.imageWidth, m.imageHeight);
    if (fd < 0 || !isFormatName(m.format) || !full.isValid() || delivered.isEmpty()
        || overAllocationLimit(full) || overAllocationLimit(delivered)
        || (m.pixelFormat != PixelFormat::Rgb32 && m.pixelFormat != PixelFormat::Argb32)
        || std::int64_t(m.bytesPerLine) != std::int64_t(m.imageWidth) * 4 || m.bitsPerPixel < 0
        || m.bitsPerPixel > 64)
        return QImage();
    const std::int64_t length = std::int64_t(m.bytesPerLine) * m.imageHeight;
    // Sealed, it can never shrink under the mapping: no read of it can fault.
    if (!isSealedMemoryFile(fd, length))
        return QImage();
    void* data = ::mmap(nullptr, std::size_t(length), PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED)
        return QImage();
    auto* mapping = new PixelMapping { data, std::size_t(length) };
    const QImage image(static_cast<const uchar*>(data), m.imageWidth, m.imageHeight, m.bytesPerLine,
        m.pixelFormat == PixelFormat::Argb32 ? QImage::Format_ARGB32 : QImage::Format_RGB32,
        &unmapPixels, mapping);
    if (image.isNull())
        unmapPixels(mapping);
    return image;
}

// A memory file of at least length bytes lent for this request's pixels,
// described in answer; the descriptor to pass along with it (-1: the decoder
// has it already, or nothing is lent).
int lendPixels(Decoder& d, std::size_t length, Message* answer, int* slot)
{
    *slot = -1;
    if (length == 0 || length > kMostLent)
        return -1;
    int free = -1;
    for (int i = 0; i < kLentSlots; ++i) {
        const std::shared_ptr<LentPixels>& lent = d.lent[i];
        if (lent && lent->held)
            continue;
        if (lent && lent->length >= length) {
            free = i;
            break;
        }
        if (free < 0)
            free = i;
    }
    if (free < 0)
        return -1;
    std::shared_ptr<LentPixels>& lent = d.lent[free];
    if (!lent || lent->length < length) {
        lent = makeLentPixels(std::max(length, kLeastLent), ++d.generations);
        if (!lent)
            return -1;
    }
    *slot = free;
    answer->lent = std::uint32_t(free + 1);
    answer->lentGeneration = lent->generation;
    answer->lentLength = std::int64_t(lent->length);
    if (d.sentGeneration[free] == lent->generation)
        return -1;
    d.sentGeneration[free] = lent->generation;
    return lent->fd.get();
}

void releaseLent(void* info)
{
    auto* lent = static_cast<std::shared_ptr<LentPixels>*>(info);
    (*lent)->held = false;
    delete lent;
}

// Pixels answered in the memory file lent for them: checked as any others.
QImage receiveLentPixels(const Decoder& d, const Message& m, int slot, int fd)
{
    if (fd >= 0 || slot < 0 || m.lent != std::uint32_t(slot + 1) || !d.lent[slot])
        return QImage();
    const std::shared_ptr<LentPixels>& lent = d.lent[slot];
    const QSize full(m.width, m.height);
    const QSize delivered(m.imageWidth, m.imageHeight);
    if (!isFormatName(m.format) || !full.isValid() || delivered.isEmpty()
        || overAllocationLimit(full) || overAllocationLimit(delivered)
        || (m.pixelFormat != PixelFormat::Rgb32 && m.pixelFormat != PixelFormat::Argb32)
        || std::int64_t(m.bytesPerLine) != std::int64_t(m.imageWidth) * 4 || m.bitsPerPixel < 0
        || m.bitsPerPixel > 64
        || std::int64_t(m.bytesPerLine) * m.imageHeight > std::int64_t(lent->length))
        return QImage();
    lent->held = true;
    auto* keep = new std::shared_ptr<LentPixels>(lent);
    QImage image(lent->data, m.imageWidth, m.imageHeight, m.bytesPerLine,
        m.pixelFormat == PixelFormat::Argb32 ? QImage::Format_ARGB32 : QImage::Format_RGB32,
        &releaseLent, keep);
    if (image.isNull())
        releaseLent(keep);
    return image;
}

bool writeAll(int fd, const char* data, std::int64_t length)
{
    for (std::int64_t done = 0; done < length;) {
        const ssize_t n = ::pwrite(fd, data + done, std::size_t(length - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

// One request and its answers: the header's question answered with the rule,
// then the picture or its failure.
Ended exchange(
    Decoder& d, const Message& request, int bytesFd, const DecodeSizeRule& rule, Answered* out)
{
    int lentSlot = -1;
    // A camera's thumbnail asks no size: its pixels' memory is lent with the
    // request (a fresh memory file mapped and unmapped on both sides for each
    // cell cost more than its small decode).
    if (request.kind == Kind::ExifCell) {
        Message lend = request;
        lend.kind = Kind::Lend;
        const int lendFd = lendPixels(d, kLeastLent, &lend, &lentSlot);
        if (lendFd >= 0 && !sendMessage(d.socket.get(), lend, lendFd))
            return Ended::Died;
        Message lending = request;
        lending.lent = lend.lent;
        lending.lentGeneration = lend.lentGeneration;
        lending.lentLength = lend.lentLength;
        if (!sendMessage(d.socket.get(), lending, bytesFd))
            return Ended::Died;
    } else if (!sendMessage(d.socket.get(), request, bytesFd)) {
        return Ended::Died;
    }
    const std::int64_t cpuFrom = d.haveClock ? cpuNs(d.clock) : -1;
    DecodeMemory::Hold hold;
    for (int asks = 0;;) {
        if (const Waited waited = waitForAnswer(d, cpuFrom); waited != Waited::Answer)
            return waited == Waited::RanAway ? Ended::RanAway : Ended::Broken;
        Message m;
        int passed = -1;
        const Received got = receiveMessage(d.socket.get(), &m, &passed);
        if (got != Received::Message)
            return got == Received::Closed ? Ended::Died : Ended::Broken;
        const Fd fd(passed);
        switch (m.kind) {
        case Kind::Ask: {
            if (++asks > kMostAsks || fd.get() >= 0 || !isFormatName(m.format) || m.width < 0
                || m.height < 0)
                return Ended::Broken;
            const QByteArray format(m.format);
            const QSize upright(m.width, m.height);
            const QSize size = rule ? rule(format, upright) : QSize();
            const QSize delivered = size.isEmpty()
                    || (upright.width() <= size.width() && upright.height() <= size.height())
                ? upright
                : upright.scaled(size, Qt::KeepAspectRatio);
            // The decodes in flight share one budget, whichever process runs them.
            hold = DecodeMemory::Hold();
            hold = DecodeMemory::shared().reserve(decodeHoldBytes(format, upright, delivered));
            Message answer;
            answer.kind = Kind::Answer;
            answer.width = size.width();
            answer.height = size.height();
            int lendFd = -1;
            if (asks == 1)
                lendFd = lendPixels(
                    d, std::size_t(delivered.width()) * delivered.height() * 4, &answer, &lentSlot);
            if (!sendMessage(d.socket.get(), answer, lendFd))
                return Ended::Died;
            continue;
        }
        case Kind::Failed:
            return fd.get() < 0 ? Ended::Failed : Ended::Broken;
        case Kind::Sniffed:
            if (request.kind != Kind::Sniff || fd.get() >= 0 || !isFormatName(m.format))
                return Ended::Broken;
            out->message = m;
            return Ended::Picture;
        case Kind::Picture:
            out->message = m;
            out->image = m.lent == 0 ? receivePixels(m, fd.get())
                                     : receiveLentPixels(d, m, lentSlot, fd.get());
            return out->image.isNull() ? Ended::Broken : Ended::Picture;
        default:
            return Ended::Broken;
        }
    }
}

// The file's bytes in a sealed memory file.
int bytesFile(const char* data, std::int64_t length)
{
    Fd fd(makeMemoryFile("karumia-bytes", length));
    if (fd.get() < 0 || !writeAll(fd.get(), data, length) || !sealMemoryFile(fd.get()))
        return -1;
    return fd.release();
}

// The bytes into the decoder's input file; its descriptor, or -1.
int writeInput(Decoder& d, const char* data, std::int64_t length)
{
    if (d.input.get() < 0) {
        d.input.reset(makeMemoryFile("karumia-bytes", 0));
        d.inputLength = 0;
    }
    if (d.input.get() < 0)
        return -1;
    if (length > d.inputLength) {
        if (::ftruncate(d.input.get(), off_t(length)) != 0)
            return -1;
        d.inputLength = length;
    }
    return writeAll(d.input.get(), data, length) ? d.input.get() : -1;
}

// After a large picture, its pages go back to the system.
void trimInput(Decoder& d)
{
    if (d.inputLength > kKeptInput && ::ftruncate(d.input.get(), 0) == 0)
        d.inputLength = 0;
}

std::optional<Picture> pictureOf(const std::optional<Answered>& answered)
{
    if (!answered)
        return std::nullopt;
    const Message& m = answered->message;
    return makePicture(QByteArray(m.format), answered->image, QSize(m.width, m.height),
        std::max(1, m.bitsPerPixel));
}

} // namespace karumia::platform::sandbox
