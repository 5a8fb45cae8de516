#include "config.h"
#include "download.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "portslock.h"
#include "report.h"
#include "routes.h"
#include "service_calls.h"
#include "standin.h"
#include "sysinfo.h"
#include "toolblock_writer.h"
#include "toolparam.h"
#include "wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <boost/property_tree/ptree.hpp>

#include "../common/log_lines.h"

using nubilo::test::Idle;
using nubilo::test::LogLines;

class TestServiceCalls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void addToken_data();
    void addToken();
    void addTokenFails();
    void speedReport_data();
    void speedReport();
    void speedReportsBounded();
    void switches();
    void fileMd5();
    void deleteDirectory();
    void deleteDirectoryKeepsWhatIsOutside();
    void logoClicks();
    void sleepKeepsEventsGoing();

private:
    nubilo::test::PortsLock ports_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
};

namespace {

// Creates the parent folders and replaces old content, which lets fileMd5 reuse one path. The file
// is closed on return, so the caller reads it complete. A failed QVERIFY marks the case as failed
// but returns from this helper, not from the case.
void Touch(const QString& path, const QByteArray& content = "x") {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

}  // namespace

namespace {

// The machine's facts with the network type turned to the other one, so a report can only carry
// it by reading the facts.
int g_network_type = 0;
// A type of 1 becomes 2 and anything else becomes 1, so the result always differs from the
// machine's own. FillPlatform has to run first, or it would overwrite the turned value.
void FillWithOtherNetworkType(zoru::SystemInfo& info) {
    zoru::detail::FillPlatform(info);
    info.network_type = info.network_type == 1 ? 2 : 1;
    g_network_type = info.network_type;
}

}  // namespace

void TestServiceCalls::initTestCase() {
    zoru::detail::SetFillForTest(&FillWithOtherNetworkType);
    // A block left by an earlier run is removed first. The new one, with test set, must be in
    // place before zoru::Init; the IsTest check below confirms the mode before any case sends a
    // request.
    nubilo::standin::RemoveToolBlock();
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    zoru::Init("shop.log");
    DL_Init(nullptr);
    // Tasks meant for the main thread are queued to the event loop, even when posted from that
    // thread. A case that waits for such a task must therefore keep the loop running, as the WAIT
    // macros do.
    DL_SetMainThreadCallback([](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });
    QVERIFY(zoru::IsTest());
    standin_ = std::make_unique<nubilo::standin::StandIn>();
    QVERIFY(nubilo::test::WaitUntil(
        "listen on the API port", [&] { return standin_->Listen(zoru::kApiPort) == zoru::kApiPort; }, 60000));
}

void TestServiceCalls::cleanupTestCase() {
    standin_.reset();
    nubilo::standin::RemoveToolBlock();
}

void TestServiceCalls::init() {
    // With fresh budgets, lines logged by one case cannot use up the allowance of the next and
    // keep an expected line out of the log.
    zoru::detail::ResetLineBudgets();
    standin_->ClearScripts();
    standin_->ClearRequests();
}

// The login data passes through a property tree, which holds values as text: 123 comes out as
// "123" and true as "true". A new token goes to the end, an existing one is replaced in its place.
// The line break at the end is the one write_json adds.
void TestServiceCalls::addToken_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("expected");
    QTest::newRow("texts") << R"({"userId":"123","nickname":"n"})"
                           << QString(R"({"userId":"123","nickname":"n","token":"%1"})"
                                      "\n")
                                  .arg(nubilo::standin::kUserToken);
    QTest::newRow("number becomes text") << R"({"userId":123})"
                                         << QString(R"({"userId":"123","token":"%1"})"
                                                    "\n")
                                                .arg(nubilo::standin::kUserToken);
    QTest::newRow("token replaced") << R"({"token":"old","a":true})"
                                    << QString(R"({"token":"%1","a":"true"})"
                                               "\n")
                                           .arg(nubilo::standin::kUserToken);
}

void TestServiceCalls::addToken() {
    QFETCH(QString, login);
    QFETCH(QString, expected);
    QString json = login;
    QCOMPARE(service::AddTokenToJson(json), expected);
    QCOMPARE(json, expected);
    QCOMPARE(standin_->Requests(nubilo::standin::kUserTokenPath).value(0).body, QByteArray("{}"));
    // The token stays out of the log.
    QVERIFY(!QString::fromUtf8(nubilo::test::LogText("shop"))
                 .contains(nubilo::standin::kUserToken));
}

void TestServiceCalls::addTokenFails() {
    nubilo::standin::Reply refused;
    refused.status = 500;
    // Two refusals are scripted, so a call that asks a second time is refused again. The login
    // text must come back with its odd blanks, which shows that a failure leaves it as it was
    // instead of parsing and rewriting it.
    standin_->Script(nubilo::standin::kUserTokenPath, refused, 2);
    QString json = R"({ "userId" : "1" })";
    QCOMPARE(service::AddTokenToJson(json), QString(R"({ "userId" : "1" })"));
    QCOMPARE(json, QString(R"({ "userId" : "1" })"));
    QVERIFY(LogLines("shop").last().contains("调用/user/getUserToken接口失败！"));

    // A reply without a token and login data that is not JSON are the caller's to handle.
    nubilo::standin::Reply empty = nubilo::standin::Envelope(QJsonObject{});
    standin_->Script(nubilo::standin::kUserTokenPath, empty);
    QVERIFY_THROWS_EXCEPTION(boost::property_tree::ptree_error, service::AddTokenToJson(json));
    QString not_json = "uid=1";
    QVERIFY_THROWS_EXCEPTION(boost::property_tree::ptree_error, service::AddTokenToJson(not_json));
    QCOMPARE(not_json, QString("uid=1"));
}

// The speed is in bytes per second and a megabit is 131072 bytes, with the fraction cut off:
// 131071 gives 0, 262144 gives 2 and 1310720 gives 10. The loss becomes a percentage cut the same
// way, so 0.255 gives 25 and not 26.
void TestServiceCalls::speedReport_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("speed");
    QTest::addColumn<int>("latency");
    QTest::addColumn<double>("loss");
    QTest::addColumn<QString>("bandwidth");
    QTest::addColumn<QString>("loss_percent");
    QTest::newRow("under one megabit") << 1 << 131071 << 30 << 0.255 << "0"
                                       << "25";
    QTest::newRow("two megabits") << 2 << 262144 << 12 << 0.0 << "2"
                                  << "0";
    QTest::newRow("download") << 3 << 1310720 << 0 << 0.0 << "10"
                              << "0";
}

void TestServiceCalls::speedReport() {
    QFETCH(int, type);
    QFETCH(int, speed);
    QFETCH(int, latency);
    QFETCH(double, loss);
    QFETCH(QString, bandwidth);
    QFETCH(QString, loss_percent);
    service::ReportSpeed(type, "uid", 1001, "INV", "3", speed, latency, loss);
    WAIT_COMPARE(standin_->Requests(nubilo::standin::kSpeedUploadPath).size(), 1, 20000);
    const QByteArray body = standin_->Requests(nubilo::standin::kSpeedUploadPath).value(0).body;
    const QJsonObject report = QJsonDocument::fromJson(body).object();
    // Every value travels as text, numbers too. The whole object is compared, so an extra field
    // would fail as well; the "uid" and "3" passed above have no field in the report.
    const QJsonObject expected{{"velocityType", QString::number(type)},
                               {"invitationCode", "INV"},
                               {"networkType", QString::number(g_network_type)},
                               {"bandwidth", bandwidth},
                               {"packetLossRate", loss_percent},
                               {"networkDelay", QString::number(latency)},
                               {"averageSpeed", QString::number(speed)},
                               {"gameId", "1001"}};
    QCOMPARE(report, expected);
    // QJsonObject sorts its keys and drops the layout, so the field order and the indent of four
    // blanks are checked on the raw body.
    QVERIFY(body.startsWith("{\n    \"velocityType\""));
    WAIT_VERIFY(LogLines("shop").last().contains("上报测速结果应答："), 20000);
}

// The speed reports follow the page's speed tests and downloads: while the service is slow a few
// are in flight, the rest dropped and counted.
void TestServiceCalls::speedReportsBounded() {
    nubilo::standin::Reply slow = nubilo::standin::Envelope(QJsonValue());
    slow.delay_ms = 3000;
    standin_->Script(nubilo::standin::kSpeedUploadPath, slow, -1);
    const int from = LogLines("shop").size();
    // The replies take 3 s, so the first reports are still in flight while the loop runs. Of the
    // 30 calls the log counts 26 as dropped, which leaves 4 sent.
    for (int i = 0; i < 30; ++i) service::ReportSpeed(1, "uid", 1001, "INV", "3", 262144, 12, 0.0);
    WAIT_COMPARE(standin_->Requests(nubilo::standin::kSpeedUploadPath).size(), kPageReportsInFlight, 20000);
    WAIT_VERIFY(!LogLines("shop").mid(from).filter("页面事件的上报过多，已丢弃26个").isEmpty(), 30000);
    // Checked again after the dropped ones were counted: they are gone, not held back and sent
    // later.
    QCOMPARE(standin_->Requests(nubilo::standin::kSpeedUploadPath).size(), kPageReportsInFlight);
    QVERIFY(!LogLines("shop").mid(from).filter("页面事件的上报过多，丢弃测速结果").isEmpty());
    standin_->ClearScripts();
}

void TestServiceCalls::switches() {
    standin_->AddRoute({}, nubilo::standin::kSwitchPath, [](const nubilo::standin::ReceivedRequest& request) {
        const QString code = QJsonDocument::fromJson(request.body).object().value("switchCode").toString();
        if (code == "number") return nubilo::standin::Envelope(QJsonObject{{"value", "42"}});
        if (code == "text") return nubilo::standin::Envelope(QJsonObject{{"value", "on"}});
        return nubilo::standin::Envelope(QJsonObject{});
    });
    int number = 0;
    QVERIFY(service::GetServiceIntVar("number", number));
    QCOMPARE(number, 42);
    std::string text;
    QVERIFY(service::GetServiceStringVar("text", text));
    QCOMPARE(text, std::string("on"));
    QVERIFY_THROWS_EXCEPTION(boost::property_tree::ptree_error, service::GetServiceIntVar("text", number));
    QCOMPARE(number, 42);

    nubilo::standin::Reply refused;
    refused.status = 503;
    // The scripted refusals go before the route, which stays in place. Unlike a value that is no
    // number, which throws, a refused request returns false; the 7 set below shows that the
    // caller's variable is left alone.
    standin_->Script(nubilo::standin::kSwitchPath, refused, 2);
    number = 7;
    QVERIFY(!service::GetServiceIntVar("number", number));
    QCOMPARE(number, 7);
    QVERIFY(LogLines("shop").last().contains("调用/game/getSwitchStatus接口失败！number，"));
}

void TestServiceCalls::fileMd5() {
    const QString path = nubilo::test::Isolation::root() + "/md5.bin";
    QByteArray content;
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats. Zero bytes
    // and line ends are among them, so reading the file as text would change the digest.
    for (int i = 0; i < 10000; ++i) content.append(char(i * 7));
    Touch(path, content);
    QCOMPARE(service::GetFileMd5(path), QCryptographicHash::hash(content, QCryptographicHash::Md5));
    QCOMPARE(service::GetFileMd5(path).size(), 16);
    // An empty file still has a digest, that of no bytes, while a missing file gives an empty
    // array, so a caller can tell the two apart.
    Touch(path, "");
    QCOMPARE(service::GetFileMd5(path), QCryptographicHash::hash("", QCryptographicHash::Md5));
    QVERIFY(service::GetFileMd5(path + ".missing").isEmpty());

    // Files of /sys announce a page but hold less, as a file that shrank after opening does.
    const QString short_file = "/sys/kernel/mm/transparent_hugepage/enabled";
    QFile probe(short_file);
    if (!probe.open(QIODevice::ReadOnly) || probe.readAll().size() >= QFileInfo(short_file).size())
        QSKIP("no file here that yields less than its size");
    // A read that ends before the announced size gives no digest, rather than the digest of the
    // part that was read.
    QVERIFY(service::GetFileMd5(short_file).isEmpty());
}

void TestServiceCalls::deleteDirectory() {
    const QString root = nubilo::test::Isolation::root() + "/del";
    Touch(root + "/a/b/c.txt");
    Touch(root + "/a/d.txt");
    QVERIFY(service::DeleteDirectory(root + "/a"));
    QVERIFY(!QFileInfo::exists(root + "/a"));
    // The parent is left even though it is empty now.
    QVERIFY(QFileInfo(root).isDir());

    Touch(root + "/hidden/.secret");
    // A hidden file makes the call fail and is kept, while a folder that does not exist counts as
    // deleted.
    QVERIFY(!service::DeleteDirectory(root + "/hidden"));
    QVERIFY(QFileInfo::exists(root + "/hidden/.secret"));

    QVERIFY(service::DeleteDirectory(root + "/nothing"));
    QVERIFY(!service::DeleteDirectory(""));
}

void TestServiceCalls::deleteDirectoryKeepsWhatIsOutside() {
    const QString root = nubilo::test::Isolation::root() + "/links";
    Touch(root + "/outside/keep.txt");
    Touch(root + "/target/x.txt");
    // One link leads to a folder and one to a file. Both must be removed as links: following
    // either would delete keep.txt, which lies outside the target.
    QVERIFY(QFile::link(root + "/outside", root + "/target/to_outside"));
    QVERIFY(QFile::link(root + "/outside/keep.txt", root + "/target/to_file"));
    QVERIFY(service::DeleteDirectory(root + "/target"));
    QVERIFY(!QFileInfo::exists(root + "/target"));
    QVERIFY(QFileInfo::exists(root + "/outside/keep.txt"));
}

void TestServiceCalls::logoClicks() {
    service::ClickCounter counter;
    for (int i = 0; i < 3; ++i) {
        counter.Click();
        Idle(50);  // far inside the reset's 2 s, also on a busy machine
    }
    QCOMPARE(counter.count(), 3);
    // The reset waits 2 s from the last click: one single-shot timer of that interval runs.
    QList<QTimer*> running;
    for (QTimer* timer : counter.findChildren<QTimer*>())
        if (timer->isActive()) running << timer;
    // Three clicks and one running timer: a later click restarts the wait instead of adding a
    // second one.
    QCOMPARE(running.size(), 1);
    QCOMPARE(running[0]->interval(), 2000);
    QVERIFY(running[0]->isSingleShot());
    WAIT_COMPARE(counter.count(), 0, 20000);
    counter.Click();
    QCOMPARE(counter.count(), 1);
}

void TestServiceCalls::sleepKeepsEventsGoing() {
    bool fired = false;
    QObject scope;  // a timer that has not fired by the end does not outlive `fired`
    QTimer::singleShot(10, &scope, [&fired] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    // The wait has to run the event loop, or the 10 ms timer could not fire within these 200 ms.
    // The limit of 195 below leaves room for a wait that ends slightly early.
    service::Sleep(200);
    QVERIFY(fired);
    QVERIFY(clock.elapsed() >= 195);
}

NUBILO_TEST_GUILESS_MAIN(TestServiceCalls)
#include "tst_service_calls.moc"
