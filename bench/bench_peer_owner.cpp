// What the order service pays at each accept to learn who connected, on a machine with 10,000
// other TCP sockets (connected pairs on 127.0.0.1): by the kernel's socket diagnostics, and by the
// tables where those cannot tell (a kernel without them for TCP, a sandbox that refuses them).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <unistd.h>

#include <cstdio>

#include "loopback_sockets.h"
#include "sysinfo.h"

namespace {

constexpr int kOtherSockets = 10000;

void Lookup(benchmark::State& state, const char* diagnostics) {
    zoru::detail::SetSocketDiagForTest(nubilo::test::SocketDiagnostics(diagnostics));
    nubilo::test::LoopbackConnection connection("IPv4", ::geteuid());
    if (!connection.ok()) return state.SkipWithError("no loopback connection");
    for (auto _ : state) {
        const auto owner = connection.PeerOwner();
        if (!owner || *owner != ::geteuid()) return state.SkipWithError("the owner not found");
        benchmark::DoNotOptimize(owner);
    }
    zoru::detail::SetSocketDiagForTest(nullptr);
}

BENCHMARK_CAPTURE(Lookup, kernel, "kernel")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Lookup, no_tcp_diagnostics, "no TCP diagnostics")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Lookup, diagnostics_refused, "refused")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    nubilo::test::LoopbackSockets others;
    const QString opened = others.Open(kOtherSockets);
    if (!opened.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(opened));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
