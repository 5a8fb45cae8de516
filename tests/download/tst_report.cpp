// Statistics, switches and the log upload against the stand-in on the test API port (test mode
// through the tool block), asserting the exact requests the service receives.
#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "config.h"
#include "download.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "log_since.h"
#include "portslock.h"
#include "report.h"
#include "routes.h"
#include "standin.h"
#include "sysinfo.h"
#include "toolblock_writer.h"
#include "wait.h"

using namespace nubilo::test;
using nubilo::standin::Reply;
using nubilo::standin::StandIn;

namespace {

// Only the body is set; the status and the other fields keep the defaults of Reply unless the
// caller changes them.
Reply Json(const QByteArray& body) {
    Reply reply;
    reply.body = body;
    return reply;
}

// The indented text of a statistics body, with every optime replaced by "T".
QString WithoutTimes(const QByteArray& body) {
    // Exactly 14 digits between quotes match. A time in another form stays in the text and makes
    // the comparison fail, so the format is checked as well.
    static const QRegularExpression optime("\"optime\": \"\\d{14}\"");
    return QString::fromUtf8(body).replace(optime, "\"optime\": \"T\"");
}

// Threads of this process now.
int LiveThreads() {
    // Linux keeps one directory per thread here, so the number of entries is the number of
    // threads.
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Writes the whole block anew, so test mode has to be set each time or the requests would no
// longer be meant for the test port. A failed QVERIFY leaves only this helper, and the calling
// test goes on.
void SetUid(const std::string& uid) {
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    fields.uid = uid;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
}

}  // namespace

class TestReport : public QObject {
    Q_OBJECT

    nubilo::test::PortsLock ports_;
    // Created in initTestCase and released in cleanupTestCase. It is declared after ports_, so
    // even when the cleanup is skipped it is destroyed first.
    std::unique_ptr<StandIn> standin_;
    const QString stat_ = nubilo::standin::kStatPath;
    const QString switch_ = nubilo::standin::kSwitchPath;

    // Waits for the requests of a path, then a little more to see that no other arrives.
    QList<nubilo::standin::ReceivedRequest> Received(const QString& path, int count) {
        // The result of the wait is not used; a caller learns of missing requests from the size of
        // the list. With a count of 0 the short idle time is the whole test that nothing was sent.
        standin_->WaitForRequests(count, 20000, path);
        nubilo::test::Idle(150);
        return standin_->Requests(path);
    }

private slots:
    void initTestCase() {
        // Set before Init so that trace lines are written from the start; statImmediate looks for
        // a reply logged at that level.
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("unit.log");
        nubilo::standin::RemoveToolBlock();
        SetUid("");
        DL_Init(nullptr);
        DL_SetMainThreadCallback([](std::function<void()> task) {
            // Tasks are queued on the application object, so they run on the test's thread, and
            // only while its event loop is being served.
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        });
        standin_ = std::make_unique<StandIn>();
        // A port left in use by a test that just ended elsewhere is free again soon.
        QVERIFY(nubilo::test::WaitUntil([&] { return standin_->Listen(zoru::kApiPort) != 0; }, 30000));
    }
    void cleanupTestCase() {
        standin_.reset();
        nubilo::standin::RemoveToolBlock();
        DL_Cleanup();
    }
    void init() {
        // Logging limits some lines per second. Without the reset, a case that logged a lot could
        // use up the allowance and the next would miss the line it waits for.
        zoru::detail::ResetLineBudgets();
        standin_->ClearRequests();
        // A script with a count of -1 does not run out, so it would go on answering in the cases
        // that follow.
        standin_->ClearScripts();
    }

    void statImmediate() {
        const qsizetype before = LogSize();
        // An empty event sent at once produces no request; the exact count of 1 below covers this
        // call as well.
        DL_Stat({}, false);
        // A dot in a key makes a nested object: game.id and game.name end up together under
        // "game". The caller gives no time; optime is added on the way, and the keys come out in
        // alphabetical order.
        DL_Stat({{"pageName", "home"}, {"game.id", "7"}, {"game.name", "棋"}}, false);
        const auto received = Received(stat_, 1);
        QCOMPARE(received.size(), 1);
        const auto& sent = received.first();
        QCOMPARE(sent.method, QByteArray("POST"));
        QCOMPARE(WithoutTimes(sent.body),
                 "{\n    \"data\": [\n        {\n            \"game\": {\n                \"id\": \"7\",\n"
                 "                \"name\": \"棋\"\n            },\n            \"optime\": \"T\",\n"
                 "            \"pageName\": \"home\"\n        }\n    ]\n}\n");
        QCOMPARE(sent.Header("platform"), QByteArray("6"));
        // No user id in the block gives 0; statUserType shows 1 together with the id.
        QCOMPARE(sent.Header("userType"), QByteArray("0"));
        QCOMPARE(sent.Header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
        const zoru::SystemInfo* info = zoru::GetSystemInfo();
        // The expected values are taken from the same GetSystemInfo the sender uses, so the case
        // holds on any machine. The "memory" and "caliche" headers carry the available amounts,
        // and a network type other than 1 is sent as "2".
        const std::pair<const char*, std::string> facts[] = {
            {"MainBoardId", info->cs_product_uuid},
            {"networkType", info->network_type == 1 ? "1" : "2"},
            {"cpu", info->cpu},
            {"gpu", info->display_card},
            {"memory", info->available_memory},
            {"caliche", info->available_disk}};
        for (const auto& [name, value] : facts) {
            QCOMPARE(sent.Header(name), QByteArray::fromStdString(value));
            // The value alone would not separate an empty header from a missing one, hence the
            // second check.
            QCOMPARE(sent.HasHeader(name), !value.empty());  // empty values are not transmitted
        }
        QVERIFY(info->mainboard_name.empty() && !sent.HasHeader("mainBoard"));
        // The stand-in took it; the reply is logged at trace level.
        WAIT_VERIFY(LogSince(before).contains("|trace|DL_Stat: {\"message\":\"success\""), 20000);
        // Can be read without waiting, as it is the end of the line just found.
        QVERIFY(LogSince(before).contains("\"returnCode\":\"000000\"}"));
    }

    void statUserType() {
        SetUid("10086");
        DL_Stat({{"pageName", "home"}}, false);
        auto received = Received(stat_, 1);
        // Reset before the checks, because a failing check returns from the test and would leave
        // the id in the block for the cases after it.
        SetUid("");
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().Header("userType"), QByteArray("1"));
        QCOMPARE(received.first().Header("userId"), QByteArray("10086"));
    }

    void statBatches() {
        // One short of a full list: 29 events are held in memory and nothing is sent.
        for (int i = 0; i < 29; ++i) DL_Stat({{"n", std::to_string(i)}}, true);
        QCOMPARE(dl::detail::PendingStatEvents(), size_t(29));
        QCOMPARE(Received(stat_, 0).size(), 0);
        // The thirtieth event completes the list and sends it; the one after it must not slip into
        // that request.
        DL_Stat({{"n", "29"}}, true);
        DL_Stat({{"n", "30"}}, true);  // starts the next list
        auto received = Received(stat_, 1);
        QCOMPARE(received.size(), 1);
        QString expected = "{\n    \"data\": [\n";
        for (int i = 0; i < 30; ++i)
            expected +=
                QString("        {\n            \"n\": \"%1\",\n            \"optime\": \"T\"\n        }%2\n")
                    .arg(i)
                    .arg(i < 29 ? "," : "");
        // A list is marked with type 1, which a single event sent at once does not have.
        expected += "    ],\n    \"type\": \"1\"\n}\n";
        QCOMPARE(WithoutTimes(received.first().body), expected);
        QCOMPARE(dl::detail::PendingStatEvents(), size_t(1));

        // The flush sends what is pending, and nothing when nothing is.
        standin_->ClearRequests();
        // An empty event with batching on is the flush. It adds nothing itself, so the request
        // holds only event 30, left over from above.
        DL_Stat({}, true);
        received = Received(stat_, 1);
        QCOMPARE(received.size(), 1);
        QVERIFY(received.first().body.contains("\"n\": \"30\""));
        QVERIFY(received.first().body.contains("\"type\": \"1\""));
        standin_->ClearRequests();
        DL_Stat({}, true);
        QCOMPARE(Received(stat_, 0).size(), 0);
    }

    void statBatchesFromManyThreads() {
        // The pending list is shared: events from several threads are neither lost nor doubled.
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([t] {
                // Each id occurs once, since a thread uses at most 40 of its 100 numbers; thread 3
                // sends 300 to 339.
                for (int i = 0; i < 40; ++i) DL_Stat({{"event", std::to_string(t * 100 + i)}}, true);
            });
        for (auto& thread : threads) thread.join();
        // 320 events fill ten lists of 30, and the remaining 20 would stay in memory without this
        // call.
        DL_Stat({}, true);
        // Whole division gives 10 full lists, plus 1 for the flush: 11 requests, whichever thread
        // happens to complete a list.
        const int sends = 320 / 30 + 1;
        const auto received = Received(stat_, sends);
        QCOMPARE(received.size(), sends);
        QSet<QString> events;
        static const QRegularExpression event("\"event\": \"(\\d+)\"");
        for (const auto& request : received)
            for (auto it = event.globalMatch(QString::fromUtf8(request.body)); it.hasNext();)
                events.insert(it.next().captured(1));
        // Ids from all the requests are gathered in a set, so an event lost between threads leaves
        // it short of 320.
        QCOMPARE(events.size(), 320);
    }

    void statFailureIsLogged() {
        Reply error;
        error.status = 500;
        // One failed request is tried a second time, so two error replies are needed; with one,
        // the second attempt would succeed and nothing would be logged.
        standin_->Script(stat_, error, 2);
        const qsizetype before = LogSize();
        DL_Stat({{"pageName", "home"}}, false);
        QCOMPARE(Received(stat_, 2).size(), 2);
        WAIT_VERIFY(LogSince(before).contains("|warning|DL_Stat fail! HTTP response code said error\n"),
                    20000);
    }

    // Reports a page's events cause, while the service is slow: a few in flight, the rest dropped
    // and counted; each one sent has its one result, and gives its place back with it.
    void pageReportsBounded_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<int>("status");    // of the slow replies
        QTest::addColumn<int>("attempts");  // each report sent makes
        QTest::newRow("statistics, answered") << "DL_PageStat" << 200 << 1;
        // An error status makes a report try twice, so it holds its place through two slow
        // replies.
        QTest::newRow("statistics, failing") << "DL_PageStat" << 500 << 2;
        QTest::newRow("request, answered") << "DL_PageReport" << 200 << 1;
        QTest::newRow("request, failing") << "DL_PageReport" << 500 << 2;
    }
    void pageReportsBounded() {
        QFETCH(QString, form);
        QFETCH(int, status);
        QFETCH(int, attempts);
        Reply slow = Json("{\"returnCode\":\"000000\",\"message\":\"success\"}");
        slow.status = status;
        // Long enough for all the senders to finish while the first reports are still waiting.
        // With quick replies places would become free in between and more than the limit would be
        // accepted.
        slow.delay_ms = 1500;
        standin_->Script(stat_, slow, -1);
        const qsizetype before = LogSize();
        const int threads_before = LiveThreads();
        int results = 0;
        // Gives both forms the same shape: true when the report was taken, false when it was
        // dropped. The callbacks refer to a local counter, so the test has to wait for all the
        // results before it returns.
        const auto send = [&](int n) {
            if (form == "DL_PageStat")
                return DL_PageStat({{"eventtype", "game_12"}, {"n", std::to_string(n)}});
            DownloadRequest request = DL_ApiPost("/dataReport/logs/biReport", "{}", 30);
            request.on_success = [&](std::string) { ++results; };
            request.on_failure = [&](std::string) { ++results; };
            return DL_PageReport(std::move(request), "test");
        };
        // From several threads at once, as the bound must hold whoever sends.
        std::atomic<int> sent{0};
        std::vector<std::thread> senders;
        for (int t = 0; t < 8; ++t)
            senders.emplace_back([&, t] {
                // 8 threads with 15 tries each make 120 reports. The log text below speaks of 116
                // dropped, so 4 get through; a change to the limit or to these loops must change
                // that text too.
                for (int i = 0; i < 15; ++i) sent += send(t * 100 + i) ? 1 : 0;
            });
        for (auto& sender : senders) sender.join();
        QCOMPARE(sent.load(), kPageReportsInFlight);
        QVERIFY(dl::detail::PageReportsInFlight() <= kPageReportsInFlight);
        // Bounds the cost as well as the count: the reports in flight may add at most one thread
        // each, and a dropped one must leave none behind.
        QVERIFY2(LiveThreads() - threads_before <= kPageReportsInFlight,
                 qPrintable(QString("%1 -> %2 threads").arg(threads_before).arg(LiveThreads())));
        // Exact even for the failing rows: a second attempt starts only after the first reply,
        // 1500 ms later, and Received idles for just 150 ms.
        QCOMPARE(Received(stat_, kPageReportsInFlight).size(), kPageReportsInFlight);
        // Once the results are in, the places are free again and the drops are told in one line.
        WAIT_VERIFY(LogSince(before).contains("页面事件的上报过多，已丢弃116个"), 30000);
        WAIT_VERIFY(dl::detail::PageReportsInFlight() == 0, 30000);
        // Only this form has callbacks that count. Being equal to the limit, the number shows one
        // result per accepted report, even where the report was tried twice.
        if (form == "DL_PageReport") QCOMPARE(results, kPageReportsInFlight);
        // Now the second attempts are in: 4 requests for the answered rows, 8 for the failing
        // ones.
        QCOMPARE(standin_->Requests(stat_).size(), kPageReportsInFlight * attempts);
        // A different line from the total above: this one is a warning that dropping has begun,
        // and it carries no count.
        QVERIFY(LogSince(before).contains("|warning|页面事件的上报过多，丢弃"));
        standin_->ClearScripts();
        // A place given back can be used again. The wait after it keeps this report from running
        // into the next case.
        QVERIFY(send(1000));
        WAIT_VERIFY(dl::detail::PageReportsInFlight() == 0, 30000);
    }

    // A page's statistics event is sent as DL_Stat sends it.
    void pageStatBody() {
        DL_Stat({{"eventtype", "game_12"}, {"rese4", "开通会员"}}, false);
        // Waiting here fixes the order, so index 0 is the event from DL_Stat and index 1 the one
        // from DL_PageStat.
        QCOMPARE(Received(stat_, 1).size(), 1);
        QVERIFY(DL_PageStat({{"eventtype", "game_12"}, {"rese4", "开通会员"}}));
        const auto received = Received(stat_, 2);
        QCOMPARE(received.size(), 2);
        QCOMPARE(WithoutTimes(received[1].body), WithoutTimes(received[0].body));
        QCOMPARE(received[1].Header("platform"), QByteArray("6"));
        // With nothing to send the answer is false, the same as for a dropped report.
        QVERIFY(!DL_PageStat({}));
    }

    void oneSwitch_data() {
        QTest::addColumn<QByteArray>("reply");  // empty: the stand-in's own answer
        // The same reply is read twice, as text and as a number, and the two can end differently.
        QTest::addColumn<bool>("text_ok");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number_ok");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("logged");
        const QByteArray ok = "{\"returnCode\":\"000000\",\"resultData\":{\"value\":";
        QTest::newRow("stand-in") << QByteArray() << true << "60" << true << 60 << "";
        QTest::newRow("one") << ok + "\"1\"}}" << true << "1" << true << 1 << "";
        // The value may come without quotes; it is read as the text "2" and as the number 2.
        QTest::newRow("number value") << ok + "2}}" << true << "2" << true << 2 << "";
        QTest::newRow("negative") << ok + "\"-7\"}}" << true << "-7" << true << -7 << "";
        // As text this is fine. As a number the whole value is refused and the variable stays at
        // -1, rather than taking the leading 12.
        QTest::newRow("not a number") << ok + "\"12abc\"}}" << true << "12abc" << false << -1
                                      << "|warning|DL_GetServiceVar: bad lexical cast";
        QTest::newRow("empty") << ok + "\"\"}}" << true << "" << false << -1
                               << "|warning|DL_GetServiceVar: bad lexical cast";
        // One more than the largest 32-bit int, 2147483647, so the text is returned but the number
        // is not.
        QTest::newRow("too large") << ok + "\"2147483648\"}}" << true << "2147483648" << false << -1
                                   << "|warning|DL_GetServiceVar: ";
        // A code other than 000000 means failure even when a value is present, and the caller's
        // variable is left alone.
        QTest::newRow("other code") << QByteArray(
                                           "{\"returnCode\":\"200001\",\"resultData\":{\"value\":\"1\"}}")
                                    << false << "keep" << false << -1 << "";
        QTest::newRow("no value") << QByteArray("{\"returnCode\":\"000000\",\"resultData\":{}}") << false
                                  << "keep" << false << -1
                                  << "|error|GetServiceStringVar: gameStartTimeout, {";
        QTest::newRow("not JSON") << QByteArray("<html>") << false << "keep" << false << -1
                                  << "|error|GetServiceStringVar: gameStartTimeout, <html>, ";
    }
    void oneSwitch() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, text_ok);
        QFETCH(QString, text);
        QFETCH(bool, number_ok);
        QFETCH(int, number);
        QFETCH(QString, logged);
        // The replies written whole at trace level share one budget a second with the reply lines
        // checked here; at debug level only these count.
        zoru::SetPrivateIniInt("log_level", 1);
        zoru::detail::ResetSeverityCache();
        // A failing check returns early; the guard still puts the trace level back for the cases
        // that depend on it.
        const auto trace_again = qScopeGuard([] {
            zoru::SetPrivateIniInt("log_level", 0);
            zoru::detail::ResetSeverityCache();
        });
        // Two replies, one for the text call and one for the number call.
        if (!reply.isEmpty()) standin_->Script(switch_, Json(reply), 2);
        const qsizetype before = LogSize();
        std::string value = "keep";
        QCOMPARE(DL_GetServiceVar("gameStartTimeout", value), text_ok);
        QCOMPARE(QString::fromStdString(value), text);
        // Differs from the other expected numbers, so an untouched variable can be recognised.
        int as_number = -1;
        QCOMPARE(DL_GetServiceVar(std::string("gameStartTimeout"), as_number), number_ok);
        QCOMPARE(as_number, number);
        if (!logged.isEmpty()) QVERIFY2(LogSince(before).contains(logged), qPrintable(LogSince(before)));

        const auto sent = standin_->Requests(switch_);
        // One request per call: a reply that arrived but cannot be used is not asked for again,
        // unlike an error status.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.first().body, QByteArray("{\n    \"switchCode\": \"gameStartTimeout\"\n}\n"));
        QCOMPARE(sent.first().Header("Content-Type"), QByteArray("application/json;charset=UTF-8"));
    }

    void switchRequestFails() {
        Reply error;
        error.status = 503;
        standin_->Script(switch_, error, -1);
        const qsizetype before = LogSize();
        int value = 5;
        QVERIFY(!DL_GetServiceVar(std::string("gameStartTimeout"), value));
        // The caller's value survives the failure, so a default put there beforehand stays in
        // force.
        QCOMPARE(value, 5);
        std::map<std::string, std::string> values{{"a", "old"}};
        QVERIFY(!DL_GetServiceVar(std::vector<std::string>{"a"}, values));
        QCOMPARE(values.at("a"), "old");
        QCOMPARE(standin_->Requests(switch_).size(), 4);  // two attempts each
        const QString log = LogSince(before);
        // The log names what was asked for: the switch code for a single one, the whole request
        // body for a list.
        QVERIFY(log.contains(
            "|error|调用/game/getSwitchStatus接口失败！gameStartTimeout，HTTP response code said error\n"));
        QVERIFY(log.contains(
            "|error|调用/game/getSwitchStatus接口失败！{\"keys\":[\"a\"]}，HTTP response code said error\n"));
    }

    void severalSwitches_data() {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::newRow("stand-in") << QByteArray() << true << ""
                                  << "";
        // On success a switch missing from the reply is emptied, so "old b" does not survive.
        QTest::newRow("only a")
            << QByteArray("{\"returnCode\":\"000000\",\"resultData\":{\"values\":{\"a\":\"x\"}}}") << true
            << "x"
            << "";
        QTest::newRow("other code") << QByteArray(
                                           "{\"returnCode\":\"1\",\"resultData\":{\"values\":{\"a\":\"x\"}}}")
                                    << false << "old a"
                                    << "old b";
        QTest::newRow("not JSON") << QByteArray("oops") << false << "old a"
                                  << "old b";
        // A reply of the wrong shape changes nothing, not even some of the values.
        QTest::newRow("values not an object")
            << QByteArray("{\"returnCode\":\"000000\",\"resultData\":{\"values\":\"x\"}}") << false << "old a"
            << "old b";
    }
    void severalSwitches() {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(QString, a);
        QFETCH(QString, b);
        if (!reply.isEmpty()) standin_->Script(switch_, Json(reply));
        const qsizetype before = LogSize();
        // c is not asked for and must stay in the map untouched.
        std::map<std::string, std::string> values{{"a", "old a"}, {"b", "old b"}, {"c", "kept"}};
        QCOMPARE(DL_GetServiceVar(std::vector<std::string>{"a", "b"}, values), ok);
        QCOMPARE(QString::fromStdString(values["a"]), a);
        QCOMPARE(QString::fromStdString(values["b"]), b);
        QCOMPARE(values["c"], "kept");
        // The list goes out as compact JSON, while a single switch is sent indented with a final
        // line break.
        QCOMPARE(standin_->Requests(switch_).first().body, QByteArray("{\"keys\":[\"a\",\"b\"]}"));
        if (QTest::currentDataTag() == QString("values not an object"))
            QVERIFY(LogSince(before).contains("|error|GetServiceStringVar: {\"keys\":[\"a\",\"b\"]}, "));

        // The stand-in knows its own switches.
        if (reply.isEmpty()) {
            QVERIFY(DL_GetServiceVar(std::vector<std::string>{"gameStartTimeout", "cloundTimeInsufficient"},
                                     values));
            QCOMPARE(values["gameStartTimeout"], "60");
            QCOMPARE(values["cloundTimeInsufficient"], "300");
        }
    }

    // A log holding the boundary's delimiter arrives whole, as one part, for a server that reads
    // the form as multipart; other logs keep the fixed boundary.
    void uploadLogHoldingTheBoundary_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<bool>("fixed");
        const QByteArray b = "$$bfgp_myjmbegig$$";
        // A line break, two dashes and the boundary end a part, so with the fixed boundary the
        // rest of this log would be read as a second part named "evil".
        QTest::newRow("injected part")
            << "a\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"evil\"\r\n\r\nx\r\nb" << false;
        // With two more dashes the delimiter closes the form, and the text after it would be lost.
        QTest::newRow("fake close") << "a\r\n--" + b + "--\r\nlost after it" << false;
        // No line break is needed in the log itself: the one that ends the part's headers comes
        // right before it and completes the delimiter.
        QTest::newRow("at the start") << "--" + b + "\r\nx" << false;
        // Without both dashes the boundary is ordinary text, so the fixed one is kept.
        QTest::newRow("boundary without dashes") << "a\r\n" + b + "\r\n-" + b << true;
        // The log stops one character short of a delimiter. The bytes that follow it begin with a
        // line break, so they cannot complete it.
        QTest::newRow("cut delimiter") << "a\r\n--" + b.chopped(1) << true;
    }
    void uploadLogHoldingTheBoundary() {
        QFETCH(QByteArray, log);
        QFETCH(bool, fixed);
        standin_->ClearRequests();
        const qsizetype before = LogSize();
        // With true the call returns once the upload is over, so the request can be read straight
        // away.
        DL_UploadLog(log.toStdString(), true);
        const auto received = standin_->Requests(nubilo::standin::kErrorLogPath);
        QCOMPARE(received.size(), 1);
        const QByteArray content_type = received.first().Header("Content-Type");
        const QByteArray boundary = nubilo::standin::MultipartBoundary(content_type);
        QCOMPARE(content_type, "multipart/form-data; boundary=" + boundary);
        QCOMPARE(boundary == "$$bfgp_myjmbegig$$", fixed);
        // The fixed boundary may occur in the log as long as no dashes precede it; a replacement
        // must not occur there at all.
        QVERIFY(!log.contains(boundary == "$$bfgp_myjmbegig$$" ? "--" + boundary : boundary));
        QList<nubilo::standin::MultipartPart> parts;
        QVERIFY(nubilo::standin::ParseMultipart(received.first().body, boundary, parts));
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.first().content, log);
        QCOMPARE(parts.first().Header("Content-Disposition"),
                 QByteArray(R"(form-data; name="zivaDuraDeduru"; filename="script.log")"));
        WAIT_VERIFY(LogSince(before).contains("|debug|dlul ok.\n"), 20000);  // the stand-in took it
    }

    // What the old fixed form sent for such a log is two parts to the same reader.
    void parserSeesInjectedPart() {
        // Proves that the parser would notice: if it did not split at such a delimiter, the case
        // above would pass with any boundary.
        const QByteArray b = "$$bfgp_myjmbegig$$";
        const QByteArray body = "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx\r\n--" +
                                b + "\r\nContent-Disposition: form-data; name=\"evil\"\r\n\r\ny\r\n--" + b +
                                "--\r\n";
        QList<nubilo::standin::MultipartPart> parts;
        QVERIFY(nubilo::standin::ParseMultipart(body, b, parts));
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[1].content, QByteArray("y"));
        // A form without its closing delimiter is refused, so a cut-off upload cannot pass as
        // whole.
        QVERIFY(!nubilo::standin::ParseMultipart("--" + b + "\r\n\r\nno close", b, parts));
    }

    void uploadLog() {
        const qsizetype before = LogSize();
        DL_UploadLog("hello", true);
        auto received = standin_->Requests(nubilo::standin::kErrorLogPath);
        QCOMPARE(received.size(), 1);
        const auto& sent = received.first();
        const QByteArray boundary = "$$bfgp_myjmbegig$$";
        // The body is compared byte for byte, line breaks included, because the log has to end
        // exactly where the closing delimiter begins.
        QCOMPARE(sent.body,
                 "--" + boundary +
                     "\r\nContent-Disposition: form-data; name=\"zivaDuraDeduru\"; filename=\"script.log\""
                     "\r\nContent-Type: application/octet-stream\r\n\r\nhello\r\n--" +
                     boundary + "--\r\n");
        QCOMPARE(sent.Header("Content-Type"), "multipart/form-data; boundary=" + boundary);
        QCOMPARE(sent.Header("Content-Length"), QByteArray::number(sent.body.size()));
        QCOMPARE(sent.Header("errorType"), QByteArray("5"));
        QCOMPARE(sent.Header("gameId"), QByteArray("0"));
        // Fields without a value are left out altogether instead of being sent as empty headers.
        for (const char* empty : {"conversationId", "errorsCode", "invitationCode", "phone", "remark"})
            QVERIFY2(!sent.HasHeader(empty), empty);
        QVERIFY(LogSince(before).contains("|debug|begin dlul\n"));
        WAIT_VERIFY(LogSince(before).contains("|debug|dlul ok.\n"), 20000);

        // The asynchronous form sends the same; a failure is logged with its text alone.
        Reply error;
        error.status = 500;
        // Both attempts have to fail, as a single error would be made good by the second.
        standin_->Script(nubilo::standin::kErrorLogPath, error, 2);
        const qsizetype again = LogSize();
        DL_UploadLog(std::string(3000, 'x'), false);
        // The message follows the level directly, so a prefix added to it would break this match.
        WAIT_VERIFY(LogSince(again).contains("|error|HTTP response code said error\n"), 20000);
        received = standin_->Requests(nubilo::standin::kErrorLogPath);
        // The requests were not cleared in between: one from the first upload and two attempts
        // from this one.
        QCOMPARE(received.size(), 3);
        // The second attempt must carry the full log again, all 3000 characters up to the closing
        // delimiter.
        QVERIFY(received.last().body.contains(QByteArray(3000, 'x') + "\r\n--"));
    }
};

NUBILO_TEST_GUILESS_MAIN(TestReport)
#include "tst_report.moc"
