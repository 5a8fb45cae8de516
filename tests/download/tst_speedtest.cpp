// The speed test against the stand-in's large file, ping against 127.0.0.1 with the system's ping,
// and the reading of ping summaries of both platforms.
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "../common/log_lines.h"
#include "bandwidth_rows.h"
#include "config.h"
#include "download.h"
#include "isolation.h"
#include "log.h"
#include "routes.h"
#include "speedtest.h"
#include "standin.h"
#include "wait.h"

using namespace nubilo::test;
using nubilo::standin::Reply;
using nubilo::standin::StandIn;

namespace {

struct Result {
    std::atomic<bool> done{false};
    bool ok = false;
    int speed = 0;
    int rtt = 0;
    double loss = 0;
    bool on_gui_thread = true;
};

const char* kMacSummary = R"(PING 10.0.0.1 (10.0.0.1): 56 data bytes
64 bytes from 10.0.0.1: icmp_seq=0 ttl=64 time=12.902 ms

--- 10.0.0.1 ping statistics ---
5 packets transmitted, 5 packets received, %1% packet loss
round-trip min/avg/max/stddev = 10.117/%2/15.301/1.234 ms
)";

const char* kLinuxSummary = R"(PING 10.0.0.1 (10.0.0.1) 56(84) bytes of data.
64 bytes from 10.0.0.1: icmp_seq=1 ttl=64 time=12.9 ms

--- 10.0.0.1 ping statistics ---
5 packets transmitted, 5 received, %1% packet loss, time 4005ms
rtt min/avg/max/mdev = 10.117/%2/15.301/1.234 ms
)";

// Thread starts made off the GUI thread that are let through before one fails; -1: none fails.
std::atomic<int> g_starts_before_failure{-1};
pthread_t g_gui_thread;

}  // namespace

// Every thread of this process starts here, so a test can make one start fail as a process out
// of threads would.
extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                                     const pthread_attr_t* attr,
                                                                     void* (*routine)(void*), void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!pthread_equal(pthread_self(), g_gui_thread)) {
        int left = g_starts_before_failure.load();
        while (left >= 0 && !g_starts_before_failure.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 0) return EAGAIN;
    }
    return real(thread, attr, routine, arg);
}

class TestSpeedTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandIn> standin_;

    std::shared_ptr<Result> Test(const QString& path, int seconds, const std::string& host = "127.0.0.1") {
        return TestUrl(standin_->BaseUrl() + path, seconds, host);
    }

    std::shared_ptr<Result> TestUrl(const QString& url, int seconds, const std::string& host = "127.0.0.1") {
        auto result = std::make_shared<Result>();
        DL_TestSpeed(
            url.toStdString(), host,
            [result](bool ok, int speed, int rtt, double loss) {
                result->ok = ok;
                result->speed = speed;
                result->rtt = rtt;
                result->loss = loss;
                result->on_gui_thread = QThread::currentThread() == qApp->thread();
                result->done = true;
            },
            seconds);
        if (!nubilo::test::WaitUntil([&] { return result->done.load(); }, 30000))
            qWarning("the test did not end");
        return result;
    }

private slots:
    void initTestCase() {
        g_gui_thread = pthread_self();
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("unit.log");
        DL_Init(nullptr);
        standin_ = std::make_unique<StandIn>();
        QVERIFY(standin_->Listen());
    }

    void cleanupTestCase() {
        standin_.reset();
        DL_Cleanup();
    }

    // The default file is far too large for the seconds given: the time limit ends the download.
    void stopsAtTheTimeLimit() {
        const auto result = Test(nubilo::standin::kSpeedTestPath, 1);
        QVERIFY(result->done);
        QVERIFY(result->ok);
        QVERIFY(result->speed > 0);
        QVERIFY(result->rtt >= 0);
        QCOMPARE(result->loss, 0.0);
        QVERIFY(!result->on_gui_thread);
        const auto sent = standin_->Requests(nubilo::standin::kSpeedTestPath).value(0);
        QCOMPARE(sent.Header("User-Agent"), "zoru_nubigame/1.0");
        QVERIFY(sent.HasHeader("appType"));
    }

    void smallFileAndMissingFile() {
        const auto small = Test(QString(nubilo::standin::kSpeedTestPath) + "?size=100000", 1);
        QVERIFY(small->ok);
        QVERIFY(small->speed > 0);

        const auto missing = Test("/no/such/file", 1);
        QVERIFY(missing->done);
        QVERIFY(!missing->ok);
        QCOMPARE(missing->speed, 0);
        QVERIFY(missing->rtt >= 0);  // ping still measured
        QCOMPARE(missing->loss, 0.0);
    }

    // A download that received no byte measured nothing, whatever ended it: the test failed and
    // its speed is 0, though ping measured. Bytes until the limit, however few, are a speed.
    void nothingReceived_data() { AddBandwidthRows(1); }
    void nothingReceived() {
        QFETCH(Reply, reply);
        QFETCH(bool, measured);
        standin_->Script(nubilo::standin::kSpeedTestPath, reply);
        const auto result = Test(nubilo::standin::kSpeedTestPath, 1);
        QVERIFY(result->done);
        QCOMPARE(result->ok, measured);
        QCOMPARE(result->speed > 0, measured);
        QVERIFY(result->rtt >= 0);  // ping measured all the same
        standin_->ClearScripts();
    }

    void refusedConnection() {
        // A port that was free a moment ago: nothing listens there.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString url = QString("http://127.0.0.1:%1/file").arg(closed.serverPort());
        closed.close();
        const auto result = TestUrl(url, 1);
        QVERIFY(result->done);
        QVERIFY(!result->ok);
        QCOMPARE(result->speed, 0);
        QVERIFY(result->rtt >= 0);
    }

    // The download's figures when ping gives none (a host it is never handed): ok is false, and
    // the speed is over the time the download took, which no time limit may cut with 0 seconds.
    void downloadWithoutRoundTrip_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("delay_ms");
        QTest::addColumn<int>("speed_above");
        QTest::newRow("small file") << 1 << 0 << 0;
        // Over the whole duration it would be at most 100000 / 60.
        QTest::newRow("speed over the shorter elapsed time") << 60 << 0 << 100000 / 60;
        // A time limit of 0 s would end the transfer before the late answer.
        QTest::newRow("duration 0, no time limit") << 0 << 1500 << 0;
    }
    void downloadWithoutRoundTrip() {
        QFETCH(int, seconds);
        QFETCH(int, delay_ms);
        QFETCH(int, speed_above);
        if (delay_ms > 0) {
            Reply late;
            late.content_type = "application/octet-stream";
            late.generated_size = 100000;
            late.delay_ms = delay_ms;
            standin_->Script(nubilo::standin::kSpeedTestPath, late);
        }
        const auto result = Test(QString(nubilo::standin::kSpeedTestPath) + "?size=100000", seconds, "-f");
        QVERIFY(result->done);
        QVERIFY(!result->ok);
        QVERIFY2(result->speed > speed_above, qPrintable(QString::number(result->speed)));
        QCOMPARE(result->rtt, -1);
        QCOMPARE(result->loss, 1.0);
    }

    // A part that cannot get a thread still ends in the one call of done, with its failure figures.
    void innerThreadCannotStart_data() {
        QTest::addColumn<int>("starts_before");
        QTest::newRow("download") << 0;
        QTest::newRow("ping") << 1;
    }
    void innerThreadCannotStart() {
        QFETCH(int, starts_before);
        g_starts_before_failure = starts_before;
        const auto result = Test(QString(nubilo::standin::kSpeedTestPath) + "?size=100000", 1);
        QCOMPARE(g_starts_before_failure.load(), -1);  // the failure was met
        QVERIFY(result->done);
        QVERIFY(!result->ok);
        if (starts_before == 0) QCOMPARE(result->speed, 0);
        QCOMPARE(result->rtt, -1);
        QCOMPARE(result->loss, 1.0);
    }

    void pingLocalHost() {
        int rtt = -1;
        double loss = 1.0;
        DL_Ping("127.0.0.1", rtt, loss, 1);
        QVERIFY(rtt >= 0);
        QCOMPARE(loss, 0.0);
    }

    // A host that ping could read as an option or that is no host at all is never handed to it.
    void pingRefusesBadHosts_data() {
        QTest::addColumn<QString>("host");
        QTest::newRow("empty") << "";
        QTest::newRow("option") << "-f";
        QTest::newRow("two words") << "127.0.0.1 -f";
        QTest::newRow("shell") << "127.0.0.1;id";
        QTest::newRow("label starting with a dash") << "a.-b";
    }
    void pingRefusesBadHosts() {
        QFETCH(QString, host);
        QVERIFY(!dl::detail::IsPingHost(host.toStdString()));
        int rtt = 77;
        double loss = 0.5;
        DL_Ping(host.toStdString(), rtt, loss, 1);
        QCOMPARE(rtt, 77);
        QCOMPARE(loss, 0.5);
    }

    void pingHosts() {
        for (const char* host : {"127.0.0.1", "localhost", "speed.nubilo.example", "::1", "fe80::1"})
            QVERIFY2(dl::detail::IsPingHost(host), host);
    }

    void summaries_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("rtt");
        QTest::addColumn<double>("loss");
        for (const auto& [name, text, pattern] :
             {std::tuple{"macOS", kMacSummary, dl::detail::kMacRoundTrip},
              std::tuple{"Linux", kLinuxSummary, dl::detail::kLinuxRoundTrip}}) {
            const QString summary = text;
            QTest::addRow("%s: no loss", name) << summary.arg("0.0", "12.902") << pattern << 12 << 0.0;
            QTest::addRow("%s: quarter lost", name) << summary.arg("25.0", "30.5") << pattern << 30 << 0.25;
            QTest::addRow("%s: below a millisecond", name)
                << summary.arg("12.5", "0.845") << pattern << 0 << 0.125;
            QTest::addRow("%s: the other's pattern", name)
                << summary.arg("0", "1.5")
                << (pattern == dl::detail::kMacRoundTrip ? dl::detail::kLinuxRoundTrip
                                                         : dl::detail::kMacRoundTrip)
                << -1 << 0.0;
        }
        QTest::newRow("all lost, no round trip")
            << "3 packets transmitted, 0 packets received, 100.0% packet loss\n"
            << dl::detail::kMacRoundTrip << -1 << 1.0;
        QTest::newRow("neither line") << "ping: cannot resolve nowhere: Unknown host\n"
                                      << dl::detail::kLinuxRoundTrip << -1 << 0.5;
    }
    void summaries() {
        QFETCH(QString, output);
        QFETCH(QString, pattern);
        QFETCH(int, rtt);
        QFETCH(double, loss);
        int got_rtt = -1;
        double got_loss = 0.5;
        dl::detail::ParsePingSummary(output.toStdString(), pattern.toStdString(), got_rtt, got_loss);
        QCOMPARE(got_rtt, rtt);
        QCOMPARE(got_loss, loss);
    }

    // A figure that is no number throws after what was read before it is written.
    void summaryWithBrokenFigure() {
        int rtt = -1;
        double loss = 1.0;
        const std::string output =
            "1 packets transmitted, 1 received, 0% packet loss\n"
            "rtt min/avg/max/mdev = 1.0/./1.0/0.0 ms\n";
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, dl::detail::ParsePingSummary(
                                                            output, dl::detail::kLinuxRoundTrip, rtt, loss));
        QCOMPARE(loss, 0.0);
        QCOMPARE(rtt, -1);
    }
};

NUBILO_TEST_GUILESS_MAIN(TestSpeedTest)
#include "tst_speedtest.moc"
