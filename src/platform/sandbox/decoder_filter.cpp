// SPDX-License-Identifier: MIT
#include "platform/sandbox/decoder_filter.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/landlock.h>)
#include <linux/landlock.h>
#define KARUMIA_HAVE_LANDLOCK 1
#endif

namespace karumia::platform::sandbox {

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "the decoder's seccomp filter knows x86-64 and AArch64"
#endif

// A filter program built a rule at a time: each rule looks at the system call
// number and, for some, at the low 32 bits of one argument.
class Filter {
public:
    Filter()
    {
        // Another architecture's numbers mean other calls: refused outright.
        load(offsetof(seccomp_data, arch));
        jumpIfNot(kArch, SECCOMP_RET_KILL_PROCESS);
        // x32 calls come under the same architecture with this bit set.
        load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000, 0, 1));
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
#endif
    }
    void allow(long nr)
    {
        answer(nr, SECCOMP_RET_ALLOW);
    }
    void refuse(long nr, int error)
    {
        answer(nr, SECCOMP_RET_ERRNO | (error & SECCOMP_RET_DATA));
    }
    void kill(long nr)
    {
        answer(nr, SECCOMP_RET_KILL_PROCESS);
    }
    // Allowed when (argument & mask) == value, else refused with error.
    void allowIf(long nr, int argument, std::uint32_t mask, std::uint32_t value, int error)
    {
        // nr matches: look at the argument; else skip the five steps below.
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(nr), 0, 5));
        load(offsetof(seccomp_data, args) + std::size_t(argument) * 8);
        m_code.push_back(BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask));
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1));
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | std::uint32_t(error)));
        load(offsetof(seccomp_data, nr));
    }
    bool install(std::uint32_t otherwise)
    {
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, otherwise));
        sock_fprog program { static_cast<unsigned short>(m_code.size()), m_code.data() };
        // Every thread of the process, not only this one.
        return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program)
            == 0;
    }

private:
    void load(std::size_t offset)
    {
        m_code.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(offset)));
    }
    void jumpIfNot(std::uint32_t value, std::uint32_t ret)
    {
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 1, 0));
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, ret));
    }
    void answer(long nr, std::uint32_t ret)
    {
        m_code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(nr), 0, 1));
        m_code.push_back(BPF_STMT(BPF_RET | BPF_K, ret));
    }
    std::vector<sock_filter> m_code;
};

bool applySeccomp()
{
    Filter f;
    // The descriptors it holds: its socket, the memory files passed to it and
    // made by it, stderr for the log.
    for (long nr : { SYS_read, SYS_write, SYS_readv, SYS_writev, SYS_pread64, SYS_recvmsg,
             SYS_sendmsg, SYS_recvfrom, SYS_sendto, SYS_close, SYS_lseek, SYS_fcntl,
             SYS_memfd_create, SYS_ftruncate, SYS_fstat, SYS_ppoll })
        f.allow(nr);
    // Memory. No page may become executable: nothing is loaded any more.
    for (long nr : { SYS_munmap, SYS_mremap, SYS_madvise, SYS_brk })
        f.allow(nr);
    f.allowIf(SYS_mmap, 2, PROT_EXEC, 0, EPERM);
    f.allowIf(SYS_mprotect, 2, PROT_EXEC, 0, EPERM);
    // Threads (libheif, libjxl and Qt's scaling decode on several): clone only
    // for a thread of this process; clone3's flags lie in memory a filter
    // cannot read, so the C library is told it is missing and uses clone.
    f.allowIf(SYS_clone, 0, CLONE_THREAD, CLONE_THREAD, EPERM);
    f.refuse(SYS_clone3, ENOSYS);
    // A thread's wake-up descriptor (Qt makes one for each thread it starts).
    for (long nr : { SYS_eventfd2, SYS_pipe2 })
        f.allow(nr);
    for (long nr : { SYS_futex, SYS_set_robust_list, SYS_rseq, SYS_sched_yield,
             SYS_sched_getaffinity, SYS_gettid, SYS_getpid, SYS_madvise, SYS_membarrier })
        f.allow(nr);
    // A thread's name, and nothing else of prctl.
    f.allowIf(SYS_prctl, 0, 0xFFFFFFFFu, PR_SET_NAME, EPERM);
    // Signals to itself (abort) and the handlers of the runtime.
    f.allowIf(SYS_tgkill, 0, 0xFFFFFFFFu, std::uint32_t(::getpid()), EPERM);
    for (long nr : { SYS_rt_sigaction, SYS_rt_sigprocmask, SYS_rt_sigreturn, SYS_sigaltstack })
        f.allow(nr);
    // Time, and the end.
    for (long nr : { SYS_clock_gettime, SYS_clock_getres, SYS_gettimeofday, SYS_nanosleep,
             SYS_clock_nanosleep, SYS_getrandom, SYS_restart_syscall, SYS_exit, SYS_exit_group })
        f.allow(nr);
        // Files by name: refused with an error, so a decoder that looks for a
        // file gets "not found" and goes on.
#ifdef SYS_open
    f.refuse(SYS_open, EACCES);
#endif
    f.refuse(SYS_openat, EACCES);
#ifdef SYS_openat2
    f.refuse(SYS_openat2, EACCES);
#endif
    // What only an attack wants: the process dies on it.
    for (long nr : { SYS_execve, SYS_execveat, SYS_ptrace, SYS_socket, SYS_socketpair, SYS_connect,
             SYS_bind, SYS_listen, SYS_accept4, SYS_process_vm_readv, SYS_process_vm_writev,
             SYS_kill, SYS_fork, SYS_vfork })
        f.kill(nr);
    return f.install(SECCOMP_RET_ERRNO | EPERM);
}

#ifdef KARUMIA_HAVE_LANDLOCK
// No file or folder may be reached by name at all: a ruleset that handles
// every access and grants none.
void applyLandlock()
{
    const long abi
        = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1)
        return;
    std::uint64_t fs = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;
    if (abi >= 2)
        fs |= std::uint64_t(1) << 13; // refer
    if (abi >= 3)
        fs |= std::uint64_t(1) << 14; // truncate
    struct {
        std::uint64_t fs;
        std::uint64_t net;
    } handled { fs, abi >= 4 ? std::uint64_t(3) : 0 }; // bind and connect TCP
    const long ruleset = ::syscall(
        SYS_landlock_create_ruleset, &handled, abi >= 4 ? sizeof handled : sizeof handled.fs, 0);
    if (ruleset < 0)
        return;
    ::syscall(SYS_landlock_restrict_self, ruleset, 0);
    ::close(int(ruleset));
}
#endif

} // namespace

bool enterSandbox()
{
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
#ifdef KARUMIA_HAVE_LANDLOCK
    applyLandlock();
#endif
    return applySeccomp();
}

} // namespace karumia::platform::sandbox
