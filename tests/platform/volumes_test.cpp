// SPDX-License-Identifier: MIT
// The mounts from the mount table alone, and the mount point that holds a path.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/files/volumes.h"

using namespace karumia::platform;

// The type alone does not decide what is left out: tmpfs is dropped at /run, /run/user/1000 and
// /dev/shm but kept at /tmp/a\nb.
TEST(Volumes, UserMountsComeFromTheTableWithoutTheSystemsOwn)
{
    QTemporaryDir dir;
    const QString table = dir.filePath(QStringLiteral("mountinfo"));
    QFile f(table);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Between the mount options and the lone hyphen stand none, one or two optional fields
    // (shared:5 master:2), so the type has to be found after the hyphen and not at a fixed column.
    // Blanks, newlines and backslashes in a mount point come as octal escapes: \040, \012 and
    // \134.
    f.write("22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
            "23 1 0:22 / /sys rw - sysfs sysfs rw\n"
            "24 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "25 23 0:23 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
            "26 24 0:24 / /run rw - tmpfs tmpfs rw\n"
            "27 26 0:25 / /run/user/1000 rw - tmpfs tmpfs rw\n"
            "28 26 8:17 / /run/media/u/SD\\040CARD rw - vfat /dev/sdb1 rw\n"
            "29 24 0:26 / /mnt/nas rw - nfs4 server:/photos rw\n"
            "30 24 0:27 / /mnt/nas rw - fuse.sshfs u@host: rw\n"
            "31 24 0:28 / /home/u/My\\134Back rw shared:5 master:2 - fuse.karumia karumia-test ro\n"
            "32 24 0:29 / /tmp/a\\012b rw - tmpfs tmpfs rw\n"
            "33 24 0:30 / /net rw - autofs systemd-1 rw\n"
            "34 24 0:31 / /dev/shm rw - tmpfs tmpfs rw\n"
            "garbage line\n"
            "35 24 0:32 / relative rw - ext4 /dev/x rw\n");
    // Closing writes out what QFile still buffers; userMounts reads the table by its path.
    f.close();

    const std::vector<Mount> mounts = userMounts(table);
    std::vector<std::pair<QString, QByteArray>> got;
    for (const Mount& m : mounts)
        got.emplace_back(m.point, m.type);
    const std::vector<std::pair<QString, QByteArray>> expected {
        { QStringLiteral("/"), "ext4" },
        { QStringLiteral("/run/media/u/SD CARD"), "vfat" },
        { QStringLiteral("/mnt/nas"), "fuse.sshfs" }, // mounted over the NFS share
        { QStringLiteral("/home/u/My\\Back"), "fuse.karumia" },
        { QStringLiteral("/tmp/a\nb"), "tmpfs" },
    };
    EXPECT_EQ(got, expected);
    // Thirteen lines are well formed with an absolute point, and two of them share /mnt/nas, which
    // leaves 12.
    EXPECT_EQ(mountTable(table).size(), 12u) << "every mount, one per point";
    EXPECT_TRUE(userMounts(dir.filePath(QStringLiteral("none"))).empty());
}

TEST(Volumes, MountPointOfAPathIsTheLongestThatHoldsIt)
{
    // /mnt/nas comes before the deeper /mnt/nas/deep, so taking the first point that fits would
    // give the wrong answer for /mnt/nas/deep/x.
    const std::vector<QString> points { QStringLiteral("/"), QStringLiteral("/mnt/nas"),
        QStringLiteral("/mnt/nas/deep"), QStringLiteral("/media/u/SD") };
    const std::pair<const char*, const char*> cases[] = {
        { "/", "/" },
        { "/home/u", "/" },
        { "/mnt/nas", "/mnt/nas" },
        { "/mnt/nas/2024/夏", "/mnt/nas" },
        { "/mnt/nas/deep/x", "/mnt/nas/deep" },
        { "/mnt/nasty", "/" }, // a name that starts like a mount point is not under it
        { "/media/u/SD/DCIM", "/media/u/SD" },
    };
    for (const auto& [path, point] : cases)
        EXPECT_EQ(mountPointOf(QString::fromUtf8(path), points), QString::fromUtf8(point)) << path;
    // With no points at all the answer is still the root, not an empty string.
    EXPECT_EQ(mountPointOf(QStringLiteral("/x"), {}), QStringLiteral("/"));
}
