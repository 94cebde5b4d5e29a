// SPDX-License-Identifier: MIT
#include "platform/sandbox/decoder_channel.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karumia::platform::sandbox {

namespace {
// Shared by sealMemoryFile and isSealedMemoryFile, so what one adds is what the other demands.
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
}

bool sendMessage(int socket, const Message& message, int passFd)
{
    iovec part { const_cast<Message*>(&message), sizeof message };
    msghdr header {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    // With no descriptor the header carries no control data at all.
    if (passFd >= 0) {
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&header);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counts: on 64-bit Linux 20
        // bytes against 24.
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passFd, sizeof(int));
    }
    for (;;) {
        const ssize_t sent = ::sendmsg(socket, &header, MSG_NOSIGNAL);
        if (sent == ssize_t(sizeof message))
            return true;
        if (sent < 0 && errno == EINTR)
            continue;
        // Every other error ends here too; passFd stays open and the caller's on either result.
        return false;
    }
}

Received receiveMessage(int socket, Message* message, int* passedFd)
{
    *passedFd = -1;
    // Filled locally, so *message is untouched unless the result is Received::Message.
    Message got;
    iovec part { &got, sizeof got };
    msghdr header {};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // Room for a few descriptors, so that a sender of too many is seen and
    // every one of them closed.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    header.msg_control = control;
    header.msg_controllen = sizeof control;
    ssize_t n = 0;
    do
        n = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    int fds = 0;
    // After a failed recvmsg the zeroed buffer matches no SCM_RIGHTS header, so no descriptor is
    // read from it.
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        // Two descriptors on 64-bit Linux: cmsg_len 24 less a 16-byte header leaves 8 bytes, so
        // count is 2.
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (fds++ == 0)
                *passedFd = fd;
            else
                ::close(fd);
        }
    }
    // An oversized message still gives n == sizeof got; only MSG_TRUNC reveals it.
    const bool bad
        = n != ssize_t(sizeof got) || fds > 1 || (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
    if (n == 0 && fds == 0)
        return Received::Closed;
    if (bad) {
        if (*passedFd >= 0)
            ::close(*passedFd);
        *passedFd = -1;
        return n < 0 ? Received::Closed : Received::Bad;
    }
    *message = got;
    // The bytes come from the other process; the forced terminator lets format be read as a C
    // string.
    message->format[sizeof message->format - 1] = '\0';
    return Received::Message;
}

int makeMemoryFile(const char* name, std::int64_t length)
{
    // Without MFD_ALLOW_SEALING, sealMemoryFile would fail on this file.
    const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return -1;
    if (::ftruncate(fd, off_t(length)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sealMemoryFile(int fd)
{
    // The kernel refuses F_SEAL_WRITE while a writable shared mapping exists, so unmap first.
    return ::fcntl(fd, F_ADD_SEALS, kSeals | F_SEAL_SEAL) == 0;
}

bool isSealedMemoryFile(int fd, std::int64_t length)
{
    struct stat st { };
    const int seals = ::fcntl(fd, F_GET_SEALS);
    // The sign is tested first: a failed call gives -1, whose bits are all set and would pass the
    // mask.
    return seals >= 0 && (seals & kSeals) == kSeals && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
        && std::int64_t(st.st_size) >= length;
}

} // namespace karumia::platform::sandbox
