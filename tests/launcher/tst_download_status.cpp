// A game downloader's notices, sent from a worker thread, in the store page; the speed report
// of a finished download.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <thread>
#include <vector>

#include "download_status.h"
#include "hosts.h"
#include "launcher_fixture.h"
#include "routes.h"
#include "store_page.h"

#include "../common/log_lines.h"

using nubilo::test::Calls;
using nubilo::test::Js;

// Makes the status usable inside a QVariant, which the addColumn and QFETCH calls of pageCall need
// for their "status" column.
Q_DECLARE_METATYPE(DownloadGameStatus)

namespace {

// Sets the kind and the game alone; the other fields stay as a default-constructed status has
// them.
DownloadGameStatus Notice(int type, int game_id) {
    DownloadGameStatus status;
    status.noticeType = type;
    status.gameId = game_id;
    return status;
}

// Sends the notices from one worker thread, in order.
void SendFromWorker(const std::vector<DownloadGameStatus>& notices) {
    // The join keeps the captured reference valid and means that the callbacks have returned, not
    // that the page has been called: callers still wait for that. It also blocks the test's own
    // thread, so a callback that waited for this thread would hang here.
    std::thread([&] {
        for (const DownloadGameStatus& status : notices) OnDownloadGameCallback(status);
    }).join();
}

// A recorded call is the JSON text of its argument array. A first argument that is not a string
// comes out empty, so the comparison in pageCall also checks that the page received text.
QString OnlyArgument(const QString& call) {
    return QJsonDocument::fromJson(call.toUtf8()).array().at(0).toString();
}

// Counts over the log as it stands, lines of earlier cases included, so a caller takes the number
// before and after and compares the difference.
int SpeedReportsStarted() {
    int count = 0;
    for (const QString& line : nubilo::test::LogLines("shop"))
        if (nubilo::test::MessageOf(line) == "上报测速结果") ++count;
    return count;
}

}  // namespace

class TestDownloadStatus : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void pageCall_data();
    void pageCall();
    void kindsInOrder();
    void finishedDownloadReportsSpeed();

private:
    // Started once and shared by the cases, so page calls pile up from one data row to the next;
    // the cases wait for "before + 1" instead of a fixed count.
    nubilo::test::LauncherFixture fixture_;
};

void TestDownloadStatus::initTestCase() {
    QVERIFY(fixture_.Start({zoru::kApiPort}));
}

void TestDownloadStatus::init() {
    // Without this, a request of an earlier case could be taken for the report that
    // finishedDownloadReportsSpeed reads at index 0.
    fixture_.standin().ClearRequests();
    fixture_.standin().ClearScripts();
}

void TestDownloadStatus::cleanupTestCase() {
    fixture_.Stop();
}

// One notice of each kind: the function it calls and the text that function receives.
void TestDownloadStatus::pageCall_data() {
    QTest::addColumn<DownloadGameStatus>("status");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("text");

    // Kinds 1 and 3 call the same function; the "status" in the text tells them apart, 0 for
    // started and 1 for completed.
    DownloadGameStatus started = Notice(1, 11);
    started.progress = 0;
    QTest::newRow("started") << started << "updateDownloadStatus"
                             << R"({ "gameId": 11, "status": 0, "progress": 0 })";
    DownloadGameStatus completed = Notice(3, 11);
    completed.progress = 100;
    QTest::newRow("completed") << completed << "updateDownloadStatus"
                               << R"({ "gameId": 11, "status": 1, "progress": 100 })";

    // Remaining time is the missing bytes over the speed: (1000000 - 400000) / 200000 = 3.
    DownloadGameStatus figures = Notice(2, 12);
    figures.code = "0";
    figures.completeSize = 400000;
    figures.totalSize = 1000000;
    figures.speed = 200000;
    figures.progress = 40;
    QTest::newRow("three seconds left")
        << figures << "getDownloadInfo"
        << R"({ "gameId": 12, "completeSize": 400000, "totalSize": 1000000, "speed": 200000, "remainingTime": 3, "code": "0" })";
    // A speed of 0 cannot be divided by, so a fixed 86400 is expected in place of a quotient.
    DownloadGameStatus still = figures;
    still.speed = 0;
    still.progress = 100;
    QTest::newRow("no speed")
        << still << "getDownloadInfo"
        << R"({ "gameId": 12, "completeSize": 400000, "totalSize": 1000000, "speed": 0, "remainingTime": 86400, "code": "0" })";
    // One byte past the total: the difference must be held at 0 before the division and not turn
    // negative or wrap round.
    DownloadGameStatus past = figures;
    past.completeSize = 1000001;
    QTest::newRow("complete above total")
        << past << "getDownloadInfo"
        << R"({ "gameId": 12, "completeSize": 1000001, "totalSize": 1000000, "speed": 200000, "remainingTime": 0, "code": "0" })";
    // 40000000000 is above 4294967295, the largest unsigned 32-bit value. At speed 1 the remaining
    // time is just as large, so size and time both have to stay 64 bits wide up to the page.
    DownloadGameStatus large = figures;
    large.completeSize = 0;
    large.totalSize = 40000000000ULL;
    large.speed = 1;
    QTest::newRow("beyond 32 bits")
        << large << "getDownloadInfo"
        << R"({ "gameId": 12, "completeSize": 0, "totalSize": 40000000000, "speed": 1, "remainingTime": 40000000000, "code": "0" })";

    DownloadGameStatus done = Notice(4, 13);
    done.code = "E01";
    done.gameSpace = 5000000000ULL;
    done.needSpace = 2500;
    QTest::newRow("done") << done << "downloadDone"
                          << R"({ "gameId": 13, "gameSpace": 5000000000, "needSpace": 2500, "code": "E01" })";
    // In the expected text only the double quote and the backslash are escaped. The single quote,
    // the bracket and the closing script tag arrive unchanged, so quoting for the script must not
    // alter the JSON itself.
    DownloadGameStatus quoted = done;
    quoted.code = R"(a"b\c'); alert(1); ('</script>)";
    QTest::newRow("code with quotes")
        << quoted << "downloadDone"
        << R"({ "gameId": 13, "gameSpace": 5000000000, "needSpace": 2500, "code": "a\"b\\c'); alert(1); ('</script>" })";
}

void TestDownloadStatus::pageCall() {
    QFETCH(DownloadGameStatus, status);
    QFETCH(QString, function);
    QFETCH(QString, text);
    const int before = fixture_.calls().Count(function);
    SendFromWorker({status});
    QVERIFY(fixture_.calls().WaitFor(function, before + 1));
    // One notice was sent after the count was taken, so the last recorded call is the one for this
    // row.
    const QString received = OnlyArgument(Calls(fixture_.window(), function).last());
    QCOMPARE(received, text);
    // The code arrives as the downloader gave it.
    if (status.noticeType == 2 || status.noticeType == 4) {
        const QJsonObject parsed = QJsonDocument::fromJson(received.toUtf8()).object();
        QCOMPARE(parsed.value("code").toString(), QString::fromStdString(status.code));
    }
}

// The four kinds from one worker thread reach the page in their order; other kinds do nothing.
void TestDownloadStatus::kindsInOrder() {
    Js(fixture_.window(), "window.storeCalls.length = 0");
    const int before = fixture_.calls().Count("downloadDone");
    // Kind 4 goes last and serves as the end mark: notices keep their order, so once its call has
    // arrived, a call for 7, 0 or -1 would already stand in the list.
    SendFromWorker({Notice(1, 21), Notice(7, 21), Notice(2, 21), Notice(0, 21), Notice(3, 21), Notice(-1, 21),
                    Notice(4, 21)});
    QVERIFY(fixture_.calls().WaitFor("downloadDone", before + 1));
    QCOMPARE(Js(fixture_.window(), "JSON.stringify(window.storeCalls.map(c => c.name))").toString(),
             QString(R"(["updateDownloadStatus","getDownloadInfo","updateDownloadStatus","downloadDone"])"));
}

// Only a finished download with a speed is reported, as type 3, before its page call.
void TestDownloadStatus::finishedDownloadReportsSpeed() {
    const int reports_before = SpeedReportsStarted();
    const int before = fixture_.calls().Count("getDownloadInfo");
    // The three notices differ in one condition each: "still" is at 100 without a speed, "running"
    // has the speed but stands at 99, and "finished" has both, so one report is due.
    DownloadGameStatus still = Notice(2, 31);
    still.progress = 100;
    still.totalSize = 1000000;
    still.completeSize = 400000;
    DownloadGameStatus finished = still;
    finished.speed = 200000;
    DownloadGameStatus running = finished;
    running.progress = 99;
    SendFromWorker({still, running, finished});
    QVERIFY(fixture_.calls().WaitFor("getDownloadInfo", before + 3));
    // Each report starts on the GUI thread before its notice's page call.
    QCOMPARE(SpeedReportsStarted(), reports_before + 1);
    QVERIFY(fixture_.standin().WaitForRequestsInLoop(1, 20000, nubilo::standin::kSpeedUploadPath));
    const QJsonObject report =
        QJsonDocument::fromJson(fixture_.standin().Requests(nubilo::standin::kSpeedUploadPath).value(0).body)
            .object();
    // The numbers have to be sent as JSON strings: toString() of a JSON number gives an empty text
    // and the comparison would fail.
    QCOMPARE(report.value("velocityType").toString(), QString("3"));
    QCOMPARE(report.value("averageSpeed").toString(), QString("200000"));
    QCOMPARE(report.value("gameId").toString(), QString("31"));
    QCOMPARE(report.value("networkDelay").toString(), QString("0"));
    QCOMPARE(report.value("packetLossRate").toString(), QString("0"));
    QCOMPARE(report.value("invitationCode").toString(), QString(""));
}

NUBILO_TEST_MAIN(TestDownloadStatus)
#include "tst_download_status.moc"
