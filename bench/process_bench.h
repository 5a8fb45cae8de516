// Whole-process benchmarks: a program under test started with a private HOME on a private Xvfb
// display, timed until a sign that it is ready, with the peak resident memory and the CPU time of
// its whole process tree (the web engine's helper processes included); figures as min/median/max.
#pragma once

#include <QDate>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nubilo::bench {

using Clock = std::chrono::steady_clock;

struct Run {
    double ms = 0;
    double peak_mb = 0;
    bool ok = false;
};

// The time on a CPU (ns) that a task's schedstat counts; 0 when it is gone. Clock ticks (stat)
// are too coarse for a program that mostly sleeps.
inline long TaskRunNs(const std::filesystem::path& task) {
    long ns = 0;
    if (FILE* file = std::fopen((task / "schedstat").c_str(), "r")) {
        if (std::fscanf(file, "%ld", &ns) != 1) ns = 0;
        std::fclose(file);
    }
    return ns;
}

// A cgroup of the benchmark's own that a measured program joins before it starts: its CPU time
// counts everything the program runs, threads and processes that ended meanwhile included, which
// the per-thread sum below misses (a thread per request, say). Not ok() where no cgroup file
// system can be written (not root, a container without one): then the per-thread sum is all
// there is.
class CpuGroup {
public:
    CpuGroup() {
        static int made = 0;
        const std::string name = "/nubilo-bench-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
        std::string v2, v1;
        if (FILE* mounts = std::fopen("/proc/self/mounts", "r")) {
            char device[256], dir[512], type[64], options[512];
            while (std::fscanf(mounts, "%255s %511s %63s %511s %*d %*d", device, dir, type, options) == 4) {
                if (std::strcmp(type, "cgroup2") == 0 && v2.empty()) v2 = dir;
                if (std::strcmp(type, "cgroup") == 0 && std::strstr(options, "cpuacct") && v1.empty())
                    v1 = dir;
            }
            std::fclose(mounts);
        }
        for (const auto& [root, usage] : {std::pair{v2, "/cpu.stat"}, std::pair{v1, "/cpuacct.usage"}}) {
            if (root.empty() || ::mkdir((root + name).c_str(), 0755) != 0) continue;
            dir_ = root + name;
            procs_ = dir_ + "/cgroup.procs";
            usage_ = dir_ + usage;
            v2_ = root == v2;
            if (UsedNs() >= 0) break;
            ::rmdir(dir_.c_str());
            dir_.clear();
        }
    }
    ~CpuGroup() {
        if (!ok()) return;
        // The killed tree leaves it once the kernel has taken its processes down.
        for (int i = 0; i < 50 && ::rmdir(dir_.c_str()) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    CpuGroup(const CpuGroup&) = delete;
    CpuGroup& operator=(const CpuGroup&) = delete;

    bool ok() const { return !dir_.empty(); }
    // The file a process writes "0" to, to join; empty when not ok().
    const std::string& procs() const { return procs_; }
    // CPU time (ns) of everything that ran in the group; -1 when unreadable or not ok().
    long UsedNs() const {
        FILE* file = ok() ? std::fopen(usage_.c_str(), "r") : nullptr;
        if (!file) return -1;
        long value = -1;
        if (v2_) {
            char key[64];
            long number = 0;
            while (std::fscanf(file, "%63s %ld", key, &number) == 2)
                if (std::strcmp(key, "usage_usec") == 0) value = number * 1000;
        } else if (std::fscanf(file, "%ld", &value) != 1) {
            value = -1;
        }
        std::fclose(file);
        return value;
    }

private:
    std::string dir_;
    std::string procs_;
    std::string usage_;
    bool v2_ = false;
};

// Resident memory (kB) of a process and all its descendants, from /proc/<pid>/stat.
inline long TreeRssKb(pid_t root) {
    static const long page_kb = ::sysconf(_SC_PAGESIZE) / 1024;
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, long> value;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        FILE* file = std::fopen((entry.path() / "stat").c_str(), "r");
        if (!file) continue;
        char line[1024];
        const size_t n = std::fread(line, 1, sizeof line - 1, file);
        std::fclose(file);
        line[n] = '\0';
        // Fields after the command name, which is in parentheses and may hold spaces.
        const char* after = std::strrchr(line, ')');
        if (!after) continue;
        char state = 0;
        int ppid = 0;
        long pages = 0;
        // state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime
        // cstime priority nice threads itrealvalue starttime vsize rss
        if (std::sscanf(after + 2,
                        "%c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %*u "
                        "%*u %ld",
                        &state, &ppid, &pages) != 3)
            continue;
        const pid_t pid = std::stoi(name);
        parent[pid] = ppid;
        value[pid] = pages * page_kb;
    }
    long total = 0;
    for (const auto& [pid, amount] : value) {
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
            if (p == root) {
                total += amount;
                break;
            }
        }
    }
    return total;
}

// CPU time (ns) of every thread in a process tree, keyed "pid process/thread", where the
// process is named by its command and, for the web engine's helpers, their --type.
inline std::map<std::string, long> TreeThreadNs(pid_t root) {
    const auto read = [](const std::filesystem::path& path) {
        std::string text;
        if (FILE* file = std::fopen(path.c_str(), "r")) {
            char buffer[4096];
            const size_t n = std::fread(buffer, 1, sizeof buffer, file);
            std::fclose(file);
            text.assign(buffer, n);
        }
        return text;
    };
    // (comm) state ppid ...
    const auto parse = [](const std::string& stat, std::string* comm, int* ppid) {
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) return false;
        *comm = stat.substr(open + 1, close - open - 1);
        char state = 0;
        return std::sscanf(stat.c_str() + close + 2, "%c %d", &state, ppid) == 2;
    };
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, std::string> label;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string comm;
        int ppid = 0;
        if (!parse(read(entry.path() / "stat"), &comm, &ppid)) continue;
        std::string cmdline = read(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        const size_t type = cmdline.find("--type=");
        if (type != std::string::npos)
            comm += ":" + cmdline.substr(type + 7, cmdline.find(' ', type) - type - 7);
        parent[std::stoi(name)] = ppid;
        label[std::stoi(name)] = name + " " + comm;
    }
    std::map<std::string, long> threads;
    for (const auto& [pid, name] : label) {
        bool inside = false;
        for (pid_t p = pid; p > 1 && !inside; p = parent.count(p) ? parent[p] : 0) inside = p == root;
        if (!inside) continue;
        std::error_code ec;
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
            std::string comm;
            int ppid = 0;
            if (parse(read(task.path() / "stat"), &comm, &ppid))
                threads[name + "/" + comm + " " + task.path().filename().string()] = TaskRunNs(task.path());
        }
    }
    return threads;
}

// The CPU time used between two looks at a tree's threads: what each thread alive at the second
// look used since the first (all of it when it is new). A thread or process that ended in between
// takes its time along; a scalar sum would even go down by all it had used before.
inline long UsedNs(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
    long used = 0;
    for (const auto& [name, ns] : after) {
        const auto was = before.find(name);
        used += ns - (was == before.end() ? 0 : was->second);
    }
    return used;
}

// Prints the threads that used the most of `before` .. `after`, as shares of one core.
inline void PrintThreadShares(const std::map<std::string, long>& before,
                              const std::map<std::string, long>& after, int seconds, size_t top = 12) {
    std::vector<std::pair<long, std::string>> used;
    for (const auto& [name, ns] : after) {
        const auto was = before.find(name);
        const long delta = ns - (was == before.end() ? 0 : was->second);
        if (delta > 0) used.emplace_back(delta, name);
    }
    std::sort(used.rbegin(), used.rend());
    for (size_t i = 0; i < used.size() && i < top; ++i)
        std::printf("    %7.3f %%  %s\n", used[i].first * 100.0 / 1e9 / seconds, used[i].second.c_str());
}

// Today's log of a program (its stem: "shop", "player") in the data folder of `home`.
inline QString LogPath(const std::string& home, const char* stem) {
    return QString("%1/.RudoRezu/log/%2%3.log")
        .arg(QString::fromStdString(home), stem, QDate::currentDate().toString("-yyyy-MM-dd"));
}

// Whether a program's log in `home` has the line of the home page's first load; reads only
// what was added since the last look.
class LogWatch {
public:
    explicit LogWatch(const std::string& home, const char* stem = "shop") : path_(LogPath(home, stem)) {}
    bool Says(const char* text) {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly) || file.size() <= offset_) return false;
        file.seek(std::max<qint64>(0, offset_ - 64));  // a line may have been cut at the last read
        const QByteArray added = file.readAll();
        offset_ = file.pos();
        return added.contains(text);
    }

private:
    QString path_;
    qint64 offset_ = 0;
};

// When a program's log in `home` first says each of `texts`, in ms after `start` (the wall clock
// at the process start, as the log's time stamps are); -1 for a text it does not say.
inline std::vector<double> LogMilestones(const std::string& home, const char* stem,
                                         std::chrono::system_clock::time_point start,
                                         const std::vector<const char*>& texts) {
    std::vector<double> at(texts.size(), -1);
    QFile file(LogPath(home, stem));
    if (!file.open(QIODevice::ReadOnly)) return at;
    const double origin = std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // "yyyy-MM-dd HH:mm:ss.zzz|thread|level|message", local time
        std::tm local{};
        int ms = 0;
        if (std::sscanf(line.constData(), "%d-%d-%d %d:%d:%d.%d|", &local.tm_year, &local.tm_mon,
                        &local.tm_mday, &local.tm_hour, &local.tm_min, &local.tm_sec, &ms) != 7)
            continue;
        local.tm_year -= 1900;
        local.tm_mon -= 1;
        local.tm_isdst = -1;
        const double when = std::mktime(&local) * 1000.0 + ms;
        for (size_t i = 0; i < texts.size(); ++i)
            if (at[i] < 0 && line.contains(texts[i])) at[i] = when - origin;
    }
    return at;
}

// What a program has printed so far to its standard output, read without waiting.
class PipeText {
public:
    bool Says(int fd, const char* word) {
        char buffer[256];
        for (;;) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            timeval none{0, 0};
            if (::select(fd + 1, &set, nullptr, nullptr, &none) <= 0) break;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            text_.append(buffer, static_cast<size_t>(n));
        }
        return text_.find(word) != std::string::npos;
    }
    // When each of `steps` was printed as "at <step> <wall-clock ms>", in ms after `start`; -1 for
    // a step not printed.
    std::vector<double> Steps(std::chrono::system_clock::time_point start,
                              const std::vector<const char*>& steps) const {
        std::vector<double> at(steps.size(), -1);
        const double origin = std::chrono::duration<double, std::milli>(start.time_since_epoch()).count();
        size_t from = 0;
        while (from < text_.size()) {
            const size_t end = std::min(text_.find('\n', from), text_.size());
            char step[64];
            double when = 0;
            if (std::sscanf(text_.substr(from, end - from).c_str(), "at %63s %lf", step, &when) == 2)
                for (size_t i = 0; i < steps.size(); ++i)
                    if (at[i] < 0 && std::strcmp(step, steps[i]) == 0) at[i] = when - origin;
            from = end + 1;
        }
        return at;
    }

private:
    std::string text_;
};

// When the program started in `home` entered its own code, in ms after `start`, as the preloaded
// main_probe noted it; -1 without the note.
inline double MainEntered(const std::string& home, std::chrono::system_clock::time_point start) {
    double when = 0;
    FILE* note = std::fopen((home + "/.main-entered").c_str(), "r");
    if (!note) return -1;
    const bool read = std::fscanf(note, "%lf", &when) == 1;
    std::fclose(note);
    return read ? when - std::chrono::duration<double, std::milli>(start.time_since_epoch()).count() : -1;
}

// Starts `argv` in its own process group with a private HOME on `display`, and waits until
// `done(home, stdout)` says the page has loaded, sampling the tree's memory meanwhile.
// `prepare(home)` runs before the start; `ready(pid)`, when given, once `done` held, before the stop.
// With a `group` that is ok(), the program runs in it; a `preload` library is preloaded into it.
inline Run Measure(const std::vector<std::string>& argv, const std::string& display,
                   const std::function<bool(const std::string&, int)>& done,
                   const std::function<void(const std::string&)>& prepare = {},
                   const std::function<void(pid_t)>& ready = {}, const CpuGroup* group = nullptr,
                   const char* preload = nullptr) {
    char home[] = "/tmp/nubilo-bench-home-XXXXXX";
    const char* join = group && group->ok() ? group->procs().c_str() : nullptr;
    Run run;
    if (!::mkdtemp(home)) return run;
    if (prepare) prepare(home);
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return run;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        if (join) {
            const int procs = ::open(join, O_WRONLY);
            if (procs >= 0 && ::write(procs, "0", 1) < 0) ::_exit(126);
            if (procs >= 0) ::close(procs);
        }
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        // The web engine's start-up chatter would bury the table.
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDERR_FILENO);
        ::setenv("HOME", home, 1);
        ::setenv("DISPLAY", display.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        if (preload) ::setenv("LD_PRELOAD", preload, 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    long peak = 0;
    auto next_sample = start;
    const auto limit = start + std::chrono::seconds(60);
    while (Clock::now() < limit) {
        if (done(home, pipe_fds[0])) {
            run.ok = true;
            break;
        }
        // Memory every 20 ms: a scan of /proc costs CPU that the measured program then lacks.
        if (Clock::now() >= next_sample) {
            peak = std::max(peak, TreeRssKb(pid));
            next_sample = Clock::now() + std::chrono::milliseconds(20);
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (run.ok) peak = std::max(peak, TreeRssKb(pid));
    run.peak_mb = peak / 1024.0;
    if (run.ok && ready) ready(pid);
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(pipe_fds[0]);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return run;
}

// A private X server for the runs; stopped when the benchmark ends.
class Xvfb {
public:
    Xvfb() {
        const QString program = QStandardPaths::findExecutable("Xvfb");
        if (program.isEmpty()) return;
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the benchmark, however it ends
            const std::string path = program.toStdString();
            const std::string fd = std::to_string(fds[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDERR_FILENO);
            ::execl(path.c_str(), path.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24",
                    "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb writes its display number when it is ready.
        char number[32] = {};
        size_t got = 0;
        while (got < sizeof number - 1) {
            const ssize_t n = ::read(fds[0], number + got, sizeof number - 1 - got);
            if (n <= 0) break;
            got += n;
            if (std::memchr(number, '\n', got)) break;
        }
        ::close(fds[0]);
        const std::string digits(number, std::strcspn(number, "\n"));
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos)
            display_ = ":" + digits;
    }
    ~Xvfb() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The stand-in's fixed test port is one per machine: tests of any checkout hold this file lock
// while they use it (tests/support/portslock.h), and so does the benchmark.
inline bool LockTestPorts(int wait_s) {
    const int fd = ::open("/tmp/nubilo-test-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // A blocking wait takes its turn among the tests that wait too (polling would lose it to them
    // again and again); an alarm ends the wait.
    struct sigaction wake {};
    wake.sa_handler = [](int) {};
    struct sigaction before {};
    ::sigaction(SIGALRM, &wake, &before);
    ::alarm(static_cast<unsigned>(wait_s));
    const bool locked = ::flock(fd, LOCK_EX) == 0;
    ::alarm(0);
    ::sigaction(SIGALRM, &before, nullptr);
    if (!locked) std::fprintf(stderr, "no turn on the test ports within %d s\n", wait_s);
    return locked;  // held until the process ends
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread Of(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {values.front(), median, values.back()};
}

inline void Row(const std::string& name, const std::vector<double>& values, const char* format) {
    const Spread s = Of(values);
    std::printf("%-30s", name.c_str());
    for (double v : {s.min, s.median, s.max}) std::printf(format, v);
    std::printf("\n");
}

// The stretches of a program's start: for each, a name and the log line that ends it.
using Stretches = std::vector<std::pair<const char*, const char*>>;

inline std::vector<const char*> LineTexts(const Stretches& stretches) {
    std::vector<const char*> texts;
    for (const auto& stretch : stretches) texts.push_back(stretch.second);
    return texts;
}

// Prints where a program's start goes, from the LogMilestones of each run, the warm-up's first
// (it does not count): each line's time after the process start, in the order the lines come (a
// step moved later shows where it now falls), and the stretch since the line before as the
// difference of the medians. A line missing from some run's log is named with `missing`.
inline void PrintLogSplit(const char* program, const Stretches& stretches,
                          std::vector<std::vector<double>> splits, const char* missing) {
    if (splits.size() < 2) return;
    splits.erase(splits.begin());
    std::printf("%s's start by its log (ms; stretch = difference of the medians)\n", program);
    std::printf("%-40s%10s%10s%10s%10s\n", "", "min", "median", "max", "stretch");
    std::vector<std::pair<Spread, size_t>> rows;
    for (size_t i = 0; i < stretches.size(); ++i) {
        std::vector<double> at;
        for (const auto& split : splits) at.push_back(split[i]);
        rows.emplace_back(Of(at), i);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return (a.first.min >= 0) > (b.first.min >= 0) ||
               ((a.first.min >= 0) == (b.first.min >= 0) && a.first.median < b.first.median);
    });
    double before = 0;
    for (const auto& [s, i] : rows) {
        if (s.min < 0) {
            std::printf("%-40s%10s\n", stretches[i].first, missing);
            continue;
        }
        std::printf("%-40s%10.0f%10.0f%10.0f%10.0f\n", stretches[i].first, s.min, s.median, s.max,
                    s.median - before);
        before = s.median;
    }
}

// Program `a` beside program `b`: one uncounted warm-up of each (the first start fills the file
// cache), then `rounds` rounds in which they alternate, who goes first alternating too, so that load
// on the machine falls on both alike; the figures that count are the per-round ratios. Prints the
// table; false, with the round named, when one of them does not come up.
inline bool CompareAlternating(const char* bench, int rounds, const std::string& display, const char* a_name,
                               const std::function<Run()>& a, const char* b_name,
                               const std::function<Run()>& b) {
    if (!a().ok || !b().ok) {
        std::fprintf(stderr, "%s: warm-up: %s or %s did not come up\n", bench, a_name, b_name);
        return false;
    }
    std::vector<double> a_ms, b_ms, time_ratio, a_mb, b_mb, memory_ratio;
    for (int round = 0; round < rounds; ++round) {
        Run first, second;
        if (round % 2 == 0) {
            first = a();
            second = b();
        } else {
            second = b();
            first = a();
        }
        if (!first.ok || !second.ok) {
            std::fprintf(stderr, "%s: round %d: %s did not come up\n", bench, round + 1,
                         first.ok ? b_name : a_name);
            return false;
        }
        a_ms.push_back(first.ms);
        b_ms.push_back(second.ms);
        time_ratio.push_back(first.ms / second.ms);
        a_mb.push_back(first.peak_mb);
        b_mb.push_back(second.peak_mb);
        memory_ratio.push_back(first.peak_mb / second.peak_mb);
    }
    std::printf("%d rounds on Xvfb %s, after one uncounted warm-up of each\n", rounds, display.c_str());
    std::printf("%-30s%12s%12s%12s\n", "", "min", "median", "max");
    const auto label = [](const char* figure, const char* name, const char* unit) {
        return std::string(figure) + ", " + name + " (" + unit + ")";
    };
    Row(label("start", a_name, "ms"), a_ms, "%12.0f");
    Row(label("start", b_name, "ms"), b_ms, "%12.0f");
    Row("start ratio", time_ratio, "%12.3f");
    Row(label("peak RSS", a_name, "MB"), a_mb, "%12.1f");
    Row(label("peak RSS", b_name, "MB"), b_mb, "%12.1f");
    Row("peak RSS ratio", memory_ratio, "%12.3f");
    return true;
}

}  // namespace nubilo::bench
