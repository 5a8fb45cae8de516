// The pages' SQL store of the player: the answers pages read for each kind of statement, the table
// list and the one instance.
#include "db.h"
#include "isolation.h"
#include "log.h"

#include "../../common/hostile_sql.h"
#include "../../common/log_lines.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>

// Runs SQL text through the one Db object and compares the JSON it answers with what a page should
// read. initTestCase makes the instance, then the launcher's tables and a four-row games table in
// the same store file. The other slots share that file and run in declared order, so what one
// leaves behind is there for the next. Statements a page may not run go through a separate named
// connection to the file. The broader rules are checked by shared functions, which take a callable
// from SQL text to answer text.
class TestDb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls init before each data row as well as each plain slot, so no row starts with
    // line budgets used up by the one before.
    void init() { zoru::detail::ResetLineBudgets(); }
    void execute_data();
    void execute();
    void errorsAreAnswered();
    void tablesLeaveOutViews();
    void keptToItsStore_data();
    void keptToItsStore();
    void schemaWhileOtherReads_data();
    void schemaWhileOtherReads();
    void otherReadsWhilePageWrites();
    void pageWritesMeetOtherCommits_data();
    void pageWritesMeetOtherCommits();
    void schemaSize_data();
    void schemaSize();
    void storeTableName_data();
    void storeTableName();
    void logBoundWhileOtherReads();
    void readsWhileLogFull();
    void answerTrueToStore_data();
    void answerTrueToStore();
    void failingCallsLogged();
    void storeCapIsNoFullDisk();
    void secondInstanceIsTheFirst();
};

namespace {

// Text that is not JSON is printed and gives an empty object. A value looked up in it is then
// undefined, so the caller's comparison fails there and not in the parser.
QJsonObject Answer(const QString& sql) {
    const QByteArray text = g_db->execute(sql).toUtf8();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError) qWarning() << "not JSON:" << text;
    return document.object();
}

}  // namespace

// The launcher's own statement on the store, as the launcher runs it; a page may not.
void AsTheLauncher(const QStringList& statements) {
    {
        // A named connection leaves the default one as it is; tablesLeaveOutViews later drops its
        // view through the default.
        QSqlDatabase launcher = QSqlDatabase::addDatabase("QSQLITE", "launcher");
        launcher.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
        QVERIFY(launcher.open());
        QSqlQuery query(launcher);
        for (const QString& sql : statements) QVERIFY2(query.exec(sql), qPrintable(sql));
        query.finish();
        launcher.close();
    }
    // Qt wants no QSqlDatabase or QSqlQuery of a connection alive when it is removed, hence the
    // inner block that ends before this call.
    QSqlDatabase::removeDatabase("launcher");
}

// Keyed by table name, so that storeTableName can make a single table again. A lookup with at()
// throws for a name that is not a key here.
const std::map<QString, QString> kStoreTables = {
    {"GAMELIST",
     "CREATE TABLE GAMELIST (gameId TEXT NOT NULL, gameName TEXT NOT NULL, classify INTEGER "
     "NOT NULL, english TEXT NOT NULL, gameType INTEGER NOT NULL, gameIcon TEXT NOT NULL, "
     "background TEXT NOT NULL, description TEXT NOT NULL, PRIMARY KEY(gameId))"},
    {"NOTICE",
     "CREATE TABLE NOTICE (loopTime INTEGER NOT NULL, tipPosition INTEGER NOT NULL, "
     "tipContent TEXT NOT NULL, valueUrlType INTEGER NOT NULL, valueUrl TEXT NOT NULL)"},
    {"PLAYHISTORY", "CREATE TABLE PLAYHISTORY (gameId TEXT NOT NULL, lastPlay TEXT NOT NULL)"},
};

// The launcher's tables in the store, as the launcher makes them.
void MakeStoreTables() {
    QStringList statements;
    for (const auto& [name, create] : kStoreTables) statements << create;
    AsTheLauncher(statements);
}

void TestDb::initTestCase() {
    zoru::Init("player.log");
    // Instance only hands out what CreateInstance has made; before that it is null.
    QVERIFY(Db::Instance() == nullptr);
    QVERIFY(Db::CreateInstance() == g_db);
    QVERIFY(g_db);
    // The store file exists as soon as the instance does, with reading and writing for its owner
    // alone.
    QCOMPARE(nubilo::test::FileMode(QString::fromStdString(zoru::GetDbPath())), 0600);
    MakeStoreTables();
    // A failed QVERIFY returns only from the helper it stands in, so the failure has to be looked
    // for here before going on.
    if (QTest::currentTestFailed()) return;
    QCOMPARE(Answer("CREATE TABLE games(id INTEGER, name TEXT, tag TEXT)").value("result"), "true");
    // Three rows carry tag x and one carries y. The update in execute_data counts on this for its
    // "3".
    QCOMPARE(Answer("INSERT INTO games VALUES (1, 'a', 'x'), (2, 'b', 'x'), (3, 'c', 'x'), (4, 'd', 'y')")
                 .value("num_rows_affected"),
             "4");
}

void TestDb::execute_data() {
    QTest::addColumn<QString>("sql");
    // The whole answer, as JSON; a query's affected-row count is whatever the driver says (SQLite
    // repeats the last change's), so query rows leave it out.
    QTest::addColumn<QString>("expected");
    // Only names change, for ids 1 to 3. The later queries here read id and tag, so they do not
    // depend on whether this row has run.
    QTest::newRow("update three rows") << "UPDATE games SET name = name || '!' WHERE tag = 'x'"
                                       << R"({"result":"true","description":"ok","num_rows_affected":"3"})";
    QTest::newRow("query") << "SELECT id, tag FROM games WHERE id <= 2 ORDER BY id"
                           << R"({"result":"true","description":"ok",
                                  "columns":["id","tag"],
                                  "data":[{"id":"1","tag":"x"},{"id":"2","tag":"x"}]})";
    // With no row, "data" is an empty string and not an empty array; the column names are still
    // told.
    QTest::newRow("no row") << "SELECT id, tag FROM games WHERE id = 99"
                            << R"({"result":"true","description":"ok",
                                   "columns":["id","tag"],"data":""})";
    // "columns" lists both names, but a row object holds one v: id 4 is written first, then
    // replaced by its tag y.
    QTest::newRow("repeated name keeps the later column")
        << "SELECT id AS v, tag AS v FROM games WHERE id = 4"
        << R"({"result":"true","description":"ok",
               "columns":["v","v"],"data":[{"v":"y"}]})";
    // A dot in a column name works as a path in the row, so p.q becomes q inside p, while
    // "columns" keeps the name whole.
    QTest::newRow("dotted name nests") << R"(SELECT id AS "p.q" FROM games WHERE id = 4)"
                                       << R"({"result":"true","description":"ok",
                                              "columns":["p.q"],"data":[{"p":{"q":"4"}}]})";
}

void TestDb::execute() {
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    const QJsonObject want = QJsonDocument::fromJson(expected.toUtf8()).object();
    QJsonObject answer = Answer(sql);
    // Where the row gives no count, the field must still be there as a string. take removes it, so
    // the whole-object comparison below can be exact.
    if (!want.contains("num_rows_affected")) QVERIFY(answer.take("num_rows_affected").isString());
    QCOMPARE(answer, want);
}

// Errors are answered, never thrown: the driver's text for bad SQL, the writer's for rows JSON
// cannot hold; the key order is the pages' order.
void TestDb::errorsAreAnswered() {
    // The raw text is kept because a QJsonObject does not preserve the order of keys, which is
    // checked further down.
    const QString syntax = g_db->execute("SELEC id FROM games");
    const QJsonObject bad = QJsonDocument::fromJson(syntax.toUtf8()).object();
    QCOMPARE(bad.value("result"), "false");
    QVERIFY(bad.value("description").toString().contains("syntax error"));
    QCOMPARE(bad.value("num_rows_affected"), "-1");
    QVERIFY(!bad.contains("columns") && !bad.contains("data"));
    QVERIFY(syntax.indexOf("\"result\"") < syntax.indexOf("\"description\""));
    QVERIFY(syntax.indexOf("\"description\"") < syntax.indexOf("\"num_rows_affected\""));

    // Column a gives the node a value of its own and a.b gives the same node a child. JSON has no
    // form for both, so the whole answer turns into an error without rows.
    const QJsonObject clash = Answer(R"(SELECT id AS a, tag AS "a.b" FROM games WHERE id = 1)");
    QCOMPARE(clash.value("result"), "false");
    QVERIFY(!clash.value("description").toString().isEmpty());
    QVERIFY(!clash.contains("data"));
    const QStringList log = nubilo::test::LogLines("player");
    QVERIFY(!log.filter("execute: SELEC id FROM games失败").isEmpty());
}

// A page plants no view (see the table below); one in the file from before is left out all the same.
void TestDb::tablesLeaveOutViews() {
    {
        QSqlDatabase before = QSqlDatabase::addDatabase("QSQLITE", "before");
        before.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
        QVERIFY(before.open());
        QVERIFY(QSqlQuery(before).exec("CREATE VIEW some_games AS SELECT id FROM games"));
        before.close();
    }
    // The connection is removed once its handle is gone, before the store is read through g_db.
    QSqlDatabase::removeDatabase("before");
    QStringList tables = g_db->get_tables();
    // The order of get_tables is not part of the check; after sorting, capitals come before the
    // lower-case games.
    tables.sort();
    QCOMPARE(tables, (QStringList{"GAMELIST", "NOTICE", "PLAYHISTORY", "games"}));
    // Takes the view out again, so the tests that follow find only tables.
    QVERIFY(QSqlQuery(QSqlDatabase::database()).exec("DROP VIEW some_games"));
}

// The table both programs run: see tests/common/hostile_sql.h.
void TestDb::keptToItsStore_data() {
    nubilo::test::HostileSqlRows();
}

void TestDb::keptToItsStore() {
    nubilo::test::CheckHostileSql([](const QString& sql) { return g_db->execute(sql); });
}

// See tests/common/hostile_sql.h.
void TestDb::schemaWhileOtherReads_data() {
    nubilo::test::SchemaWhileOtherReadsRows();
}

void TestDb::schemaWhileOtherReads() {
    nubilo::test::CheckSchemaWhileOtherReads([](const QString& sql) { return g_db->execute(sql); });
}

void TestDb::otherReadsWhilePageWrites() {
    nubilo::test::CheckOtherReadsWhilePageWrites([](const QString& sql) { return g_db->execute(sql); });
}

// See tests/common/hostile_sql.h.
void TestDb::pageWritesMeetOtherCommits_data() {
    nubilo::test::PageWritesMeetOtherCommitsRows();
}

void TestDb::pageWritesMeetOtherCommits() {
    nubilo::test::CheckPageWritesMeetOtherCommits([](const QString& sql) { return g_db->execute(sql); });
}

void TestDb::schemaSize_data() {
    nubilo::test::SchemaSizeRows();
}

void TestDb::schemaSize() {
    nubilo::test::CheckSchemaSize([](const QString& sql) { return g_db->execute(sql); });
}

// See tests/common/hostile_sql.h.
void TestDb::storeTableName_data() {
    nubilo::test::StoreTableNameRows();
}

void TestDb::storeTableName() {
    nubilo::test::CheckStoreTableName(
        [](const QString& sql) { return g_db->execute(sql); },
        [](const QString& table, bool make) {
            // With NOTICE, make true runs its CREATE TABLE text and make false runs "DROP TABLE
            // NOTICE", both over the launcher's connection because a page may not.
            AsTheLauncher({make ? kStoreTables.at(table) : "DROP TABLE " + table});
        });
}

void TestDb::logBoundWhileOtherReads() {
    nubilo::test::CheckLogBoundWhileOtherReads([](const QString& sql) { return g_db->execute(sql); });
}

void TestDb::readsWhileLogFull() {
    nubilo::test::CheckReadsWhileLogFull([](const QString& sql) { return g_db->execute(sql); });
}

// See tests/common/hostile_sql.h.
void TestDb::answerTrueToStore_data() {
    nubilo::test::AnswerTrueToStoreRows();
}

void TestDb::answerTrueToStore() {
    nubilo::test::CheckAnswerTrueToStore([](const QString& sql) { return g_db->execute(sql); });
}

void TestDb::failingCallsLogged() {
    // The check also reads the log, so it is told which program's log to look in.
    nubilo::test::CheckFailingCallsLogged([](const QString& sql) { return g_db->execute(sql); }, "player");
}

// A page that fills the store meets its cap; the user is not told the disk is full.
void TestDb::storeCapIsNoFullDisk() {
    // The recursion has no end condition, so rows of 60000 zero bytes are added until the store
    // refuses more. The statement ends only through that refusal.
    const QJsonObject full = Answer(
        "CREATE TABLE big AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 "
        "FROM c) SELECT zeroblob(60000) AS z FROM c");
    QCOMPARE(full.value("result"), "false");
    QVERIFY(full.value("description").toString().contains("full"));
    // The driver's "full" text goes to the page, but no write-failure line may appear in the log.
    QVERIFY(nubilo::test::LogLines("player").filter("写入失败").isEmpty());
}

void TestDb::secondInstanceIsTheFirst() {
    Db* first = g_db;
    // A second CreateInstance makes nothing new: it hands back the existing object and leaves a
    // line in the log.
    QCOMPARE(Db::CreateInstance(), first);
    QCOMPARE(Db::Instance(), first);
    QVERIFY(!nubilo::test::LogLines("player").filter("重复创建Db实例").isEmpty());
}

NUBILO_TEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"
