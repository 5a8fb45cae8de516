// The one-click error report's body, built on the GUI thread: two 3 MiB logs and 64 KiB of system
// information. Goal: under 20 ms and under 8 MiB of extra memory (resident size while a body is
// held, over the size before the first build).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <string>

#include "msgbox.h"
#include "resident.h"

namespace {

QTemporaryDir* g_dir = nullptr;
std::string g_player_log;
std::string g_provider_log;
std::string g_system_info;
long g_resident_before = 0;
long g_resident_most = 0;

std::string WriteLog(const char* name, char fill) {
    const QString path = g_dir->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    std::string line(127, fill);
    line += '\n';
    for (int i = 0; i < 3 * 1024 * 1024 / 128; ++i) file.write(line.data(), static_cast<qint64>(line.size()));
    return path.toStdString();
}

void BuildBody(benchmark::State& state) {
    for (auto _ : state) {
        std::string boundary;
        std::string body = MsgBox::ErrorReportBody(g_player_log.c_str(), g_provider_log.c_str(), g_system_info, boundary);
        g_resident_most = std::max(g_resident_most, nubilo::bench::ResidentKiB());
        benchmark::DoNotOptimize(body.data());
    }
    state.counters["extra_MiB"] = static_cast<double>(g_resident_most - g_resident_before) / 1024.0;
}
BENCHMARK(BuildBody)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    g_player_log = WriteLog("player.log", 'p');
    g_provider_log = WriteLog("provider.log", 'q');
    g_system_info.assign(64 * 1024, 's');
    g_resident_before = nubilo::bench::ResidentKiB();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
