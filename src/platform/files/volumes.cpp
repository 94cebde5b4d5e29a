// SPDX-License-Identifier: MIT
#include "platform/files/volumes.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include <QFile>

#include "platform/files/file_names.h"
#include "platform/logging.h"

namespace karumia::platform {
namespace {

// mountinfo writes space, tab, newline and backslash in a path as \ooo.
QByteArray unescape(const QByteArray& field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const auto octal = [&](qsizetype at) {
            return at < field.size() && field[at] >= '0' && field[at] <= '7';
        };
        if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            out += char(
                ((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool under(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder + u'/');
}

// File systems of the kernel and of the running system: they hold no pictures
// and some of them answer slowly.
bool systemMount(const Mount& m)
{
    static const std::set<QByteArray> kernelTypes { "autofs", "binfmt_misc", "bpf", "cgroup",
        "cgroup2", "configfs", "debugfs", "devpts", "devtmpfs", "efivarfs", "fusectl", "hugetlbfs",
        "mqueue", "nsfs", "proc", "pstore", "rootfs", "rpc_pipefs", "securityfs", "selinuxfs",
        "sysfs", "tracefs" };
    if (kernelTypes.count(m.type))
        return true;
    for (const char* folder : { "/dev", "/proc", "/sys", "/var/run", "/var/lock" }) {
        if (under(m.point, QLatin1String(folder)))
            return true;
    }
    // The runtime folders, though removable media mount below /run/media.
    return under(m.point, QStringLiteral("/run")) && !under(m.point, QStringLiteral("/run/media"));
}

struct Questions {
    std::mutex lock;
    std::multimap<QString, std::chrono::steady_clock::time_point> open; // unanswered, since when
};

// True when an unanswered question about volume is older than silentAfter.
bool silent(const Questions& q, const QString& volume, std::chrono::milliseconds silentAfter)
{
    const auto now = std::chrono::steady_clock::now();
    const auto [first, last] = q.open.equal_range(volume);
    return std::any_of(
        first, last, [&](const auto& asked) { return now - asked.second >= silentAfter; });
}

Questions& questions()
{
    // Never destroyed: a thread still waiting on a dead mount at exit may
    // return into it.
    static auto* q = new Questions;
    return *q;
}

} // namespace

std::vector<Mount> mountTable(const QString& table)
{
    std::vector<Mount> mounts;
    QFile file(table);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcPlatform) << "no mount table:" << table;
        return mounts;
    }
    // id parent major:minor root point options [optional...] - type source super
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 6 || dash + 1 >= fields.size())
            continue;
        Mount m { decodeFileName(unescape(fields[4])), fields[dash + 1] };
        if (!m.point.startsWith(u'/'))
            continue;
        // A later mount on the same point hides the earlier one.
        mounts.erase(std::remove_if(mounts.begin(), mounts.end(),
                         [&m](const Mount& seen) { return seen.point == m.point; }),
            mounts.end());
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::vector<Mount> userMounts(const QString& table)
{
    std::vector<Mount> mounts = mountTable(table);
    mounts.erase(std::remove_if(mounts.begin(), mounts.end(), systemMount), mounts.end());
    return mounts;
}

QString mountPointOf(const QString& path, const std::vector<QString>& points)
{
    QString best = QStringLiteral("/");
    for (const QString& point : points) {
        if (point.size() > best.size() && under(path, point))
            best = point;
    }
    return best;
}

bool askVolume(const QString& volume, std::function<bool()> question,
    std::function<void(bool)> answered, std::chrono::milliseconds silentAfter)
{
    Questions& q = questions();
    std::multimap<QString, std::chrono::steady_clock::time_point>::iterator entry;
    {
        const std::lock_guard<std::mutex> hold(q.lock);
        if (silent(q, volume, silentAfter))
            return false;
        entry = q.open.emplace(volume, std::chrono::steady_clock::now());
    }
    std::thread([entry, question = std::move(question), answered = std::move(answered)] {
        const bool result = question();
        {
            Questions& q = questions();
            const std::lock_guard<std::mutex> hold(q.lock);
            q.open.erase(entry);
        }
        if (answered)
            answered(result);
    }).detach();
    return true;
}

std::optional<bool> answerWithin(
    const QString& path, std::function<bool()> question, std::chrono::milliseconds limit)
{
    struct Answer {
        std::mutex lock;
        std::condition_variable arrived;
        std::optional<bool> value;
    };
    std::vector<QString> points;
    for (const Mount& m : mountTable())
        points.push_back(m.point);
    auto answer = std::make_shared<Answer>();
    // Silent after limit: a second question soon after one that was not
    // answered in time is not waited for again.
    if (!askVolume(
            mountPointOf(path, points), std::move(question),
            [answer](bool result) {
                const std::lock_guard<std::mutex> hold(answer->lock);
                answer->value = result;
                answer->arrived.notify_all();
            },
            limit))
        return std::nullopt;
    std::unique_lock<std::mutex> hold(answer->lock);
    answer->arrived.wait_for(hold, limit, [&answer] { return answer->value.has_value(); });
    return answer->value;
}

bool volumeSilent(const QString& volume, std::chrono::milliseconds silentAfter)
{
    Questions& q = questions();
    const std::lock_guard<std::mutex> hold(q.lock);
    return silent(q, volume, silentAfter);
}

bool volumeAnswers(const QString& point)
{
    struct statvfs fs { };
    return ::statvfs(encodeFileName(point).constData(), &fs) == 0;
}

} // namespace karumia::platform
