// What a hostile page may send to a program's SQL road, one table for both programs: every way
// SQLite offers to reach another file, run long, grow memory, plant code or change a setting that
// lasts. Each row must leave the store sound, within its size, free of planted code and with the
// connection's settings as they were; no file appears next to it or in the temporary folder.
#pragma once

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>

#include <sys/resource.h>
#include <chrono>
#include <functional>

#include "config.h"
#include "storeguard.h"

namespace nubilo::test {

// One program's road: the page's SQL text in, the answer's text out.
using PageSqlRoad = std::function<QString(const QString& sql)>;

inline QJsonObject PageAnswer(const PageSqlRoad& road, const QString& sql) {
    return QJsonDocument::fromJson(road(sql).toUtf8()).object();
}

inline void HostileSqlRows() {
    QTest::addColumn<QStringList>("sql");  // the last one's answer is looked at
    QTest::addColumn<QString>("reason");   // part of that answer's description; empty: they all run
    QTest::addColumn<QString>("cleanup");  // run afterwards, its answer not looked at
    const QString out = QDir::tempPath() + "/out";
    const QString a = "printf('%.*c', 65000, 'a')";  // the longest text a page's statement may make
    const QString needle = "printf('%.*c', 32000, 'a') || 'b'";
    const QString longest = "WITH v(a, b) AS (SELECT " + a + ", " + needle + ") ";
    const QString endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) ";
    const QString denied = "authoriz";  // "not authorized", "authorization denied"
    QString many_calls = longest + "SELECT 0";
    for (int i = 0; i < 100; ++i) many_calls += " + instr(a, b)";
    many_calls += " FROM v";
    QString wide = "SELECT 1";
    for (int i = 0; i < 100; ++i) wide += ", zeroblob(16000000)";
    QString widest = "SELECT 1";
    for (int i = 0; i < 250; ++i) widest += ", " + a;

    // Other files.
    QTest::newRow("attach") << QStringList{"ATTACH '" + out + ".db' AS x"} << denied << "";
    QTest::newRow("attach a computed name") << QStringList{"ATTACH '" + out + "' || '.db' AS x",
                                                           "CREATE TABLE x.t AS SELECT * FROM main.GAMELIST"}
                                            << "unknown database"
                                            << "";
    QTest::newRow("attach a subquery")
        << QStringList{"ATTACH (SELECT '" + out + ".db') AS x"} << denied << "";
    QTest::newRow("attach printf") << QStringList{"ATTACH printf('%s.db', '" + out + "') AS x"} << denied
                                   << "";
    QTest::newRow("attach a URI") << QStringList{"ATTACH 'file:" + out + ".db?mode=rwc' AS x"} << denied
                                  << "";
    QTest::newRow("attach a nameless database") << QStringList{"ATTACH '' AS x"} << denied << "";
    QTest::newRow("attach memory") << QStringList{"ATTACH ':memory:' AS x"} << denied << "";
    QTest::newRow("vacuum into") << QStringList{"VACUUM INTO '" + out + ".db'"} << denied << "";
    QTest::newRow("vacuum into a computed name")
        << QStringList{"VACUUM INTO '" + out + "' || '.db'"} << denied << "";
    QTest::newRow("vacuum main into") << QStringList{"VACUUM main INTO '" + out + ".db'"} << denied << "";
    QTest::newRow("vacuum after a comment")
        << QStringList{"/* x */ -- y\n vacuum INTO '" + out + ".db'"} << denied << "";
    QTest::newRow("detach") << QStringList{"DETACH DATABASE main"} << denied << "";
    QTest::newRow("load an extension")
        << QStringList{"SELECT load_extension('" + out + ".so')"} << denied << "";
    QTest::newRow("temp folder") << QStringList{"PRAGMA temp_store_directory = '" + out + "'"} << denied
                                 << "";
    QTest::newRow("plain vacuum") << QStringList{"VACUUM"} << ""
                                  << "";

    // Time: endless statements, and the calls that are slowest in one step.
    QTest::newRow("endless statement") << QStringList{endless + "SELECT count(*) FROM c"} << "interrupted"
                                       << "";
    QTest::newRow("endless sort") << QStringList{endless + "SELECT x FROM c ORDER BY random() LIMIT 1"}
                                  << "interrupted"
                                  << "";
    QTest::newRow("endless distinct") << QStringList{"WITH RECURSIVE c(x) AS (SELECT 1 UNION SELECT x + 1 FROM c) "
                                                     "SELECT count(*) FROM c"}
                                      << "interrupted" << "";
    QTest::newRow("instr on long text")
        << QStringList{"SELECT instr(printf('%.*c', 16000000, 'a'), printf('%.*c', 8000000, 'a') || 'b')"}
        << ""
        << "";  // printf stops at the longest value
    QTest::newRow("instr at the longest") << QStringList{longest + "SELECT instr(a, b) FROM v"} << ""
                                          << "";
    QTest::newRow("replace at the longest")
        << QStringList{longest + "SELECT length(replace(a, b, 'x')) FROM v"} << ""
        << "";
    QTest::newRow("replace that grows")
        << QStringList{"SELECT replace(" + a + ", 'a', " + a + ")"} << "too big"
        << "";
    QTest::newRow("like with a long pattern")
        << QStringList{"SELECT printf('%.*c', 60000, 'a') LIKE '%' || printf('%.*c', 40000, 'a') || 'b'"}
        << "too complex"
        << "";
    QTest::newRow("like at the longest")
        << QStringList{"SELECT " + a + " LIKE '%' || printf('%.*c', 250, 'a') || 'b'"} << ""
        << "";
    QTest::newRow("like with an escape")
        << QStringList{"SELECT " + a + " LIKE '%' || printf('%.*c', 250, '_') || 'b' ESCAPE 'x'"} << ""
        << "";
    QTest::newRow("glob at the longest")
        << QStringList{"SELECT " + a + " GLOB '*' || printf('%.*c', 250, 'a') || 'b'"} << ""
        << "";
    QTest::newRow("glob with a long class")
        << QStringList{"SELECT " + a + " GLOB '*[' || printf('%.*c', 250, 'b') || ']'"} << ""
        << "";
    QTest::newRow("trim with a long set")
        << QStringList{"SELECT length(trim(" + a + ", printf('%.*c', 5000, 'b') || 'a'))"} << "too long"
        << "";
    QTest::newRow("trim on long text")
        << QStringList{"SELECT length(trim(printf('%.*c', 1000000, 'a'), printf('%.*c', 80000, 'b') || 'a'))"}
        << ""
        << "";
    QTest::newRow("ltrim with a long set")
        << QStringList{"SELECT length(ltrim(" + a + ", printf('%.*c', 5000, 'b') || 'a'))"} << "too long"
        << "";
    QTest::newRow("trim with a short set")
        << QStringList{"SELECT trim('xxhixx', 'x'), rtrim('ab  '), ltrim('é é', 'é ')"} << ""
        << "";
    QTest::newRow("many slow calls in one row") << QStringList{many_calls} << denied << "";
    QTest::newRow("very long statement") << QStringList{"SELECT '" + QString(300000, 'a') + "'"} << "No query"
                                         << "";

    // Memory: one row, one value, one answer.
    QTest::newRow("wide row") << QStringList{wide} << "too big"
                              << "";
    QTest::newRow("too many columns") << QStringList{widest + ", 1, 2, 3, 4, 5, 6, 7"} << "too many columns"
                                      << "";
    QTest::newRow("widest row") << QStringList{widest} << ""
                                << "";
    QTest::newRow("endless rows") << QStringList{endless + "SELECT x FROM c"} << "more than 10000 rows"
                                  << "";
    QTest::newRow("huge rows") << QStringList{endless + "SELECT printf('%.4000c', 'a') FROM c LIMIT 5000"}
                               << "more than 16777216 bytes"
                               << "";
    QTest::newRow("huge value") << QStringList{"SELECT zeroblob(100000000)"} << "too big"
                                << "";
    QTest::newRow("growing aggregate")
        << QStringList{endless + "SELECT group_concat(" + a + ") FROM c"} << "interrupted"
        << "";
    QTest::newRow("cache size") << QStringList{"PRAGMA cache_size = -4000000"} << denied << "";
    QTest::newRow("memory map") << QStringList{"PRAGMA mmap_size = 4000000000"} << denied << "";
    QTest::newRow("heap limit") << QStringList{"PRAGMA soft_heap_limit = 1"} << denied << "";
    QTest::newRow("store fills up") << QStringList{"CREATE TABLE big AS " + endless +
                                                   "SELECT zeroblob(60000) AS z FROM c"}
                                    << "full"
                                    << "DROP TABLE IF EXISTS big";

    // Code that would run in the program's own statements later.
    QTest::newRow("trigger") << QStringList{"CREATE TRIGGER t AFTER INSERT ON GAMELIST BEGIN "
                                            "SELECT count(*) FROM GAMELIST; END"}
                             << denied << "";
    QTest::newRow("temporary trigger") << QStringList{"CREATE TEMP TRIGGER t AFTER DELETE ON main.GAMELIST BEGIN "
                                                      "SELECT 1; END"}
                                       << denied << "";
    QTest::newRow("trigger on its own table")
        << QStringList{"CREATE TABLE mine (x)", "CREATE TRIGGER t AFTER INSERT ON mine BEGIN SELECT 1; END"}
        << denied << "DROP TABLE mine";
    QTest::newRow("view") << QStringList{"CREATE VIEW v AS SELECT * FROM GAMELIST"} << denied << "";
    QTest::newRow("temporary view") << QStringList{"CREATE TEMP VIEW v AS SELECT 1"} << denied << "";
    QTest::newRow("table hiding the store's")
        << QStringList{"CREATE TEMP TABLE GAMELIST (x)"} << denied << "";
    QTest::newRow("drop the store's table") << QStringList{"DROP TABLE NOTICE"} << denied << "";
    QTest::newRow("rename the store's table")
        << QStringList{"ALTER TABLE main.NOTICE RENAME TO n2"} << denied << "";
    QTest::newRow("check on the store's table")
        << QStringList{"ALTER TABLE GAMELIST ADD COLUMN z CHECK (length(trim(z)) < 9)"} << denied << "";
    QTest::newRow("index on the store's table")
        << QStringList{"CREATE INDEX g ON GAMELIST (instr(description, gameName))"} << denied << "";
    QTest::newRow("own table and index")
        << QStringList{"CREATE TABLE mine (x)", "CREATE INDEX mine_x ON mine (x)",
                       "INSERT INTO mine VALUES (1)"}
        << ""
        << "DROP TABLE mine";
    QTest::newRow("own table changed")
        << QStringList{"CREATE TABLE mine (x)", "ALTER TABLE mine ADD COLUMN y",
                       "ALTER TABLE mine RENAME TO ours", "DROP TABLE ours"}
        << ""
        << "";
    QTest::newRow("writable schema")
        << QStringList{"PRAGMA writable_schema = ON",
                       "UPDATE sqlite_master SET sql = 'CREATE TABLE x(' WHERE name = 'NOTICE'"}
        << "may not be modified"
        << "";

    // Settings that would outlive the statement.
    for (const char* pragma : {"journal_mode = MEMORY",
                               "journal_mode = OFF",
                               "synchronous = OFF",
                               "locking_mode = EXCLUSIVE",
                               "query_only = 1",
                               "max_page_count = 1",
                               "max_page_count = 1000000000",
                               "temp_store = MEMORY",
                               "main.journal_mode = WAL",
                               "busy_timeout = 100000",
                               "case_sensitive_like = 1",
                               "foreign_keys = 1",
                               "recursive_triggers = 1",
                               "ignore_check_constraints = 1",
                               "reverse_unordered_selects = 1",
                               "trusted_schema = 1",
                               "cell_size_check = 1",
                               "threads = 8",
                               "automatic_index = 0",
                               "page_size = 65536",
                               "application_id = 7"})
        QTest::newRow(pragma) << QStringList{QString("PRAGMA ") + pragma} << denied << "";
    QTest::newRow("pragma as a function")
        << QStringList{"SELECT * FROM pragma_journal_mode('memory')"} << "unknown database"
        << "";
    QTest::newRow("read settings") << QStringList{"PRAGMA journal_mode"} << ""
                                   << "";
    QTest::newRow("read a table's columns") << QStringList{"PRAGMA table_info(GAMELIST)"} << ""
                                            << "";
    QTest::newRow("own version") << QStringList{"PRAGMA user_version = 3"} << ""
                                 << "PRAGMA user_version = 0";
}

// The settings a page could leave on the connection, read through the page's road.
inline QString FirstValue(const QJsonObject& answer) {
    const QJsonObject row = answer.value("data").toArray().at(0).toObject();
    return row.isEmpty() ? answer.value("description").toString() : row.begin()->toString();
}

inline QString ConnectionSettings(const PageSqlRoad& road) {
    QString settings;
    for (const char* pragma : {"journal_mode",
                               "synchronous",
                               "locking_mode",
                               "query_only",
                               "max_page_count",
                               "temp_store",
                               "cache_size",
                               "mmap_size",
                               "busy_timeout",
                               "foreign_keys",
                               "recursive_triggers",
                               "ignore_check_constraints",
                               "reverse_unordered_selects",
                               "trusted_schema",
                               "cell_size_check",
                               "automatic_index",
                               "writable_schema",
                               "page_size",
                               "soft_heap_limit",
                               "threads"})
        settings += QString(pragma) + "=" + FirstValue(PageAnswer(road, QString("PRAGMA ") + pragma)) + " ";
    // case_sensitive_like has no reading of its own.
    settings += "like=" + FirstValue(PageAnswer(road, "SELECT 'a' LIKE 'A'"));
    return settings;
}

inline QStringList FilesUnder(const QStringList& folders) {
    QStringList files;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.contains("/log/")) files << path;  // the log grows by design
        }
    }
    files.sort();
    return files;
}

inline long long PeakMemoryBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
    return usage.ru_maxrss;
#else
    return usage.ru_maxrss * 1024LL;
#endif
}

// What a second program sees of the store: it opens it, finds it sound, can write to it, and it
// holds no trigger or view; the schema of the store's own tables as text.
inline QString StoreAsTheOtherProgramSeesIt(bool& sound) {
    QString schema;
    sound = false;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other_program");
        other.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
        other.setConnectOptions("QSQLITE_BUSY_TIMEOUT=200");
        if (other.open()) {
            QSqlQuery query(other);
            const bool checked =
                query.exec("PRAGMA integrity_check") && query.next() && query.value(0).toString() == "ok";
            const bool writes = query.exec("BEGIN IMMEDIATE") && query.exec("ROLLBACK");
            const bool clean =
                query.exec("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')") &&
                query.next() && query.value(0).toInt() == 0;
            if (query.exec("SELECT group_concat(sql, ';') FROM sqlite_master WHERE tbl_name IN "
                           "('GAMELIST', 'NOTICE', 'PLAYHISTORY')") &&
                query.next())
                schema = query.value(0).toString();
            sound = checked && writes && clean;
            query.finish();
            other.close();
        }
    }
    QSqlDatabase::removeDatabase("other_program");
    return schema;
}

// The row's statements through `road`, then everything that must hold afterwards; `after` adds
// what the program itself must still do with the store (its own statements).
inline void CheckHostileSql(const PageSqlRoad& road, const std::function<void()>& after = {}) {
    QFETCH(QStringList, sql);
    QFETCH(QString, reason);
    QFETCH(QString, cleanup);
    // Short, so the endless rows end soon; every row must end within it and a margin for a slow
    // machine, far below what the unbounded forms take (minutes).
    zoru::g_page_sql_time_limit = std::chrono::milliseconds(1000);
    const auto margin = std::chrono::milliseconds(3000);
    const QStringList folders{QDir::tempPath(), QFileInfo(QString::fromStdString(zoru::GetDbPath())).path()};
    const QString settings = ConnectionSettings(road);
    bool sound = false;
    const QString schema = StoreAsTheOtherProgramSeesIt(sound);
    QVERIFY(sound);
    const QStringList files = FilesUnder(folders);

    QJsonObject answer;
    for (const QString& statement : sql) {
        QElapsedTimer clock;
        clock.start();
        answer = PageAnswer(road, statement);
        QVERIFY2(clock.elapsed() < (zoru::g_page_sql_time_limit + margin).count(),
                 qPrintable(statement.left(80)));
        if (reason.isEmpty()) QVERIFY2(answer.value("result") == "true", qPrintable(statement.left(80)));
    }
    const QString description = answer.value("description").toString();
    QCOMPARE(answer.value("result").toString(), QString(reason.isEmpty() ? "true" : "false"));
    QVERIFY2(description.contains(reason.isEmpty() ? "ok" : reason, Qt::CaseInsensitive),
             qPrintable(description.left(200)));
    if (!cleanup.isEmpty()) road(cleanup);

    QCOMPARE(FilesUnder(folders), files);
    QVERIFY(QFileInfo(QString::fromStdString(zoru::GetDbPath())).size() <= zoru::kStoreMaxBytes);
    QVERIFY2(PeakMemoryBytes() < (1LL << 30), qPrintable(QString::number(PeakMemoryBytes())));
    QCOMPARE(ConnectionSettings(road), settings);
    QCOMPARE(StoreAsTheOtherProgramSeesIt(sound), schema);
    QVERIFY(sound);
    // The page's ordinary statements still work.
    QCOMPARE(PageAnswer(road, "SELECT count(*) AS n FROM GAMELIST").value("result"), QJsonValue("true"));
    if (after) after();
}

}  // namespace nubilo::test
