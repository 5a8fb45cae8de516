// What waiting costs, against its floor. Each figure is the CPU time of a program's whole process
// tree (the web engine's helper processes included) over a stretch after settling, as a share of
// one core; the program and its floor run alternately, who goes first alternating too, so that
// load on the machine falls on both alike, and the figure that counts is the per-round ratio.
// - The player waiting in the account queue, in the server queue and on the queue-passed countdown
//   page (the stand-in's queues do not move meanwhile), each against min_queue_window: a window of
//   the player's size with the queue clock and the queue page's waiting animation, no web view.
//   Reported beside it: the same window with the queue page's layers under the clock, and the same
//   window with the web engine's library resident in it (mapped and read once; the player holds
//   the engine while it waits, as its game page loads behind the queue).
// - The launcher idle behind its store page against a bare web view showing the same page.
//   Reported beside it: the same view with the once-a-second timer the launcher keeps.
// - Reported only: the player on the game page with the stand-in's stream, and the player waiting
//   in the account queue together with the launcher behind its store page.
// Usage: bench_player_idle [--rounds N] [--seconds N] [--settle N] [--launcher-seconds N]
//                          [--only TEXT] [--player PATH] [--launcher PATH] [--breakdown 1]
//   5 rounds, 45 s, 10 s and 60 s by default; --only runs the cases whose name holds TEXT;
//   --player and --launcher measure other builds of the two programs; --breakdown 1 prints the
//   busiest threads of each measured tree.
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player_bench.h"

using namespace nubilo::bench;

namespace {

// The player's window on the benchmark's 1920 x 1080 screen: the game area at 80 % of the screen
// height in 16:9, the 70-pixel tool menu and the frame beside it, the 40-pixel title strip above.
constexpr int kPlayerWidth = 1536 + 70 + 13;
constexpr int kPlayerHeight = 40 + 2 + 864;
// The countdown page quits the player after 60 s.
constexpr int kCountdownRoom = 55;

// --breakdown: after each measurement, the threads that used the most.
bool g_breakdown = false;

using Sign = std::function<bool(const std::string& home, int out)>;

Sign LogSign(const char* stem, const char* text) {
    return [stem, text, watch = std::shared_ptr<LogWatch>()](const std::string& home, int) mutable {
        if (!watch) watch = std::make_shared<LogWatch>(home, stem);
        return watch->Says(text);
    };
}

Sign PipeSign(const char* word) {
    return [word, text = std::make_shared<PipeText>()](const std::string&, int out) {
        return text->Says(out, word);
    };
}

double Percent(long ns, int seconds) {
    return ns * 100.0 / 1e9 / seconds;
}

// The CPU time (ns) of what ran in `group` meanwhile when it counts, else of the tree's threads.
long UsedBetween(const CpuGroup& group, long group_before, const std::map<std::string, long>& before,
                 pid_t root, int seconds, const char* name) {
    const long group_after = group.UsedNs();
    const auto after = TreeThreadNs(root);
    const long threads = UsedNs(before, after);
    const bool whole = group_before >= 0 && group_after >= 0;
    const long used = whole ? group_after - group_before : threads;
    if (g_breakdown) {
        std::printf("  %s: %.3f %%\n", name, Percent(used, seconds));
        PrintThreadShares(before, after, seconds);
        if (whole)
            std::printf("    %7.3f %%  threads and processes that ended meanwhile\n",
                        Percent(used - threads, seconds));
    }
    return used;
}

// The share of a core that the tree of `argv` uses over `seconds`, `settle` s after its sign;
// -1 when it did not come up.
double IdlePercent(const std::vector<std::string>& argv, const std::string& display, const Sign& sign,
                   const std::function<void(const std::string&)>& prepare, int settle, int seconds) {
    double percent = -1;
    const CpuGroup group;
    Measure(
        argv, display, sign, prepare,
        [&](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::seconds(settle));
            const long group_before = group.UsedNs();
            const auto before = TreeThreadNs(pid);
            std::this_thread::sleep_for(std::chrono::seconds(seconds));
            percent =
                Percent(UsedBetween(group, group_before, before, pid, seconds, argv[0].c_str()), seconds);
        },
        &group);
    return percent;
}

struct Case {
    std::string name;
    std::function<double()> program;
    std::function<double()> floor;  // empty: reported without a floor
    const char* goal;               // the ratio to stay under, as text; empty: none
    // The floor with what the program must do beyond it anyway (reported, no goal); empty: none.
    std::function<double()> floor_plus = {};
    const char* floor_plus_name = "";
    // The floor holding what the program holds (reported, no goal); empty: none.
    std::function<double()> floor_holding = {};
    const char* floor_holding_name = "";
};

void Ratios(const std::string& name, const std::vector<double>& program, const std::vector<double>& floor) {
    std::vector<double> ratios;
    for (size_t i = 0; i < program.size(); ++i) ratios.push_back(program[i] / std::max(floor[i], 0.001));
    Row(name, ratios, "%12.2f");
}

void Rows(const Case& c, const std::vector<double>& program, const std::vector<double>& floor,
          const std::vector<double>& floor_plus, const std::vector<double>& floor_holding) {
    Row(c.name + " (% of a core)", program, "%12.3f");
    if (floor.empty()) return;
    Row("  its floor (% of a core)", floor, "%12.3f");
    Ratios(std::string("  ratio (goal ") + c.goal + ")", program, floor);
    if (!floor_plus.empty()) {
        Row(std::string("  floor ") + c.floor_plus_name + " (%)", floor_plus, "%12.3f");
        Ratios("  ratio to it", program, floor_plus);
    }
    if (!floor_holding.empty()) {
        Row(std::string("  floor ") + c.floor_holding_name + " (%)", floor_holding, "%12.3f");
        Ratios("  ratio to it", program, floor_holding);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known
    int rounds = 5;
    int seconds = 45;
    int settle = 10;
    int launcher_seconds = 60;
    std::string only;
    std::string player = NUBILO_PLAYER_PATH;
    std::string launcher = NUBILO_LAUNCHER_PATH;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--rounds") rounds = std::max(1, std::atoi(value));
        if (option == "--seconds") seconds = std::max(1, std::atoi(value));
        if (option == "--settle") settle = std::max(0, std::atoi(value));
        if (option == "--launcher-seconds") launcher_seconds = std::max(1, std::atoi(value));
        if (option == "--only") only = value;
        if (option == "--breakdown") g_breakdown = std::atoi(value) != 0;
        if (option == "--player") player = value;
        if (option == "--launcher") launcher = value;
    }
    const auto standin = StartStandIn("bench_player_idle");
    if (!standin) return 1;
    const Xvfb xvfb;
    if (xvfb.display().empty()) {
        std::fprintf(stderr, "bench_player_idle: Xvfb did not start\n");
        nubilo::standin::RemoveToolBlock();
        return 1;
    }
    const std::string& display = xvfb.display();

    nubilo::standin::QueueSettings account_wait;
    account_wait.account_length = 1000000;
    nubilo::standin::QueueSettings server_wait;
    server_wait.account_length = 0;
    server_wait.server_length = 1000000;
    // One place in the server queue, passed at the first status poll.
    nubilo::standin::QueueSettings passed;
    passed.account_length = 0;
    passed.server_length = 1;
    // A member enters the game on its own once the queue is passed.
    nubilo::standin::QueueSettings free_instance;
    free_instance.account_length = 0;
    free_instance.server_length = 0;

    const auto waiting_player = [&](const nubilo::standin::QueueSettings& queue, const char* sign,
                                    int settle_s, int seconds_s, bool member = false) {
        return [&, queue, sign, settle_s, seconds_s, member] {
            standin->SetQueue(queue);
            return IdlePercent(
                {player, "-p"}, display, LogSign("player", sign),
                [member](const std::string& home) { WriteSessionRecord(home, member); }, settle_s, seconds_s);
        };
    };
    const auto queue_floor = [&](const char* animation, int settle_s, int seconds_s, bool layers = false,
                                 bool engine = false) {
        return [&, animation, settle_s, seconds_s, layers, engine] {
            std::vector<std::string> argv = {NUBILO_MIN_QUEUE_WINDOW_PATH,
                                             std::string(NUBILO_QUEUE_RES_DIR "/") + animation,
                                             std::to_string(kPlayerWidth), std::to_string(kPlayerHeight)};
            if (layers) argv.push_back("layers");
            if (engine) argv.insert(argv.end(), {"resident", NUBILO_WEBENGINE_LIBRARY_PATH});
            return IdlePercent(argv, display, PipeSign("shown"), {}, settle_s, seconds_s);
        };
    };
    const char* const with_layers = "with the page's layers";
    const char* const with_engine = "with the web engine resident";
    const std::string store_page = "file://" NUBILO_WEBUI_DIR "/index.html#/newhome";
    const int countdown_settle = std::min(settle, 10);
    const int countdown_seconds = std::min(seconds, kCountdownRoom - countdown_settle);

    const std::vector<Case> cases = {
        {"account queue", waiting_player(account_wait, "账号排队应答", settle, seconds),
         queue_floor("wait_iSpt.png", settle, seconds), "1.3",
         queue_floor("wait_iSpt.png", settle, seconds, true), with_layers,
         queue_floor("wait_iSpt.png", settle, seconds, false, true), with_engine},
        {"server queue", waiting_player(server_wait, "排队状态：位置", settle, seconds),
         queue_floor("rank_iSpt.png", settle, seconds), "1.3",
         queue_floor("rank_iSpt.png", settle, seconds, true), with_layers,
         queue_floor("rank_iSpt.png", settle, seconds, false, true), with_engine},
        {"countdown page", waiting_player(passed, "可启动1", countdown_settle, countdown_seconds),
         queue_floor("rank_iSpt.png", countdown_settle, countdown_seconds), "1.3",
         queue_floor("rank_iSpt.png", countdown_settle, countdown_seconds, true), with_layers,
         queue_floor("rank_iSpt.png", countdown_settle, countdown_seconds, false, true), with_engine},
        {"launcher idle",
         [&] {
             return IdlePercent({launcher}, display, LogSign("shop", "首页加载完成"), {}, settle,
                                launcher_seconds);
         },
         [&] {
             return IdlePercent({NUBILO_MIN_WEBVIEW_PATH, store_page}, display, PipeSign("loaded"), {},
                                settle, launcher_seconds);
         },
         "1.5",
         [&] {
             return IdlePercent({NUBILO_MIN_WEBVIEW_PATH, store_page, "tick"}, display, PipeSign("loaded"),
                                {}, settle, launcher_seconds);
         },
         "with a 1 s timer"},
        {"game page", waiting_player(free_instance, "[2001]", settle, seconds, true), {}, ""},
        {"player and launcher",
         [&] {
             standin->SetQueue(account_wait);
             double percent = -1;
             const CpuGroup shop_group;
             const CpuGroup game_group;
             Measure(
                 {launcher}, display, LogSign("shop", "首页加载完成"), {},
                 [&](pid_t shop) {
                     Measure(
                         {player, "-p"}, display, LogSign("player", "账号排队应答"),
                         [](const std::string& home) { WriteSessionRecord(home); },
                         [&](pid_t game) {
                             std::this_thread::sleep_for(std::chrono::seconds(settle));
                             const long shop_group_before = shop_group.UsedNs();
                             const long game_group_before = game_group.UsedNs();
                             const auto shop_before = TreeThreadNs(shop);
                             const auto game_before = TreeThreadNs(game);
                             std::this_thread::sleep_for(std::chrono::seconds(seconds));
                             percent = Percent(UsedBetween(shop_group, shop_group_before, shop_before, shop,
                                                           seconds, launcher.c_str()) +
                                                   UsedBetween(game_group, game_group_before, game_before,
                                                               game, seconds, player.c_str()),
                                               seconds);
                         },
                         &game_group);
                 },
                 &shop_group);
             return percent;
         },
         {},
         ""},
    };

    const bool whole = CpuGroup().ok();
    std::printf(
        "%d rounds on Xvfb %s; CPU of each process tree over %d s (the launcher %d s, the countdown %d s) "
        "after %d s of settling; %s\n",
        rounds, display.c_str(), seconds, launcher_seconds, countdown_seconds, settle,
        whole ? "from a cgroup of each run: ended threads and processes included"
              : "no cgroup to be had: threads that ended between the two looks are missed");
    std::printf("%-30s%12s%12s%12s\n", "", "min", "median", "max");
    int status = 0;
    for (const Case& c : cases) {
        if (!only.empty() && c.name.find(only) == std::string::npos) continue;
        std::vector<double> program, floor, floor_plus, floor_holding;
        // The programs of a round, each round starting one further along.
        std::vector<std::pair<const std::function<double()>*, std::vector<double>*>> runs = {
            {&c.program, &program}};
        if (c.floor) runs.push_back({&c.floor, &floor});
        if (c.floor && c.floor_plus) runs.push_back({&c.floor_plus, &floor_plus});
        if (c.floor && c.floor_holding) runs.push_back({&c.floor_holding, &floor_holding});
        bool ok = true;
        for (int round = 0; round < rounds && ok; ++round) {
            for (size_t i = 0; i < runs.size() && ok; ++i) {
                const auto& [run, figures] = runs[(i + static_cast<size_t>(round)) % runs.size()];
                const double percent = (*run)();
                ok = percent >= 0;
                figures->push_back(percent);
            }
            if (!ok) {
                std::fprintf(stderr, "bench_player_idle: %s, round %d: a program did not come up\n",
                             c.name.c_str(), round + 1);
                status = 1;
            }
        }
        if (ok) Rows(c, program, floor, floor_plus, floor_holding);
    }
    nubilo::standin::RemoveToolBlock();
    return status;
}
