/*
 * Tests the offline store, a SQLite database with the tables GAMELIST, NOTICE and PLAYHISTORY,
 * from table set-up through refills out of JSON replies to the download of the lists and the plain
 * query helpers. Some tests share one connection, opened at the start on the launcher's own
 * database path; others make a store in a temporary directory, so that a second connection can
 * hold its lock or plant tables before the set-up. Results are checked both in the rows and in the
 * "shop" log, so many checks depend on which line was written last or on how many were added since
 * a noted count.
 */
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

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include "../common/log_lines.h"

using nubilo::test::Idle;
using nubilo::test::LogLines;
using nubilo::test::MessageOf;

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot it is named after. init runs before each of those rows, not just
// once for each test.
class TestOfflineCache : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void initTables();
    void foreignTableRebuilt();
    void plantedNamesKeptApart_data();
    void plantedNamesKeptApart();
    void setUpMeetsABusyStore_data();
    void setUpMeetsABusyStore();
    void refill_data();
    void refill();
    void refillInsidePageTransaction();
    void refillReadsBeforeItWrites_data();
    void refillReadsBeforeItWrites();
    void readOfflineData_data();
    void readOfflineData();
    void queryHelpers();

private:
    // The handle holds pointers to the two members, so it is valid only while this object lives.
    offline::Database Db() { return {&db_, &lock_}; }
    // Every row of a table as "a|b|c", in insertion order.
    QStringList Rows(const QString& table);
    void Seed();

    nubilo::test::PortsLock ports_;
    QSqlDatabase db_;
    std::mutex lock_;
};

// Columns are joined in table order, and an empty or NULL value becomes an empty part. A notice
// with no URL therefore ends in a bar, as in "5|2|b|0|".
QStringList TestOfflineCache::Rows(const QString& table) {
    QStringList rows;
    QSqlQuery query(db_);
    // A failed read gives one row of error text, so a missing table cannot pass for an empty one.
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
    // The tests on the shared connection leave rows behind, so the tables are emptied before the
    // known rows go in.
    QSqlQuery query(db_);
    for (const char* table : {"GAMELIST", "NOTICE", "PLAYHISTORY"})
        query.exec(QString("DELETE FROM ") + table);
    // The values are given by position, so this needs the launcher's eight columns in their order.
    // Each seeded row contains the text "old", which readOfflineData looks for to tell a kept
    // table from a refilled one.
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
    // Tasks are queued to the application's thread and run only when its event loop turns. A test
    // that waits for such work must keep the loop turning and must not block.
    DL_SetMainThreadCallback([](std::function<void()> task) {
        QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
    });
    // Without a name this is Qt's default connection. The other tests give theirs names such as
    // "store" and "other", because adding a second default one would replace this one.
    db_ = QSqlDatabase::addDatabase("QSQLITE");
    db_.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
    QVERIFY(db_.open());
}

void TestOfflineCache::init() {
    // Only GAMELIST is looked for, so a test that drops or reshapes another table has to bring it
    // back itself.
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
    // The whole list is compared, so a further table in the store would fail here as well as a
    // missing one.
    QCOMPARE(db_.tables(), (QStringList{"GAMELIST", "NOTICE", "PLAYHISTORY"}));
    QCOMPARE(db_.record("GAMELIST").count(), 8);

    // A second set-up over correct tables must find nothing to do, which shows as no new log line.
    const qsizetype lines = LogLines("shop").size();
    offline::InitTables(Db());
    QCOMPARE(LogLines("shop").size(), lines);
}

// A store table of another shape, however it came, is made anew as the launcher makes it, keeping
// the rows that fit it; the refill lands in it.
void TestOfflineCache::foreignTableRebuilt() {
    QSqlQuery query(db_);
    QVERIFY(query.exec("DROP TABLE NOTICE"));
    // SQLite ignores ASCII case in table names, so "notice" takes the place of NOTICE and the
    // set-up has to deal with it.
    QVERIFY(query.exec("CREATE TABLE notice (other TEXT)"));
    QVERIFY(query.exec("INSERT INTO notice VALUES('x')"));
    offline::InitTables(Db());
    QCOMPARE(db_.record("NOTICE").count(), 5);
    // The old table's one column, other, matches none of the launcher's five, so there is nothing
    // to carry over, and the log line says the rows were not kept.
    QVERIFY(Rows("NOTICE").isEmpty());
    QVERIFY(LogLines("shop").last().contains("NOTICE与启动器所建的表不同，已重建（原有行未保留）"));
    // Refill returns the number of rows it inserted, here one for the single tip.
    QCOMPARE(
        offline::Refill(
            offline::List::Notices,
            R"({"loopTime":1,"tipPosition":1,"tips":[{"tipContent":"t","valueUrlType":0,"valueUrl":""}]})",
            Db()),
        1);
    QCOMPARE(Rows("NOTICE"), QStringList{"1|1|t|0|"});

    // The launcher's columns under other constraints: the rows are kept.
    QVERIFY(query.exec("DROP TABLE NOTICE"));
    // The five names match but have no types, and a sixth column is added. The rebuild keeps the
    // five values that fit and drops 'left out', which gives "2|3|kept|0|".
    QVERIFY(
        query.exec("CREATE TABLE NOTICE (loopTime, tipPosition, tipContent, valueUrlType, valueUrl, more)"));
    QVERIFY(query.exec("INSERT INTO NOTICE VALUES(2, 3, 'kept', 0, '', 'left out')"));
    offline::InitTables(Db());
    QCOMPARE(db_.record("NOTICE").count(), 5);
    QCOMPARE(Rows("NOTICE"), QStringList{"2|3|kept|0|"});
    // The rebuilt table must count as the launcher's own. If it did not, each later set-up would
    // rebuild it and log that again.
    const qsizetype lines = LogLines("shop").size();
    offline::InitTables(Db());
    QCOMPARE(LogLines("shop").size(), lines);
}

namespace {

// This array and the three after it run in parallel and are indexed by the value of offline::List:
// 0 for games, 1 for notices, 2 for history. A change in the order of one must be made in all of
// them.
const char* const kStoreTableNames[] = {"GAMELIST", "NOTICE", "PLAYHISTORY"};
// One row of each list, as the service sends it.
const char* const kOneRow[] = {
    R"([{"gameId":"9","gameName":"g","classify":"1","english":"e","gameType":"1","gameIcon":"",)"
    R"("background":"","description":"d"}])",
    R"({"loopTime":"1","tipPosition":"2","tips":[{"tipContent":"c","valueUrlType":"0","valueUrl":""}]})",
    R"([{"gameId":"9","lastPlay":"t"}])"};
// Each statement reads back one column of the row above with the same index, and kOneRowValue
// holds the text it should give.
const char* const kOneRowRead[] = {"SELECT gameId FROM GAMELIST", "SELECT tipContent FROM NOTICE",
                                   "SELECT lastPlay FROM PLAYHISTORY"};
const char* const kOneRowValue[] = {"9", "c", "t"};

// Makes the store at `path` with `statements` on a plain connection, as a program from before would.
void MakeStore(const QString& path, const QStringList& statements) {
    {
        // The inner block makes the connection object and its query go away before removeDatabase.
        // Qt warns that a connection is still in use if one of them is left when its name is
        // removed.
        QSqlDatabase before = QSqlDatabase::addDatabase("QSQLITE", "before");
        before.setDatabaseName(path);
        QVERIFY(before.open());
        QSqlQuery query(before);
        for (const QString& sql : statements) QVERIFY2(query.exec(sql), qPrintable(sql));
        query.finish();
        before.close();
    }
    QSqlDatabase::removeDatabase("before");
}

}  // namespace

// A page's table whose name only Unicode case folding takes for a store table's, made before the
// launcher's set-up: SQLite keeps the two apart, and so does the set-up, which makes the store's
// own beside it and leaves the page's as it is; the refill lands. A name in another ASCII case is
// the store table's to SQLite, and made the launcher's.
void TestOfflineCache::plantedNamesKeptApart_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<int>("list");
    // True when SQLite sees the planted name as a different table from the store's; list says
    // which store table the name resembles.
    QTest::addColumn<bool>("apart");
    const int games = int(offline::List::Games), notices = int(offline::List::Notices),
              history = int(offline::List::History);
    // The long s has S as its upper case, so a comparison by Unicode upper case would take this
    // name for GAMELIST. SQLite folds only the ASCII letters and sees two names.
    QTest::newRow("long s, GAMELIST") << "GAMELIſT" << games << true;
    QTest::newRow("long s, PLAYHISTORY") << "PLAYHIſTORY" << history << true;
    QTest::newRow("long s, lower case") << "gameliſt" << games << true;
    QTest::newRow("dotless i") << "NOTıCE" << notices << true;
    QTest::newRow("dotted capital I") << "NOTİCE" << notices << true;
    QTest::newRow("dotted capital I, lower case") << "notİce" << notices << true;
    QTest::newRow("fullwidth") << "ＧＡＭＥＬＩＳＴ" << games << true;
    QTest::newRow("ASCII lower case") << "gamelist" << games << false;
    QTest::newRow("ASCII mixed case") << "PlayHistory" << history << false;
}

void TestOfflineCache::plantedNamesKeptApart() {
    QFETCH(QString, planted);
    QFETCH(int, list);
    QFETCH(bool, apart);
    QTemporaryDir dir;
    const QString path = dir.filePath("data.db");
    // The name stands in double quotes as an identifier, which keeps its letters exactly as
    // planted.
    MakeStore(path, {"CREATE TABLE \"" + planted + "\" (gameId TEXT, other TEXT)",
                     "INSERT INTO \"" + planted + "\" VALUES ('p', 'planted')"});
    const qsizetype lines = LogLines("shop").size();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "store");
        std::mutex lock;
        const offline::Database store{&db, &lock};
        QVERIFY(offline::OpenDatabase(db, path));
        QVERIFY(offline::InitTables(store));
        QCOMPARE(db.record("GAMELIST").count(), 8);
        QCOMPARE(db.record("NOTICE").count(), 5);
        QCOMPARE(db.record("PLAYHISTORY").count(), 2);
        for (int i = 0; i < 3; ++i) {
            // The read-back must give this one row alone, so a refill replaces what the table
            // held, including a planted row that the rebuild may have carried over.
            QCOMPARE(offline::Refill(offline::List(i), kOneRow[i], store), 1);
            QCOMPARE(offline::Query(store, kOneRowRead[i]),
                     (std::vector<std::vector<std::string>>{{kOneRowValue[i]}}));
        }
        const auto kept = offline::Query(store, "SELECT gameId, other FROM main.\"" + planted + "\"");
        // Comparing the name column is exact about case, unlike looking up a table. After a
        // rebuild the stored name is GAMELIST, so a search for "gamelist" counts 0.
        const auto named =
            offline::Query(store, "SELECT count(*) FROM sqlite_master WHERE name = '" + planted + "'");
        if (apart) {
            QCOMPARE(kept, (std::vector<std::vector<std::string>>{{"p", "planted"}}));
        } else {
            QCOMPARE(named, (std::vector<std::vector<std::string>>{{"0"}}));
            // The name now leads to the launcher's table, which has no column called other. The
            // query fails, and a failed Query returns no rows.
            QVERIFY(kept.empty());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("store");
    const QStringList logged = LogLines("shop").mid(lines);
    QVERIFY2(logged.filter("无法重建").isEmpty(), qPrintable(logged.filter("无法重建").join('\n')));
    // A name SQLite keeps apart must cause no rebuild, and one that differs only in ASCII case
    // must cause exactly one.
    QCOMPARE(logged.filter("与启动器所建的表不同，已重建").size(), apart ? 0 : 1);
    // The filter minds case, so the failed look at "gamelist" above, which is logged with its
    // statement, does not match GAMELIST here.
    QVERIFY(logged.filter(kStoreTableNames[list]).filter("失败").isEmpty());
}

// The other program holds the store's write lock while the set-up would make a table the
// launcher's (one of another shape made anew, or one that is not there): the set-up and the refill
// that comes meanwhile say so and try again, as a busy refill does, until the store is free; then
// the tables are the launcher's and the refill lands.
void TestOfflineCache::setUpMeetsABusyStore_data() {
    QTest::addColumn<QStringList>("before");
    QTest::newRow("another shape") << QStringList{"CREATE TABLE GAMELIST (other TEXT)",
                                                  "CREATE TABLE notice (other TEXT)",
                                                  "CREATE TABLE PLAYHISTORY (gameId, lastPlay, more)"};
    // The store file exists with an unrelated table, so the set-up has to create all three of its
    // own.
    QTest::newRow("not there") << QStringList{"CREATE TABLE page_table (x)"};
}

void TestOfflineCache::setUpMeetsABusyStore() {
    QFETCH(QStringList, before);
    const auto interval = offline::g_refill_retry_interval;
    offline::g_refill_retry_interval = std::chrono::milliseconds(20);
    // The interval is a global shared with the other tests. The guard puts it back even when a
    // failed check returns early.
    auto restore = qScopeGuard([&] { offline::g_refill_retry_interval = interval; });
    QTemporaryDir dir;
    const QString path = dir.filePath("data.db");
    MakeStore(path, before);
    const qsizetype lines = LogLines("shop").size();
    // Counts the lines saying that the database is busy, from the start of this test on.
    const auto busy_lines = [&] { return LogLines("shop").mid(lines).filter("数据库被占用").size(); };
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "store");
        std::mutex lock;
        bool window = true;  // the window's database is gone once the test is over
        const offline::Database store{&db, &lock};
        const offline::DatabaseSource source = [&] { return window ? store : offline::Database{}; };
        QVERIFY(offline::OpenDatabase(db, path));
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery holder(other);
            // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. The
            // other connection can then not write, although this one has changed nothing.
            QVERIFY(holder.exec("BEGIN IMMEDIATE"));
            offline::InitTablesWhenFree(source);
            offline::RefillWhenFree(offline::List::Notices, std::make_shared<const std::string>(kOneRow[1]),
                                    source);
            // The lines of the set-up and of the refill are counted together, so this does not
            // tell how many tries each of them made.
            QVERIFY(nubilo::test::WaitUntil(
                "the set-up and the refill kept trying", [&] { return busy_lines() >= 12; }, 60000));
            QVERIFY(holder.exec("ROLLBACK"));
            holder.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase("other");
        // Until NOTICE has its proper shape and the refill is in, this query fails or finds
        // nothing, so it cannot match early.
        QVERIFY(nubilo::test::WaitUntil(
            "the refill landed",
            [&] {
                return offline::Query(store, kOneRowRead[1]) == std::vector<std::vector<std::string>>{{"c"}};
            },
            60000));
        // The notices refill proves only that NOTICE is ready, so the other two tables are waited
        // for by their column counts.
        QVERIFY(nubilo::test::WaitUntil(
            "every table made",
            [&] { return db.record("GAMELIST").count() == 8 && db.record("PLAYHISTORY").count() == 2; },
            60000));
        QCOMPARE(db.record("NOTICE").count(), 5);
        // Notices are left out because the waiting refill has already filled them.
        for (const int i : {0, 2}) QCOMPARE(offline::Refill(offline::List(i), kOneRow[i], store), 1);
        // No try is left over once all is made.
        const int tried = busy_lines();
        nubilo::test::Idle(200);
        QCOMPARE(busy_lines(), tried);
        // From here on the source hands out an empty Database, so the closed connection is no
        // longer offered.
        window = false;
        db.close();
    }
    QSqlDatabase::removeDatabase("store");
    QStringList failed = LogLines("shop").mid(lines).filter("失败");
    // The polling above may run before NOTICE is usable, and each such failed Query logs a line
    // with the word for failure.
    failed.removeIf([](const QString& line) { return line.contains("db_query: "); });  // the test's own look
    QVERIFY2(failed.isEmpty(), qPrintable(failed.join('\n')));
}

void TestOfflineCache::refill_data() {
    QTest::addColumn<int>("list");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("result");
    // Because an empty list already means that the old row stays, a single "-" stands for a table
    // that must end up empty.
    QTest::addColumn<QStringList>("rows");  // empty: the old row stays
    QTest::addColumn<QString>("logged");

    const int games = int(offline::List::Games), notices = int(offline::List::Notices),
              history = int(offline::List::History);
    QTest::newRow("games empty list")
        << games << "[]" << 0 << QStringList{"-"} << "ReadOfflineGameList: 已插入0行，耗时";
    // A missing or non-numeric number becomes -1 and missing text becomes empty, so the first game
    // gives "1|甲|-1||-1|i|b|d". In the second, the numeric id 2 is stored as text and " 3 " is
    // read as 3.
    QTest::newRow("games defaults")
        << games
        << R"([{"gameId":"1","gameName":"甲","gameType":"abc","gameIcon":"i","background":"b","description":"d"},
               {"gameId":2,"gameName":"乙","classify":" 3 ","english":"B","gameType":2,"gameIcon":"","background":"","description":""}])"
        << 2 << QStringList{"1|甲|-1||-1|i|b|d", "2|乙|3|B|2|||"} << "ReadOfflineGameList: 已插入2行";
    // The first game goes in and the second is refused for its repeated id. The whole refill is
    // then undone, so neither game stays and the old row comes back.
    QTest::newRow("games duplicate id")
        << games << R"([{"gameId":"1","gameName":"a"},{"gameId":"1","gameName":"b"}])" << -1 << QStringList{}
        << "ReadOfflineGameList: 插入数据失败！";
    QTest::newRow("games not json") << games << "<html>" << -1 << QStringList{} << "ReadOfflineGameList: ";
    // The reply gives loopTime and tipPosition once, and they are repeated in the row of each tip.
    // A number sent as a string, such as "2", is accepted.
    QTest::newRow("notices three tips")
        << notices
        << R"({"loopTime":5,"tipPosition":"2","tips":[{"tipContent":"a","valueUrlType":1,"valueUrl":"u"},
              {"tipContent":"b","valueUrlType":0,"valueUrl":""},{"tipContent":"c","valueUrlType":2,"valueUrl":"w"}]})"
        << 3 << QStringList{"5|2|a|1|u", "5|2|b|0|", "5|2|c|2|w"} << "ReadOfflineNotifyList: 已插入3行";
    // Unlike a game's classify, a notice list's tipPosition has no default, and its absence fails
    // the whole refill.
    QTest::newRow("notices without tipPosition")
        << notices << R"({"loopTime":5,"tips":[{"tipContent":"a","valueUrlType":1,"valueUrl":"u"}]})" << -1
        << QStringList{} << "ReadOfflineNotifyList: No such node (tipPosition)";
    QTest::newRow("notices wrapped") << notices << R"({"data":{"loopTime":5,"tipPosition":2,"tips":[]}})"
                                     << -1 << QStringList{}
                                     << "ReadOfflineNotifyList: No such node (loopTime)";
    // The same kind of bad number that becomes -1 in a game list is an error here.
    QTest::newRow("notices url type not a number")
        << notices
        << R"({"loopTime":5,"tipPosition":2,"tips":[{"tipContent":"a","valueUrlType":"x","valueUrl":""}]})"
        << -1 << QStringList{} << "ReadOfflineNotifyList: valueUrlType is not an integer";
    QTest::newRow("history") << history
                             << R"([{"gameId":"7","lastPlay":"t1"},{"gameId":"8","lastPlay":"t2"}])" << 2
                             << QStringList{"7|t1", "8|t2"} << "ReadOfflineHistoryList: 已插入2行";
    // The first entry is complete, yet it must not be stored, since a list goes in whole or not at
    // all.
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
    // On failure the table is compared with its state before the call, so the row's own list is
    // used only for results of 0 or more.
    QCOMPARE(Rows(table), result < 0 ? before : rows);
    QVERIFY2(LogLines("shop").last().contains(logged), qPrintable(LogLines("shop").last()));
    // The transaction is over either way: another statement runs on its own.
    QSqlQuery query(db_);
    QVERIFY(query.exec("INSERT INTO PLAYHISTORY VALUES('after','x')"));
    // SQLite has no nested BEGIN, so this fails if the refill left its transaction open.
    QVERIFY(db_.transaction());
    QVERIFY(db_.rollback());
}

// The page's own open transaction is neither committed nor rolled back by a refill.
void TestOfflineCache::refillInsidePageTransaction() {
    Seed();
    QSqlQuery page(db_);
    // The page's query and the refill share one connection, so the refill's own attempt to begin a
    // transaction must fail.
    QVERIFY(page.exec("BEGIN"));
    QVERIFY(page.exec("INSERT INTO PLAYHISTORY VALUES('page','x')"));
    QCOMPARE(offline::Refill(offline::List::History, R"([{"gameId":"7","lastPlay":"t1"}])", Db()), -1);
    QVERIFY2(LogLines("shop").last().contains("ReadOfflineHistoryList: 无法开始事务！"),
             qPrintable(LogLines("shop").last()));
    // ROLLBACK succeeds only while a transaction is open, which shows the refill did not end it.
    // The 'page' row being gone afterwards shows it was not committed either.
    QVERIFY(page.exec("ROLLBACK"));
    QCOMPARE(Rows("PLAYHISTORY"), QStringList{"old|2020"});
}

namespace {

// A game list of `games` games as the service sends it, cut short before its end when `cut`.
QByteArray Catalogue(int games, bool cut) {
    // Each game but the first is preceded by a comma. Leaving off the closing bracket puts the
    // only fault at the very end, after all the games have been read.
    QByteArray text = "[";
    for (int i = 0; i < games; ++i)
        text +=
            QString(R"(%1{"gameId":"%2","gameName":"游戏%2","classify":1,"english":"Game %2","gameType":1,)"
                    R"("gameIcon":"https://127.0.0.1/%2.png","background":"","description":"一个游戏"})")
                .arg(i ? "," : "")
                .arg(i)
                .toUtf8();
    return cut ? text : text + "]";
}

}  // namespace

// A list file is read whole before the store is written: one that does not read, however large,
// is answered at once while the other program holds the store's write lock, without waiting for
// it or trying again, and the other program's write goes on; the rows stay as they were.
void TestOfflineCache::refillReadsBeforeItWrites_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("not JSON") << QByteArray("<html>");
    QTest::newRow("a large catalogue cut short") << Catalogue(40000, true);
    // This text is complete JSON, unlike the two before it, and must still be refused.
    QTest::newRow("a catalogue past its bounds") << Catalogue(50000, false);
}

void TestOfflineCache::refillReadsBeforeItWrites() {
    QFETCH(QByteArray, reply);
    QTemporaryDir dir;
    const QString path = dir.filePath("data.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "store");
        std::mutex lock;
        const offline::Database store{&db, &lock};
        QVERIFY(offline::OpenDatabase(db, path));
        QVERIFY(offline::InitTables(store));
        // Puts in game "9", which must still be the only game after both refused refills.
        QCOMPARE(offline::Refill(offline::List::Games, kOneRow[0], store), 1);
        {
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
            other.setDatabaseName(path);
            QVERIFY(other.open());
            QSqlQuery writer(other);
            QVERIFY(writer.exec("BEGIN IMMEDIATE"));
            const qsizetype lines = LogLines("shop").size();
            QCOMPARE(offline::Refill(offline::List::Games, reply.toStdString(), store), -1);
            // No wait follows this call before the log is read, so the answer has to come within
            // the call and not from a later try.
            offline::RefillWhenFree(offline::List::Games,
                                    std::make_shared<const std::string>(reply.toStdString()),
                                    [&] { return store; });
            const QStringList logged = LogLines("shop").mid(lines);
            const QStringList errors = logged.filter("|error|");
            // One error comes from Refill and one from RefillWhenFree.
            QCOMPARE(errors.size(), 2);
            // The word ruled out means transaction and appears in the message for one that cannot
            // be begun. Its absence shows that the refills failed on the text before touching the
            // store.
            for (const QString& line : errors)
                QVERIFY2(MessageOf(line).startsWith("ReadOfflineGameList: ") && !line.contains("事务"),
                         qPrintable(line));
            QVERIFY2(logged.filter("数据库被占用").isEmpty(), qPrintable(logged.join('\n')));
            // The other connection must still be able to write and commit under the lock it took
            // before the refills.
            QVERIFY(writer.exec("INSERT INTO PLAYHISTORY VALUES('other', 'x')"));
            QVERIFY(writer.exec("COMMIT"));
            writer.finish();
            other.close();
        }
        QSqlDatabase::removeDatabase("other");
        QCOMPARE(offline::Query(store, kOneRowRead[0]), (std::vector<std::vector<std::string>>{{"9"}}));
        QCOMPARE(offline::Query(store, "SELECT gameId FROM PLAYHISTORY WHERE lastPlay = 'x'"),
                 (std::vector<std::vector<std::string>>{{"other"}}));
        db.close();
    }
    QSqlDatabase::removeDatabase("store");
}

void TestOfflineCache::readOfflineData_data() {
    QTest::addColumn<QByteArray>("info");       // scripted offline-info reply; empty: the stand-in's
    QTest::addColumn<int>("failing_status");    // status of the game list file, 200 to serve it
    QTest::addColumn<QStringList>("refilled");  // tables that lose the old row

    QTest::newRow("all three") << QByteArray() << 200 << QStringList{"GAMELIST", "NOTICE", "PLAYHISTORY"};
    QTest::newRow("failed download keeps the games")
        << QByteArray() << 500 << QStringList{"NOTICE", "PLAYHISTORY"};
    QTest::newRow("no notices url") << QByteArray("-") << 200 << QStringList{"GAMELIST", "PLAYHISTORY"};
    // The service answers but refuses, so no list is downloaded and all three old rows stay.
    QTest::newRow("refused") << QByteArray(R"({"returnCode":"100001","message":"no","resultData":null})")
                             << 200 << QStringList{};
}

void TestOfflineCache::readOfflineData() {
    QFETCH(QByteArray, info);
    QFETCH(int, failing_status);
    QFETCH(QStringList, refilled);
    QVERIFY(zoru::IsTest());
    nubilo::standin::StandIn standin;
    // The port is a fixed one, so listening is tried again until it succeeds.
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
    // When the game list fails, its file is expected to be asked for twice. That makes 2 + 2 = 4
    // file requests, and 5 with the offline-info call; with all three served it is 3 + 1 = 4.
    const int files = refilled.size() + (failing_status != 200 ? 2 : 0);
    // The handlers run on this thread, which must keep turning to start the downloads.
    WAIT_VERIFY(standin.Requests().size() >= 1 + files, 20000);
    // A refused reply leaves no refill to wait for, so this pause gives an unwanted request or
    // refill time to show itself.
    Idle(300);
    WAIT_VERIFY(std::all_of(refilled.begin(), refilled.end(),
                            [this](const QString& t) { return !Rows(t).join(',').contains("old"); }),
                20000);
    for (const QString table : {"GAMELIST", "NOTICE", "PLAYHISTORY"}) {
        const bool old = Rows(table).join(',').contains("old");
        // Checks both directions: a refilled table must have lost its old row, and a table not
        // listed must still have it.
        QVERIFY2(old != refilled.contains(table), qPrintable(table));
    }
    if (refilled.contains("GAMELIST"))
        QCOMPARE(Rows("GAMELIST").size(), nubilo::standin::GameCatalogJson().size());
    if (refilled.contains("NOTICE")) QCOMPARE(Rows("NOTICE").size(), 2);
    // value(0) gives a default request when there is none, so the comparison fails instead of
    // reading past the end of the list.
    QCOMPARE(standin.Requests(nubilo::standin::kOfflineInfoPath).value(0).method, QByteArray("POST"));
}

void TestOfflineCache::queryHelpers() {
    Seed();
    const auto rows = offline::Query(Db(), "SELECT gameId, classify FROM GAMELIST");
    // Values come back as text, so the integer classify 1 reads as "1".
    QCOMPARE(rows, (std::vector<std::vector<std::string>>{{"old", "1"}}));
    // Execute returns the number of rows changed, which is 1 for the single seeded notice, and -1
    // when the statement fails.
    QCOMPARE(offline::Execute(Db(), "UPDATE NOTICE SET loopTime = 3"), 1);
    QCOMPARE(offline::Execute(Db(), "SELEC nothing"), -1);
    QVERIFY(LogLines("shop").last().contains("db_execute: "));
    // A failed Query returns the same empty result as one that finds no rows, so only the log
    // tells them apart.
    QVERIFY(offline::Query(Db(), "SELEC nothing").empty());
    // The line with the failed statement is the last but one, because a failed Query writes one
    // more line after it.
    QVERIFY(LogLines("shop").at(LogLines("shop").size() - 2).endsWith("db_query: SELEC nothing失败"));
}

NUBILO_TEST_GUILESS_MAIN(TestOfflineCache)
#include "tst_offline_cache.moc"
