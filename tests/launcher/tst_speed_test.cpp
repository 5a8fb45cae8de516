// The store page's speed test: its identifier, the choice of the latency host, the page call and
// the speed report of a result, and whole measurements against the stand-in (ping on 127.0.0.1).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <map>
#include <set>
#include <thread>

#include "hosts.h"
#include "isolation.h"
#include "launcher_fixture.h"
#include "mychannel.h"
#include "report.h"
#include "routes.h"
#include "speed_test.h"
#include "store_page.h"

#include "../common/log_lines.h"
#include "bandwidth_rows.h"

using nubilo::test::Calls;
using nubilo::test::Js;

namespace {

// The text given to a page function that takes one argument.
QString OnlyArgument(const QString& call) {
    return QJsonDocument::fromJson(call.toUtf8()).array().at(0).toString();
}

QJsonObject Json(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

// Lines of the log that start a speed report.
int SpeedReportLines() {
    int count = 0;
    for (const QString& line : nubilo::test::LogLines("shop"))
        if (nubilo::test::MessageOf(line) == "上报测速结果") ++count;
    return count;
}

bool IsVersion4(const QString& id) {
    static const QRegularExpression shape(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return shape.match(id).hasMatch();
}

}  // namespace

class TestSpeedTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void identifiers();
    void latencyHost_data();
    void latencyHost();
    void result_data();
    void result();
    void wholeMeasurements();
    void boundedAtOnce();
    void nothingReceived_data();
    void nothingReceived();
    void oneAtATimeAllReported();
    void unreportedBounded();

private:
    MyChannel* Channel() { return static_cast<MyChannel*>(fixture_.window().view()->channel()); }
    // A small bandwidth file, so that a test whose ping host is refused ends at once, and the next
    // `times` speed reports answered `delay_ms` late.
    void ScriptQuickTests(int delay_ms, int times) {
        nubilo::standin::Reply small;
        small.content_type = "application/octet-stream";
        small.generated_size = 65536;
        fixture_.standin().Script(nubilo::standin::kBandwidthFilePath, small, -1);
        nubilo::standin::Reply slow = nubilo::standin::Envelope(QJsonValue());
        slow.delay_ms = delay_ms;
        fixture_.standin().Script(nubilo::standin::kSpeedUploadPath, slow, times);
    }

    nubilo::test::LauncherFixture fixture_;
};

void TestSpeedTest::initTestCase() {
    QVERIFY(fixture_.Start({zoru::kApiPort, zoru::kDownloadPort}));
    QVERIFY(qobject_cast<MyChannel*>(fixture_.window().view()->channel()));
}

void TestSpeedTest::init() {
    fixture_.standin().ClearRequests();
    fixture_.standin().ClearScripts();
}

void TestSpeedTest::cleanupTestCase() {
    fixture_.Stop();
}

void TestSpeedTest::identifiers() {
    const QString first = speed_test::NewIdentifier();
    const QString second = speed_test::NewIdentifier();
    QVERIFY2(IsVersion4(first), qPrintable(first));
    QVERIFY2(IsVersion4(second), qPrintable(second));
    QVERIFY(first != second);
}

// Which host is pinged and which type is reported; nothing is pinged here.
void TestSpeedTest::latencyHost_data() {
    QTest::addColumn<QString>("router");
    QTest::addColumn<QString>("vr_host");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("type");
    const QString outside = zoru::kTestLatencyHost;
    QTest::newRow("3 with a host") << "3"
                                   << "10.0.0.1"
                                   << "10.0.0.1" << 2;
    QTest::newRow("3 without a host") << "3"
                                      << "" << outside << 2;
    QTest::newRow("03") << "03"
                        << "10.0.0.1" << outside << 1;
    QTest::newRow("3 and a blank") << "3 "
                                   << "10.0.0.1" << outside << 1;
    QTest::newRow("1") << "1"
                       << "10.0.0.1" << outside << 1;
    QTest::newRow("empty") << ""
                           << "" << outside << 1;
}

void TestSpeedTest::latencyHost() {
    QFETCH(QString, router);
    QFETCH(QString, vr_host);
    QFETCH(QString, host);
    QFETCH(int, type);
    QCOMPARE(QString::fromStdString(speed_test::LatencyHost(router.toStdString(), vr_host.toStdString())),
             host);
    QCOMPARE(speed_test::VelocityType(router.toStdString()), type);
    // Test mode fetches the stand-in's file over plain HTTP.
    QCOMPARE(speed_test::BandwidthUrl(),
             std::string("http://127.0.0.1:8443/channelpackage/rudorezu-zy-gw001.zip"));
}

// A result handed over from a measuring thread reaches the page and then the speed report.
void TestSpeedTest::result_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("latency");
    QTest::addColumn<double>("loss");
    QTest::addColumn<QString>("router");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("loss_percent");
    QTest::newRow("under a megabit")
        << true << 131071 << 12 << 0.25 << "1"
        << R"({ "result": true, "latency": 12, "bandWidth": 0, "lossRate": 0.25 })"
        << "1"
        << "25";
    QTest::newRow("two megabits, route 3")
        << true << 262144 << 3 << 0.0 << "3"
        << R"({ "result": true, "latency": 3, "bandWidth": 2, "lossRate": 0 })"
        << "2"
        << "0";
    QTest::newRow("failed ping") << false << 262144 << -1 << 1.0 << "1"
                                 << R"({ "result": false, "latency": -1, "bandWidth": 2, "lossRate": 1 })"
                                 << "1"
                                 << "100";
}

void TestSpeedTest::result() {
    QFETCH(bool, ok);
    QFETCH(int, speed);
    QFETCH(int, latency);
    QFETCH(double, loss);
    QFETCH(QString, router);
    QFETCH(QString, page);
    QFETCH(QString, type);
    QFETCH(QString, loss_percent);
    const int before = fixture_.calls().Count("testSpeedResult");
    const speed_test::Context context{"u1", "INV", 1001, router.toStdString()};
    std::thread([&] { speed_test::DeliverResult(context, ok, speed, latency, loss); }).join();

    QVERIFY(fixture_.calls().WaitFor("testSpeedResult", before + 1));
    QCOMPARE(OnlyArgument(Calls(fixture_.window(), "testSpeedResult").last()), page);
    QVERIFY(fixture_.standin().WaitForRequestsInLoop(1, 20000, nubilo::standin::kSpeedUploadPath));
    const QJsonObject report =
        Json(fixture_.standin().Requests(nubilo::standin::kSpeedUploadPath).value(0).body);
    QCOMPARE(report.value("velocityType").toString(), type);
    QCOMPARE(report.value("averageSpeed").toString(), QString::number(speed));
    QCOMPARE(report.value("networkDelay").toString(), QString::number(latency));
    QCOMPARE(report.value("packetLossRate").toString(), loss_percent);
    QCOMPARE(report.value("invitationCode").toString(), QString("INV"));
    QCOMPARE(report.value("gameId").toString(), QString("1001"));
    // Answered before the next case: the pages' reports in flight are bounded.
    QVERIFY(nubilo::test::WaitUntil("the report answered",
                                    [] { return dl::detail::PageReportsInFlight() == 0; }));
}

// Three measurements at once, each pinging 127.0.0.1 or nothing: two from C++, one from the
// store page's entry, which shows the result.
void TestSpeedTest::wholeMeasurements() {
    const int before = fixture_.calls().Count("testSpeedResult");
    const QString route3 = Channel()->test_speed("u1", "G3", 3, "3", "127.0.0.1");
    const QString refused = Channel()->test_speed("u1", "G9", 9, "3", "-c 1 127.0.0.1");
    QVERIFY(IsVersion4(route3));
    QVERIFY(IsVersion4(refused));
    QVERIFY(route3 != refused);
    QVERIFY(Js(fixture_.window(), "!document.querySelector('.store-speed').hidden").toBool());
    // Where the header's own entries stand before the result's line grows.
    const QString header_places =
        "JSON.stringify(['#store-user', '.store-tool-buttons', '.store-brand'].map(function (s) {"
        " var r = document.querySelector(s).getBoundingClientRect(); return [r.left, r.top, r.width]; }))";
    const QString before_places = Js(fixture_.window(), header_places).toString();
    const QString button_place =
        "JSON.stringify(document.getElementById('store-speed-button').getBoundingClientRect())";
    const QString button_before = Js(fixture_.window(), button_place).toString();
    Js(fixture_.window(), "document.getElementById('store-speed-button').click()");

    QVERIFY(fixture_.calls().WaitFor("testSpeedResult", before + 3, 30000));
    QVERIFY(fixture_.standin().WaitForRequestsInLoop(3, 20000, nubilo::standin::kSpeedUploadPath));
    QCOMPARE(fixture_.standin().Requests(nubilo::standin::kBandwidthFilePath).size(), 3);

    QStringList results;
    for (const QString& call : Calls(fixture_.window(), "testSpeedResult").mid(before))
        results << OnlyArgument(call);
    int failed = 0;
    for (const QString& text : results) {
        const QJsonObject result = Json(text.toUtf8());
        if (!result.value("result").toBool()) {
            ++failed;
            QCOMPARE(result.value("latency").toInt(), -1);
            QCOMPARE(result.value("lossRate").toDouble(), 1.0);
        } else {
            QVERIFY2(result.value("latency").toInt() >= 0, qPrintable(text));
            QCOMPARE(result.value("lossRate").toDouble(), 0.0);
        }
        QVERIFY2(result.value("bandWidth").toInt() > 0, qPrintable(text));
    }
    QCOMPARE(failed, 1);

    std::map<QString, QJsonObject> reports;
    for (const auto& request : fixture_.standin().Requests(nubilo::standin::kSpeedUploadPath)) {
        const QJsonObject report = Json(request.body);
        reports[report.value("gameId").toString()] = report;
    }
    QCOMPARE(reports["3"].value("velocityType").toString(), QString("2"));
    QCOMPARE(reports["9"].value("velocityType").toString(), QString("2"));
    QCOMPARE(reports["9"].value("networkDelay").toString(), QString("-1"));
    QCOMPARE(reports["0"].value("velocityType").toString(), QString("1"));
    QVERIFY(Js(fixture_.window(), "document.getElementById('store-speed-result').textContent")
                .toString()
                .contains("Mbps"));
    // The speed test has a line of its own under the header: its result pushes nothing aside, not
    // even its own button, and stays within the cards' edges.
    QCOMPARE(Js(fixture_.window(), header_places).toString(), before_places);
    QCOMPARE(Js(fixture_.window(), button_place).toString(), button_before);
    const QString within =
        "(function () { var main = document.querySelector('.store-main');"
        " var style = getComputedStyle(main); var m = main.getBoundingClientRect();"
        " var left = m.left + parseFloat(style.paddingLeft), right = m.right - "
        "parseFloat(style.paddingRight);"
        " return ['#store-speed-result', '#store-speed-button'].every(function (s) {"
        "  var r = document.querySelector(s).getBoundingClientRect();"
        "  return r.left >= left - 0.5 && r.right <= right + 0.5; }); })()";
    QVERIFY(Js(fixture_.window(), within).toBool());
    QVERIFY(Js(fixture_.window(),
               "document.querySelector('.store-speed').getBoundingClientRect().top >= "
               "document.querySelector('.store-bar').getBoundingClientRect().bottom")
                .toBool());
}

// A page calling in a loop: at most kMostAtOnce measurements run at once (each two threads and a
// ping); the others are answered at once as failed, reported nowhere, and the refusal logged; once
// they have ended, a new one runs.
void TestSpeedTest::boundedAtOnce() {
    zoru::detail::ResetLineBudgets();
    const int before = fixture_.calls().Count("testSpeedResult");
    constexpr int kCalls = 12;
    for (int i = 0; i < kCalls; ++i) Channel()->test_speed("u1", "G", 100 + i, "1", "");
    QVERIFY(fixture_.calls().WaitFor("testSpeedResult", before + kCalls, 60000));
    QVERIFY(fixture_.standin().WaitForRequestsInLoop(speed_test::kMostAtOnce, 20000,
                                                     nubilo::standin::kSpeedUploadPath));
    QCOMPARE(fixture_.standin().Requests(nubilo::standin::kBandwidthFilePath).size(),
             speed_test::kMostAtOnce);
    QCOMPARE(fixture_.standin().Requests(nubilo::standin::kSpeedUploadPath).size(), speed_test::kMostAtOnce);
    QVERIFY(nubilo::test::CountLogMessages("shop", "个测速在进行，拒绝") >= 1);
    QVERIFY(nubilo::test::WaitUntil("the reports answered", [] { return speed_test::Unreported() == 0; }));

    // The places come back.
    fixture_.standin().ClearRequests();
    Channel()->test_speed("u1", "G", 200, "1", "");
    QVERIFY(fixture_.calls().WaitFor("testSpeedResult", before + kCalls + 1, 60000));
    QCOMPARE(fixture_.standin().Requests(nubilo::standin::kBandwidthFilePath).size(), 1);
    QVERIFY(nubilo::test::WaitUntil("the report answered", [] { return speed_test::Unreported() == 0; }));
}

// A test that received no byte of the bandwidth file measured nothing: the page hears of a failed
// test, as of one refused by the bound, and nothing is reported. Bytes, however few, are a
// measurement, reported. Ping measures 127.0.0.1 in every row.
void TestSpeedTest::nothingReceived_data() {
    nubilo::test::AddBandwidthRows(speed_test::kSeconds);
}

void TestSpeedTest::nothingReceived() {
    QFETCH(nubilo::standin::Reply, reply);
    QFETCH(bool, measured);
    fixture_.standin().Script(nubilo::standin::kBandwidthFilePath, reply);
    const int before = fixture_.calls().Count("testSpeedResult");
    const int reports_before = SpeedReportLines();
    Channel()->test_speed("u1", "G", 500, "3", "127.0.0.1");
    QVERIFY(fixture_.calls().WaitFor("testSpeedResult", before + 1, 30000));
    QCOMPARE(fixture_.standin().Requests(nubilo::standin::kBandwidthFilePath).size(), 1);
    const QJsonObject result =
        Json(OnlyArgument(Calls(fixture_.window(), "testSpeedResult").last()).toUtf8());
    if (!measured) {
        QCOMPARE(OnlyArgument(Calls(fixture_.window(), "testSpeedResult").last()),
                 QString(R"({ "result": false, "latency": -1, "bandWidth": 0, "lossRate": 1 })"));
        // The report would start in the task that called the page.
        QCOMPARE(SpeedReportLines(), reports_before);
        QVERIFY(fixture_.standin().Requests(nubilo::standin::kSpeedUploadPath).isEmpty());
        return;
    }
    QVERIFY2(result.value("result").toBool(), qPrintable(QJsonDocument(result).toJson()));
    QCOMPARE(SpeedReportLines(), reports_before + 1);
    QVERIFY(fixture_.standin().WaitForRequestsInLoop(1, 20000, nubilo::standin::kSpeedUploadPath));
    const QJsonObject report =
        Json(fixture_.standin().Requests(nubilo::standin::kSpeedUploadPath).value(0).body);
    QVERIFY(report.value("averageSpeed").toString().toInt() > 0);
    QCOMPARE(report.value("gameId").toString(), QString("500"));
    QVERIFY(nubilo::test::WaitUntil("the report answered", [] { return speed_test::Unreported() == 0; }));
}

// The store page's tests one at a time while the service takes long over each report: every
// report arrives. Scaled down: a small file and a host ping is never handed make each test end
// at once, and the service answers in 3 s where it took 29 s against tests of 5 s.
void TestSpeedTest::oneAtATimeAllReported() {
    ScriptQuickTests(3000, -1);
    const int before = fixture_.calls().Count("testSpeedResult");
    constexpr int kTests = 8;
    for (int i = 0; i < kTests; ++i) {
        Channel()->test_speed("u1", "G", 300 + i, "3", "-c 1 127.0.0.1");
        QVERIFY(fixture_.calls().WaitFor("testSpeedResult", before + i + 1, 30000));
        const QJsonObject result =
            Json(OnlyArgument(Calls(fixture_.window(), "testSpeedResult").last()).toUtf8());
        QVERIFY2(result.value("bandWidth").toInt() >= 0 && result.value("latency").toInt() == -1,
                 qPrintable(QJsonDocument(result).toJson()));
    }
    fixture_.standin().WaitForRequestsInLoop(kTests, 20000, nubilo::standin::kSpeedUploadPath);
    QCOMPARE(fixture_.standin().Requests(nubilo::standin::kSpeedUploadPath).size(), kTests);
    std::set<QString> games;
    for (const auto& request : fixture_.standin().Requests(nubilo::standin::kSpeedUploadPath))
        games.insert(Json(request.body).value("gameId").toString());
    QCOMPARE(int(games.size()), kTests);
    QCOMPARE(nubilo::test::CountLogMessages("shop", "页面事件的上报过多"), 0);
    fixture_.standin().ClearScripts();
    QVERIFY(nubilo::test::WaitUntil("the reports answered", [] { return speed_test::Unreported() == 0; }));
}

// A page testing one at a time while the service sits on every report: the tests whose reports are
// unanswered hold their places, and the next test is refused before it measures, so a report once
// started is never dropped. The places come back as the reports are answered.
void TestSpeedTest::unreportedBounded() {
    ScriptQuickTests(8000, speed_test::kMostUnreported);
    const int before = fixture_.calls().Count("testSpeedResult");
    for (int i = 0; i <= speed_test::kMostUnreported; ++i) {
        // The refusal's line within the pages' lines.
        if (i == speed_test::kMostUnreported) zoru::detail::ResetLineBudgets();
        Channel()->test_speed("u1", "G", 400 + i, "3", "-c 1 127.0.0.1");
        QVERIFY(fixture_.calls().WaitFor("testSpeedResult", before + i + 1, 30000));
    }
    QCOMPARE(OnlyArgument(Calls(fixture_.window(), "testSpeedResult").last()),
             QString(R"({ "result": false, "latency": -1, "bandWidth": 0, "lossRate": 1 })"));
    QVERIFY(nubilo::test::CountLogMessages("shop", "个测速结果未上报完，拒绝") >= 1);
    QCOMPARE(fixture_.standin().Requests(nubilo::standin::kBandwidthFilePath).size(),
             speed_test::kMostUnreported);
    QVERIFY(fixture_.standin().WaitForRequestsInLoop(speed_test::kMostUnreported, 20000,
                                                     nubilo::standin::kSpeedUploadPath));
    QVERIFY(nubilo::test::WaitUntil("the reports answered", [] { return speed_test::Unreported() == 0; }));
    QCOMPARE(fixture_.standin().Requests(nubilo::standin::kSpeedUploadPath).size(),
             speed_test::kMostUnreported);

    // The places come back.
    Channel()->test_speed("u1", "G", 499, "3", "-c 1 127.0.0.1");
    QVERIFY(fixture_.standin().WaitForRequestsInLoop(speed_test::kMostUnreported + 1, 20000,
                                                     nubilo::standin::kSpeedUploadPath));
    fixture_.standin().ClearScripts();
    QVERIFY(nubilo::test::WaitUntil("the report answered", [] { return speed_test::Unreported() == 0; }));
}

NUBILO_TEST_MAIN(TestSpeedTest)
#include "tst_speed_test.moc"
