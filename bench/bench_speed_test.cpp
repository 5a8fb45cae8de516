// The launcher's speed test and download status against the in-process stand-in, in one launcher
// process with its store page: (a) how long the test_speed slot takes and when the page has the
// result (5 s of measuring, ping to 127.0.0.1); (b) 10,000 download notices sent from a worker
// thread: whether they reach the page complete and in order, how long that takes, and the
// process's resident memory before and after. Run under a display (xvfb-run -a).
#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "mainthread.h"
#include "download.h"
#include "download_status.h"
#include "hosts.h"
#include "log.h"
#include "mainwindow.h"
#include "mychannel.h"
#include "mywebengineview.h"
#include "portslock.h"
#include "resident.h"
#include "signal_waits.h"
#include "standin.h"
#include "startup.h"
#include "toolblock_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
using nubilo::bench::ResidentKiB;
constexpr int kRuns = 5;
constexpr int kNotices = 10000;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Lets the event loop run for a while (pending page work, timers).
void Settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QVariant Js(QWebEnginePage* page, const QString& script) {
    QVariant result;
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    page->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        loop.quit();
    });
    loop.exec();
    return result;
}

void Summary(const char* what, std::vector<double> values, const char* unit) {
    std::sort(values.begin(), values.end());
    std::printf("%-40s min %10.3f  median %10.3f  max %10.3f %s\n", what, values.front(),
                values[values.size() / 2], values.back(), unit);
}

}  // namespace

int main(int argc, char** argv) {
    // A private home: the launcher's data folder and web profile stay out of the user's.
    QTemporaryDir home;
    ::setenv("HOME", qPrintable(home.path()), 1);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    QApplication app(argc, argv);
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    nubilo::standin::WriteToolBlock(fields);
    zoru::Init("shop.log");
    DL_Init(nullptr);
    DL_SetMainThreadCallback(zoru::PostToMainThread);
    InstallLauncherHooks();
    // Tests of other checkouts may be using the stand-in's fixed ports.
    nubilo::test::PortsLock ports_lock;
    nubilo::standin::StandIn standin;
    if (standin.Listen(zoru::kApiPort) != zoru::kApiPort ||
        standin.Listen(zoru::kDownloadPort) != zoru::kDownloadPort) {
        std::fprintf(stderr, "bench_speed_test: the stand-in's ports are taken\n");
        nubilo::standin::RemoveToolBlock();
        return 1;
    }
    int code = 0;
    {
        MainWindow::end_process = [](int) {};
        MainWindow window;
        window.show();
        nubilo::test::StoreCallCounter calls(window.view());
        if (!calls.Install()) {
            std::fprintf(stderr, "bench_speed_test: the store page did not come up\n");
            nubilo::standin::RemoveToolBlock();
            return 1;
        }
        auto* channel = static_cast<MyChannel*>(window.view()->channel());

        // (a) One measurement after the other.
        std::vector<double> returned_ms, result_s;
        for (int run = 0; run < kRuns; ++run) {
            const int before = calls.Count("testSpeedResult");
            const auto start = Clock::now();
            channel->test_speed("bench", "", 1001, "3", "127.0.0.1");
            const auto returned = Clock::now();
            if (!calls.WaitFor("testSpeedResult", before + 1, 15000)) {
                std::fprintf(stderr, "bench_speed_test: no result in run %d\n", run + 1);
                code = 1;
                break;
            }
            returned_ms.push_back(Ms(returned - start));
            result_s.push_back(Ms(Clock::now() - start) / 1000.0);
        }
        if (!returned_ms.empty()) {
            std::printf("speed test, %zu runs\n", returned_ms.size());
            std::printf("test_speed returns, each run:");
            for (double ms : returned_ms) std::printf(" %.3f", ms);
            std::printf(" ms\n");
            Summary("test_speed returns (goal < 1 ms)", returned_ms, "ms");
            Summary("page has the result (goal < 5.5 s)", result_s, "s");
        }

        // (b) Download notices from a worker thread; the page checks their order by game id (and
        // no longer counts calls in its title, which would cost memory of its own).
        Js(window.view()->page(), R"((function () {
            var calls = window.storeCalls;
            window.benchSeen = 0;
            window.benchOrdered = true;
            calls.push = function (call) {
                var info = JSON.parse(call.args[0]);
                if (info.gameId !== window.benchSeen + 1) window.benchOrdered = false;
                window.benchSeen = info.gameId;
                return Array.prototype.push.apply(calls, arguments);
            };
        })(); true)");
        Settle(2000);
        const long rss_before = ResidentKiB();
        const auto start = Clock::now();
        std::thread worker([] {
            for (int i = 1; i <= kNotices; ++i) {
                DownloadGameStatus status;
                status.gameId = i;
                status.noticeType = 1 + (i - 1) % 4;
                status.code = "C";
                status.code += std::to_string(i);
                status.progress = i % 100;
                status.completeSize = static_cast<uint64_t>(i) * 1000;
                status.totalSize = 20000000;
                status.speed = 500000;
                OnDownloadGameCallback(status);
            }
        });
        worker.join();
        const double posting_ms = Ms(Clock::now() - start);
        // Page scripts run in the order they were sent: a script sent after the last notice's
        // answers once every notice has run.
        int seen = 0;
        bool ordered = false;
        {
            QEventLoop loop;
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);
            zoru::PostToMainThread([&] {
                window.view()->page()->runJavaScript("[window.benchSeen, window.benchOrdered]",
                                                     [&](const QVariant& value) {
                                                         seen = value.toList().value(0).toInt();
                                                         ordered = value.toList().value(1).toBool();
                                                         loop.quit();
                                                     });
            });
            loop.exec();
        }
        const bool all = seen == kNotices;
        const double reached_ms = Ms(Clock::now() - start);
        const long rss_right_after = ResidentKiB();
        Settle(3000);
        const long rss_after = ResidentKiB();
        // What the allocator keeps for reuse, apart from what is still in use.
        ::malloc_trim(0);
        const long rss_trimmed = ResidentKiB();
        std::printf("download notices: %d sent from a worker thread (%.1f ms to send)\n", kNotices,
                    posting_ms);
        std::printf("  all reached the page: %s (%d seen, in order: %s) after %.1f ms\n", all ? "yes" : "no",
                    seen, ordered ? "yes" : "no", reached_ms);
        std::printf(
            "  resident memory, MiB: before %.1f, right after %.1f, 3 s later %.1f (%+.1f; goal within 5), "
            "after malloc_trim %.1f (%+.1f)\n",
            rss_before / 1024.0, rss_right_after / 1024.0, rss_after / 1024.0,
            (rss_after - rss_before) / 1024.0, rss_trimmed / 1024.0, (rss_trimmed - rss_before) / 1024.0);
        if (!all || !ordered || seen != kNotices) code = 1;
    }
    DL_Cleanup();
    nubilo::standin::RemoveToolBlock();
    zoru::Cleanup();
    return code;
}
