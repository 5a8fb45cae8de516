#include "player_state.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

int32_t g_playing_game = 0;
zoru::GAME_STATUS g_game_status = zoru::GAME_STATUS_NONE;
std::weak_ptr<QProcess> g_player_process;

bool PlayerProcessRunning() {
    const std::shared_ptr<QProcess> process = g_player_process.lock();
    return process && process->state() != QProcess::NotRunning;
}

// The launcher's debugging socket, its web engine's sockets and pipes and its profile's lock and
// log files stay here, so a new launcher can take them over while an old child still runs. Runs
// in the child between fork and exec, so only async-signal-safe calls; marking the descriptors
// close-on-exec keeps QProcess's own start pipe.
void KeepOnlyStandardDescriptors(QProcess& process, bool own_session) {
    rlimit limit{};
    const int last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
                         : 1 << 16;
    process.setChildProcessModifier([last, own_session] {
        if (own_session) ::setsid();
#if defined(CLOSE_RANGE_CLOEXEC)
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
        for (int fd = 3; fd < last; ++fd) {
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    });
}
