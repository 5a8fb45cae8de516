#include "child_process.h"

#include <algorithm>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace webshell {

// Runs in the child between fork and exec, so only async-signal-safe calls; marking the
// descriptors close-on-exec keeps QProcess's own start pipe.
void KeepOnlyStandardDescriptors(QProcess& process, ChildGroup group) {
    rlimit limit{};
    const int last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
                         : 1 << 16;
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([last, group, parent] {
        if (group == ChildGroup::OwnSession) ::setsid();
        if (group == ChildGroup::Tool) {
            ::setpgid(0, 0);
#if defined(__linux__)
            // A program ended by SIGKILL or a crash runs nothing of its own: the system ends the tool.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
#endif
        }
#if defined(CLOSE_RANGE_CLOEXEC)
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
        for (int fd = 3; fd < last; ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    });
}

QString StartDetached(const QString& program, const QStringList& arguments) {
    // Its object goes once it ends; a program that ends first leaves it running.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    KeepOnlyStandardDescriptors(*process, ChildGroup::OwnSession);
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start();
    if (process->waitForStarted()) return {};
    const QString why = process->errorString();
    delete process;
    return why.isEmpty() ? QString("not started") : why;
}

}  // namespace webshell
