// SPDX-License-Identifier: MIT
// The mounted file systems, as the mount table tells them, and questions to a
// volume that may never answer (a network mount whose server is gone waits in
// every call, statfs included). Nothing here touches a mount on the caller's
// thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>

namespace karumia::platform {

struct Mount {
    QString point; // where it is mounted, decoded as file names are
    QByteArray type; // "ext4", "nfs4", "fuse.sshfs", ...
};

// Every mount, read from the mount table alone (a file of
// /proc/self/mountinfo's form): a point mounted over listed once, as the last
// mount shows it, in the table's order.
std::vector<Mount> mountTable(const QString& table = QStringLiteral("/proc/self/mountinfo"));
// Those where a user may keep pictures: kernel and runtime file systems
// (proc, sysfs, cgroup, /dev, /run, ...) left out.
std::vector<Mount> userMounts(const QString& table = QStringLiteral("/proc/self/mountinfo"));

// The mount point that holds path (absolute and clean), found by its text
// among points: the longest that is path or one of its parent folders; "/"
// when none is. Links in path are not followed: that would touch the mount.
QString mountPointOf(const QString& path, const std::vector<QString>& points);

// How long a question may go unanswered before its volume counts as silent.
constexpr std::chrono::milliseconds SilentAfter { 1000 };

// Asks question() about volume on a thread of its own; answered(result) runs
// on that thread when it returns. Returns false, and runs nothing, while the
// volume is silent (a question about it unanswered for silentAfter): a dead
// mount ties down the threads of its first moments, not one per question.
bool askVolume(const QString& volume, std::function<bool()> question,
    std::function<void(bool)> answered, std::chrono::milliseconds silentAfter = SilentAfter);
// question() about the volume that holds path, asked through askVolume and
// waited for on the caller's thread, handling no events, at most limit; its
// answer, or nullopt when it did not come (or an earlier question about the
// volume has gone unanswered for limit).
std::optional<bool> answerWithin(
    const QString& path, std::function<bool()> question, std::chrono::milliseconds limit);
// True while the volume is silent.
bool volumeSilent(const QString& volume, std::chrono::milliseconds silentAfter = SilentAfter);

// True when the file system mounted at point answers statfs and reports
// itself mounted (a stale FUSE mount fails at once). Blocks while the volume
// does not answer: ask it through askVolume.
bool volumeAnswers(const QString& point);

} // namespace karumia::platform
