// SPDX-License-Identifier: MIT
// The FUSE mirror the storage tests stand on: what it serves, how it fails,
// and that taking it away frees whoever waits on it.
#include "support/fuse_mount.h"

#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>

#include <QElapsedTimer>

using karumia::testing::FuseMount;
using namespace Qt::StringLiterals;

namespace {

QByteArray bytes(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    // The i / 251 term shifts the pattern by one every 251 bytes, so it does not repeat every 256:
    // byte 0 is 0, while byte 256 is 1793 cut to 8 bits, which is 1. A block served from the wrong
    // offset therefore shows in a comparison.
    for (int i = 0; i < size; ++i)
        b[i] = char(i * 7 + i / 251);
    return b;
}

void write(const QString& path, const QByteArray& data)
{
    QFile f(path);
    // A failed assertion returns from this helper only; the calling test is marked failed but runs
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Runs call on a thread of its own that may never return (it then stays
// behind, detached); done() tells whether it has.
class Waiter {
public:
    explicit Waiter(std::function<int()> call)
        : m_state(std::make_shared<State>())
    {
        // The thread holds its own reference to the state, so a call that returns after the Waiter
        // is gone still has somewhere to write. The result is stored before done, so whoever sees
        // done true also reads the final result.
        std::thread([state = m_state, call = std::move(call)] {
            state->result = call();
            state->done = true;
        }).detach();
    }
    bool done() const { return m_state->done; }
    int result() const { return m_state->result; }
    bool doneWithin(std::chrono::milliseconds limit) const
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Asked once more after the loop, so a call that finished during the last sleep still
        // counts.
        return done();
    }

private:
    struct State {
        std::atomic<bool> done = false;
        std::atomic<int> result = 0;
    };
    std::shared_ptr<State> m_state;
};

int readAll(const QString& path)
{
    // Plain descriptors instead of QFile, so the exact errno comes back, negated; 0 means the file
    // was read to its end.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -errno;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) { }
    // Taken before close(), which may change errno.
    const int result = n < 0 ? -errno : 0;
    ::close(fd);
    return result;
}

} // namespace

TEST(FuseMount, MirrorsReadOnlyThrottlesAndFails)
{
    QTemporaryDir source;
    const QByteArray big = bytes(2'000'000);
    write(source.filePath(u"big.bin"_s), big);
    write(source.filePath(u"bad.bin"_s), "x");
    QDir(source.path()).mkdir(u"sub"_s);
    write(source.filePath(u"sub/deep.txt"_s), "deep");

    FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, source.path(), .mbps = 10, .eio = { u"bad.bin"_s });
    QDir root(mount.path());
    EXPECT_EQ(root.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
        QStringList({ u"bad.bin"_s, u"big.bin"_s, u"sub"_s }));

    QElapsedTimer clock;
    clock.start();
    QFile f(root.filePath(u"big.bin"_s));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), big);
    // 2,000,000 bytes at 10 MB/s take 200 ms; the bound leaves a tenth for tolerance.
    EXPECT_GE(clock.elapsed(), 180) << "2 MB through a 10 MB/s link";
    f.close();

    QFile deep(root.filePath(u"sub/deep.txt"_s));
    ASSERT_TRUE(deep.open(QIODevice::ReadOnly));
    EXPECT_EQ(deep.readAll(), "deep");
    EXPECT_EQ(readAll(root.filePath(u"bad.bin"_s)), -EIO);
    QFile out(root.filePath(u"new.txt"_s));
    EXPECT_FALSE(out.open(QIODevice::WriteOnly));
}

TEST(FuseMount, HungReadHoldsOnlyItselfAndEndsWithTheMount)
{
    QTemporaryDir source;
    write(source.filePath(u"hung.jpg"_s), bytes(1000));
    write(source.filePath(u"fine.jpg"_s), bytes(1000));

    FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, source.path(), .hang = { u"hung.jpg"_s });
    // More hung reads than the server keeps threads idle for.
    std::vector<Waiter> hung;
    for (int i = 0; i < 12; ++i)
        hung.emplace_back([path = mount.path() + u"/hung.jpg"_s] { return readAll(path); });
    // Time for the threads to get into their reads; without it done() could be false merely
    // because they had not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const Waiter& w : hung)
        EXPECT_FALSE(w.done());

    Waiter fine([path = mount.path() + u"/fine.jpg"_s] { return readAll(path); });
    // Another file must still be answered while the twelve reads hang.
    EXPECT_TRUE(fine.doneWithin(std::chrono::seconds(5)));
    EXPECT_EQ(fine.result(), 0);

    mount.unmount();
    // Only the return matters here, not its value, since the read may end in an error once the
    // server is gone.
    for (const Waiter& w : hung)
        EXPECT_TRUE(w.doneWithin(std::chrono::seconds(5)));
}

TEST(FuseMount, KilledServerHoldsEveryRequestUntilTakenAway)
{
    QTemporaryDir source;
    write(source.filePath(u"a.png"_s), "a");

    FuseMount mount;
    KARUMIA_MOUNT_FUSE(mount, source.path());
    // A copy, because unmount() clears the mount's own path while the waiting threads still use
    // theirs.
    const QByteArray point = QFile::encodeName(mount.path());
    struct statvfs fs { };
    // Proves the mount answers beforehand, so the waiting seen below comes from kill().
    ASSERT_EQ(::statvfs(point.constData(), &fs), 0);

    ASSERT_TRUE(mount.kill()) << mount.serverLog().toStdString();
    Waiter statfs([point] {
        struct statvfs fs { };
        return ::statvfs(point.constData(), &fs);
    });
    Waiter list([point] { return readAll(QFile::decodeName(point) + u"/a.png"_s); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(statfs.done());
    EXPECT_FALSE(list.done());

    mount.unmount();
    EXPECT_TRUE(statfs.doneWithin(std::chrono::seconds(5)));
    EXPECT_TRUE(list.doneWithin(std::chrono::seconds(5)));
}
