// Lines per second through the logger, from 1 and from 8 threads, each line opened, written and
// closed as in production; and the masking of secrets alone, on a plain line, on a line of 64 KiB
// full of escapes, and with the most secrets held; a flood into a full day file; and what a page's
// registration of a secret costs, with the search built at once (as each registration did) and
// built at the next line, alternated run by run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

constexpr std::size_t kMostSecrets = zoru::kMostFixedSecrets + zoru::kNamedSecrets + zoru::kMostOwnSecrets +
                                     zoru::kMostRecordSecrets + zoru::kMostPageSecrets;

// A value of `length` bytes (at least the few that tell it from the others).
static std::string Value(const std::string& head, std::size_t i, std::size_t length) {
    std::string value = head + std::to_string(i) + "-Zq8vX2pL";
    if (value.size() < length) value.append(length - value.size(), 'v');
    return value;
}

// The machine's ids, the program's named ones (each with the value it replaced), the replies' values,
// a login record's, then values pages stored, up to every bound; each of `length` bytes.
static void HoldSecrets(std::size_t count, std::size_t length = 0) {
    zoru::detail::ForgetSecrets();
    boost::property_tree::ptree record;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string secret = Value("held-secret-", i, length);
        if (i < zoru::kMostFixedSecrets) {
            zoru::RegisterFixedSecret(secret);
        } else if (i < zoru::kMostFixedSecrets + zoru::kNamedSecrets) {
            // Each place replaced once: the value before it is held too.
            const auto which = static_cast<zoru::NamedSecret>(i - zoru::kMostFixedSecrets);
            zoru::RegisterNamedSecret(which, Value("held-before-", i, length));
            zoru::RegisterNamedSecret(which, secret);
        } else if (i < zoru::kMostFixedSecrets + zoru::kNamedSecrets + zoru::kMostOwnSecrets) {
            zoru::RegisterSecret(secret);
        } else if (record.size() < zoru::kMostRecordSecrets) {
            record.put("token" + std::to_string(i), secret);
        } else {
            zoru::RegisterPageSecret(secret);
        }
    }
    zoru::RegisterRecordSecretMembers(record);
    zoru::detail::BuildSearchNow();
}

static void BM_MaskPlainLine(benchmark::State& state) {
    HoldSecrets(static_cast<std::size_t>(state.range(0)));
    const std::string line = "请求完成：url=/api/ping?gameId=1004 code=200 size=00001000 userId=10086";
    for (auto _ : state) benchmark::DoNotOptimize(zoru::MaskSecrets(line));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}
BENCHMARK(BM_MaskPlainLine)->Arg(4)->Arg(kMostSecrets);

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
    for (auto _ : state) zoru::Log(zoru::debug, "H5|{}", text);
    zoru::g_day_file_bytes = bound;
    std::uintmax_t written = 0;
    for (const auto& entry : std::filesystem::directory_iterator(zoru::GetDataPath() + "/log"))
        if (entry.path().filename().string().starts_with("bench-")) written += entry.file_size();
    state.SetItemsProcessed(state.iterations());
    state.counters["log_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_FloodFullDayFile)->UseRealTime();

static double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}
static double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

// A page's save of a value under a secret's name with every tier full of values of range(1)
// bytes: range(0) is 1 when the search is built at the registration (each registration's cost
// before it was deferred), 0 when the next line builds it.
static void BM_RegisterPageSecret(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(1));
    HoldSecrets(kMostSecrets, length);
    const bool at_once = state.range(0) == 1;
    std::size_t n = 0;
    for (auto _ : state) {
        zoru::RegisterPageSecret(Value("page-secret-", n++, length));
        if (at_once) zoru::detail::BuildSearchNow();
    }
    state.SetItemsProcessed(state.iterations());
}
// What a registration costs where the page waits (its bridge call) and, with the next line, where
// the search is built.
static void BM_RegisterPageSecretThenLine(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(1));
    HoldSecrets(kMostSecrets, length);
    const int registrations = static_cast<int>(state.range(0));
    const std::string line = "H5|页面记录 userId=10086";
    std::size_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < registrations; ++i) zoru::RegisterPageSecret(Value("page-secret-", n++, length));
        benchmark::DoNotOptimize(zoru::MaskSecrets(line));
    }
    state.SetItemsProcessed(state.iterations() * registrations);
}
BENCHMARK(BM_RegisterPageSecret)
    ->Args({1, 24})
    ->Args({0, 24})
    ->Args({1, 4096})
    ->Args({0, 4096})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RegisterPageSecretThenLine)
    ->Args({1, 24})
    ->Args({64, 24})
    ->Args({1, 4096})
    ->Args({64, 4096})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true);

// A reply read where the user waits (a queue reply on the GUI thread): its named member and
// range(0) other secret-named members registered, then a line, with every tier full.
static void BM_RegisterReplyThenLine(benchmark::State& state) {
    HoldSecrets(kMostSecrets, 24);
    const auto members = static_cast<std::size_t>(state.range(0));
    const std::string line = "排队状态：位置4，可启动0，预计等待时间1分钟";
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        boost::property_tree::ptree reply;
        reply.put("returnCode", "000000");
        reply.put("resultData.password", Value("lent-password-", n, 24));
        for (std::size_t i = 0; i < members; ++i)
            reply.put("resultData.couponTicket" + std::to_string(i), Value("coupon-", n * members + i, 24));
        ++n;
        state.ResumeTiming();
        zoru::RegisterSecretMembers(reply, {{"resultData.password", zoru::NamedSecret::LentPassword}});
        benchmark::DoNotOptimize(zoru::MaskSecrets(line));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (members + 1)));
}
BENCHMARK(BM_RegisterReplyThenLine)
    ->Arg(64)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    // The repetitions of the benchmarks compared run in turn, not one benchmark's all at once.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    return nubilo::bench::RunInPrivateHome(count, args.data(), "bench.log");
}
