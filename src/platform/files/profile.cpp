// SPDX-License-Identifier: MIT
#include "platform/files/profile.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include "platform/files/atomic_replace.h"
#include "platform/files/regular_file.h"
#include "platform/logging.h"
#include "platform/text/ansi_text.h"

namespace karumia::platform {
namespace {

struct Line {
    QByteArray text; // without its line ending
    QByteArray ending; // "\r\n", "\n" or empty for a last line without one
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QByteArray trimmed(const QByteArray& bytes)
{
    qsizetype b = 0;
    qsizetype e = bytes.size();
    while (b < e && isBlank(bytes[b]))
        ++b;
    while (e > b && isBlank(bytes[e - 1]))
        --e;
    return bytes.mid(b, e - b);
}

std::vector<Line> splitLines(const QByteArray& data)
{
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype nl = data.indexOf('\n', start);
        if (nl < 0) {
            lines.push_back({ data.mid(start), {} });
            break;
        }
        qsizetype end = nl;
        QByteArray ending = "\n";
        if (end > start && data[end - 1] == '\r') {
            --end;
            ending = "\r\n";
        }
        lines.push_back({ data.mid(start, end - start), ending });
        start = nl + 1;
    }
    return lines;
}

// Names are compared as text, so that the trail byte of a CP932 character is
// never folded as if it were an ASCII letter.
bool sameName(const QByteArray& a, const QByteArray& b)
{
    if (a == b)
        return true;
    if (a.size() > 4 * b.size() + 16 || b.size() > 4 * a.size() + 16)
        return false;
    return fromAnsi(a).compare(fromAnsi(b), Qt::CaseInsensitive) == 0;
}

std::optional<QByteArray> sectionName(const QByteArray& line)
{
    QByteArray t = trimmed(line);
    if (t.startsWith("\xEF\xBB\xBF")) // a byte-order mark an editor may put first
        t = trimmed(t.mid(3));
    if (!t.startsWith('['))
        return std::nullopt;
    qsizetype close = t.indexOf(']');
    return trimmed(t.mid(1, close < 0 ? -1 : close - 1));
}

struct KeyLine {
    QByteArray key;
    QByteArray value;
};

std::optional<KeyLine> keyLine(const QByteArray& line)
{
    qsizetype eq = line.indexOf('=');
    if (eq < 0)
        return std::nullopt;
    return KeyLine { trimmed(line.left(eq)), trimmed(line.mid(eq + 1)) };
}

// The file's bytes; an empty array for a missing file, nullopt when it exists
// but cannot be read, is too large to be a profile, or is no regular file (a
// FIFO would wait for a writer, a device might never end).
std::optional<QByteArray> readFile(const QString& path, bool* exists)
{
    QFileInfo info(path);
    *exists = info.exists();
    if (!*exists)
        return QByteArray();
    RegularFile file;
    if (!file.open(path) || file.size() > kMaxProfileBytes)
        return std::nullopt;
    QByteArray data;
    data.resize(static_cast<qsizetype>(file.size()));
    qsizetype got = 0;
    while (got < data.size()) {
        const std::int64_t n = file.read(data.data() + got, data.size() - got);
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break; // shorter than it was a moment ago
        got += static_cast<qsizetype>(n);
    }
    data.truncate(got);
    return data;
}

struct SectionRange {
    std::size_t header; // index of the header line
    std::size_t end; // one past the last line of the section
};

std::optional<SectionRange> findSection(const std::vector<Line>& lines, const QByteArray& name)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto s = sectionName(lines[i].text);
        if (!s || !sameName(*s, name))
            continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !sectionName(lines[end].text))
            ++end;
        return SectionRange { i, end };
    }
    return std::nullopt;
}

// The value a key holds, without surrounding blanks; nullopt when the
// section or the key is missing.
std::optional<QByteArray> readValue(
    const std::vector<Line>& lines, const QByteArray& section, const QByteArray& key)
{
    const auto range = findSection(lines, section);
    if (!range)
        return std::nullopt;
    for (std::size_t i = range->header + 1; i < range->end; ++i) {
        auto kv = keyLine(lines[i].text);
        if (kv && sameName(kv->key, key))
            return kv->value;
    }
    return std::nullopt;
}

// A value in one pair of matching quotes, double or single, is read without
// them, as the Windows profile reader does: "C:\写真" gives C:\写真.
QByteArray withoutQuotes(const QByteArray& value)
{
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

// Applies one write to the lines; section and fileName are checked already.
void applyWrite(
    std::vector<Line>& lines, const QByteArray& section, const char* key, const char* value)
{
    const QByteArray crlf("\r\n");
    auto range = findSection(lines, section);
    if (!key) {
        if (range)
            lines.erase(lines.begin() + range->header, lines.begin() + range->end);
    } else if (range) {
        std::optional<std::size_t> found;
        QByteArray storedKey;
        for (std::size_t i = range->header + 1; i < range->end; ++i) {
            auto kv = keyLine(lines[i].text);
            if (kv && sameName(kv->key, key)) {
                found = i;
                storedKey = kv->key;
                break;
            }
        }
        if (found && value) {
            // The key keeps its stored spelling (letter case) and its place.
            lines[*found].text = storedKey + '=' + value;
            if (lines[*found].ending.isEmpty() && *found + 1 < lines.size())
                lines[*found].ending = crlf;
        } else if (found) {
            lines.erase(lines.begin() + *found);
        } else if (value) {
            // After the section's last line that is not blank.
            std::size_t at = range->end;
            while (at > range->header + 1 && trimmed(lines[at - 1].text).isEmpty())
                --at;
            if (lines[at - 1].ending.isEmpty())
                lines[at - 1].ending = crlf;
            lines.insert(lines.begin() + at, Line { QByteArray(key) + '=' + value, crlf });
        }
    } else if (value) {
        if (!lines.empty() && lines.back().ending.isEmpty())
            lines.back().ending = crlf;
        lines.push_back({ '[' + section + ']', crlf });
        lines.push_back({ QByteArray(key) + '=' + value, crlf });
    }
}

QByteArray joined(const std::vector<Line>& lines, qsizetype sizeHint)
{
    QByteArray out;
    out.reserve(sizeHint + 256);
    for (const Line& line : lines) {
        out += line.text;
        out += line.ending;
    }
    return out;
}

// The file as it stands, for one write or one batch.
struct Contents {
    QString path;
    QByteArray target; // the bytes of the path a rename replaces (links followed)
    bool exists = false;
    bool usable = false; // readable, and writable when it exists
    QByteArray data;
    std::vector<Line> lines;
};

Contents load(const char* fileName)
{
    Contents c;
    c.path = QFile::decodeName(fileName);
    auto data = readFile(c.path, &c.exists);
    if (!data) {
        qCDebug(lcPlatform) << "profile file cannot be read, left as it is:" << c.path;
        return c;
    }
    // A rename would replace a read-only file, even for root; such a file
    // stays as it is.
    struct stat st { };
    if (c.exists
        && (::faccessat(AT_FDCWD, fileName, W_OK, AT_EACCESS) != 0
            || (::stat(fileName, &st) == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0))) {
        qCDebug(lcPlatform) << "profile file is read-only:" << c.path;
        return c;
    }
    c.target = fileName;
    const QFileInfo info(c.path);
    if (info.isSymLink()) {
        const QString resolved = info.canonicalFilePath();
        if (!resolved.isEmpty())
            c.target = QFile::encodeName(resolved);
    }
    c.usable = true;
    c.data = std::move(*data);
    c.lines = splitLines(c.data);
    return c;
}

bool store(const Contents& c)
{
    const QByteArray out = joined(c.lines, c.data.size());
    if (c.exists && out == c.data)
        return true;
    struct stat st { };
    ReplaceOptions options;
    options.sync = true; // the settings outlive a crash of the machine too
    if (c.exists && ::stat(c.target.constData(), &st) == 0)
        options.mode = unsigned(st.st_mode);
    if (replaceFile(
            c.target, [&out](int fd) { return writeAll(fd, out.constData(), out.size()); },
            options))
        return true;
    qCDebug(lcPlatform) << "profile file not replaced:" << c.path << std::strerror(errno);
    return false;
}

bool refusedText(const char* section, const char* key, const char* value)
{
    // A line break inside a name or value would split its line and make lines
    // of its own in the file; such a write is refused.
    for (const char* text : { section, key, value }) {
        if (text && std::strpbrk(text, "\r\n")) {
            qCDebug(lcPlatform) << "profile write refused: line break in a name or value";
            return true;
        }
    }
    return false;
}

} // namespace

struct ProfileBatch::State {
    QByteArray fileName;
    Contents contents;
    ProfileBatch::State* outer = nullptr;
};

namespace {
thread_local ProfileBatch::State* t_batch = nullptr;

ProfileBatch::State* batchFor(const char* fileName)
{
    for (ProfileBatch::State* b = t_batch; b; b = b->outer)
        if (b->fileName == fileName)
            return b;
    return nullptr;
}
} // namespace

ProfileBatch::ProfileBatch(const char* fileName)
    : m_state(std::make_unique<State>())
{
    m_state->fileName = fileName ? QByteArray(fileName) : QByteArray();
    if (fileName)
        m_state->contents = load(fileName);
    m_state->outer = t_batch;
    t_batch = m_state.get();
}

ProfileBatch::~ProfileBatch()
{
    // Batches end in the reverse order of their start on one thread.
    if (t_batch == m_state.get())
        t_batch = m_state->outer;
}

bool ProfileBatch::commit()
{
    if (t_batch == m_state.get())
        t_batch = m_state->outer;
    if (m_state->fileName.isEmpty() || !m_state->contents.usable)
        return false;
    return store(m_state->contents);
}

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
    const char* defaultValue, char* buffer, std::uint32_t size, const char* fileName)
{
    if (!buffer || size == 0)
        return 0;
    QByteArray result = defaultValue ? QByteArray(defaultValue) : QByteArray();
    if (section && key && fileName) {
        std::optional<QByteArray> value;
        if (const ProfileBatch::State* batch = batchFor(fileName)) {
            value = readValue(batch->contents.lines, section, key);
        } else {
            bool exists = false;
            if (auto data = readFile(QFile::decodeName(fileName), &exists))
                value = readValue(splitLines(*data), section, key);
            else
                qCDebug(lcPlatform) << "profile file cannot be read:" << fileName;
        }
        if (value)
            result = withoutQuotes(*value);
    }
    const std::uint32_t n
        = static_cast<std::uint32_t>(std::min<qsizetype>(result.size(), size - 1));
    std::memcpy(buffer, result.constData(), n);
    buffer[n] = '\0';
    return n;
}

bool WritePrivateProfileStringA(
    const char* section, const char* key, const char* value, const char* fileName)
{
    if (!section || !fileName || refusedText(section, key, value))
        return false;
    if (ProfileBatch::State* batch = batchFor(fileName)) {
        if (!batch->contents.usable)
            return false;
        applyWrite(batch->contents.lines, section, key, value);
        return true;
    }
    Contents contents = load(fileName);
    if (!contents.usable)
        return false;
    applyWrite(contents.lines, section, key, value);
    return store(contents);
}

} // namespace karumia::platform
