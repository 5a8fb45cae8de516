#include "config.h"
#include "isolation.h"
#include "log.h"
#include "offline_cache.h"
#include "page_sql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>

class TestPageSql : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void dbExec_data();
    void dbExec();
    void indentedStrings();
    void getTables();

private:
    offline::Database Db() { return {&db_, &lock_}; }
    QSqlDatabase db_;
    std::mutex lock_;
};

void TestPageSql::initTestCase() {
    zoru::Init("shop.log");
    db_ = QSqlDatabase::addDatabase("QSQLITE");
    db_.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
    QVERIFY(db_.open());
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

NUBILO_TEST_GUILESS_MAIN(TestPageSql)
#include "tst_page_sql.moc"
