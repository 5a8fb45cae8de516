// Lines per second through the logger, from 1 and from 8 threads, each line opened, written and
// closed as in production.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_main.h"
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
    return nubilo::bench::RunInPrivateHome(argc, argv, "bench.log");
}
