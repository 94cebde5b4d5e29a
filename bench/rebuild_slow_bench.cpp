// SPDX-License-Identifier: MIT
// A folder change on slow storage: 20 camera-size JPEGs read through a link of
// 25 MB/s shared by every read (a network share, a USB stick), stood in for by
// a reader of our own in the process. How soon the first cell is in the list,
// how soon all are, against one plain read of the folder through the same link.
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

#include "bench_screen.h"
#include "browser/karumia_main.h"
#include "browser/lists.h"
#include "platform/files/program_folder.h"
#include "platform/files/regular_file.h"
#include "rebuild_folder.h"

using namespace karumia;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kMbps = 25;
constexpr int kFiles = 20;

// One link: each piece waits until the pieces before it, whoever read them, are through.
class Link {
public:
    void send(std::int64_t bytes)
    {
        Clock::time_point done;
        {
            std::lock_guard lock(m_mutex);
            const Clock::time_point start = std::max(Clock::now(), m_free);
            m_free = start
                + std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(double(bytes) / (kMbps * 1e6)));
            done = m_free;
        }
        std::this_thread::sleep_until(done);
    }

private:
    std::mutex m_mutex;
    Clock::time_point m_free;
};

platform::WholeFile slowRead(
    Link& link, const QString& path, const platform::ReadProgress& progress)
{
    platform::WholeFile whole;
    const std::int64_t length = platform::regularFileSize(path);
    if (length <= 0)
        return whole;
    whole.length = length;
    whole.outcome = platform::WholeFile::Outcome::Failed;
    platform::RegularFile file;
    if (!file.open(path))
        return whole;
    QByteArray bytes(qsizetype(length), Qt::Uninitialized);
    for (std::int64_t got = 0; got < length;) {
        const std::int64_t n
            = file.read(bytes.data() + got, std::min<std::int64_t>(256 << 10, length - got));
        if (n <= 0)
            return whole;
        link.send(n);
        got += n;
        if (progress && !progress(bytes.constData(), got))
            return whole;
    }
    whole.outcome = platform::WholeFile::Outcome::Read;
    whole.bytes = std::move(bytes);
    return whole;
}

double since(Clock::time_point t0, Clock::time_point t)
{
    return std::chrono::duration<double>(t - t0).count();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    if (!dir.isValid() || !bench::useOffscreenScreen(dir.path(), 1920, 1080))
        return 1;
    // The desktop's thumbnails in a cache of this run's own: the first visit
    // writes them, the revisit shows them before its reads.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("cache"))));
    qunsetenv("KARUMIA_SHARED_THUMBNAILS");
    QApplication app(argc, argv);
    platform::setProgramFolderOverride(dir.path());
    const QString folder = dir.filePath(QStringLiteral("camera"));
    QDir().mkpath(folder);
    QDir().mkpath(dir.filePath(QStringLiteral("start")));
    std::int64_t total = 0;
    for (int i = 0; i < kFiles; ++i) {
        const QString file
            = folder + QStringLiteral("/IMG_%1.JPG").arg(i + 1, 4, 10, QLatin1Char('0'));
        if (!bench::photo(4000, 3000, std::uint32_t(i + 1)).save(file, "JPG", 97)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        total += platform::regularFileSize(file);
    }

    // One plain read of the folder through the link.
    Link plain;
    const Clock::time_point r0 = Clock::now();
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        slowRead(plain, folder + u'/' + name, {});
    const double oneRead = since(r0, Clock::now());

    // A visit by a fresh window (as a new start), through a link of its own:
    // when the first cell and every cell showed, and when the rebuild ended.
    struct Visit {
        double first = 0, cells = 0, all = 0;
        int items = 0;
    };
    const auto visit = [&] {
        Link link;
        browser::Karumia_main window;
        window.setFileReader([&link](const QString& path, const platform::ReadProgress& progress) {
            return slowRead(link, path, progress);
        });
        window.Form_Load();
        window.Dir1->setPath(dir.filePath(QStringLiteral("start")));
        Visit v;
        std::set<int> shown;
        const Clock::time_point t0 = Clock::now();
        // The items are listed at once with the bare tile; a cell shows as its
        // item takes its picture.
        QObject::connect(window.LVPic->model(), &QAbstractItemModel::dataChanged, &window,
            [&](const QModelIndex& from, const QModelIndex& to) {
                for (int row = from.row(); row <= to.row(); ++row)
                    shown.insert(row);
                if (v.first == 0)
                    v.first = since(t0, Clock::now());
                if (v.cells == 0 && int(shown.size()) >= kFiles)
                    v.cells = since(t0, Clock::now());
            });
        window.Dir1->setPath(folder);
        v.all = since(t0, Clock::now());
        v.items = window.LVPic->count();
        return v;
    };
    const Visit first = visit();
    if (first.items != kFiles || first.first == 0) {
        std::fprintf(stderr, "the folder was not listed whole: %d cells\n", first.items);
        return 1;
    }
    std::printf(
        "rebuild_slow mbps=%.0f files=%d mb=%.1f first_cell_s=%.2f all_s=%.2f one_read_s=%.2f\n",
        kMbps, kFiles, double(total) / 1e6, first.first, first.all, oneRead);
    const Visit again = visit();
    std::printf("rebuild_slow_revisit files=%d first_cell_s=%.2f all_cells_s=%.2f all_s=%.2f "
                "one_read_s=%.2f\n",
        again.items, again.first, again.cells, again.all, oneRead);
    return 0;
}
