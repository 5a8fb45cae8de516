// Start of the player beside the smallest Qt WebEngine program showing the same game page: the
// player is started as the launcher starts it (a session record and "-p") against the stand-in,
// whose first account-queue reply says wait; the time runs from the process start to the log line
// of that reply (the queue page is painted in the same turn of the event loop), the minimal view's
// to its page's load; the player's time split by the lines of its log. Peak resident memory of
// each process tree, web-engine helpers included.
// The two alternate run by run on a private Xvfb display, after one uncounted warm-up each.
// Usage: bench_player_start [--rounds N]   (10 rounds by default; other arguments are ignored)
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player_bench.h"

using namespace nubilo::bench;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    int rounds = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));

    const auto standin = StartStandIn("bench_player_start");
    if (!standin) return 1;
    const Xvfb xvfb;
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "bench_player_start: Xvfb did not start\n");
        nubilo::standin::RemoveToolBlock();
        return 1;
    }
    // Every start meets a queue that says wait first.
    nubilo::standin::QueueSettings queue;
    queue.account_length = 1000;
    standin->SetQueue(queue);

    const std::string page = "file://" NUBILO_WEBUI_DIR "/gameplay/index.html#/";
    // Where the player's time goes: the log line that ends each stretch, from the process start.
    const Stretches stretches{
        {"process and Qt start, log opened", "编译时间"},
        {"record, checks, service, engine env", "开始创建主窗口"},
        {"main window construction", "主窗口构造完成"},
        {"up to the first show", "显示主窗口"},
        {"first show to the queue request", "请求账号排队"},
        {"request to its reply on the GUI", "账号排队应答"},
        // Not a stretch of this road: where the web engine's start falls on it.
        {"the web engine's profile made", "网页存储"},
    };
    const std::vector<const char*> texts = LineTexts(stretches);
    std::vector<std::vector<double>> splits;
    auto player = [&] {
        auto started = std::make_shared<std::chrono::system_clock::time_point>();
        return Measure(
            {NUBILO_PLAYER_PATH, "-p"}, xvfb.display(),
            [&, started, watch = std::shared_ptr<LogWatch>()](const std::string& home, int) mutable {
                if (!watch) watch = std::make_shared<LogWatch>(home, "player");
                if (!watch->Says("账号排队应答")) return false;
                splits.push_back(LogMilestones(home, "player", *started, texts));
                return true;
            },
            [started](const std::string& home) {
                WriteSessionRecord(home);
                *started = std::chrono::system_clock::now();
            });
    };
    auto minimal = [&] {
        return Measure({NUBILO_MIN_WEBVIEW_PATH, page}, xvfb.display(),
                       [text = std::make_shared<PipeText>()](const std::string&, int out) {
                           return text->Says(out, "loaded\n");
                       });
    };

    const bool ok = CompareAlternating("bench_player_start", rounds, xvfb.display(), "player", player,
                                       "minimal view", minimal);
    if (ok) PrintLogSplit("the player", stretches, splits, "after the reply");
    nubilo::standin::RemoveToolBlock();
    return ok ? 0 : 1;
}
