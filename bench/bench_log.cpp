// Lines per second through the logger, from 1 and from 8 threads, each line opened, written and
// closed as in production.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config.h"
#include "log.h"

static void BM_LogLine(benchmark::State& state) {
    for (auto _ : state)
        zoru::Log(zoru::info, "请求完成：url={} code={} size={hex}", std::string("/api/ping"), 200, 4096);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine)->Threads(1)->Threads(8)->UseRealTime();

static void BM_SuppressedLine(benchmark::State& state) {
    for (auto _ : state) zoru::Log(zoru::trace, "dropped {}", 1);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SuppressedLine);

int main(int argc, char** argv) {
    char home[] = "/tmp/nubilo-bench-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("HOME", home, 1);
    QCoreApplication app(argc, argv);
    zoru::Init("bench.log");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
