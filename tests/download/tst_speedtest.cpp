// The speed test against the stand-in's large file, ping against 127.0.0.1 with the system's ping,
// and the reading of ping summaries of both platforms.
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "../common/log_lines.h"
#include "config.h"
#include "download.h"
#include "isolation.h"
#include "log.h"
#include "routes.h"
#include "speedtest.h"
#include "standin.h"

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

}  // namespace

class TestSpeedTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StandIn> standin_;

    std::shared_ptr<Result> Test(const QString& path, int seconds) {
        auto result = std::make_shared<Result>();
        DL_TestSpeed((standin_->BaseUrl() + path).toStdString(), "127.0.0.1",
                     [result](bool ok, int speed, int rtt, double loss) {
                         result->ok = ok;
                         result->speed = speed;
                         result->rtt = rtt;
                         result->loss = loss;
                         result->on_gui_thread = QThread::currentThread() == qApp->thread();
                         result->done = true;
                     },
                     seconds);
        if (!QTest::qWaitFor([&] { return result->done.load(); }, 30000)) qWarning("the test did not end");
        return result;
    }

private slots:
    void initTestCase() {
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
