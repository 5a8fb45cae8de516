// The start and end reports of a game download and the table of report ids they keep.
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>
#include <thread>

#include "hosts.h"
#include "launcher_fixture.h"
#include "mychannel.h"
#include "routes.h"

#include "../common/log_lines.h"

using nubilo::standin::Envelope;
using nubilo::standin::Reply;

namespace {

// Looks at the newest line of the shop log alone, so call it straight after the report it checks,
// before anything else logs. An empty log gives false.
bool LastLogHas(const QString& text) {
    const QStringList lines = nubilo::test::LogLines("shop");
    return !lines.isEmpty() && lines.last().contains(text);
}

}  // namespace

// The cases share one channel, and with it the table of ids, so each case uses its own game ids
// (5, 404, 6, 7, 8) and an id left behind by one cannot reach another.
class TestDownloadReports : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void startThenEnds();
    void endWithoutStart();
    void failedStartKeepsTable();
    void badReplyChangesNothing_data();
    void badReplyChangesNothing();
    void fromAnotherThread();

private:
    // Sends one report and waits for its result to run.
    bool Report(bool start, int game_id);
    QJsonObject LastBody();

    nubilo::test::LauncherFixture fixture_;
    std::unique_ptr<MyChannel> channel_;
    // Its count runs on over all cases and is not reset by init(), so waits use a target relative
    // to ran().
    nubilo::test::Deliveries deliveries_;
};

void TestDownloadReports::initTestCase() {
    QVERIFY(fixture_.StartStandIn({zoru::kApiPort}));
    // Must follow StartStandIn, which sets its own main-thread callback. In the other order that
    // callback would replace the counting one, and every Report would wait until its timeout.
    deliveries_.Install();
    channel_ = std::make_unique<MyChannel>(nullptr, nullptr);
}

void TestDownloadReports::init() {
    // Request counts and LastBody then see this case's requests only.
    fixture_.standin().ClearRequests();
    fixture_.standin().ClearScripts();
}

void TestDownloadReports::cleanupTestCase() {
    channel_.reset();
    fixture_.Stop();
}

bool TestDownloadReports::Report(bool start, int game_id) {
    // Taken before the call because WaitFor compares running totals: with 3 results run so far, it
    // waits for the 4th.
    const int target = deliveries_.ran() + 1;
    channel_->StatGameLog(start, game_id);
    // True means that the result ran, not that the report succeeded: a refused start returns true
    // as well.
    return deliveries_.WaitFor(target);
}

QJsonObject TestDownloadReports::LastBody() {
    // last() needs at least one recorded request, so call this only after a report has gone out.
    return QJsonDocument::fromJson(
               fixture_.standin().Requests(nubilo::standin::kDownloadReportPath).last().body)
        .object();
}

void TestDownloadReports::startThenEnds() {
    fixture_.standin().Script(nubilo::standin::kDownloadReportPath, Envelope("abc"));
    QVERIFY(Report(true, 5));
    QCOMPARE(LastBody(), (QJsonObject{{"gameId", "5"}, {"operateType", "01"}}));
    QVERIFY(Report(false, 5));
    QCOMPARE(LastBody(), (QJsonObject{{"gameId", "5"}, {"operateType", "02"}, {"cid", "abc"}}));
    QVERIFY(Report(false, 5));
    // The first end used up "abc", so a second end for the same game sends an empty cid.
    QCOMPARE(LastBody(), (QJsonObject{{"gameId", "5"}, {"operateType", "02"}, {"cid", ""}}));
    // The stand-in's own answer to a start is a new id.
    QVERIFY(Report(true, 5));
    QVERIFY(Report(false, 5));
    QVERIFY(LastBody().value("cid").toString().startsWith("dl-5-"));
    // A number is taken as its digits.
    fixture_.standin().Script(nubilo::standin::kDownloadReportPath,
                              Envelope(QJsonValue(qint64(90071992547))));
    QVERIFY(Report(true, 5));
    QVERIFY(Report(false, 5));
    // The reply held a JSON number, but the cid must go back as a string; a numeric value would
    // fail this comparison.
    QCOMPARE(LastBody().value("cid"), QJsonValue("90071992547"));
}

void TestDownloadReports::endWithoutStart() {
    QVERIFY(Report(false, 404));
    QCOMPARE(LastBody().value("cid"), QJsonValue(""));
}

void TestDownloadReports::failedStartKeepsTable() {
    fixture_.standin().Script(nubilo::standin::kDownloadReportPath, Envelope("kept"));
    QVERIFY(Report(true, 6));
    Reply refused;
    refused.status = 503;
    // Scripted twice because a refused start is tried again: the retry must meet the 503 too, or
    // it could succeed and replace "kept".
    fixture_.standin().Script(nubilo::standin::kDownloadReportPath, refused, 2);
    QVERIFY(Report(true, 6));
    QVERIFY(LastLogHas("downloadGameReport接口调用失败！"));
    // One request for the good start and two for the refused one.
    QCOMPARE(fixture_.standin().Requests(nubilo::standin::kDownloadReportPath).size(), 3);  // one retry
    QVERIFY(Report(false, 6));
    QCOMPARE(LastBody().value("cid"), QJsonValue("kept"));
}

// Replies the table must not take: each is logged and the previous id stays.
void TestDownloadReports::badReplyChangesNothing_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logged");
    QTest::newRow("another code") << QByteArray(
                                         R"({"returnCode":"100001","message":"busy","resultData":"x"})")
                                  << "downloadGameReport接口调用失败！result=100001，message=busy";
    QTest::newRow("not JSON") << QByteArray("<html>busy</html>") << "downloadGameReport接口调用异常！";
    QTest::newRow("no returnCode") << QByteArray(R"({"resultData":"x"})")
                                   << "downloadGameReport接口调用异常！";
    // A refusal code without a message is logged as a malformed reply, not as a refusal.
    QTest::newRow("another code, no message")
        << QByteArray(R"({"returnCode":"100001"})") << "downloadGameReport接口调用异常！";
    QTest::newRow("a list") << QByteArray(R"(["000000"])") << "downloadGameReport接口调用异常！";
}

void TestDownloadReports::badReplyChangesNothing() {
    QFETCH(QByteArray, body);
    QFETCH(QString, logged);
    fixture_.standin().Script(nubilo::standin::kDownloadReportPath, Envelope("before"));
    QVERIFY(Report(true, 7));
    Reply bad;
    bad.body = body;
    fixture_.standin().Script(nubilo::standin::kDownloadReportPath, bad);
    QVERIFY(Report(true, 7));
    QVERIFY2(LastLogHas(logged), qPrintable(nubilo::test::LogLines("shop").last()));
    // The end shows what the table holds: "before" means the bad reply neither replaced nor erased
    // the id.
    QVERIFY(Report(false, 7));
    QCOMPARE(LastBody().value("cid"), QJsonValue("before"));
}

// A downloader may report from its own thread; the result still runs on the GUI thread.
void TestDownloadReports::fromAnotherThread() {
    fixture_.standin().Script(nubilo::standin::kDownloadReportPath, Envelope("worker"));
    const int target = deliveries_.ran() + 1;
    // join() waits only for the call to return. The result is queued to this thread, so it cannot
    // run until WaitFor enters its event loop.
    std::thread([this] { channel_->StatGameLog(true, 8); }).join();
    QVERIFY(deliveries_.WaitFor(target));
    QVERIFY(Report(false, 8));
    QCOMPARE(LastBody().value("cid"), QJsonValue("worker"));
}

NUBILO_TEST_MAIN(TestDownloadReports)
#include "tst_download_reports.moc"
