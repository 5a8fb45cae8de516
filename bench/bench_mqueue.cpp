// Messages between two processes through the programs' queues, as the launcher and the player use
// them: a writer that opens the queue per message, a reader thread that hands each message to the
// GUI thread. One way (batches of 50 with an echoed marker, so nothing is dropped) and round trips.
// The "Kept" variants send through queue handles kept open instead, to show what the per-message
// mapping costs on this machine. Beside them, the lock that every start of the launcher takes.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "log.h"
#include "mqueue.h"
#include "mqueue_reader.h"
#include "mutex.h"

namespace {

namespace bip = boost::interprocess;
using Clock = std::chrono::steady_clock;
constexpr int kBatch = 50;

boost::property_tree::ptree Message(const char* cmd) {
    boost::property_tree::ptree tree;
    tree.put("cmd", cmd);
    tree.put("gameId", "10086");
    return tree;
}

// The reply that the benchmark process is waiting for.
int g_replies = 0;

// False when the reply does not come: a queue was removed under us (tests running beside us).
bool WaitForReply() {
    QDeadlineTimer deadline(2000);
    while (g_replies == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const bool got = g_replies > 0;
    g_replies = 0;
    return got;
}

using Sender = std::function<void(const std::string&)>;

void SendProduct(const std::string& text) {
    zoru::WriteGameMQ(text);
}

std::unique_ptr<bip::message_queue> g_kept;  // the player queue, opened once

void SendKept(const std::string& text) {
    g_kept->try_send(text.data(), text.size(), 0);
}

std::string Text(const char* cmd) {
    return zoru::PrettyJson(Message(cmd));
}

void OneWay(benchmark::State& state, const Sender& send) {
    const std::string data = Text("data"), sync = Text("sync");
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) send(data);
        send(sync);
        if (!WaitForReply()) return state.SkipWithError("a reply was lost");
    }
    state.counters["msgs_per_s"] =
        benchmark::Counter(double(state.iterations()) * kBatch, benchmark::Counter::kIsRate);
}

void RoundTrip(benchmark::State& state, const Sender& send, const char* cmd) {
    const std::string sync = Text(cmd);
    std::vector<double> micros;
    micros.reserve(100000);
    for (auto _ : state) {
        const auto start = Clock::now();
        send(sync);
        if (!WaitForReply()) return state.SkipWithError("a reply was lost");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void BM_OneWay(benchmark::State& state) {
    OneWay(state, SendProduct);
}
void BM_RoundTrip(benchmark::State& state) {
    RoundTrip(state, SendProduct, "sync");
}
void BM_OneWayKept(benchmark::State& state) {
    OneWay(state, SendKept);
}
void BM_RoundTripKept(benchmark::State& state) {
    RoundTrip(state, SendKept, "sync_kept");
}
// What a start of the launcher adds before it goes on: its lock opened and taken (a first start), then
// let go as the process's end lets it go.
void BM_LauncherLock(benchmark::State& state) {
    for (auto _ : state) {
        zoru::SystemMutex lock(zoru::kLauncherLock);
        if (!lock.try_lock()) return state.SkipWithError("the launcher's lock is held elsewhere");
    }
}
BENCHMARK(BM_LauncherLock)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OneWay)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_OneWayKept)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_RoundTripKept)->UseRealTime()->MinTime(2.0);

// The other process: reads the player queue and echoes every "sync" to the launcher queue, with
// the writer or, for "sync_kept", through a handle kept open.
int Peer(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QObject context;
    bip::message_queue shop(bip::open_only, zoru::QueueName(zoru::kShopQueue).c_str());
    zoru::MessageQueueReader reader(zoru::PlayerReaderOptions(), &context,
                                    [&shop](const zoru::QueueMessage& m) {
                                        const std::string cmd = m.json.get<std::string>("cmd", "");
                                        if (cmd == "sync") zoru::WriteShopMQ(m.text);
                                        if (cmd == "sync_kept")
                                            shop.try_send(m.text.data(), m.text.size(), 0);
                                        if (cmd == "player closing") QCoreApplication::quit();
                                    });
    if (!reader.Start()) return 1;
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--peer") return Peer(argc, argv);

    char home[] = "/tmp/nubilo-bench-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("HOME", home, 1);
    QCoreApplication app(argc, argv);
    zoru::Init("bench.log");
    zoru::SetPrivateIniInt("log_level", 2);  // as shipped: the debug line of every send is off

    QObject context;
    zoru::MessageQueueReader reader(zoru::LauncherReaderOptions(), &context,
                                    [](const zoru::QueueMessage&) { ++g_replies; });
    if (!reader.Start()) return 1;
    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(), {"--peer"});
    if (!peer.waitForReadyRead(10000)) return 1;
    g_kept = std::make_unique<bip::message_queue>(bip::open_only, zoru::QueueName(zoru::kGameQueue).c_str());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    zoru::WriteGameMQ(Message("player closing"));
    peer.waitForFinished(10000);
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
