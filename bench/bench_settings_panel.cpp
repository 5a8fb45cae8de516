// The player's settings panel: the main window builds it in its constructor, so it adds to the
// player's start, and the settings button opens it. Goals (median): under 50 ms to construct with
// its form and pictures, under 20 ms to open on the picture page the first time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "gameargs.h"
#include "panel_host.h"
#include "settingswidget.h"

namespace {

zoru::GameArgumentsRecord g_record{};

void Construct(benchmark::State& state) {
    QWidget window;
    for (auto _ : state) {
        auto panel = std::make_unique<SettingsWidget>(&window);
        benchmark::DoNotOptimize(panel.get());
        state.PauseTiming();
        panel.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// A fresh panel each time: the first opening polishes and lays out every widget of the page.
void Open(benchmark::State& state) {
    QWidget window;
    for (auto _ : state) {
        state.PauseTiming();
        auto panel = std::make_unique<SettingsWidget>(&window);
        state.ResumeTiming();
        panel->SetSettingsMode();
        panel->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        panel.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

double Min(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

double Max(const std::vector<double>& v) {
    return *std::max_element(v.begin(), v.end());
}

BENCHMARK(Construct)->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max)->ReportAggregatesOnly(true);
BENCHMARK(Open)->Unit(benchmark::kMillisecond)->Repetitions(7)->ComputeStatistics("min", Min)->ComputeStatistics("max", Max)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // A private home, so the panel's settings reads create no data folder of the user.
    QTemporaryDir home;
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    g_record.game_id = 1001;
    std::strcpy(g_record.rooter, "1,2");
    PanelHost& host = GetPanelHost();
    host.cloud_platform = [] { return 0; };
    host.record = []() -> const zoru::GameArgumentsRecord& { return g_record; };
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
