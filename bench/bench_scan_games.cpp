// The local-game scan on a large tree: 2,000 folders, 20,000 files and 500 links to programs,
// scanned on the calling thread as the launcher does; the time of a whole scan and the memory it
// adds (resident size while the records are held, over the size before the first scan).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "bench_main.h"
#include "local_games.h"
#include "log.h"
#include "resident.h"

namespace {

QString g_root;
long g_resident_before = 0;
long g_resident_most = 0;

// 40 folders of 49 subfolders each (with the root's 40: 2,000), 10 files in every folder, and a
// link to a program in every fourth folder.
bool MakeTree(const QString& root) {
    int folders = 0;
    int links = 0;
    for (int a = 0; a < 40; ++a) {
        for (int b = 0; b <= 49; ++b) {
            const QString folder = b == 0 ? QString("%1/top%2").arg(root).arg(a)
                                          : QString("%1/top%2/sub%3").arg(root).arg(a).arg(b);
            if (!QDir().mkpath(folder)) return false;
            ++folders;
            for (int f = 0; f < 10; ++f) {
                QFile file(QString("%1/file%2%3").arg(folder).arg(f).arg(f == 0 ? ".exe" : ".dat"));
                if (!file.open(QIODevice::WriteOnly)) return false;
            }
            if (folders % 4 == 0 && links < 500) {
                if (!QFile::link(folder + "/file0.exe", folder + "/game.lnk")) return false;
                ++links;
            }
        }
    }
    return folders == 2000 && links == 500;
}

void BM_ScanGames(benchmark::State& state) {
    size_t records = 0;
    for (auto _ : state) {
        std::map<std::string, boost::property_tree::ptree> games;
        int counter = 0;
        ScanGames(games, counter, g_root);
        g_resident_most = std::max(g_resident_most, nubilo::bench::ResidentKiB());
        records = games.size();
        benchmark::DoNotOptimize(games);
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["extra_MiB"] = static_cast<double>(g_resident_most - g_resident_before) / 1024.0;
}
BENCHMARK(BM_ScanGames)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->UseRealTime()
    ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

}  // namespace

int main(int argc, char** argv) {
    return nubilo::bench::RunInPrivateHome(argc, argv, "shop.log", [](const std::string& home) {
        g_root = QString::fromStdString(home) + "/games";
        if (!MakeTree(g_root)) return 2;
        g_resident_before = nubilo::bench::ResidentKiB();
        return 0;
    });
}
