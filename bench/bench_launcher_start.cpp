// Start-up of the launcher beside the smallest Qt WebEngine program showing the same store page:
// the time from process start to the page's load finished, and the peak resident memory of the
// whole process tree (the web engine's helper processes included) until then.
// Both run on a private Xvfb display. They alternate run by run, after one uncounted warm-up each,
// so that load on the machine falls on both alike; the figure that counts is the per-round ratio.
// Usage: bench_launcher_start [--rounds N]   (31 rounds by default; other arguments are ignored)
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "hosts.h"
#include "process_bench.h"
#include "standin.h"
#include "toolblock_writer.h"

using namespace nubilo::bench;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 31;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));

    if (!LockTestPorts(300)) {
        std::fprintf(stderr, "bench_launcher_start: the test ports stayed locked by another run\n");
        return 1;
    }
    const Xvfb xvfb;
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "bench_launcher_start: Xvfb did not start\n");
        return 1;
    }
    // Test mode: the launcher and its page talk to the stand-in on 127.0.0.1.
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    nubilo::standin::WriteToolBlock(fields);
    nubilo::standin::StandIn standin;
    if (standin.Listen(zoru::kApiPort) != zoru::kApiPort) {
        std::fprintf(stderr, "bench_launcher_start: port %d is taken\n", zoru::kApiPort);
        nubilo::standin::RemoveToolBlock();
        return 1;
    }

    const std::string page = "file://" NUBILO_WEBUI_DIR "/index.html#/newhome";
    auto launcher = [&] {
        return Measure({NUBILO_LAUNCHER_PATH}, xvfb.display(),
                       [watch = std::shared_ptr<LogWatch>()](const std::string& home, int) mutable {
                           if (!watch) watch = std::make_shared<LogWatch>(home);
                           return watch->Says("首页加载完成");
                       });
    };
    auto minimal = [&] {
        return Measure({NUBILO_MIN_WEBVIEW_PATH, page}, xvfb.display(),
                       [](const std::string&, int out) { return PipeSays(out, "loaded"); });
    };

    const bool ok = CompareAlternating("bench_launcher_start", rounds, xvfb.display(), "Nubilo", launcher,
                                       "minimal view", minimal);
    nubilo::standin::RemoveToolBlock();
    return ok ? 0 : 1;
}
