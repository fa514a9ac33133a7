// Preloaded into the tests of a cross build run under qemu-user. Qt starts
// child processes through a pidfd when its probe, waitid(P_PIDFD) through
// syscall(), says the kernel has them; qemu-user 7.2 passes that probe yet
// refuses clone(CLONE_PIDFD), so every QProcess would fail to start ("fork
// failure: Invalid argument"). Answering the probe "no such system call"
// sends Qt to plain fork(). Every other call goes through unchanged.
#include <dlfcn.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdarg>

namespace {
constexpr long kPidfdIdType = 3;  // P_PIDFD of <linux/wait.h>
using SyscallFunction = long (*)(long, ...);
}  // namespace

extern "C" long syscall(long number, ...)
{
    va_list args;
    va_start(args, number);
    long a[6];
    for (long &arg : a)
        arg = va_arg(args, long);
    va_end(args);
    if (number == SYS_waitid && a[0] == kPidfdIdType) {
        errno = ENOSYS;
        return -1;
    }
    static const auto next = reinterpret_cast<SyscallFunction>(dlsym(RTLD_NEXT, "syscall"));
    return next(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
