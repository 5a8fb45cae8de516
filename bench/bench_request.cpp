// DL_Request against the in-process stand-in: (a) sequential synchronous GETs beside the same
// GETs made by a plain libcurl easy-handle loop (a fresh handle per request, as DL_Request makes
// one per attempt); (b) 500 asynchronous requests in flight at once, delivered on the GUI thread,
// with the peak resident memory while they run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "download.h"
#include "log.h"
#include "resident.h"
#include "standin.h"

namespace {

using nubilo::bench::ResidentKiB;

nubilo::standin::StandIn* g_standin = nullptr;
// DL_Request time over plain libcurl time, per run of BM_Interleaved.
std::vector<double> g_ratios;

std::string Url(const char* path) {
    return (g_standin->BaseUrl() + path).toStdString();
}

// libcurl's write callback; userp must be the std::string given as CURLOPT_WRITEDATA. It may run
// several times per reply, so it appends, and returning any other count than it was handed would
// abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* userp) {
    static_cast<std::string*>(userp)->append(data, size * count);
    return size * count;
}

// One GET the plain way: a fresh easy handle with the same options and header lines.
bool PlainGet(const std::string& url, curl_slist* headers) {
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A status of 400 or more makes curl_easy_perform fail, so an error reply cannot count as a
    // good request.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "zoru_nubigame/1.0");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // libcurl keeps only the pointer, so the list must outlive the transfer; it stays the
    // caller's, which reuses it for the whole loop.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const bool ok = curl_easy_perform(curl) == CURLE_OK && body == "hello";
    curl_easy_cleanup(curl);
    return ok;
}

// The header lines DL_Request sends, built once for the plain loop.
curl_slist* SameHeaders() {
    // Appending to null starts the list. Each line is copied, so the temporary strings may go; the
    // caller frees the list with curl_slist_free_all.
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : dl::detail::DefaultHeaders())
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    return headers;
}

// Built once before a timed loop and passed to DL_Request again on each turn, so the cost of
// filling it stays out of the figures.
DownloadRequest EchoRequest() {
    DownloadRequest request;
    request.url = Url("/echo");
    request.log_level = zoru::debug;  // written, as with the default threshold
    return request;
}

void BM_PlainCurl(benchmark::State& state) {
    const std::string url = Url("/echo");
    curl_slist* headers = SameHeaders();
    for (auto _ : state)
        if (!PlainGet(url, headers)) state.SkipWithError("plain libcurl failed");
    curl_slist_free_all(headers);
}
// The count is fixed instead of chosen by the library, and wall time is used because a request
// mostly waits on sockets, which CPU time would miss.
BENCHMARK(BM_PlainCurl)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SyncRequest(benchmark::State& state) {
    const DownloadRequest request = EchoRequest();
    for (auto _ : state) {
        std::string out;
        if (!DL_Request(request, out) || out != "hello") state.SkipWithError("DL_Request failed");
    }
}
BENCHMARK(BM_SyncRequest)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The two loops side by side, one request of each in turn, so both see the same machine load;
// the ratio comes from here.
void BM_Interleaved(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const std::string url = Url("/echo");
    curl_slist* headers = SameHeaders();
    const DownloadRequest request = EchoRequest();
    // The braces matter: they start both sums at zero, where a plain declaration would leave them
    // undefined.
    Clock::duration plain{}, engine{};
    for (auto _ : state) {
        const auto a = Clock::now();
        if (!PlainGet(url, headers)) state.SkipWithError("plain libcurl failed");
        const auto b = Clock::now();
        std::string out;
        if (!DL_Request(request, out)) state.SkipWithError("DL_Request failed");
        // The clock is read before either sum is updated, so b ends the plain request and starts
        // the other with no bookkeeping timed in between.
        engine += Clock::now() - b;
        plain += b - a;
    }
    curl_slist_free_all(headers);
    const double plain_us = std::chrono::duration<double, std::micro>(plain).count() / state.iterations();
    const double engine_us = std::chrono::duration<double, std::micro>(engine).count() / state.iterations();
    state.counters["plain_us"] = plain_us;
    state.counters["dl_request_us"] = engine_us;
    // For example, sums of 400 ms and 500 ms over 2000 turns give 200 and 250 us per request, a
    // ratio of 1.25.
    state.counters["ratio"] = engine_us / plain_us;
    g_ratios.push_back(engine_us / plain_us);
}
BENCHMARK(BM_Interleaved)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_AsyncInFlight(benchmark::State& state) {
    constexpr int kRequests = 500;
    nubilo::standin::Reply slow;
    slow.content_type = "text/plain";
    slow.body = "late";
    slow.delay_ms = 300;  // long enough that all of them are in flight together
    g_standin->Script("/slow", slow, -1);
    long peak_delta = 0;
    long peak_total = 0;
    int delivered_total = 0;
    int off_gui_total = 0;
    for (auto _ : state) {
        std::atomic<int> delivered{0};
        std::atomic<int> off_gui{0};
        const long baseline = ResidentKiB();
        // Starts at the baseline, so the reported growth is never negative even if memory shrinks
        // during the round.
        std::atomic<long> peak{baseline};
        std::atomic<bool> sampling{true};
        // Only this thread writes peak, so a separate load and store are enough. It looks about
        // every 5 ms; a shorter spike can be missed.
        std::thread sampler([&] {
            while (sampling.load()) {
                const long now = ResidentKiB();
                if (now > peak.load()) peak.store(now);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        for (int i = 0; i < kRequests; ++i) {
            DownloadRequest request;
            request.url = Url("/slow");
            request.timeout = 30;
            // The callbacks hold references to this round's counters, which are atomic because a
            // callback may run on another thread.
            request.on_success = [&](std::string) {
                if (QThread::currentThread() != qApp->thread()) ++off_gui;
                ++delivered;
            };
            // Failures share the off_gui counter, so the wait below still reaches kRequests when
            // requests fail instead of hanging.
            request.on_failure = [&](std::string) { ++off_gui; };
            DL_Request(request);
        }
        // Results are queued to the application object by the callback set in main, so they arrive
        // only while this thread processes events.
        while (delivered.load() + off_gui.load() < kRequests)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The sampler must be stopped and joined before the round ends: destroying a joinable
        // std::thread terminates the program.
        sampling.store(false);
        sampler.join();
        // Wait for the requests to end before the next round.
        while (dl::detail::RunningRequests() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The worst round is kept, not an average.
        peak_delta = std::max(peak_delta, peak.load() - baseline);
        peak_total = std::max(peak_total, peak.load());
        delivered_total += delivered.load();
        off_gui_total += off_gui.load();
    }
    g_standin->ClearScripts();
    // An average per round: 1500 deliveries over 3 rounds give 500. The failure counter below
    // stays a total, so a single bad result shows.
    state.counters["delivered_per_round"] = double(delivered_total) / state.iterations();
    state.counters["failed_or_off_gui"] = off_gui_total;
    state.counters["peak_rss_delta_MiB"] = peak_delta / 1024.0;
    state.counters["peak_rss_MiB"] = peak_total / 1024.0;
    if (off_gui_total) state.SkipWithError("a result failed or arrived off the GUI thread");
}
BENCHMARK(BM_AsyncInFlight)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char home[] = "/tmp/nubilo-bench-XXXXXX";
    if (!mkdtemp(home)) return 1;
    // Set before Qt, the log and the download engine start, so what they look up under HOME falls
    // in the temporary folder removed at the end.
    setenv("HOME", home, 1);
    QCoreApplication app(argc, argv);
    zoru::Init("bench.log");
    DL_Init(nullptr);
    // A queued call runs on the thread of qApp, here the main one, and only when its events are
    // processed, even if it was posted from that same thread.
    DL_SetMainThreadCallback([](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });
    {
        nubilo::standin::StandIn standin;
        standin.AddRoute("GET", "/echo", [](const nubilo::standin::ReceivedRequest&) {
            nubilo::standin::Reply reply;
            reply.content_type = "text/plain";
            reply.body = "hello";
            return reply;
        });
        if (!standin.Listen()) return 1;
        g_standin = &standin;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        // Empty when a benchmark filter leaves BM_Interleaved out.
        if (!g_ratios.empty()) {
            // Sorted for the median, taken at index size / 2: the only value of one run, the upper
            // middle one of an even number.
            std::sort(g_ratios.begin(), g_ratios.end());
            std::printf("DL_Request / plain libcurl per request: median %.2fx of %zu runs (goal 1.25x)\n",
                        g_ratios[g_ratios.size() / 2], g_ratios.size());
        }
        g_standin = nullptr;
    }
    DL_Cleanup();
    // With an error code, remove_all reports a failure there instead of throwing, so a leftover
    // folder does not change the exit code.
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
