// Lines per second through the logger, from 1 and from 8 threads, each line opened, written and
// closed as in production; and the masking of secrets alone, on a plain line, on a line of 64 KiB
// full of escapes, and with the most secrets held; and a flood into a full day file.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_main.h"
#include "config.h"
#include "log.h"
#include "redact.h"
#include "secrets.h"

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

// The program's own first, then values pages stored, up to both bounds.
static void HoldSecrets(std::size_t count) {
    zoru::detail::ForgetSecrets();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string secret = "held-secret-" + std::to_string(i) + "-Zq8vX2pL";
        if (i < zoru::kMostOwnSecrets)
            zoru::RegisterSecret(secret);
        else
            zoru::RegisterStoredSecret(secret);
    }
}

static void BM_MaskPlainLine(benchmark::State& state) {
    HoldSecrets(static_cast<std::size_t>(state.range(0)));
    const std::string line = "请求完成：url=/api/ping?gameId=1004 code=200 size=00001000 userId=10086";
    for (auto _ : state) benchmark::DoNotOptimize(zoru::MaskSecrets(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_MaskPlainLine)->Arg(4)->Arg(zoru::kMostOwnSecrets + zoru::kMostStoredSecrets);

// The worst kind of line: every decoder finds work, and secret words stand all over it.
static void BM_MaskEscapedLine(benchmark::State& state) {
    HoldSecrets(static_cast<std::size_t>(state.range(0)));
    std::string line;
    while (line.size() < static_cast<std::size_t>(state.range(1)))
        line += "{\\\"token\\\":\\\"a%2Bb%25c\\u0041\\\"} ";
    for (auto _ : state) benchmark::DoNotOptimize(zoru::MaskSecrets(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_MaskEscapedLine)
    ->Args({4, 1024})
    ->Args({4, 16 * 1024})
    ->Args({4, 64 * 1024})
    ->Args({32, 64 * 1024});

// A flood of 1 KiB lines into a full day file: what each dropped line still costs, and the bytes
// that reach the disk (the file stays at its bound).
static void BM_FloodFullDayFile(benchmark::State& state) {
    const std::size_t bound = zoru::g_day_file_bytes;
    zoru::g_day_file_bytes = 64 * 1024;
    const std::string text(1024, 'f');
    for (auto _ : state) zoru::Log(zoru::info, "H5|{}", text);
    zoru::FlushDroppedCount();
    zoru::g_day_file_bytes = bound;
    std::uintmax_t written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(zoru::GetDataPath() + "/log"))
        if (entry.path().filename().string().starts_with("bench-")) written += entry.file_size();
    state.SetItemsProcessed(state.iterations());
    state.counters["log_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_FloodFullDayFile)->UseRealTime();

int main(int argc, char** argv) {
    return nubilo::bench::RunInPrivateHome(argc, argv, "bench.log");
}
