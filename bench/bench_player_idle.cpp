// A player that waits in a queue should cost next to nothing: the CPU time of the player and its
// web-engine processes over a minute, after ten seconds of settling, once held in the account
// queue and once in the server queue (the stand-in's queues do not move meanwhile).
// Usage: bench_player_idle [--seconds N] [--settle N]   (60 and 10 by default)
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "player_bench.h"

using namespace nubilo::bench;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    int seconds = 60;
    int settle = 10;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--settle") == 0) settle = std::max(0, std::atoi(argv[i + 1]));
    }
    const auto standin = StartStandIn("bench_player_idle");
    if (!standin) return 1;
    const Xvfb xvfb;
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "bench_player_idle: Xvfb did not start\n");
        nubilo::standin::RemoveToolBlock();
        return 1;
    }
    static const long ticks_per_s = ::sysconf(_SC_CLK_TCK);

    struct Case {
        const char* name;
        const char* waiting_line;  // the player's log line that says it waits there
        nubilo::standin::QueueSettings queue;
    };
    nubilo::standin::QueueSettings account_wait;
    account_wait.account_length = 1000000;
    nubilo::standin::QueueSettings server_wait;
    server_wait.account_length = 0;
    server_wait.server_length = 1000000;
    const Case cases[] = {{"account queue", "账号排队应答", account_wait},
                          {"server queue", "排队状态：位置", server_wait}};

    int status = 0;
    std::printf("CPU time over %d s after %d s of settling, player and web-engine processes\n", seconds, settle);
    std::printf("%-16s%14s%14s\n", "", "CPU (ms)", "% of a core");
    for (const Case& c : cases) {
        standin->SetQueue(c.queue);
        double cpu_ms = -1;
        const Run run = Measure(
            {NUBILO_PLAYER_PATH, "-p"}, xvfb.display(),
            [&, watch = std::shared_ptr<LogWatch>()](const std::string& home, int) mutable {
                if (!watch) watch = std::make_shared<LogWatch>(home, "player");
                return watch->Says(c.waiting_line);
            },
            WriteSessionRecord,
            [&](pid_t pid) {
                std::this_thread::sleep_for(std::chrono::seconds(settle));
                const long before = TreeCpuTicks(pid);
                std::this_thread::sleep_for(std::chrono::seconds(seconds));
                const long after = TreeCpuTicks(pid);
                cpu_ms = (after - before) * 1000.0 / ticks_per_s;
            });
        if (!run.ok || cpu_ms < 0) {
            std::fprintf(stderr, "bench_player_idle: %s: the player did not come to wait\n", c.name);
            status = 1;
            continue;
        }
        std::printf("%-16s%14.0f%14.3f\n", c.name, cpu_ms, cpu_ms / (seconds * 1000.0) * 100.0);
    }
    nubilo::standin::RemoveToolBlock();
    return status;
}
