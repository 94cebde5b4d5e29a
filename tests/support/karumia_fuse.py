#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Storage as users have it, for the tests: a read-only mirror of a folder.

    karumia_fuse.py SRC MNT [--mbps N] [--hang NAME]... [--eio NAME]...

Mirrors SRC at MNT (in the foreground, one thread per request, so a request
that never answers does not hold up the others).
  --mbps N     reads share one link of N MB/s (N * 1 000 000 bytes a second)
  --hang NAME  reads of that file (or the listing of that folder) never answer
  --eio NAME   reads of that file (or the listing of that folder) fail with EIO
NAME is a file name or a path below SRC.  SIGUSR1 kills the server's answers:
from then on every request (statfs, getattr, readdir, ...) waits forever, as
on a network mount whose server is gone.  The owner takes it away by ending
this process first, then `fusermount3 -uz MNT`.  Should the owner itself die,
this server does both on its own.
"""

import argparse
import errno
import os
import signal
import stat
import subprocess
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

DEAD = "karumia_fuse: no longer answering"
NEVER = threading.Event()  # never set: waiting on it is waiting forever


class Mirror(Operations):
    def __init__(self, src, mbps, hang, eio):
        self.src = os.path.realpath(src)
        self.rate = mbps * 1_000_000 if mbps > 0 else 0
        self.hang = set(hang)
        self.eio = set(eio)
        self.dead = threading.Event()
        self.link_lock = threading.Lock()
        self.link_free = 0.0  # when the shared link has sent all it was asked

    def __call__(self, op, path, *args):
        if self.dead.is_set():
            NEVER.wait()
        return super().__call__(op, path, *args)

    def real(self, path):
        return os.path.join(self.src, path.lstrip("/"))

    def named(self, path, names):
        rel = path.lstrip("/")
        return rel in names or os.path.basename(rel) in names

    def fault(self, path):
        if self.named(path, self.hang):
            NEVER.wait()
        if self.named(path, self.eio):
            raise FuseOSError(errno.EIO)

    def throttle(self, size):
        if not self.rate or size <= 0:
            return
        with self.link_lock:
            start = max(time.monotonic(), self.link_free)
            self.link_free = start + size / self.rate
            done = self.link_free
        delay = done - time.monotonic()
        if delay > 0:
            time.sleep(delay)

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self.real(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        keys = ("st_mode", "st_size", "st_uid", "st_gid", "st_nlink",
                "st_atime", "st_mtime", "st_ctime")
        attrs = {k: getattr(st, k) for k in keys}
        attrs["st_mode"] &= ~(stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH)
        return attrs

    def readdir(self, path, fh):
        self.fault(path)
        try:
            return [".", ".."] + os.listdir(self.real(path))
        except OSError as e:
            raise FuseOSError(e.errno)

    def readlink(self, path):
        return os.readlink(self.real(path))

    def access(self, path, amode):
        if amode & os.W_OK:
            raise FuseOSError(errno.EROFS)
        if not os.path.lexists(self.real(path)):
            raise FuseOSError(errno.ENOENT)

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR | os.O_TRUNC | os.O_APPEND):
            raise FuseOSError(errno.EROFS)
        try:
            return os.open(self.real(path), os.O_RDONLY)
        except OSError as e:
            raise FuseOSError(e.errno)

    def read(self, path, size, offset, fh):
        self.fault(path)
        data = os.pread(fh, size, offset)
        self.throttle(len(data))
        return data

    def release(self, path, fh):
        os.close(fh)
        return 0

    def statfs(self, path):
        st = os.statvfs(self.src)
        keys = ("f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail",
                "f_files", "f_ffree", "f_favail", "f_flag", "f_namemax")
        return {k: getattr(st, k) for k in keys}


def on_signal(sigset, mirror):
    # A thread of its own takes SIGUSR1: the main thread stays inside the FUSE
    # loop, where a Python signal handler would never run.
    while True:
        if signal.sigwait(sigset) == signal.SIGUSR1:
            mirror.dead.set()
            print(DEAD, file=sys.stderr, flush=True)  # the owner waits for this line


def watch_owner(owner, mnt):
    # The owner died without taking the mount away (a crashed test): end this
    # server, then unmount, in that order, from a process that outlives us.
    while os.getppid() == owner:
        time.sleep(0.2)
    subprocess.Popen(["sh", "-c", 'sleep 0.3; fusermount3 -uz "$0"', mnt],
                     start_new_session=True, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os._exit(0)


def main():
    p = argparse.ArgumentParser(description="read-only test mirror of a folder")
    p.add_argument("src")
    p.add_argument("mnt")
    p.add_argument("--mbps", type=float, default=0)
    p.add_argument("--hang", action="append", default=[])
    p.add_argument("--eio", action="append", default=[])
    a = p.parse_args()
    if not os.path.isdir(a.src):
        sys.exit(f"karumia_fuse: no folder {a.src}")

    mirror = Mirror(a.src, a.mbps, a.hang, a.eio)
    sigset = {signal.SIGUSR1}
    signal.pthread_sigmask(signal.SIG_BLOCK, sigset)  # inherited by every thread
    threading.Thread(target=on_signal, args=(sigset, mirror), daemon=True).start()
    threading.Thread(target=watch_owner, args=(os.getppid(), os.path.abspath(a.mnt)),
                     daemon=True).start()

    options = dict(foreground=True, nothreads=False, ro=True, fsname="karumia-test",
                   subtype="karumia", attr_timeout=0, entry_timeout=0,
                   negative_timeout=0)
    if os.geteuid() == 0:
        options["allow_other"] = True  # a test may read it as an ordinary user
    FUSE(mirror, a.mnt, **options)


if __name__ == "__main__":
    main()
