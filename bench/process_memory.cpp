// SPDX-License-Identifier: MIT
#include "process_memory.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace karumia::bench {

namespace {

// A "Key:  123 kB" line of a /proc file, in megabytes; 0 without one.
double kbLineMb(const QString& path, const char* key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // After the key, "VmHWM:   204800 kB" leaves "204800 kB" once trimmed; its first word divided
    // by 1024 gives 200 MB.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').value(0).toDouble()
                / 1024.0;
    return 0;
}

// This process and its children, as /proc/<pid> folders.
QList<QString> family()
{
    // The loop below adds only processes whose parent is this one, so this process is not counted
    // twice, and grandchildren are left out.
    QList<QString> folders { QStringLiteral("/proc/self") };
    const QByteArray self = QByteArray::number(qint64(getpid()));
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        if (pid.isEmpty() || !pid.front().isDigit())
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process can end between the listing and this open; it is then passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (name) state ppid ...: the name may hold spaces, the last ')' ends it.
        const QByteArray line = stat.readAll();
        const qsizetype end = line.lastIndexOf(')');
        // For "812 (my app) S 800 ..." the text two past the ')' is "S 800 ...", so field 1 is the
        // parent, 800.
        const QList<QByteArray> fields = line.mid(end + 2).split(' ');
        if (end > 0 && fields.size() > 1 && fields.at(1) == self)
            folders << QStringLiteral("/proc/") + pid;
    }
    return folders;
}

} // namespace

double statusMb(const char* key)
{
    return kbLineMb(QStringLiteral("/proc/self/status"), key);
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // If this cannot be opened the old mark stays, and later peaks still include earlier work.
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

double heldMb()
{
    double sum = 0;
    // A child that has ended since family() listed it adds 0.
    for (const QString& folder : family())
        sum += kbLineMb(folder + QStringLiteral("/smaps_rollup"), "Pss:");
    return sum;
}

double familyPeakMb()
{
    double sum = 0;
    for (const QString& folder : family())
        sum += kbLineMb(folder + QStringLiteral("/status"), "VmHWM:");
    return sum;
}

// The thread starts in the initializer list and reads m_stop and m_peak at once, so m_thread must
// stay the last member declared.
PeakWatch::PeakWatch()
    : m_thread([this] {
        while (!m_stop) {
            const double now = heldMb();
            // Only this thread writes m_peak, so a separate compare and store loses no update.
            if (now > m_peak)
                m_peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    })
{
}

PeakWatch::~PeakWatch()
{
    // The flag must be set before the join, or the loop never ends; the join may wait out one
    // sample and one sleep.
    m_stop = true;
    m_thread.join();
}

double PeakWatch::peakMb() const
{
    // The kernel's mark catches this process's spikes between two samples, but it also covers the
    // time before the watch unless resetPeak() ran first.
    return std::max(m_peak.load(), statusMb("VmHWM:"));
}

} // namespace karumia::bench
