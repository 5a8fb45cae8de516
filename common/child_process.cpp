/*
 * Starts child processes by two routes and sends web addresses through one of them. QProcess
 * children get a modifier, set before the start, that marks descriptors from 3 up close-on-exec;
 * StartDetached builds on it, and OpenWebAddress on StartDetached once the address has passed its
 * checks. RunChild instead uses posix_spawn with a pipe and a single deadline, covering first the
 * reading and then the wait for exit, and it kills the child's process group before reaping. The
 * only state kept between calls is the capture function, guarded by its mutex.
 */
#include "child_process.h"

#include "excerpt.h"
#include "log.h"

#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <thread>

extern char** environ;

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace zoru {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_capture_mutex;
std::function<void(const QUrl&)> g_capture;

// The desktop's opener, by absolute path; a program of that name later put on PATH by a page
// cannot take its place, since pages set no environment.
QString UrlOpener() {
#if defined(Q_OS_MACOS)
    return "/usr/bin/open";
#else
    // Empty when PATH holds no such program; OpenWebAddress then logs that and returns false.
    return QStandardPaths::findExecutable("xdg-open");
#endif
}

}  // namespace

// Runs in the child between fork and exec, so only async-signal-safe calls; marking the
// descriptors close-on-exec keeps QProcess's own start pipe.
void KeepOnlyStandardDescriptors(QProcess& process, ChildGroup group) {
    rlimit limit{};
    // Upper bound for the fallback loop, worked out before the fork: a soft limit of 1024 checks 3
    // to 1023, a huge one is capped at 1048576, and an unlimited or unreadable one gives 65536.
    const int last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                         ? static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20))
                         : 1 << 16;
    const pid_t parent = ::getpid();
    // Captured by value, since the modifier runs at process start, after this function has
    // returned.
    process.setChildProcessModifier([last, group, parent] {
        if (group == ChildGroup::OwnSession) ::setsid();
        if (group == ChildGroup::Tool) {
            ::setpgid(0, 0);
#if defined(__linux__)
            // A program ended by SIGKILL or a crash runs nothing of its own: the system ends the tool.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // A parent that died before prctl took effect would send no signal; the changed parent
            // id shows it, and the child quits.
            if (::getppid() != parent) ::_exit(127);
#endif
        }
#if defined(CLOSE_RANGE_CLOEXEC)
        // One call marks the whole range; where the kernel refuses it, the loop below does the
        // same one by one.
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
        for (int fd = 3; fd < last; ++fd) {
            // Numbers that are not open give -1 and are skipped.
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
    // Copied before the object that holds it is deleted; finished is not emitted for a failed
    // start, so deleteLater would not run.
    const QString why = process->errorString();
    delete process;
    return why.isEmpty() ? QString("not started") : why;
}

ChildRun RunChild(const std::string& path, const std::vector<std::string>& arguments, bool join_stderr,
                  std::chrono::milliseconds limit) {
    ChildRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.error = std::strerror(errno);
        return run;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 lacks close-on-exec, so it survives the exec while both original pipe
    // ends do not.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (join_stderr)
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The child gets these three only, none of the program's descriptors that stay open on exec.
    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#if defined(__APPLE__)
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#else
    // File actions run in the order added, so this must follow the dup2 calls that still need the
    // pipe's write end.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, flags);
    // Group 0 makes the child's pid its group id, which the kill of -pid below relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signal_set;
    sigemptyset(&signal_set);
    posix_spawnattr_setsigmask(&attributes, &signal_set);
    // The mask was already copied while empty; the set is reused to restore SIGPIPE's default
    // action, as an ignored signal stays ignored across exec.
    sigaddset(&signal_set, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signal_set);

    std::vector<std::string> texts;
    texts.push_back(path);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into texts, which must not grow or change from here until the spawn.
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    // posix_spawn returns the error number itself, so errno is not used here.
    if (spawned != 0) {
        ::close(fds[0]);
        run.error = std::strerror(spawned);
        return run;
    }
    run.started = true;

    const Clock::time_point deadline = Clock::now() + limit;
    auto remaining_ms = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Clamped at 0 because poll takes a negative timeout as waiting forever.
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    };
    bool eof = false;
    char buffer[4096];
    // End of file needs every copy of the write end closed, so a grandchild that keeps the output
    // open holds this loop until the deadline.
    while (!eof) {
        const int wait = remaining_ms();
        if (wait == 0) break;
        pollfd entry{fds[0], POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n > 0)
            run.output.append(buffer, static_cast<size_t>(n));
        else if (n == 0)
            eof = true;
        else if (errno != EINTR)
            break;
    }
    ::close(fds[0]);

    // Not reaped yet (WNOWAIT), so the group id cannot be reused before the group is killed.
    bool exited = false;
    bool reaped_elsewhere = false;
    // A child may close its output and run on, so its exit is polled every 2 ms against the same
    // deadline.
    while (eof) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR) continue;
            // The child was already reaped elsewhere: it counts as ended, and the kills are
            // skipped because its pid may now belong to another process.
            reaped_elsewhere = errno == ECHILD;
            exited = reaped_elsewhere;
            break;
        }
        // With WNOHANG, si_pid stays 0 while the child still runs.
        if (info.si_pid == pid) {
            exited = true;
            break;
        }
        if (remaining_ms() == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!reaped_elsewhere) {
        ::kill(-pid, SIGKILL);
        // Reaches a child that has left its group; otherwise waitpid below could block for as long
        // as it runs.
        if (!exited) ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The exit status is not part of this: a child that ends with code 1 still counts as
    // completed.
    run.completed = eof && exited;
    if (!run.completed) run.error = "no result within " + std::to_string(limit.count()) + " ms";
    return run;
}

bool SetCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ((flags & FD_CLOEXEC) || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) == 0);
}

bool OpenWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // The host check refuses "https:page", which has a valid scheme but no host.
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https")) {
        LogFromPage(warning, "拒绝打开非网页链接：{}", LogExcerpt(url.scheme()));
        return false;
    }
    std::function<void(const QUrl&)> capture;
    {
        std::lock_guard lock(g_capture_mutex);
        // Copied under the lock and called outside it, so a capture may itself call
        // SetWebAddressCapture without deadlock.
        capture = g_capture;
    }
    if (capture) {
        capture(url);
        return true;
    }
    const QString opener = UrlOpener();
    // Pages cause most of these lines (a page's call per address): they share the pages' budget.
    if (opener.isEmpty()) {
        LogFromPage(error, "打开链接失败：{}", "xdg-open not found");
        return false;
    }
    // The encoded form: the opener sees one argument, whatever the address holds.
    const QString failure = StartDetached(opener, {QString::fromLatin1(url.toEncoded())});
    if (!failure.isEmpty()) LogFromPage(error, "打开链接失败：{}", LogExcerpt(failure));
    return failure.isEmpty();
}

void SetWebAddressCapture(std::function<void(const QUrl&)> capture) {
    std::lock_guard lock(g_capture_mutex);
    g_capture = std::move(capture);
}

}  // namespace zoru
