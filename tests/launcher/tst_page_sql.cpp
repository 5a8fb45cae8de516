#include "config.h"
#include "isolation.h"
#include "log.h"
#include "offline_cache.h"
#include "page_sql.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "../common/log_lines.h"

class TestPageSql : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void dbExec_data();
    void dbExec();
    void indentedStrings();
    void getTables();
    void keptToItsStore_data();
    void keptToItsStore();
    void damagedStoreSetAside_data();
    void damagedStoreSetAside();

private:
    offline::Database Db() { return {&db_, &lock_}; }
    QSqlDatabase db_;
    std::mutex lock_;
};

void TestPageSql::initTestCase() {
    zoru::Init("shop.log");
    db_ = QSqlDatabase::addDatabase("QSQLITE");
    QVERIFY(offline::OpenDatabase(db_, QString::fromStdString(zoru::GetDbPath())));
    offline::InitTables(Db());
}

void TestPageSql::init() {
    QSqlQuery query(db_);
    query.exec("DELETE FROM GAMELIST");
    query.exec("DELETE FROM NOTICE");
    QVERIFY(query.exec("INSERT INTO GAMELIST VALUES('1','甲',5,'A',1,'','','')"));
    QVERIFY(query.exec("INSERT INTO GAMELIST VALUES('2','乙',6,'B',1,'','','')"));
    for (int i = 0; i < 3; ++i) QVERIFY(query.exec("INSERT INTO NOTICE VALUES(5,2,'t',0,'')"));
}

void TestPageSql::dbExec_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QByteArray>("expected");  // the result read back as JSON

    QTest::newRow("two rows") << "SELECT gameId, gameName FROM GAMELIST ORDER BY gameId"
                              << QByteArray(
                                     R"({"result":"true","description":"ok","columns":["gameId","gameName"],
            "data":[{"gameId":"1","gameName":"甲"},{"gameId":"2","gameName":"乙"}]})");
    QTest::newRow("no rows") << "SELECT gameId, gameName FROM GAMELIST WHERE 0"
                             << QByteArray(R"({"result":"true","description":"ok",
                                   "columns":["gameId","gameName"],"data":""})");
    QTest::newRow("integer and null") << "SELECT classify, NULL AS n FROM GAMELIST WHERE gameId = '1'"
                                      << QByteArray(R"({"result":"true","description":"ok",
                                            "columns":["classify","n"],"data":[{"classify":"5","n":""}]})");
    QTest::newRow("same name twice") << "SELECT 1 AS x, 2 AS x"
                                     << QByteArray(R"({"result":"true","description":"ok",
                                           "columns":["x","x"],"data":[{"x":"2"}]})");
    QTest::newRow("dotted name") << R"(SELECT 1 AS "a.b", 2 AS c)"
                                 << QByteArray(R"({"result":"true","description":"ok",
                                       "columns":["a.b","c"],"data":[{"a":{"b":"1"},"c":"2"}]})");
    QTest::newRow("delete") << "DELETE FROM NOTICE"
                            << QByteArray(R"({"result":"true","description":"ok","num_rows_affected":"3"})");
}

void TestPageSql::dbExec() {
    QFETCH(QString, sql);
    QFETCH(QByteArray, expected);
    QJsonObject result = QJsonDocument::fromJson(page_sql::DbExec(Db(), sql).toUtf8()).object();
    const QJsonObject want = QJsonDocument::fromJson(expected).object();
    // What the driver reports after a query is its own business.
    if (!want.contains("num_rows_affected")) result.remove("num_rows_affected");
    QCOMPARE(result, want);
}

void TestPageSql::indentedStrings() {
    const QString result = page_sql::DbExec(Db(), "SELEC broken");
    const QJsonObject object = QJsonDocument::fromJson(result.toUtf8()).object();
    QCOMPARE(object.value("result"), QJsonValue("false"));
    QVERIFY(object.value("description").toString().contains("syntax error"));
    QCOMPARE(object.value("num_rows_affected"), QJsonValue("-1"));
    QVERIFY(!object.contains("columns") && !object.contains("data"));
    QVERIFY(result.startsWith("{\n    \"result\": \"false\",\n"));
    QVERIFY(result.endsWith("}\n"));

    // A name that is both a value and a parent cannot be written; the page still gets an answer.
    const QJsonObject clash =
        QJsonDocument::fromJson(page_sql::DbExec(Db(), R"(SELECT 1 AS a, 2 AS "a.b")").toUtf8()).object();
    QCOMPARE(clash.value("result"), QJsonValue("false"));
    QCOMPARE(page_sql::DbExec(Db(), "SELECT 1 AS one").count("\"one\""), 2);
}

void TestPageSql::getTables() {
    QCOMPARE(page_sql::GetTables(Db()), QString("GAMELIST,NOTICE,PLAYHISTORY"));
    page_sql::DbExec(Db(), "CREATE TABLE mine (x TEXT)");
    QCOMPARE(page_sql::GetTables(Db()).split(',').size(), 4);
    QVERIFY(page_sql::GetTables(Db()).split(',').contains("mine"));
}

// What a hostile page may try: each statement fails with the reason, touches no other file and
// leaves the store sound and usable.
void TestPageSql::keptToItsStore_data() {
    QTest::addColumn<QStringList>("sql");  // the last one's answer is looked at
    QTest::addColumn<QString>("reason");   // part of its description; empty: it runs
    const QString elsewhere = QDir::tempPath() + "/elsewhere.db";
    const QString endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    QTest::newRow("attach") << QStringList{"ATTACH DATABASE '" + elsewhere + "' AS other"}
                            << "not authorized";
    QTest::newRow("vacuum into") << QStringList{"VACUUM INTO '" + elsewhere + "'"} << "authorization denied";
    QTest::newRow("detach") << QStringList{"DETACH DATABASE main"} << "not authorized";
    QTest::newRow("plain vacuum") << QStringList{"VACUUM"} << "";
    QTest::newRow("writable schema")
        << QStringList{"PRAGMA writable_schema=ON",
                       "UPDATE sqlite_master SET sql = 'CREATE TABLE x(' WHERE name = 'NOTICE'"}
        << "may not be modified";
    QTest::newRow("endless statement") << QStringList{endless + "SELECT count(*) FROM c"} << "interrupted";
    QTest::newRow("endless rows") << QStringList{endless + "SELECT x FROM c"} << "more than 10000 rows";
    QTest::newRow("huge rows") << QStringList{endless + "SELECT printf('%.4000c', 'a') FROM c LIMIT 5000"}
                               << "more than 16777216 bytes";
    QTest::newRow("huge value") << QStringList{"SELECT zeroblob(100000000)"} << "too big";
}

void TestPageSql::keptToItsStore() {
    QFETCH(QStringList, sql);
    QFETCH(QString, reason);
    // Short for the endless statement, so it ends soon; long enough elsewhere that the other
    // bounds are met first on any machine. How long a statement ran is not looked at.
    page_sql::statement_time_limit = std::chrono::milliseconds(reason == "interrupted" ? 300 : 120000);
    const QString elsewhere = QDir::tempPath() + "/elsewhere.db";
    QFile::remove(elsewhere);
    QJsonObject result;
    for (const QString& statement : sql)
        result = QJsonDocument::fromJson(page_sql::DbExec(Db(), statement).toUtf8()).object();
    QCOMPARE(result.value("result").toString(), QString(reason.isEmpty() ? "true" : "false"));
    QVERIFY2(result.value("description").toString().contains(reason.isEmpty() ? "ok" : reason),
             qPrintable(result.value("description").toString()));
    QVERIFY(!result.contains("data"));
    QVERIFY(!QFile::exists(elsewhere));
    page_sql::DbExec(Db(), "PRAGMA writable_schema=OFF");
    const QJsonObject check =
        QJsonDocument::fromJson(page_sql::DbExec(Db(), "PRAGMA quick_check").toUtf8()).object();
    QCOMPARE(check.value("data").toArray().at(0).toObject().value("quick_check"), QJsonValue("ok"));
    QCOMPARE(page_sql::GetTables(Db()).split(',').mid(0, 3),
             (QStringList{"GAMELIST", "NOTICE", "PLAYHISTORY"}));
}

// A store SQLite finds damaged is moved aside and a new one made in its place.
void TestPageSql::damagedStoreSetAside_data() {
    QTest::addColumn<bool>("garbage");
    QTest::newRow("not a database") << true;
    QTest::newRow("malformed schema") << false;
}

void TestPageSql::damagedStoreSetAside() {
    QFETCH(bool, garbage);
    QTemporaryDir dir;
    const QString path = dir.filePath("data.db");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (garbage) file.write(QByteArray(4096, 'g'));
    }
    if (!garbage) {
        QSqlDatabase maker = QSqlDatabase::addDatabase("QSQLITE", "maker");
        maker.setDatabaseName(path);
        QVERIFY(maker.open());
        QSqlQuery query(maker);
        QVERIFY(query.exec("CREATE TABLE t (x TEXT)"));
        QVERIFY(query.exec("PRAGMA writable_schema=ON"));
        QVERIFY(query.exec("UPDATE sqlite_master SET sql = 'CREATE TABLE t (' WHERE name = 't'"));
        query.finish();
        maker.close();
    }
    QSqlDatabase::removeDatabase("maker");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "store");
        QVERIFY(offline::OpenDatabase(db, path));
        QSqlQuery query(db);
        QVERIFY(query.exec("PRAGMA quick_check") && query.next());
        QCOMPARE(query.value(0).toString(), QString("ok"));
        QVERIFY(db.tables().isEmpty());
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("store");
    const QStringList aside = QDir(dir.path()).entryList({"data.db.damaged-*"});
    QCOMPARE(aside.size(), 1);
    QCOMPARE(QFileInfo(dir.filePath(aside[0])).size() > 0, true);
    QVERIFY(nubilo::test::LogLines("shop").filter("数据库已损坏，已移至" + dir.filePath(aside[0])).size() ==
            1);
}

NUBILO_TEST_GUILESS_MAIN(TestPageSql)
#include "tst_page_sql.moc"
