// Start-up of the launcher beside the smallest Qt WebEngine program showing the same store page:
// the time from process start to the page's load finished, and the peak resident memory of the
// whole process tree (the web engine's helper processes included) until then; the launcher's time
// split by the lines of its log, up to the page's first answer through the bridge, and the minimal
// view's by the steps it prints; both from the moment their own code starts (a preloaded probe).
// Both run on a private Xvfb display. They alternate run by run, after one uncounted warm-up each,
// so that load on the machine falls on both alike; the figure that counts is the per-round ratio.
// The launcher's window is 80 % of the screen (1536 x 864 on the benchmark's 1920 x 1080 display),
// the minimal view 1245 x 720; with --bare-size the launcher's size rate is set so that its window
// is 1245 x 700, which shows what the larger window costs.
// --launcher runs another build of the launcher (the Nubilo of another bundle); --against sets a
// second launcher build in the minimal view's place, to weigh a change run after run.
// Usage: bench_launcher_start [--rounds N] [--bare-size] [--launcher PATH] [--against PATH]
//   (31 rounds by default; other arguments are ignored)
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "hosts.h"
#include "process_bench.h"
#include "standin.h"
#include "toolblock_writer.h"

using namespace nubilo::bench;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    int rounds = 31;
    bool bare_size = false;
    std::string program = NUBILO_LAUNCHER_PATH;
    std::string against;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--launcher") == 0 && i + 1 < argc) program = argv[i + 1];
        if (std::strcmp(argv[i], "--against") == 0 && i + 1 < argc) against = argv[i + 1];
        if (std::strcmp(argv[i], "--bare-size") == 0) bare_size = true;
    }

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
    // Where the launcher's time goes: the log line that ends each stretch, from the process start.
    const Stretches stretches{
        {"process and Qt start, log opened", "编译时间"},
        {"log and settings, folders, web cache", "清理缓存"},
        {"tool block, HTTP library, fonts", "开始创建主窗口"},
        {"main window form, bridge and profile", "网页存储"},
        {"home page asked for", "开始加载首页"},
        {"queue reader", "MQ线程已启动"},
        {"database and offline cache", "数据库已就绪"},
        {"rest of the main window", "主窗口构造完成"},
        {"first paint of the window", "主窗口首次绘制"},
        {"page loaded", "首页加载完成"},
        // The page's catalogue, asked for through the bridge (is_test) and logged through it.
        {"bridge ready: the page's first answers", "H5|游戏列表"},
    };
    const std::vector<const char*> texts = LineTexts(stretches);
    // Both programs' splits start with the moment their own code runs, after the libraries they
    // link are loaded and set up (the preloaded probe); the minimal view's own steps follow.
    Stretches launcher_rows{{"libraries loaded, main entered", ""}};
    launcher_rows.insert(launcher_rows.end(), stretches.begin(), stretches.end());
    const Stretches minimal_rows{
        {"libraries loaded, main entered", ""},
        {"QApplication made", "app"},
        {"view, default profile, page asked for", "asked"},
        {"window shown", "shown"},
        {"first paint of the window", "painted"},
        {"page loaded", "loaded"},
    };
    std::vector<const char*> minimal_steps;
    for (size_t i = 1; i < minimal_rows.size(); ++i) minimal_steps.push_back(minimal_rows[i].second);
    // One launcher build's runs, each adding its split to `splits`.
    const auto launcher = [&](const std::string& path, std::vector<std::vector<double>>& splits) {
        return [&, path, out = &splits] {
            auto started = std::make_shared<std::chrono::system_clock::time_point>();
            auto home = std::make_shared<std::string>();
            return Measure(
                {path}, xvfb.display(),
                [home, watch = std::shared_ptr<LogWatch>()](const std::string& at, int) mutable {
                    if (!watch) watch = std::make_shared<LogWatch>(at);
                    *home = at;
                    return watch->Says("首页加载完成");
                },
                [started, bare_size](const std::string& home) {
                    if (bare_size) {
                        // 1245 / 1920, exact as a float: 1245 x 700 on the display.
                        std::filesystem::create_directories(home + "/.RudoRezu");
                        std::ofstream(home + "/.RudoRezu/Nubilo.ini") << "[Window]\nsize_rate=0.6484375\n";
                    }
                    *started = std::chrono::system_clock::now();
                },
                // The bridge's first answers, and the steps that may follow the page, come after
                // the load; the time that counts is taken.
                [&, out, started, home](pid_t) {
                    LogWatch catalogue(*home), store(*home);
                    bool answered = false, stored = false;
                    const auto until = Clock::now() + std::chrono::seconds(10);
                    while (!(answered && stored) && Clock::now() < until) {
                        answered = answered || catalogue.Says("H5|游戏列表");
                        stored = stored || store.Says("数据库已就绪");
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    }
                    std::vector<double> split{MainEntered(*home, *started)};
                    const std::vector<double> lines = LogMilestones(*home, "shop", *started, texts);
                    split.insert(split.end(), lines.begin(), lines.end());
                    out->push_back(std::move(split));
                },
                nullptr, NUBILO_MAIN_PROBE_PATH);
        };
    };
    std::vector<std::vector<double>> minimal_splits;
    auto minimal = [&] {
        auto started = std::make_shared<std::chrono::system_clock::time_point>();
        return Measure(
            {NUBILO_MIN_WEBVIEW_PATH, page}, xvfb.display(),
            [&, started, text = std::make_shared<PipeText>()](const std::string& home, int out) {
                if (!text->Says(out, "loaded\n")) return false;
                std::vector<double> split{MainEntered(home, *started)};
                const std::vector<double> steps = text->Steps(*started, minimal_steps);
                split.insert(split.end(), steps.begin(), steps.end());
                minimal_splits.push_back(std::move(split));
                return true;
            },
            [started](const std::string&) { *started = std::chrono::system_clock::now(); }, {}, nullptr,
            NUBILO_MAIN_PROBE_PATH);
    };

    std::vector<std::vector<double>> splits, other_splits;
    const bool ok =
        against.empty()
            ? CompareAlternating("bench_launcher_start", rounds, xvfb.display(), "Nubilo",
                                 launcher(program, splits), "minimal view", minimal)
            : CompareAlternating("bench_launcher_start", rounds, xvfb.display(), "Nubilo",
                                 launcher(program, splits), "other Nubilo", launcher(against, other_splits));
    if (ok) PrintLogSplit("the launcher", launcher_rows, splits, "not in every log");
    if (ok && against.empty())
        PrintLogSplit("the minimal view", minimal_rows, minimal_splits, "not every run");
    if (ok && !against.empty())
        PrintLogSplit("the other launcher", launcher_rows, other_splits, "not in every log");
    nubilo::standin::RemoveToolBlock();
    return ok ? 0 : 1;
}
