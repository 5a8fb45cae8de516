// Start-up of the launcher beside the smallest Qt WebEngine program showing the same store page:
// time from process start to the page's load finished, and the peak memory of the process with
// all its children (the web engine's helpers) until then.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QString>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "hosts.h"
#include "standin.h"
#include "toolblock_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    double seconds = 0;
    double peak_mb = 0;
    bool ok = false;
};

// Resident memory of a process and all its descendants, in kB.
long TreeRssKb(pid_t root) {
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, long> rss;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        QFile status(QString::fromStdString(entry.path().string() + "/status"));
        if (!status.open(QIODevice::ReadOnly)) continue;
        const pid_t pid = std::stoi(name);
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("PPid:")) parent[pid] = line.mid(5).trimmed().toInt();
            if (line.startsWith("VmRSS:")) rss[pid] = line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    long total = 0;
    for (const auto& [pid, kb] : rss) {
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
            if (p == root) {
                total += kb;
                break;
            }
        }
    }
    return total;
}

// Starts `argv` in its own process group with a private HOME; `done` says when the page has
// loaded (it may read the child's stdout through `out`).
template <typename Done>
Run Measure(const std::vector<std::string>& argv, Done done) {
    char home[] = "/tmp/nubilo-bench-home-XXXXXX";
    Run run;
    if (!::mkdtemp(home)) return run;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return run;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::setenv("HOME", home, 1);
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        if (!std::getenv("DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    long peak = 0;
    const auto limit = start + std::chrono::seconds(60);
    while (Clock::now() < limit) {
        peak = std::max(peak, TreeRssKb(pid));
        if (done(home, pipe_fds[0])) {
            run.ok = true;
            break;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peak_mb = peak / 1024.0;
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(pipe_fds[0]);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return run;
}

bool LogHasLine(const char* home, const char* line) {
    const QString path =
        QString("%1/.RudoRezu/log/shop%2.log").arg(home, QDate::currentDate().toString("-yyyy-MM-dd"));
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(line);
}

bool PipeSays(int fd, const char* word) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd, &set);
    timeval none{0, 0};
    if (::select(fd + 1, &set, nullptr, nullptr, &none) <= 0) return false;
    char buffer[256];
    const ssize_t n = ::read(fd, buffer, sizeof buffer - 1);
    if (n <= 0) return false;
    buffer[n] = '\0';
    return std::strstr(buffer, word) != nullptr;
}

void Report(benchmark::State& state, const Run& run) {
    if (!run.ok) {
        state.SkipWithError("the page did not load");
        return;
    }
    state.SetIterationTime(run.seconds);
    state.counters["peak_MB"] = run.peak_mb;
}

void BM_Nubilo(benchmark::State& state) {
    for (auto _ : state) {
        Report(state, Measure({NUBILO_LAUNCHER_PATH},
                              [](const char* home, int) { return LogHasLine(home, "首页加载完成"); }));
    }
}

void BM_MinimalWebView(benchmark::State& state) {
    const std::string page = "file://" NUBILO_WEBUI_DIR "/index.html#/newhome";
    for (auto _ : state) {
        Report(state, Measure({NUBILO_MIN_WEBVIEW_PATH, page},
                              [](const char*, int out) { return PipeSays(out, "loaded"); }));
    }
}

// 10 runs of each in the same process, one program after the other; medians are reported.
BENCHMARK(BM_Nubilo)->Iterations(1)->Repetitions(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MinimalWebView)->Iterations(1)->Repetitions(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Test mode: the launcher and its page talk to the stand-in on 127.0.0.1.
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    nubilo::standin::WriteToolBlock(fields);
    nubilo::standin::StandIn standin;
    standin.Listen(zoru::kApiPort);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    nubilo::standin::RemoveToolBlock();
    return 0;
}
