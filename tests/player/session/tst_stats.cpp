// The session's error events as the statistics collector receives them (the stand-in on the test
// API port, test mode through the tool block).
#include "download.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "mainthread.h"
#include "portslock.h"
#include "routes.h"
#include "service_standin.h"
#include "session.h"
#include "standin.h"
#include "stats.h"
#include "toolblock_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

class TestStats : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void statError_data();
    void statError();

private:
    nubilo::test::ServiceStandIn standin_;
};

void TestStats::initTestCase() {
    QVERIFY(standin_.Start());
}

void TestStats::cleanupTestCase() {
    standin_.Stop();
}

void TestStats::statError_data() {
    QTest::addColumn<QString>("session");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<QStringList>("texts");  // kind, detail, code, reason, keyword
    // Before the start information has stored a session id, "rese1" is empty.
    QTest::newRow("no session id yet")
        << QString() << false << QStringList{"err2", "", "100001", "账号排队失败", "错误代码：100001"};
    // Five different texts, so two swapped arguments show up: "err5" must arrive as rese13, the
    // detail as rese5, "100002" as rese6.
    QTest::newRow("every text its own") << "6f1c1b52-3a47-4d2a-9f7e-0c3a5c1d2e3f" << true
                                        << QStringList{"err5", "画面加载超时", "100002", "加载失败", "超时"};
    // Empty texts must still arrive as keys holding "", because a missing key makes the objects
    // unequal.
    QTest::newRow("all texts empty") << "6f1c1b52-3a47-4d2a-9f7e-0c3a5c1d2e3f" << true
                                     << QStringList{"", "", "", "", ""};
}

void TestStats::statError() {
    QFETCH(QString, session);
    QFETCH(bool, flag);
    QFETCH(QStringList, texts);
    standin_->ClearRequests();
    // The reset comes before the two assignments below, which it could otherwise undo.
    zoru::ResetGameArguments(g_game_arguments);
    g_game_arguments.game_id = 1001;
    zoru::SetRecordText(g_game_arguments.session_id, session.toStdString());

    Nubilo().StatError(texts[0].toStdString(), texts[1].toStdString(), texts[2].toStdString(),
                       texts[3].toStdString(), texts[4].toStdString(), flag);
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kStatPath));
    const auto received = standin_->Requests(nubilo::standin::kStatPath);
    QCOMPARE(received.size(), 1);
    // A body that isn't the expected JSON gives an empty array here, so the size check below fails
    // instead of the parse.
    const QJsonArray events = QJsonDocument::fromJson(received.first().body).object().value("data").toArray();
    QCOMPARE(events.size(), 1);
    QJsonObject event = events.first().toObject();
    // take() also removes the key, since its value differs from run to run; the rest can then be
    // compared exactly, and an unexpected extra key fails the test.
    QVERIFY(event.take("optime").toString().size() == 14);
    const QJsonObject expected{
        {"eventtype", "game_6"},
        {"pageName", "云游戏运行页面"},
        {"rese8", "游戏报错弹框"},
        {"gameId", "1001"},
        {"rese1", session},
        {"rese2", "1"},
        {"rese3", flag ? "是" : "否"},
        {"rese5", texts[1]},
        {"rese6", texts[2]},
        {"rese9", ""},
        {"rese13", texts[0]},
        {"reason", texts[3]},
        {"keyword", texts[4]},
    };
    QCOMPARE(event, expected);
}

NUBILO_TEST_MAIN(TestStats)
#include "tst_stats.moc"
