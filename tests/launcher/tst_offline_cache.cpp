#include "config.h"
#include "download.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "offline_cache.h"
#include "portslock.h"
#include "routes.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "toolparam.h"
#include "wait.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include "../common/log_lines.h"

using nubilo::test::Idle;
using nubilo::test::LogLines;

class TestOfflineCache : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void initTables();
    void foreignTableRebuilt();
    void refill_data();
    void refill();
    void refillInsidePageTransaction();
    void readOfflineData_data();
    void readOfflineData();
    void queryHelpers();

private:
    offline::Database Db() { return {&db_, &lock_}; }
    // Every row of a table as "a|b|c", in insertion order.
    QStringList Rows(const QString& table);
    void Seed();

    nubilo::test::PortsLock ports_;
    QSqlDatabase db_;
    std::mutex lock_;
};

QStringList TestOfflineCache::Rows(const QString& table) {
    QStringList rows;
    QSqlQuery query(db_);
    if (!query.exec("SELECT * FROM " + table + " ORDER BY rowid")) return {"error: " + table};
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < query.record().count(); ++i) row << query.value(i).toString();
        rows << row.join('|');
    }
    return rows;
}

// One old row in each table, which a failed refill must keep.
void TestOfflineCache::Seed() {
    QSqlQuery query(db_);
    for (const char* table : {"GAMELIST", "NOTICE", "PLAYHISTORY"})
        query.exec(QString("DELETE FROM ") + table);
    QVERIFY(query.exec("INSERT INTO GAMELIST VALUES('old','旧游戏',1,'Old',1,'i','b','d')"));
    QVERIFY(query.exec("INSERT INTO NOTICE VALUES(9,9,'old',0,'')"));
    QVERIFY(query.exec("INSERT INTO PLAYHISTORY VALUES('old','2020')"));
}

void TestOfflineCache::initTestCase() {
    nubilo::standin::RemoveToolBlock();
    // Test mode, so the service calls go to the stand-in on 127.0.0.1.
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    fields.log_level = 0;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    zoru::Init("shop.log");
    zoru::SetPrivateIniInt("log_level", 0);
    zoru::detail::ResetSeverityCache();
    DL_Init(nullptr);
    DL_SetMainThreadCallback([](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });
    db_ = QSqlDatabase::addDatabase("QSQLITE");
    db_.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
    QVERIFY(db_.open());
}

void TestOfflineCache::init() {
    if (!db_.tables().contains("GAMELIST")) offline::InitTables(Db());
}

void TestOfflineCache::cleanupTestCase() {
    nubilo::standin::RemoveToolBlock();
    db_.close();
}

void TestOfflineCache::initTables() {
    QSqlQuery query(db_);
    for (const char* table : {"GAMELIST", "NOTICE", "PLAYHISTORY"})
        query.exec(QString("DROP TABLE ") + table);
    offline::InitTables(Db());
    QCOMPARE(db_.tables(), (QStringList{"GAMELIST", "NOTICE", "PLAYHISTORY"}));
    QCOMPARE(db_.record("GAMELIST").count(), 8);

    const qsizetype lines = LogLines("shop").size();
    offline::InitTables(Db());
    QCOMPARE(LogLines("shop").size(), lines);
}

// A store table of another shape, however it came, is made anew as the launcher makes it, keeping
// the rows that fit it; the refill lands in it.
void TestOfflineCache::foreignTableRebuilt() {
    QSqlQuery query(db_);
    QVERIFY(query.exec("DROP TABLE NOTICE"));
    QVERIFY(query.exec("CREATE TABLE notice (other TEXT)"));
    QVERIFY(query.exec("INSERT INTO notice VALUES('x')"));
    offline::InitTables(Db());
    QCOMPARE(db_.record("NOTICE").count(), 5);
    QVERIFY(Rows("NOTICE").isEmpty());
    QVERIFY(LogLines("shop").last().contains("NOTICE与启动器所建的表不同，已重建（原有行未保留）"));
    QCOMPARE(
        offline::Refill(
            offline::List::Notices,
            R"({"loopTime":1,"tipPosition":1,"tips":[{"tipContent":"t","valueUrlType":0,"valueUrl":""}]})",
            Db()),
        1);
    QCOMPARE(Rows("NOTICE"), QStringList{"1|1|t|0|"});

    // The launcher's columns under other constraints: the rows are kept.
    QVERIFY(query.exec("DROP TABLE NOTICE"));
    QVERIFY(
        query.exec("CREATE TABLE NOTICE (loopTime, tipPosition, tipContent, valueUrlType, valueUrl, more)"));
    QVERIFY(query.exec("INSERT INTO NOTICE VALUES(2, 3, 'kept', 0, '', 'left out')"));
    offline::InitTables(Db());
    QCOMPARE(db_.record("NOTICE").count(), 5);
    QCOMPARE(Rows("NOTICE"), QStringList{"2|3|kept|0|"});
    const qsizetype lines = LogLines("shop").size();
    offline::InitTables(Db());
    QCOMPARE(LogLines("shop").size(), lines);
}

void TestOfflineCache::refill_data() {
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("rows");  // empty: the old row stays
    QTest::addColumn<QString>("logged");

    const int games = int(offline::List::Games), notices = int(offline::List::Notices),
              history = int(offline::List::History);
    QTest::newRow("games empty list")
        << games << "[]" << 0 << QStringList{"-"} << "ReadOfflineGameList: 已插入0行，耗时";
    QTest::newRow("games defaults")
        << games
        << R"([{"gameId":"1","gameName":"甲","gameType":"abc","gameIcon":"i","background":"b","description":"d"},
               {"gameId":2,"gameName":"乙","classify":" 3 ","english":"B","gameType":2,"gameIcon":"","background":"","description":""}])"
        << 2 << QStringList{"1|甲|-1||-1|i|b|d", "2|乙|3|B|2|||"} << "ReadOfflineGameList: 已插入2行";
    QTest::newRow("games duplicate id")
        << games << R"([{"gameId":"1","gameName":"a"},{"gameId":"1","gameName":"b"}])" << -1 << QStringList{}
        << "ReadOfflineGameList: 插入数据失败！";
    QTest::newRow("games not json") << games << "<html>" << -1 << QStringList{} << "ReadOfflineGameList: ";
    QTest::newRow("notices three tips")
        << notices
        << R"({"loopTime":5,"tipPosition":"2","tips":[{"tipContent":"a","valueUrlType":1,"valueUrl":"u"},
              {"tipContent":"b","valueUrlType":0,"valueUrl":""},{"tipContent":"c","valueUrlType":2,"valueUrl":"w"}]})"
        << 3 << QStringList{"5|2|a|1|u", "5|2|b|0|", "5|2|c|2|w"} << "ReadOfflineNotifyList: 已插入3行";
    QTest::newRow("notices without tipPosition")
        << notices << R"({"loopTime":5,"tips":[{"tipContent":"a","valueUrlType":1,"valueUrl":"u"}]})" << -1
        << QStringList{} << "ReadOfflineNotifyList: No such node (tipPosition)";
    QTest::newRow("notices wrapped") << notices << R"({"data":{"loopTime":5,"tipPosition":2,"tips":[]}})"
                                     << -1 << QStringList{}
                                     << "ReadOfflineNotifyList: No such node (loopTime)";
    QTest::newRow("notices url type not a number")
        << notices
        << R"({"loopTime":5,"tipPosition":2,"tips":[{"tipContent":"a","valueUrlType":"x","valueUrl":""}]})"
        << -1 << QStringList{} << "ReadOfflineNotifyList: valueUrlType is not an integer";
    QTest::newRow("history") << history
                             << R"([{"gameId":"7","lastPlay":"t1"},{"gameId":"8","lastPlay":"t2"}])" << 2
                             << QStringList{"7|t1", "8|t2"} << "ReadOfflineHistoryList: 已插入2行";
    QTest::newRow("history second without lastPlay")
        << history << R"([{"gameId":"7","lastPlay":"t1"},{"gameId":"8"}])" << -1 << QStringList{}
        << "ReadOfflineHistoryList: No such node (lastPlay)";
}

void TestOfflineCache::refill() {
    QFETCH(int, list);
    QFETCH(QString, reply);
    QFETCH(int, result);
    QFETCH(QStringList, rows);
    QFETCH(QString, logged);
    Seed();
    const QString table = QStringList{"GAMELIST", "NOTICE", "PLAYHISTORY"}[list];
    const QStringList before = Rows(table);

    QCOMPARE(offline::Refill(offline::List(list), reply.toStdString(), Db()), result);
    if (rows == QStringList{"-"}) rows.clear();
    QCOMPARE(Rows(table), result < 0 ? before : rows);
    QVERIFY2(LogLines("shop").last().contains(logged), qPrintable(LogLines("shop").last()));
    // The transaction is over either way: another statement runs on its own.
    QSqlQuery query(db_);
    QVERIFY(query.exec("INSERT INTO PLAYHISTORY VALUES('after','x')"));
    QVERIFY(db_.transaction());
    QVERIFY(db_.rollback());
}

// The page's own open transaction is neither committed nor rolled back by a refill.
void TestOfflineCache::refillInsidePageTransaction() {
    Seed();
    QSqlQuery page(db_);
    QVERIFY(page.exec("BEGIN"));
    QVERIFY(page.exec("INSERT INTO PLAYHISTORY VALUES('page','x')"));
    QCOMPARE(offline::Refill(offline::List::History, R"([{"gameId":"7","lastPlay":"t1"}])", Db()), -1);
    QVERIFY2(LogLines("shop").last().contains("ReadOfflineHistoryList: 无法开始事务！"),
             qPrintable(LogLines("shop").last()));
    QVERIFY(page.exec("ROLLBACK"));
    QCOMPARE(Rows("PLAYHISTORY"), QStringList{"old|2020"});
}

void TestOfflineCache::readOfflineData_data() {
    QTest::addColumn<QByteArray>("info");       // scripted offline-info reply; empty: the stand-in's
    QTest::addColumn<int>("failing_status");    // status of the game list file, 200 to serve it
    QTest::addColumn<QStringList>("refilled");  // tables that lose the old row

    QTest::newRow("all three") << QByteArray() << 200 << QStringList{"GAMELIST", "NOTICE", "PLAYHISTORY"};
    QTest::newRow("failed download keeps the games")
        << QByteArray() << 500 << QStringList{"NOTICE", "PLAYHISTORY"};
    QTest::newRow("no notices url") << QByteArray("-") << 200 << QStringList{"GAMELIST", "PLAYHISTORY"};
    QTest::newRow("refused") << QByteArray(R"({"returnCode":"100001","message":"no","resultData":null})")
                             << 200 << QStringList{};
}

void TestOfflineCache::readOfflineData() {
    QFETCH(QByteArray, info);
    QFETCH(int, failing_status);
    QFETCH(QStringList, refilled);
    QVERIFY(zoru::IsTest());
    nubilo::standin::StandIn standin;
    QVERIFY(nubilo::test::WaitUntil(
        "listen on the API port", [&] { return standin.Listen(zoru::kApiPort) == zoru::kApiPort; }, 60000));
    const QString base = standin.BaseUrl();
    if (info == "-") {
        info =
            QString(
                R"({"returnCode":"000000","message":"","resultData":{"gameInfo":"%1%2","declaretion":"","history":"%1%3"}})")
                .arg(base, nubilo::standin::kOfflineGamesPath, nubilo::standin::kOfflineHistoryPath)
                .toUtf8();
    }
    if (!info.isEmpty()) {
        nubilo::standin::Reply reply;
        reply.body = info;
        standin.Script(nubilo::standin::kOfflineInfoPath, reply);
    }
    if (failing_status != 200) {
        nubilo::standin::Reply reply;
        reply.status = failing_status;
        standin.Script(nubilo::standin::kOfflineGamesPath, reply, -1);
    }
    Seed();

    offline::ReadOfflineData([this] { return Db(); });
    const int files = refilled.size() + (failing_status != 200 ? 2 : 0);
    // The handlers run on this thread, which must keep turning to start the downloads.
    WAIT_VERIFY(standin.Requests().size() >= 1 + files, 20000);
    Idle(300);
    WAIT_VERIFY(std::all_of(refilled.begin(), refilled.end(),
                            [this](const QString& t) { return !Rows(t).join(',').contains("old"); }),
                20000);
    for (const QString table : {"GAMELIST", "NOTICE", "PLAYHISTORY"}) {
        const bool old = Rows(table).join(',').contains("old");
        QVERIFY2(old != refilled.contains(table), qPrintable(table));
    }
    if (refilled.contains("GAMELIST"))
        QCOMPARE(Rows("GAMELIST").size(), nubilo::standin::GameCatalogJson().size());
    if (refilled.contains("NOTICE")) QCOMPARE(Rows("NOTICE").size(), 2);
    QCOMPARE(standin.Requests(nubilo::standin::kOfflineInfoPath).value(0).method, QByteArray("POST"));
}

void TestOfflineCache::queryHelpers() {
    Seed();
    const auto rows = offline::Query(Db(), "SELECT gameId, classify FROM GAMELIST");
    QCOMPARE(rows, (std::vector<std::vector<std::string>>{{"old", "1"}}));
    QCOMPARE(offline::Execute(Db(), "UPDATE NOTICE SET loopTime = 3"), 1);
    QCOMPARE(offline::Execute(Db(), "SELEC nothing"), -1);
    QVERIFY(LogLines("shop").last().contains("db_execute: "));
    QVERIFY(offline::Query(Db(), "SELEC nothing").empty());
    QVERIFY(LogLines("shop").at(LogLines("shop").size() - 2).endsWith("db_query: SELEC nothing失败"));
}

NUBILO_TEST_GUILESS_MAIN(TestOfflineCache)
#include "tst_offline_cache.moc"
