/*
 * Runs SQL through page_sql::DbExec and checks the JSON answers, the log lines and what is left in
 * the SQLite store. Many tests share one connection and its mutex, handed out together by Db();
 * initTestCase opens it and makes the launcher's tables, and init puts the same few rows back
 * before each test and data row. The checks from tests/common/hostile_sql.h take a callable that
 * runs a statement on that shared store. Tests that plant, damage or kill a store use a file of
 * their own in a temporary directory, under a named connection that must be closed and out of
 * scope before removeDatabase.
 */
#include "config.h"
#include "isolation.h"
#include "log.h"
#include "offline_cache.h"
#include "page_sql.h"
#include "storeguard.h"
#include "wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../common/hostile_sql.h"
#include "../common/log_lines.h"

namespace {

// Id 9 is not among the rows init inserts, so a list of just "9" shows that a refill replaced the
// old rows. The name g matters too: storeFromBefore plants a table that refuses it.
const std::string kOneGame =
    R"([{"gameId":"9","gameName":"g","classify":"1","english":"e","gameType":"1","gameIcon":"",)"
    R"("background":"","description":"d"}])";

// A game list of `count` games, each with a description of `length` characters.
std::string Games(int count, int length) {
    // Ids run from 0 to count - 1, so they never repeat within a list. A count of 0 gives "[]",
    // since the comma goes before every game but the first.
    std::string games = "[";
    for (int i = 0; i < count; ++i)
        games += (i ? "," : "") + QString(R"({"gameId":"%1","gameName":"g","description":"%2"})")
                                      .arg(i)
                                      .arg(QString(length, 'd'))
                                      .toStdString();
    return games + "]";
}

}  // namespace

class TestPageSql : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void dbExec_data();
    void dbExec();
    void indentedStrings();
    void getTables();
    void refusalIsLoggedShort();
    void trimAsSqlite_data();
    void trimAsSqlite();
    void keptToItsStore_data();
    void keptToItsStore();
    void schemaWhileOtherReads_data();
    void schemaWhileOtherReads();
    void otherReadsWhilePageWrites();
    void pageWritesMeetOtherCommits_data();
    void pageWritesMeetOtherCommits();
    void pageWritesMeetTheRefill_data();
    void pageWritesMeetTheRefill();
    void schemaSize_data();
    void schemaSize();
    void storeTableName_data();
    void storeTableName();
    void logBoundWhileOtherReads();
    void readsWhileLogFull();
    void answerTrueToStore_data();
    void answerTrueToStore();
    void namesAsSqlite_data();
    void namesAsSqlite();
    void failingCallsLogged();
    void logOfAKilledProgramCut();
    void checkOnLargestSchemas_data();
    void checkOnLargestSchemas();
    void storeFromBefore();
    void plantedTableFromBefore();
    void refillWaitsForALockedStore();
    void ownTablesHaveRoomBeyondThePagesCap();
    void storeIsOwnerOnly();
    void otherSqliteRefusesPageSql();
    void damagedStoreSetAside_data();
    void damagedStoreSetAside();

private:
    // Only borrows the two members, so whatever keeps the result must not outlive this object.
    offline::Database Db() { return {&db_, &lock_}; }
    QSqlDatabase db_;
    std::mutex lock_;
};

void TestPageSql::initTestCase() {
    zoru::Init("shop.log");
    // Added without a name, this is Qt's default connection. Every other connection here needs a
    // name, as a second unnamed one would replace it.
    db_ = QSqlDatabase::addDatabase("QSQLITE");
    QVERIFY(offline::OpenDatabase(db_, QString::fromStdString(zoru::GetDbPath())));
    offline::InitTables(Db());
}

// Runs before each data row as well, so a row that empties or changes these tables does not affect
// the next one.
void TestPageSql::init() {
    zoru::detail::ResetLineBudgets();
    zoru::detail::ResetLineBudgets();
    QSqlQuery query(db_);
    query.exec("DELETE FROM GAMELIST");
    query.exec("DELETE FROM NOTICE");
    QVERIFY(query.exec("INSERT INTO GAMELIST VALUES('1','甲',5,'A',1,'','','')"));
    QVERIFY(query.exec("INSERT INTO GAMELIST VALUES('2','乙',6,'B',1,'','','')"));
    // Three notices, which is the count the "delete" row of dbExec expects back.
    for (int i = 0; i < 3; ++i) QVERIFY(query.exec("INSERT INTO NOTICE VALUES(5,2,'t',0,'')"));
}

// Both sides are parsed before they are compared, so the spacing and key order of the expected
// text do not matter.
void TestPageSql::dbExec_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QByteArray>("expected");  // the result read back as JSON

    QTest::newRow("two rows") << "SELECT gameId, gameName FROM GAMELIST ORDER BY gameId"
                              << QByteArray(
                                     R"({"result":"true","description":"ok","columns":["gameId","gameName"],
            "data":[{"gameId":"1","gameName":"甲"},{"gameId":"2","gameName":"乙"}]})");
    // With no rows, data is an empty string and not an empty array, while the columns are still
    // named.
    QTest::newRow("no rows") << "SELECT gameId, gameName FROM GAMELIST WHERE 0"
                             << QByteArray(R"({"result":"true","description":"ok",
                                   "columns":["gameId","gameName"],"data":""})");
    // Values reach the page as strings: the integer 5 becomes "5" and NULL becomes "", the same as
    // an empty text.
    QTest::newRow("integer and null") << "SELECT classify, NULL AS n FROM GAMELIST WHERE gameId = '1'"
                                      << QByteArray(R"({"result":"true","description":"ok",
                                            "columns":["classify","n"],"data":[{"classify":"5","n":""}]})");
    // columns keeps both names, but a row is an object with one x, where the later value 2
    // replaces 1.
    QTest::newRow("same name twice") << "SELECT 1 AS x, 2 AS x"
                                     << QByteArray(R"({"result":"true","description":"ok",
                                           "columns":["x","x"],"data":[{"x":"2"}]})");
    // A dot in a column name nests the value: a.b = 1 becomes {"a":{"b":"1"}}, while columns keeps
    // the name whole.
    QTest::newRow("dotted name") << R"(SELECT 1 AS "a.b", 2 AS c)"
                                 << QByteArray(R"({"result":"true","description":"ok",
                                       "columns":["a.b","c"],"data":[{"a":{"b":"1"},"c":"2"}]})");
    QTest::newRow("delete") << "DELETE FROM NOTICE"
                            << QByteArray(R"({"result":"true","description":"ok","num_rows_affected":"3"})");
}

void TestPageSql::dbExec() {
    QFETCH(QString, sql);
    QFETCH(QByteArray, expected);
    // An answer that is not JSON parses to an empty object, so it fails the comparison and is not
    // overlooked.
    QJsonObject result = QJsonDocument::fromJson(page_sql::DbExec(Db(), sql).toUtf8()).object();
    const QJsonObject want = QJsonDocument::fromJson(expected).object();
    // What the driver reports after a query is its own business.
    if (!want.contains("num_rows_affected")) result.remove("num_rows_affected");
    QCOMPARE(result, want);
}

// Pins the text itself and not only its meaning: four spaces of indent, a closing newline, and the
// strings "false" and "-1" where a boolean and a number might be expected.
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
    // Here a would have to be the string "1" and, for a.b, an object holding b.
    QCOMPARE(clash.value("result"), QJsonValue("false"));
    // The name stands once in columns and once as the key in the single row.
    QCOMPARE(page_sql::DbExec(Db(), "SELECT 1 AS one").count("\"one\""), 2);
}

void TestPageSql::getTables() {
    QCOMPARE(page_sql::GetTables(Db()), QString("GAMELIST,NOTICE,PLAYHISTORY"));
    // While the store is not open yet (its check runs): busy, as db_exec answers.
    QVERIFY(page_sql::GetTables({nullptr, &lock_}).startsWith("store busy"));
    // The table lives in the shared store, so it is dropped again at the end; a leftover would
    // break the exact list expected above.
    page_sql::DbExec(Db(), "CREATE TABLE mine (x TEXT)");
    QCOMPARE(page_sql::GetTables(Db()).split(',').size(), 4);
    QVERIFY(page_sql::GetTables(Db()).split(',').contains("mine"));
    page_sql::DbExec(Db(), "DROP TABLE mine");
}

// A refusal answers as any failure does and leaves one short line, the page's text cut.
void TestPageSql::refusalIsLoggedShort() {
    const QJsonObject answer =
        QJsonDocument::fromJson(
            page_sql::DbExec(Db(), "PRAGMA journal_mode = '" + QString(5000, 'x') + "'").toUtf8())
            .object();
    QCOMPARE(answer.value("result"), QJsonValue("false"));
    QCOMPARE(answer.value("num_rows_affected"), QJsonValue("-1"));
    const QStringList lines = nubilo::test::LogLines("shop").filter("页面SQL被拒绝：PRAGMA journal_mode xxx");
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].contains("…(共5020字节)"));
    QVERIFY(lines[0].size() < 400);
}

// The page's two-argument trim is the guard's bounded copy; it answers as SQLite's own does.
void TestPageSql::trimAsSqlite_data() {
    QTest::addColumn<QString>("call");
    QTest::newRow("both sides") << "trim('xxhixx', 'x')";
    QTest::newRow("left") << "ltrim('xyhiyx', 'yx')";
    QTest::newRow("right") << "rtrim('xyhiyx', 'yx')";
    QTest::newRow("empty set") << "trim('  hi ', '')";
    QTest::newRow("null text") << "trim(NULL, 'x')";
    QTest::newRow("null set") << "trim('x', NULL)";
    QTest::newRow("all of it") << "trim('aaa', 'a')";
    // The set counts as characters, not bytes: é and 中 go from both ends, and the space stops the
    // trim on the left, leaving " hi".
    QTest::newRow("multibyte") << "trim('é中hié中', '中é')";
    // Neither argument is valid UTF-8, so this row and the next pin how stray bytes are grouped
    // into characters.
    QTest::newRow("bytes not UTF-8") << "trim(x'c0c0416180c0', x'c041')";
    QTest::newRow("lone continuation") << "rtrim(x'418080', x'80')";
    QTest::newRow("blob with a zero") << "ltrim(x'61006162', 'a')";
    QTest::newRow("number") << "trim(12.5, '15')";
}

void TestPageSql::trimAsSqlite() {
    QFETCH(QString, call);
    // typeof tells a NULL from an empty text, and hex shows every byte, so results that are not
    // valid UTF-8 still compare exactly. For the first row the answer is text:6869.
    const QString sql = "SELECT typeof(" + call + ") || ':' || ifnull(hex(" + call + "), '-') AS r";
    QString builtin;
    {
        // A bare connection in memory, never handed to page_sql, gives the built-in function's
        // answer. The block ends its QSqlDatabase and query before removeDatabase, which must not
        // find the connection in use.
        QSqlDatabase plain = QSqlDatabase::addDatabase("QSQLITE", "plain");
        plain.setDatabaseName(":memory:");
        QVERIFY(plain.open());
        QSqlQuery query(plain);
        QVERIFY(query.exec(sql) && query.next());
        builtin = query.value(0).toString();
        query.finish();
        plain.close();
    }
    QSqlDatabase::removeDatabase("plain");
    const QJsonObject answer = QJsonDocument::fromJson(page_sql::DbExec(Db(), sql).toUtf8()).object();
    QCOMPARE(answer.value("data").toArray().at(0).toObject().value("r").toString(), builtin);
}

// The table both programs run: see tests/common/hostile_sql.h. Afterwards the launcher's own
// refill still runs normally on the store.
void TestPageSql::keptToItsStore_data() {
    nubilo::test::HostileSqlRows();
}

void TestPageSql::keptToItsStore() {
    nubilo::test::CheckHostileSql([this](const QString& sql) { return page_sql::DbExec(Db(), sql); },
                                  [this] {
                                      // Run by the check after a hostile statement: the refill has
                                      // to answer its one row within three seconds and leave
                                      // nothing else in the list.
                                      QElapsedTimer clock;
                                      clock.start();
                                      QCOMPARE(offline::Refill(offline::List::Games, kOneGame, Db()), 1);
                                      QVERIFY(clock.elapsed() < 3000);
                                      QCOMPARE(offline::Query(Db(), "SELECT gameId FROM GAMELIST"),
                                               (std::vector<std::vector<std::string>>{{"9"}}));
                                  });
}

// See tests/common/hostile_sql.h.
void TestPageSql::schemaWhileOtherReads_data() {
    nubilo::test::SchemaWhileOtherReadsRows();
}

void TestPageSql::schemaWhileOtherReads() {
    nubilo::test::CheckSchemaWhileOtherReads(
        [this](const QString& sql) { return page_sql::DbExec(Db(), sql); });
}

void TestPageSql::otherReadsWhilePageWrites() {
    nubilo::test::CheckOtherReadsWhilePageWrites(
        [this](const QString& sql) { return page_sql::DbExec(Db(), sql); });
}

// See tests/common/hostile_sql.h.
void TestPageSql::pageWritesMeetOtherCommits_data() {
    nubilo::test::PageWritesMeetOtherCommitsRows();
}

void TestPageSql::pageWritesMeetOtherCommits() {
    nubilo::test::CheckPageWritesMeetOtherCommits(
        [this](const QString& sql) { return page_sql::DbExec(Db(), sql); });
}

// The same while the launcher's own refill of a list commits on its own connection, in turn with the
// other program's page writes.
void TestPageSql::pageWritesMeetTheRefill_data() {
    nubilo::test::PageWritesMeetOtherCommitsRows(false);
}

// Gives the shared check a refill loop in the role of the other program's writer. The reply holds
// six tips, so a refill that lands answers 6.
void TestPageSql::pageWritesMeetTheRefill() {
    std::string tips;
    for (int i = 0; i < 6; ++i)
        tips += (i ? "," : "") +
                QString(R"({"tipContent":"t%1","valueUrlType":"0","valueUrl":""})").arg(i).toStdString();
    const std::string notices = R"({"loopTime":"5","tipPosition":"2","tips":[)" + tips + "]}";
    nubilo::test::CheckPageWritesMeetOtherCommits(
        [this](const QString& sql) { return page_sql::DbExec(Db(), sql); },
        [&](nubilo::test::OtherProgramWrites& other) {
            {
                // With its own connection and mutex, nothing in this program orders these refills
                // against the page's writes; only SQLite's locks on the file do.
                QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "launcher_refill");
                std::mutex lock;
                if (!offline::OpenDatabase(db, QString::fromStdString(zoru::GetDbPath()))) {
                    // Reported through the shared object, so the check learns of the failure and
                    // does not just see a writer that made no commits.
                    other.Failed(db.lastError().text());
                } else {
                    // The first refill runs without asking; NextTurn decides about each one after
                    // it.
                    for (bool turn = true; turn; turn = other.NextTurn()) {
                        const int rows = offline::Refill(offline::List::Notices, notices, {&db, &lock});
                        // Anything but six rows counts as a failure, a busy store included, so a
                        // commit is claimed only when the whole list went in.
                        if (rows == 6)
                            other.Committed();
                        else
                            other.Failed(QString("refill answered %1").arg(rows));
                    }
                    db.close();
                }
            }
            QSqlDatabase::removeDatabase("launcher_refill");
        });
}

void TestPageSql::schemaSize_data() {
    nubilo::test::SchemaSizeRows();
}

void TestPageSql::schemaSize() {
    nubilo::test::CheckSchemaSize([this](const QString& sql) { return page_sql::DbExec(Db(), sql); });
}

// See tests/common/hostile_sql.h. The launcher's start makes the table again.
void TestPageSql::storeTableName_data() {
    nubilo::test::StoreTableNameRows();
}

void TestPageSql::storeTableName() {
    // The second callable makes or removes a store table outside the page's path: InitTables as at
    // a start, or a DROP on the raw connection. A QVERIFY that fails in it leaves only the lambda,
    // not the test.
    nubilo::test::CheckStoreTableName([this](const QString& sql) { return page_sql::DbExec(Db(), sql); },
                                      [this](const QString& table, bool make) {
                                          if (make)
                                              offline::InitTables(Db());
                                          else
                                              QVERIFY(QSqlQuery(db_).exec("DROP TABLE " + table));
                                      });
    // After all the renaming and dropping, GAMELIST must again be a table the launcher can fill.
    QCOMPARE(offline::Refill(offline::List::Games, kOneGame, Db()), 1);
}

void TestPageSql::logBoundWhileOtherReads() {
    nubilo::test::CheckLogBoundWhileOtherReads(
        [this](const QString& sql) { return page_sql::DbExec(Db(), sql); });
}

void TestPageSql::readsWhileLogFull() {
    nubilo::test::CheckReadsWhileLogFull([this](const QString& sql) { return page_sql::DbExec(Db(), sql); });
}

// See tests/common/hostile_sql.h.
void TestPageSql::answerTrueToStore_data() {
    nubilo::test::AnswerTrueToStoreRows();
}

void TestPageSql::answerTrueToStore() {
    nubilo::test::CheckAnswerTrueToStore([this](const QString& sql) { return page_sql::DbExec(Db(), sql); });
}

// The program's comparison of names is SQLite's own, where Qt's case folding and SQLite's part:
// what SQLite answers is read from SQLite itself (a second table of the other name is one that
// already exists, or not).
void TestPageSql::namesAsSqlite_data() {
    // SQLite folds only the ASCII letters of a name. The rows outside ASCII are pairs that Unicode
    // case folding or normalisation may treat as equal, where a comparison built on Qt would part
    // from SQLite.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("other");
    QTest::newRow("ASCII case") << "GAMELIST"
                                << "gameList";
    QTest::newRow("ASCII case, store's table") << "playhistory"
                                               << "PLAYHISTORY";
    QTest::newRow("long s") << "GAMELIST"
                            << "GAMELIſT";
    QTest::newRow("long s, lower") << "playhistory"
                                   << "PLAYHIſTORY";
    QTest::newRow("dotless i") << "NOTICE"
                               << "NOTıCE";
    QTest::newRow("dotted capital I") << "notice"
                                      << "NOTİCE";
    // U+212A folds to a plain k in Unicode, yet its bytes differ from k, so SQLite keeps the two
    // names apart.
    QTest::newRow("Kelvin sign") << "kelvin"
                                 << "\u212Aelvin";
    QTest::newRow("sharp s") << "strasse"
                             << "STRAßE";
    QTest::newRow("capital sharp s") << "ß"
                                     << "ẞ";
    QTest::newRow("accented") << "café"
                              << "CAFÉ";
    QTest::newRow("final sigma") << "ΣΟΦΟΣ"
                                 << "σοφος";
    QTest::newRow("fullwidth") << "GAMELIST"
                               << "ＧＡＭＥＬＩＳＴ";
    // @ is 0x40 and ` is 0x60, which differ by 0x20 just as A and a do. A comparison that merely
    // ignored that bit would call them equal.
    QTest::newRow("not letters") << "a@"
                                 << "a`";
}

void TestPageSql::namesAsSqlite() {
    QFETCH(QString, name);
    QFETCH(QString, other);
    bool same = false;
    {
        QSqlDatabase plain = QSqlDatabase::addDatabase("QSQLITE", "plain");
        plain.setDatabaseName(":memory:");
        QVERIFY(plain.open());
        QSqlQuery query(plain);
        QVERIFY(query.exec("CREATE TABLE \"" + name + "\" (x)"));
        // The second CREATE fails when SQLite takes both names for one table. The message is
        // checked next, so a failure for some other reason does not pass as a match.
        same = !query.exec("CREATE TABLE \"" + other + "\" (x)");
        if (same)
            QVERIFY2(query.lastError().text().contains("already exists"),
                     qPrintable(query.lastError().text()));
        plain.close();
    }
    QSqlDatabase::removeDatabase("plain");
    QCOMPARE(zoru::SameSqlName(name, other), same);
    // Asked both ways round, since the comparison must not depend on which name comes first.
    QCOMPARE(zoru::SameSqlName(other, name), same);
    // The other spelling is a store table only if the first is one and SQLite calls them the same:
    // gameList is, GAMELIſT is not.
    QCOMPARE(zoru::IsStoreTable(other), zoru::IsStoreTable(name) && same);
}

void TestPageSql::failingCallsLogged() {
    nubilo::test::CheckFailingCallsLogged([this](const QString& sql) { return page_sql::DbExec(Db(), sql); },
                                          "shop");
}

// A program killed after writing leaves its write-ahead log behind at full size; the next open
// copies it into the store and cuts it to nothing, the rows kept.
void TestPageSql::logOfAKilledProgramCut() {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.db");
    // The child uses SQLite's C API on the new file alone. SQLite connections must not be carried
    // across a fork, so it leaves the inherited db_ untouched.
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(path.toUtf8().constData(), &db);
        // With wal_autocheckpoint at 0 nothing is copied into the store while writing, so the
        // whole insert stays in the log: 500 rows of 60000 bytes are 30,000,000 bytes, above the
        // 20,971,520 checked below.
        sqlite3_exec(db,
                     "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE big (z);"
                     "INSERT INTO big WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                     "SELECT zeroblob(60000) FROM c LIMIT 500",
                     nullptr, nullptr, nullptr);
        // Closing the last connection would copy the log into the store and delete it. _exit also
        // skips exit handlers and static destructors, which belong to the parent.
        _exit(0);  // as a kill would: the connection never closes
    }
    QVERIFY(child > 0);
    int status = 0;
    // The child's locks go when it ends, so the store is opened only after this wait.
    QCOMPARE(waitpid(child, &status, 0), child);
    const QString log = path + "-wal";
    QVERIFY2(QFileInfo(log).size() > (20LL << 20), qPrintable(QString::number(QFileInfo(log).size())));
    {
        // Both programs' set-up of their connection, without the launcher's check before it.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "after_kill");
        std::mutex lock;
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(zoru::SetUpStoreConnection(db));
        // A missing file also has size 0 for QFileInfo, so this holds whether the log was cut or
        // removed.
        QVERIFY2(QFileInfo(log).size() == 0, qPrintable(QString::number(QFileInfo(log).size())));
        // All 500 rows were only in the log, so the count shows that they were copied before it
        // was cut.
        QCOMPARE(offline::Query({&db, &lock}, "SELECT count(*) FROM big"),
                 (std::vector<std::vector<std::string>>{{"500"}}));
        db.close();
    }
    QSqlDatabase::removeDatabase("after_kill");
}

// The largest schemas the pages' bounds allow, of each costly form, beside a damaged page of the
// launcher's own table: the start's check runs to its end, finds the damage, sets the store aside,
// and the refill lands in the new one.
void TestPageSql::checkOnLargestSchemas_data() {
    // The test needs exactly this many tables to be accepted, so a change to the bounds on a
    // page's schema means new numbers here.
    QTest::addColumn<QString>("clause");
    QTest::addColumn<int>("clauses");
    QTest::addColumn<int>("tables");
    QTest::newRow("not null") << "c# INTEGER NOT NULL DEFAULT 0" << 199 << 19;
    QTest::newRow("check") << "c# INTEGER CHECK (c# >= 0)" << 110 << 9;
    QTest::newRow("unique") << "c# TEXT UNIQUE" << 11 << 8;
}

void TestPageSql::checkOnLargestSchemas() {
    QFETCH(QString, clause);
    QFETCH(int, clauses);
    QFETCH(int, tables);
    QTemporaryDir dir;
    const QString path = dir.filePath("data.db");
    // About 400,000 characters of descriptions, so GAMELIST takes many pages and its root page
    // leads to the others.
    const std::string games = Games(200, 2000);
    long long root = 0;
    long long page = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "largest");
        std::mutex lock;
        const offline::Database store{&db, &lock};
        QVERIFY(offline::OpenDatabase(db, path));
        offline::InitTables(store);
        QJsonObject answer;
        // The page's tables come before the refill, so the launcher's list has to land beside a
        // schema already at its bounds.
        QCOMPARE(
            nubilo::test::MakePageTables([&](const QString& sql) { return page_sql::DbExec(store, sql); },
                                         clause, clauses, tables, answer),
            tables);
        QCOMPARE(offline::Refill(offline::List::Games, games, store), 200);
        // Read while the store is still sound; after the damage below, the schema may not be
        // readable this way.
        root = std::stoll(
            offline::Query(store, "SELECT rootpage FROM sqlite_master WHERE name = 'GAMELIST'").at(0).at(0));
        page = std::stoll(offline::Query(store, "PRAGMA page_size").at(0).at(0));
        db.close();  // the last connection: the log is copied into the file
    }
    QSqlDatabase::removeDatabase("largest");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // SQLite numbers its pages from 1, so root page 2 with 4096-byte pages starts at offset
        // 4096. The bytes written overwrite the page's header, whose first byte gives the page
        // type, and 0xff is not a valid one.
        QVERIFY(file.seek((root - 1) * page));
        file.write(QByteArray(64, '\xff'));
    }
    std::string reason;
    // Asked directly first, to show that the check gets past the page's large schema and reports
    // the damage.
    QVERIFY(zoru::StoreDamaged(path.toStdString(), reason));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "largest");
        std::mutex lock;
        const offline::Database store{&db, &lock};
        QVERIFY(offline::OpenDatabase(db, path));
        offline::InitTables(store);
        // The id left by this refill is the only one found, so none of the 200 older games came
        // over from the damaged file.
        QCOMPARE(offline::Refill(offline::List::Games, kOneGame, store), 1);
        QCOMPARE(offline::Query(store, "SELECT gameId FROM GAMELIST"),
                 (std::vector<std::vector<std::string>>{{"9"}}));
        db.close();
    }
    QSqlDatabase::removeDatabase("largest");
    QCOMPARE(QDir(dir.path()).entryList({"data.db.damaged-*"}).size(), 1);
}

// Code a page planted before pages were kept from it does not run in the launcher's own statements
// nor in the page's: triggers and views from the file stay off, and a store table holding planted
// code, or of another shape, is made anew at start, with the rows that fit it; the refill lands.
void TestPageSql::storeFromBefore() {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.db");
    {
        // A plain Qt connection without the launcher's set-up, so every statement below is
        // accepted as written.
        QSqlDatabase before = QSqlDatabase::addDatabase("QSQLITE", "before");
        before.setDatabaseName(path);
        QVERIFY(before.open());
        QSqlQuery query(before);
        // GAMELIST has a CHECK that refuses the name g, PLAYHISTORY an index that calls a
        // function, and notice other columns altogether. The trigger on mine writes to seen, so a
        // row in seen would show that it ran.
        for (const char* sql : {
                 "CREATE TABLE GAMELIST (gameId TEXT NOT NULL, gameName TEXT NOT NULL"
                 " CHECK (gameName <> 'g'), classify INTEGER NOT NULL, english TEXT NOT NULL,"
                 " gameType INTEGER NOT NULL, gameIcon TEXT NOT NULL, background TEXT NOT NULL,"
                 " description TEXT NOT NULL, PRIMARY KEY(gameId))",
                 R"(CREATE TABLE "PLAYHISTORY" ("gameId" TEXT NOT NULL, "lastPlay" TEXT NOT NULL))",
                 "CREATE INDEX planted_index ON PLAYHISTORY (instr(lastPlay, gameId))",
                 "INSERT INTO PLAYHISTORY VALUES ('5', 'then')",
                 "CREATE TABLE notice (other TEXT)",
                 "INSERT INTO notice VALUES ('x')",
                 "CREATE TABLE seen (x)",
                 "CREATE TABLE mine (x)",
                 "CREATE TRIGGER planted AFTER INSERT ON mine BEGIN INSERT INTO seen VALUES (1); END",
                 "CREATE VIEW slow AS SELECT 1 AS x",
             })
            QVERIFY2(query.exec(sql), sql);
        query.finish();
        before.close();
    }
    QSqlDatabase::removeDatabase("before");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "store");
        std::mutex lock;
        const offline::Database store{&db, &lock};
        QVERIFY(offline::OpenDatabase(db, path));
        offline::InitTables(store);
        // The history row fits the launcher's table, so it survives the rebuild.
        QCOMPARE(offline::Query(store, "SELECT gameId, lastPlay FROM PLAYHISTORY"),
                 (std::vector<std::vector<std::string>>{{"5", "then"}}));
        // kOneGame is named g, so under the planted CHECK this refill could not answer 1.
        QCOMPARE(offline::Refill(offline::List::Games, kOneGame, store), 1);
        QCOMPARE(offline::Refill(offline::List::History, R"([{"gameId":"9","lastPlay":"t"}])", store), 1);
        QCOMPARE(offline::Query(store, "SELECT count(*) FROM sqlite_master WHERE name = 'planted_index'"),
                 (std::vector<std::vector<std::string>>{{"0"}}));
        // Five columns, where the planted notice had one: the lower-case name was recognised as
        // the store's table.
        QCOMPARE(db.record("NOTICE").count(), 5);
        QCOMPARE(
            offline::Refill(
                offline::List::Notices,
                R"({"loopTime":"1","tipPosition":"2","tips":[{"tipContent":"c","valueUrlType":"0","valueUrl":""}]})",
                store),
            1);
        // The insert succeeds, yet seen stays empty below: the trigger is passed over and is no
        // reason to refuse the statement.
        QVERIFY(page_sql::DbExec(store, "INSERT INTO mine VALUES (1)").contains(R"("result": "true")"));
        QCOMPARE(offline::Query(store, "SELECT count(*) FROM seen"),
                 (std::vector<std::vector<std::string>>{{"0"}}));
        // The view fails for the page, and the launcher's own query on it comes back without rows.
        QVERIFY(page_sql::DbExec(store, "SELECT * FROM slow").contains(R"("result": "false")"));
        QVERIFY(offline::Query(store, "SELECT * FROM slow").empty());
        db.close();
    }
    QSqlDatabase::removeDatabase("store");
    // One line for each rebuilt table: GAMELIST, PLAYHISTORY and notice. The count is taken again
    // after a second start and must still be 3, or the launcher would rebuild its own tables at
    // each start.
    QCOMPARE(nubilo::test::LogLines("shop").filter("与启动器所建的表不同，已重建").size(), 3);
    // Made anew as the launcher makes it: the next start leaves it.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "store");
        std::mutex lock;
        QVERIFY(offline::OpenDatabase(db, path));
        offline::InitTables({&db, &lock});
        db.close();
    }
    QSqlDatabase::removeDatabase("store");
    QCOMPARE(nubilo::test::LogLines("shop").filter("与启动器所建的表不同，已重建").size(), 3);
}

// A page's table from before, whose columns double the compiled program one by one: the launcher's
// start checks the store within the usual time and memory, keeps it, and its own statements run;
// the page's statements on that table end within their bounds.
void TestPageSql::plantedTableFromBefore() {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.db");
    {
        QSqlDatabase before = QSqlDatabase::addDatabase("QSQLITE", "before");
        before.setDatabaseName(path);
        QVERIFY(before.open());
        // Each column adds the one before it to itself: b0 refers to a twice, b1 four times, and
        // b26 2^27 times, or 134,217,728. NOT NULL belongs to b26, so checking a row means
        // computing the longest expression.
        QString chain = "CREATE TABLE planted (a, b0 AS (a + a)";
        for (int i = 1; i < 27; ++i) chain += QString(", b%1 AS (b%2 + b%2)").arg(i).arg(i - 1);
        QVERIFY(QSqlQuery(before).exec(chain + " NOT NULL)"));
        before.close();
    }
    QSqlDatabase::removeDatabase("before");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "store");
        std::mutex lock;
        const offline::Database store{&db, &lock};
        // The peak never falls, so the later differences show how far the steps raised it, with
        // 256 MiB allowed in all.
        const long long peak = nubilo::test::PeakMemoryBytes();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(offline::OpenDatabase(db, path));
        // The check's own bound on its program ends it in a second or so (off the window's thread
        // in the launcher); unbounded, its compile would run for minutes.
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        qInfo() << "the check ended in" << clock.elapsed() << "ms";
        QVERIFY(nubilo::test::PeakMemoryBytes() - peak < (256LL << 20));
        // A check that was cut short has not proved damage, so the store must not be moved aside.
        QVERIFY(QDir(dir.path()).entryList({"data.db.damaged-*"}).isEmpty());
        offline::InitTables(store);
        QCOMPARE(offline::Refill(offline::List::Games, kOneGame, store), 1);
        for (const char* sql :
             {"INSERT INTO planted (a) VALUES (1)", "SELECT * FROM planted", "PRAGMA quick_check"}) {
            clock.restart();
            const QJsonObject answer =
                QJsonDocument::fromJson(page_sql::DbExec(store, sql).toUtf8()).object();
            // Either result will do here; what matters is that the page gets an answer in time.
            QVERIFY(answer.contains("result"));
            // The sum is compared with elapsed milliseconds, so the limit has to be kept in a
            // milliseconds type. The five seconds leave slack for a slow machine.
            QVERIFY(clock.elapsed() < (zoru::g_page_sql_time_limit + std::chrono::seconds(5)).count());
        }
        QVERIFY(nubilo::test::PeakMemoryBytes() - peak < (256LL << 20));
        db.close();
    }
    QSqlDatabase::removeDatabase("store");
    QCOMPARE(nubilo::test::LogLines("shop").filter("数据库检查未完成").size(), 1);
}

// While the other program holds the store, the refill waits no longer than the short busy
// timeout, says so, and keeps trying on later turns of the event loop until the store is free: it
// is never dropped. A newer reply of the same list takes the place of one still waiting.
void TestPageSql::refillWaitsForALockedStore() {
    const auto interval = offline::g_refill_retry_interval;
    // Short enough for the dozen tries awaited below to pass quickly. The value is global, so the
    // old one goes back at the end.
    offline::g_refill_retry_interval = std::chrono::milliseconds(20);
    const std::string newer = R"([{"gameId":"7","gameName":"g"}])";
    // Joins the ids without a separator: the rows from init read as "12", and "9" means exactly
    // one row.
    const auto games = [this] {
        std::string ids;
        for (const auto& row : offline::Query(Db(), "SELECT gameId FROM GAMELIST")) ids += row.at(0);
        return ids;
    };
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
        QVERIFY(other.open());
        QSqlQuery holder(other);
        // Keeps writers out until the ROLLBACK, which changes nothing in the store.
        QVERIFY(holder.exec("BEGIN EXCLUSIVE"));
        QElapsedTimer clock;
        clock.start();
        // A plain Refill reports the busy store to its caller and queues nothing, so the retries
        // below come only from RefillWhenFree.
        QCOMPARE(offline::Refill(offline::List::Games, kOneGame, Db()), offline::kStoreBusy);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));

        // Must return while the store is still locked: the ROLLBACK that frees it comes later on
        // this same thread.
        offline::RefillWhenFree(offline::List::Games, std::make_shared<const std::string>(kOneGame),
                                [this] { return Db(); });
        // Far more tries than a refill was given before.
        QVERIFY(nubilo::test::WaitUntil(
            "the refill kept trying",
            [] { return nubilo::test::LogLines("shop").filter("数据库被占用").size() >= 12; }, 60000));
        QVERIFY(holder.exec("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase("other");
    QVERIFY(nubilo::test::WaitUntil(
        "the refill tried again", [&] { return games() == "9"; }, 60000));
    QVERIFY(nubilo::test::LogLines("shop").filter("放弃").isEmpty());

    // A newer reply while the older waits: the newer one is what stays.
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other");
        other.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
        QVERIFY(other.open());
        QSqlQuery holder(other);
        QVERIFY(holder.exec("BEGIN EXCLUSIVE"));
        // Both replies are handed over under the lock, so neither can land before the other is
        // waiting.
        offline::RefillWhenFree(offline::List::Games, std::make_shared<const std::string>(kOneGame),
                                [this] { return Db(); });
        offline::RefillWhenFree(offline::List::Games, std::make_shared<const std::string>(newer),
                                [this] { return Db(); });
        QVERIFY(holder.exec("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase("other");
    QVERIFY(nubilo::test::WaitUntil(
        "the newer reply is in", [&] { return games() == "7"; }, 60000));
    // Ten retry intervals of 20 ms: time for the older reply, had it stayed queued, to land and
    // overwrite the newer one.
    nubilo::test::Idle(200);
    QCOMPARE(games(), std::string("7"));
    offline::g_refill_retry_interval = interval;
}

// A page that filled its own table up to the store's cap leaves the launcher's own refill room;
// the page's next write still meets the cap.
void TestPageSql::ownTablesHaveRoomBeyondThePagesCap() {
    const auto page = [this](const QString& sql) {
        return QJsonDocument::fromJson(page_sql::DbExec(Db(), sql).toUtf8()).object();
    };
    // The placeholder is the number of rows, each a 60000-byte blob.
    const QString rows =
        "INSERT INTO big WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
        "SELECT zeroblob(60000) FROM c LIMIT %1";
    QCOMPARE(page("CREATE TABLE big (z)").value("result"), QJsonValue("true"));
    QJsonObject full;
    // Closes in on the cap with about 6 MB, 600 KB and then 60 KB a statement. A statement that
    // fails is undone whole, so each smaller size fills part of what the larger one left, until
    // not even one row fits.
    for (const int chunk : {100, 10, 1}) {
        // The count only ends the loop if the cap never bites; the check for "full" after it then
        // fails.
        for (int i = 0; i < 200; ++i) {
            full = page(rows.arg(chunk));
            if (full.value("result") != "true") break;
        }
        QVERIFY2(full.value("description").toString().contains("full"),
                 qPrintable(full.value("description").toString()));
    }
    // About a million characters, far more than the room for less than one 60000-byte row left
    // under the page's cap, so this lands only if the launcher has room beyond it.
    QCOMPARE(offline::Refill(offline::List::Games, Games(100, 10000), Db()), 100);
    QVERIFY(page(rows.arg(1)).value("description").toString().contains("full"));
    // Gives the space back to the shared store; a drop must still work when the store is full.
    QCOMPARE(page("DROP TABLE big").value("result"), QJsonValue("true"));
}

void TestPageSql::storeIsOwnerOnly() {
    QTemporaryDir dir;
    const QString path = dir.filePath("data.db");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fresh");
        QVERIFY(offline::OpenDatabase(db, path));
        // A write, so that the file surely exists with content before its mode is read.
        QSqlQuery(db).exec("CREATE TABLE t (x)");
        db.close();
    }
    QSqlDatabase::removeDatabase("fresh");
    // Octal, read and write for the owner alone. The shared store is checked as well, since it was
    // made through the same OpenDatabase.
    QCOMPARE(nubilo::test::FileMode(path), 0600);
    QCOMPARE(nubilo::test::FileMode(QString::fromStdString(zoru::GetDbPath())), 0600);
}

// Where Qt's driver carries a SQLite of its own, the guard cannot reach the connection: the page
// gets a clear refusal instead of unbounded SQL, and the log says why.
void TestPageSql::otherSqliteRefusesPageSql() {
    QTemporaryDir dir;
    const auto linked = zoru::g_linked_sqlite_source_id;
    // Makes the linked library's id differ from that of the SQLite behind Qt's driver, as it would
    // if the driver had its own copy.
    zoru::g_linked_sqlite_source_id = [] { return "2000-01-01 00:00:00 another"; };
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "foreign");
        std::mutex lock;
        // Opening still succeeds, so the launcher keeps its store and only the page's SQL is
        // turned off.
        QVERIFY(offline::OpenDatabase(db, dir.filePath("data.db")));
        const QJsonObject answer =
            QJsonDocument::fromJson(page_sql::DbExec({&db, &lock}, "SELECT 1").toUtf8()).object();
        QCOMPARE(answer.value("result"), QJsonValue("false"));
        QVERIFY(answer.value("description").toString().contains("page SQL is off"));
        QCOMPARE(answer.value("num_rows_affected"), QJsonValue("-1"));
        db.close();
    }
    QSqlDatabase::removeDatabase("foreign");
    // The hook is global; it goes back before the last check, which needs page SQL to work again
    // on the shared connection.
    zoru::g_linked_sqlite_source_id = linked;
    QCOMPARE(nubilo::test::LogLines("shop").filter("2000-01-01 00:00:00 another").size(), 1);
    // The launcher's own connection is not touched by it.
    QCOMPARE(QJsonDocument::fromJson(page_sql::DbExec(Db(), "SELECT 1").toUtf8()).object().value("result"),
             QJsonValue("true"));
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
        // In the other case the file stays empty, which SQLite accepts as a new database, so the
        // maker below can fill it.
        if (garbage) file.write(QByteArray(4096, 'g'));
    }
    if (!garbage) {
        QSqlDatabase maker = QSqlDatabase::addDatabase("QSQLITE", "maker");
        maker.setDatabaseName(path);
        QVERIFY(maker.open());
        QSqlQuery query(maker);
        QVERIFY(query.exec("CREATE TABLE t (x TEXT)"));
        // Lets the UPDATE rewrite the stored schema text. The cut-off CREATE statement comes to
        // light when a new connection parses the schema, so the maker is closed before the store
        // is opened.
        QVERIFY(query.exec("PRAGMA writable_schema=ON"));
        QVERIFY(query.exec("UPDATE sqlite_master SET sql = 'CREATE TABLE t (' WHERE name = 't'"));
        query.finish();
        maker.close();
    }
    // Stands outside the block so that the maker variable is gone by now. In the garbage case
    // there is no such connection, and the call changes nothing.
    QSqlDatabase::removeDatabase("maker");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "store");
        QVERIFY(offline::OpenDatabase(db, path));
        QSqlQuery query(db);
        QVERIFY(query.exec("PRAGMA quick_check") && query.next());
        QCOMPARE(query.value(0).toString(), QString("ok"));
        // InitTables is not called here, so an empty list shows a fresh store into which the old
        // table t was not carried.
        QVERIFY(db.tables().isEmpty());
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("store");
    const QStringList aside = QDir(dir.path()).entryList({"data.db.damaged-*"});
    QCOMPARE(aside.size(), 1);
    // The old content is kept under the new name and not merely replaced by an empty file.
    QCOMPARE(QFileInfo(dir.filePath(aside[0])).size() > 0, true);
    QVERIFY(nubilo::test::LogLines("shop").filter("数据库已损坏，已移至" + dir.filePath(aside[0])).size() ==
            1);
}

NUBILO_TEST_GUILESS_MAIN(TestPageSql)
#include "tst_page_sql.moc"
