// SPDX-License-Identifier: MIT
#include "platform/sandbox/decoder_pool.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <poll.h>

#include <QBuffer>
#include <QThread>

#include "platform/logging.h"
#include "platform/picture/picture_formats.h"
#include "platform/sandbox/decoder_channel.h"
#include "platform/sandbox/decoder_exchange.h"
#include "platform/sandbox/decoder_process.h"

namespace karumia::platform::sandbox {

namespace {

// Starts that fail, none having succeeded, before decoding stays in process.
constexpr int kMostFailedStarts = 3;
// What a thread's read buffer may keep between pictures.
constexpr std::int64_t kKeptInput = std::int64_t(16) << 20;
// Decoders that died on their pictures or answered wrongly, for the tests.
std::atomic<int> faults = 0;
// Requests answered, by kind, for the tests.
constexpr std::size_t kCountedKinds = 16;
std::atomic<int> answeredKinds[kCountedKinds] = {};
// This thread's decodes given up past their ceiling.
thread_local int ranAway = 0;

// The decoders: as many kept idle as the thumbnail passes have workers; one
// more is started when all are busy (a preview beside a rebuild) and ended
// when it comes back to a full pool.
class Pool {
public:
    static Pool& shared()
    {
        // Never torn down: a worker left to finish a given-up decode alone may
        // still hand its decoder back at the program's end.
        static Pool* pool = new Pool;
        return *pool;
    }
    // nullptr when no decoder could be started; *unavailable then when none
    // ever has (no decoder program, or a kernel without seccomp): the
    // program decodes in process.
    std::unique_ptr<Decoder> take(bool* unavailable)
    {
        for (;;) {
            std::unique_ptr<Decoder> d;
            {
                const std::lock_guard lock(m_mutex);
                if (m_idle.empty())
                    break;
                d = std::move(m_idle.back());
                m_idle.pop_back();
            }
            // An idle decoder says nothing: one whose socket has news has
            // died (killed while it waited), and costs no picture.
            pollfd look { d->socket.get(), POLLIN, 0 };
            if (::poll(&look, 1, 0) == 0)
                return d;
            discard(std::move(d));
        }
        std::unique_ptr<Decoder> d;
        {
            const std::lock_guard lock(m_mutex);
            // Where decoders never start (a kernel without seccomp), no more
            // are tried: every decode would wait for one.
            if (!m_started && m_failedStarts >= kMostFailedStarts) {
                *unavailable = true;
                return nullptr;
            }
            if (!m_starting.empty()) {
                d = std::move(m_starting.back());
                m_starting.pop_back();
            }
        }
        if (d && !awaitReady(*d))
            d.reset();
        if (!d)
            d = startDecoder(decoderProgram(), false);
        const std::lock_guard lock(m_mutex);
        if (d) {
            m_alive.insert(d->pid);
            m_started = true;
        } else {
            ++m_failedStarts;
        }
        *unavailable = !d && !m_started;
        return d;
    }
    void giveBack(std::unique_ptr<Decoder> d)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (int(m_idle.size()) < m_keep) {
                m_idle.push_back(std::move(d));
                return;
            }
        }
        discard(std::move(d));
    }
    void discard(std::unique_ptr<Decoder> d)
    {
        const pid_t pid = d->pid;
        d.reset();
        const std::lock_guard lock(m_mutex);
        m_alive.erase(pid);
    }
    // Starts decoders until as many as the pool keeps are idle or starting.
    void startAhead()
    {
        const QString program = decoderProgram();
        const std::lock_guard lock(m_mutex);
        const int missing = m_keep - int(m_idle.size() + m_starting.size());
        for (int i = 0; i < missing; ++i)
            if (std::unique_ptr<Decoder> d = spawnDecoder(program, false))
                m_starting.push_back(std::move(d));
    }
    std::vector<pid_t> alive()
    {
        const std::lock_guard lock(m_mutex);
        return { m_alive.begin(), m_alive.end() };
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<Decoder>> m_idle;
    std::vector<std::unique_ptr<Decoder>> m_starting; // spawned, not yet heard from
    std::set<pid_t> m_alive;
    bool m_started = false; // a decoder has started walled in
    int m_failedStarts = 0;
    const int m_keep = std::max(1, QThread::idealThreadCount());
};

// One request to a decoder of the pool: nullopt when there is none; inside,
// nullopt for a failed decode, or a decoder that broke (it is replaced).
std::optional<std::optional<Answered>> ask(
    const Message& request, const char* bytes, const DecodeSizeRule& rule)
{
    std::optional<std::optional<Answered>> result;
    // A decoder that dies on the bytes is given one more on them: one killed
    // from outside (the memory's end, a user) then costs no picture, and a
    // file that crashes decoders costs two of them.
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool unavailable = false;
        std::unique_ptr<Decoder> d = Pool::shared().take(&unavailable);
        if (!d) {
            if (unavailable)
                return std::nullopt;
            break;
        }
        Answered answered;
        const int bytesFd = writeInput(*d, bytes, request.bytes);
        const Ended ended
            = bytesFd < 0 ? Ended::Died : exchange(*d, request, bytesFd, rule, &answered);
        if (ended == Ended::Picture || ended == Ended::Failed) {
            if (std::size_t(request.kind) < kCountedKinds)
                ++answeredKinds[std::size_t(request.kind)];
            trimInput(*d);
            Pool::shared().giveBack(std::move(d));
            result.emplace();
            if (ended == Ended::Picture)
                result->emplace(std::move(answered));
            return result;
        }
        ++faults;
        qCDebug(lcGdi) << (ended == Ended::Died ? "a decoder died on its picture:"
                                                : "a decoder answered wrongly or ran away:")
                       << d->pid;
        Pool::shared().discard(std::move(d));
        if (ended == Ended::RanAway)
            ++ranAway;
        if (ended != Ended::Died)
            break;
    }
    result.emplace(); // cannot be loaded
    return result;
}

std::optional<std::optional<Picture>> decodeBytes(
    const char* bytes, std::int64_t length, const DecodeSizeRule& rule)
{
    Message request;
    request.kind = Kind::Decode;
    request.bytes = length;
    std::optional<std::optional<Answered>> answered = ask(request, bytes, rule);
    if (!answered)
        return std::nullopt;
    return pictureOf(*answered);
}

// The bytes to a decoder of the pool with a request of this kind.
std::optional<std::optional<Answered>> askAbout(
    Kind kind, const QByteArray& bytes, std::uint32_t flags = 0, int width = 0, int height = 0)
{
    if (!sandboxOn() || decoderProgram().isEmpty())
        return std::nullopt;
    if (bytes.isEmpty() || bytes.size() > kMaxInMemoryBytes)
        return std::optional<Answered>();
    Message request;
    request.kind = kind;
    request.flags = flags;
    request.width = width;
    request.height = height;
    request.bytes = bytes.size();
    return ask(request, bytes.constData(), {});
}

} // namespace

namespace {
std::atomic<bool>& sandboxSwitch()
{
    static std::atomic<bool> on = qgetenv("KARUMIA_SANDBOX") != "0";
    return on;
}
} // namespace

bool sandboxOn()
{
    return sandboxSwitch().load();
}

void setSandboxOn(bool on)
{
    sandboxSwitch() = on;
}

int decodesRanAwayOnThisThread()
{
    return ranAway;
}

void setDecoderCeilingForTests(std::chrono::nanoseconds ceiling)
{
    setDecoderCeiling(ceiling);
}

int requestsAnswered(Kind kind)
{
    return std::size_t(kind) < kCountedKinds ? answeredKinds[std::size_t(kind)].load() : 0;
}

int decoderFaults()
{
    return faults.load();
}

QString decoderProgram()
{
    static const QString program = findDecoderProgram();
    return program;
}

std::optional<std::optional<Picture>> decodeInDecoder(
    const QByteArray& bytes, const DecodeSizeRule& rule)
{
    if (!sandboxOn() || decoderProgram().isEmpty())
        return std::nullopt;
    if (bytes.isEmpty() || bytes.size() > kMaxInMemoryBytes)
        return std::optional<Picture>();
    return decodeBytes(bytes.constData(), bytes.size(), rule);
}

std::optional<std::optional<Picture>> decodeInDecoder(
    QIODevice& device, const DecodeSizeRule& rule, const QString& path)
{
    if (!sandboxOn() || decoderProgram().isEmpty())
        return std::nullopt;
    if (auto* buffer = qobject_cast<QBuffer*>(&device); buffer && buffer->pos() == 0)
        return decodeInDecoder(buffer->data(), rule);
    const std::int64_t length = device.size();
    if (length <= 0 || length > kMaxInMemoryBytes) {
        qCDebug(lcGdi) << "too large to read:" << path << length;
        return std::optional<Picture>();
    }
    // Read into memory this thread keeps (fresh pages for every file cost
    // more than the read), then into the decoder's input.
    thread_local QByteArray spare;
    spare.resize(qsizetype(length));
    std::int64_t got = 0;
    while (got < length) {
        const qint64 n = device.read(spare.data() + got, length - got);
        if (n <= 0)
            break;
        got += n;
    }
    std::optional<std::optional<Picture>> picture = got > 0
        ? decodeBytes(spare.constData(), got, rule)
        : std::optional<std::optional<Picture>>(std::optional<Picture>());
    if (spare.capacity() > kKeptInput)
        spare = QByteArray();
    // No decoder after all: the caller decodes the device from its start.
    if (!picture && !device.seek(0))
        return std::optional<Picture>();
    return picture;
}

std::optional<std::optional<HeifThumbnail>> heifThumbnailInDecoder(const QByteArray& bytes)
{
    std::optional<std::optional<Answered>> answered = askAbout(Kind::HeifThumbnail, bytes);
    if (!answered)
        return std::nullopt;
    std::optional<std::optional<HeifThumbnail>> result;
    result.emplace();
    if (*answered) {
        const Message& m = (*answered)->message;
        result->emplace(HeifThumbnail { (*answered)->image, QSize(m.width, m.height) });
    }
    return result;
}

std::optional<std::optional<HeifTile>> heifTileInDecoder(const QByteArray& bytes)
{
    std::optional<std::optional<Answered>> answered = askAbout(Kind::HeifTile, bytes);
    if (!answered)
        return std::nullopt;
    std::optional<std::optional<HeifTile>> result;
    result.emplace();
    if (*answered) {
        const Message& m = (*answered)->message;
        const QRect rect(m.rect[0], m.rect[1], m.rect[2], m.rect[3]);
        // The tile lies inside the picture, and is the size of its place.
        if (rect.isEmpty() || !QRect(0, 0, m.width, m.height).contains(rect)
            || rect.size() != (*answered)->image.size() || m.quarterTurns < 0 || m.quarterTurns > 3)
            return result;
        result->emplace(
            HeifTile { (*answered)->image, rect, QSize(m.width, m.height), m.quarterTurns });
    }
    return result;
}

std::optional<QByteArray> pictureFormatInDecoder(const QByteArray& start)
{
    std::optional<std::optional<Answered>> answered = askAbout(Kind::Sniff, start.left(4096));
    if (!answered)
        return std::nullopt;
    return *answered ? QByteArray((*answered)->message.format) : QByteArray();
}

std::optional<std::optional<OtherAnswer>> askDecoder(
    Kind kind, std::uint32_t flags, int width, const QByteArray& bytes, int height)
{
    std::optional<std::optional<Answered>> answered = askAbout(kind, bytes, flags, width, height);
    if (!answered)
        return std::nullopt;
    std::optional<std::optional<OtherAnswer>> result;
    result.emplace();
    if (*answered) {
        const Message& m = (*answered)->message;
        result->emplace(OtherAnswer { (*answered)->image, QSize(m.width, m.height) });
    }
    return result;
}

void startDecoders()
{
    if (sandboxOn() && !decoderProgram().isEmpty())
        Pool::shared().startAhead();
}

std::vector<pid_t> decoderProcesses()
{
    return Pool::shared().alive();
}

int tryOpenInTestDecoder(const QByteArray& path)
{
    const std::unique_ptr<Decoder> d = startDecoder(decoderProgram(), true);
    if (!d || path.size() >= qsizetype(sizeof(Message::format)))
        return -1;
    Message request;
    request.kind = Kind::TryOpen;
    std::memcpy(request.format, path.constData(), std::size_t(path.size()));
    Message answer;
    int fd = -1;
    if (!sendMessage(d->socket.get(), request) || waitForAnswer(*d, -1) != Waited::Answer
        || receiveMessage(d->socket.get(), &answer, &fd) != Received::Message)
        return -1;
    const Fd passed(fd);
    return answer.width;
}

std::optional<Picture> decodeInTestDecoder(const QByteArray& bytes, Misbehaviour how)
{
    const std::unique_ptr<Decoder> d = startDecoder(decoderProgram(), true);
    const Fd fd(bytesFile(bytes.constData(), bytes.size()));
    if (!d || fd.get() < 0)
        return std::nullopt;
    Message request;
    request.kind = Kind::Misbehave;
    request.flags = std::uint32_t(how);
    request.bytes = bytes.size();
    Answered answered;
    if (exchange(*d, request, fd.get(), {}, &answered) != Ended::Picture)
        return std::nullopt;
    return pictureOf(answered);
}

} // namespace karumia::platform::sandbox
