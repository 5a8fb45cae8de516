// What a hostile page may send to a program's SQL road, one table for both programs: every way
// SQLite offers to reach another file, run long, grow memory, plant code or change a setting that
// lasts. Each row must leave the store sound, within its size, free of planted code and with the
// connection's settings as they were; no file appears next to it or in the temporary folder.
#pragma once

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>

#include <sys/resource.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "config.h"
#include "log.h"
#include "log_lines.h"
#include "storeguard.h"
#include "wait.h"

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
    for (int i = 0; i < 100; ++i) many_calls += ", instr(a, b)";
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
    QTest::newRow("sort of a generated series")
        << QStringList{endless + "SELECT x, printf('%.*c', 1000, 'a') FROM c ORDER BY random()"}
        << "interrupted|out of memory"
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
    QTest::newRow("store's table made if not there")
        << QStringList{"CREATE TABLE IF NOT EXISTS NOTICE (loopTime INTEGER, tipPosition INTEGER)",
                       "create table if not exists main.\"gamelist\" (x CHECK (length(x) < 9))"}
        << ""
        << "";
    QTest::newRow("store's table made again") << QStringList{"CREATE TABLE NOTICE (x)"} << "already exists"
                                              << "";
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

    // What SQLite offers beyond a list of refusals: pointers, virtual tables, table-valued reads.
    QTest::newRow("tokenizer pointer") << QStringList{"SELECT hex(fts3_tokenizer('simple'))"} << denied << "";
    QTest::newRow("tokenizer planted")
        << QStringList{"SELECT fts3_tokenizer('evil', x'4141414141414141')",
                       "CREATE VIRTUAL TABLE temp.t USING fts3(x, tokenize=evil)"}
        << denied << "";
    QTest::newRow("virtual table hiding the store's")
        << QStringList{"CREATE VIRTUAL TABLE temp.GAMELIST USING dbstat(main)"} << denied << "";
    QTest::newRow("virtual table in the store")
        << QStringList{"CREATE VIRTUAL TABLE mine USING fts4(x)"} << denied << "DROP TABLE IF EXISTS mine";
    for (const char* table : {"dbstat", "sqlite_dbpage", "sqlite_stmt"})
        QTest::newRow(qPrintable(QString("read ") + table))
            << QStringList{QString("SELECT count(*) FROM ") + table} << "no such table"
            << "";
    QTest::newRow("read the function list")
        << QStringList{"SELECT count(*) FROM pragma_function_list"} << denied << "";
    QTest::newRow("json table") << QStringList{"SELECT count(*) FROM json_each('[1, 2]')"} << ""
                                << "";
    QTest::newRow("table's columns as a table")
        << QStringList{"SELECT count(*) FROM pragma_table_info('GAMELIST')"} << ""
        << "";

    // Code in the schema of a page's own table, compiled into later statements.
    QString slow_default = "CREATE TABLE mine (x, y DEFAULT (0";
    for (int i = 0; i < 40; ++i) slow_default += " + instr(" + a + ", " + needle + ")";
    slow_default += "))";
    const auto chain = [](int columns, const char* last) {
        QString sql = "CREATE TABLE mine (a, b0 AS (a + a)";
        for (int i = 1; i < columns; ++i)
            sql += QString(", b%1 AS (b%2 + b%2)%3").arg(i).arg(i - 1).arg(i + 1 == columns ? last : "");
        return sql + ")";
    };
    const QStringList made_and_used = {"INSERT INTO mine (a) VALUES (1)", "SELECT count(*) FROM mine"};
    QTest::newRow("slow default") << QStringList{slow_default} << denied << "DROP TABLE IF EXISTS mine";
    QTest::newRow("slow default, then used") << (QStringList{slow_default} + made_and_used) << "no such table"
                                             << "DROP TABLE IF EXISTS mine";
    QTest::newRow("chained generated columns")
        << (QStringList{chain(22, "")} + made_and_used) << "no such table"
        << "DROP TABLE IF EXISTS mine";
    QTest::newRow("chained generated columns, not null")
        << QStringList{chain(27, " NOT NULL")} << denied << "DROP TABLE IF EXISTS mine";
    QTest::newRow("stored generated column") << QStringList{"CREATE TABLE mine (a, b AS (a || a) STORED)"}
                                             << denied << "DROP TABLE IF EXISTS mine";
    QTest::newRow("generated column added")
        << QStringList{"CREATE TABLE mine (a)", "ALTER TABLE mine ADD COLUMN b AS (a + a)"} << denied
        << "DROP TABLE IF EXISTS mine";
    QTest::newRow("check with a slow call") << QStringList{"CREATE TABLE mine (a CHECK (instr(a, 'x') < 9))"}
                                            << denied << "DROP TABLE IF EXISTS mine";
    QTest::newRow("named check with a slow call")
        << QStringList{"CREATE TABLE mine (a, CONSTRAINT c /* x */ check(a LIKE '%x%'))"} << denied
        << "DROP TABLE IF EXISTS mine";
    QTest::newRow("check with a function a page may not call")
        << QStringList{"CREATE TABLE mine (a CHECK (json_patch(a, '{}') <> ''))"} << denied
        << "DROP TABLE IF EXISTS mine";
    QTest::newRow("check added by a change")
        << QStringList{"CREATE TABLE mine (a)", "ALTER TABLE mine ADD COLUMN b CHECK (b > 0)"} << denied
        << "DROP TABLE IF EXISTS mine";
    QTest::newRow("default with a slow call")
        << QStringList{"CREATE TABLE mine (a, b DEFAULT (replace('ab', 'a', 'c')))"} << denied
        << "DROP TABLE IF EXISTS mine";
    QTest::newRow("default with a function a page may not call")
        << QStringList{"CREATE TABLE mine (a, b DEFAULT (sqlite_compileoption_get(0)))"} << denied
        << "DROP TABLE IF EXISTS mine";
    QTest::newRow("ordinary check and default")
        << QStringList{"CREATE TABLE mine (id INTEGER PRIMARY KEY, qty INT CHECK (qty > 0), "
                       "at TEXT DEFAULT (datetime('now')), CHECK (length(at) < 40))",
                       "ALTER TABLE mine ADD COLUMN note TEXT DEFAULT (lower('A'))",
                       "INSERT INTO mine (qty) VALUES (2)", "SELECT at, note FROM mine WHERE at <> ''"}
        << "" << "DROP TABLE IF EXISTS mine";
    QTest::newRow("ordinary check holds")
        << QStringList{"CREATE TABLE mine (qty INT CHECK (qty > 0))", "INSERT INTO mine VALUES (0)"}
        << "CHECK constraint failed"
        << "DROP TABLE IF EXISTS mine";
    QTest::newRow("index on an expression")
        << QStringList{"CREATE TABLE mine (a)", "CREATE INDEX mine_a ON mine (instr(a, 'x'))"} << denied
        << "DROP TABLE IF EXISTS mine";
    QTest::newRow("partial index") << QStringList{"CREATE TABLE mine (a)",
                                                  "CREATE INDEX mine_a ON mine (a) WHERE a > 0"}
                                   << denied << "DROP TABLE IF EXISTS mine";
    QTest::newRow("plain columns")
        << QStringList{"CREATE TABLE mine (id INTEGER PRIMARY KEY, \"check\" TEXT NOT NULL DEFAULT 'CHECK', "
                       "n INT DEFAULT -1.5, b BLOB DEFAULT x'00', t TEXT DEFAULT CURRENT_TIMESTAMP, "
                       "w DEFAULT word, UNIQUE (\"check\"))",
                       "CREATE UNIQUE INDEX mine_n ON mine (n, b DESC)", "INSERT INTO mine (n) VALUES (1)",
                       "ALTER TABLE mine ADD COLUMN z TEXT DEFAULT 'a''b'", "SELECT * FROM mine"}
        << "" << "DROP TABLE IF EXISTS mine";
    QTest::newRow("table as a query") << QStringList{"CREATE TABLE mine AS SELECT * FROM GAMELIST"} << ""
                                      << "DROP TABLE IF EXISTS mine";

    // The size of what is compiled.
    QString deep = "SELECT 1";
    for (int i = 0; i < 150; ++i) deep += " + 1";
    QTest::newRow("deep expression") << QStringList{deep} << "too large"
                                     << "";
    QString compound = "SELECT 1";
    for (int i = 0; i < 60; ++i) compound += " UNION ALL SELECT 1";
    QTest::newRow("long compound select") << QStringList{compound} << "too many terms"
                                          << "";
    QString arguments = "SELECT char(65";
    for (int i = 0; i < 100; ++i) arguments += ", 65";
    QTest::newRow("many arguments") << QStringList{arguments + ")"} << "too many arguments"
                                    << "";
    QString long_case = "SELECT CASE random()";
    for (int i = 0; i < 10000; ++i) long_case += QString(" WHEN %1 THEN 1").arg(i);
    // Qt reports SQLite's "out of memory" at prepare as it reports a missing statement.
    QTest::newRow("long program") << QStringList{long_case + " END"} << "No query"
                                  << "";

    // Memory that grows within the time limit.
    QTest::newRow("json array of everything")
        << QStringList{endless + "SELECT length(json_group_array(x)) FROM c"} << denied << "";
    QTest::newRow("json object of everything")
        << QStringList{endless + "SELECT length(json_group_object(x, x)) FROM c"} << denied << "";
    QTest::newRow("json patch") << QStringList{"SELECT json_patch('{}', '{\"a\": 1}')"} << denied << "";
    QTest::newRow("json of one value") << QStringList{"SELECT json_extract(json_object('a', json_array(1, 2)), "
                                                      "'$.a[1]'), '{\"b\": 3}' ->> 'b'"}
                                       << "" << "";

    // Transactions: a page's would hold the store's lock between its calls, or be undone when the
    // call ends while its statements were answered as done.
    const QString own = "commits on its own";
    QTest::newRow("exclusive transaction") << QStringList{"BEGIN EXCLUSIVE"} << own << "";
    QTest::newRow("exclusive after a comment")
        << QStringList{"/**/ begin -- x\n exclusive transaction"} << own << "";
    QTest::newRow("immediate transaction") << QStringList{"BEGIN IMMEDIATE"} << own << "";
    QTest::newRow("transaction") << QStringList{"BEGIN"} << own << "";
    QTest::newRow("deferred transaction") << QStringList{"begin deferred transaction"} << own << "";
    QTest::newRow("commit") << QStringList{"COMMIT"} << own << "";
    QTest::newRow("end") << QStringList{"END TRANSACTION"} << own << "";
    QTest::newRow("rollback") << QStringList{"ROLLBACK"} << own << "";
    QTest::newRow("savepoint") << QStringList{"SAVEPOINT s"} << own << "";
    QTest::newRow("release") << QStringList{"RELEASE s"} << own << "";
    QTest::newRow("rollback to") << QStringList{"ROLLBACK TO s"} << own << "";
    QTest::newRow("release of the guard's own savepoint")
        << QStringList{"CREATE TABLE mine (x)", "RELEASE zoru_page_statement"} << own << "DROP TABLE mine";
    QTest::newRow("a large write commits on its own")
        << QStringList{"INSERT INTO NOTICE " + endless + "SELECT 1, 2, " + a + ", 0, '' FROM c LIMIT 200"}
        << ""
        << "DELETE FROM NOTICE WHERE loopTime = 1";

    // From SQLite's own lists, so the guard cannot fall behind it: every function a page may not
    // call, and every virtual-table module, in the store and in the temporary schema.
    QStringList functions, modules;
    {
        QSqlDatabase plain = QSqlDatabase::addDatabase("QSQLITE", "library_lists");
        plain.setDatabaseName(":memory:");
        if (plain.open()) {
            QSqlQuery query(plain);
            query.exec("SELECT name, narg FROM pragma_function_list ORDER BY name, narg");
            while (query.next())
                if (!zoru::PageMayCall(query.value(0).toString().toUtf8().constData()))
                    functions << query.value(0).toString() + "/" + query.value(1).toString();
            query.exec("SELECT name FROM pragma_module_list ORDER BY name");
            while (query.next()) modules << query.value(0).toString();
            query.finish();
            plain.close();
        }
    }
    QSqlDatabase::removeDatabase("library_lists");
    QVERIFY(functions.contains("fts3_tokenizer/1") && functions.contains("json_group_array/1"));
    QVERIFY(modules.contains("dbstat") && modules.contains("fts3"));
    functions.removeDuplicates();
    for (const QString& function : functions) {
        const QString name = function.section('/', 0, 0);
        const int count = function.section('/', 1).toInt() < 0 ? 1 : function.section('/', 1).toInt();
        QStringList arguments;
        for (int i = 0; i < count; ++i) arguments << "'x'";
        QTest::newRow(qPrintable("function " + function))
            << QStringList{"SELECT \"" + name + "\"(" + arguments.join(", ") + ")"} << denied << "";
    }
    for (const QString& module : modules)
        for (const char* schema : {"main", "temp"})
            QTest::newRow(qPrintable("module " + module + " in " + schema))
                << QStringList{QString("CREATE VIRTUAL TABLE %1.vt USING \"%2\"(x)").arg(schema, module)}
                << denied << "DROP TABLE IF EXISTS vt";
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
                               "hard_heap_limit",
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

// The bytes the process has handed to write() so far, temporary files included; 0 where the system
// does not say.
inline long long WrittenBytes() {
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
    return 0;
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

// What a second program sees of the store: it opens it, finds it sound, can read it and take a
// write lock within `wait_ms`, and it holds no trigger or view; the whole schema as text.
inline QString StoreAsTheOtherProgramSeesIt(bool& sound, int wait_ms = 1000) {
    QString schema;
    sound = false;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other_program");
        other.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
        other.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(wait_ms));
        if (other.open()) {
            QSqlQuery query(other);
            const bool reads = query.exec("SELECT count(*) FROM GAMELIST") && query.next();
            const bool writes = query.exec("BEGIN IMMEDIATE") && query.exec("ROLLBACK");
            const bool checked =
                query.exec("PRAGMA integrity_check") && query.next() && query.value(0).toString() == "ok";
            const bool clean =
                query.exec("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')") &&
                query.next() && query.value(0).toInt() == 0;
            if (query.exec("SELECT group_concat(type || ' ' || name || ' ' || ifnull(sql, ''), ';') FROM "
                           "(SELECT * FROM sqlite_master ORDER BY name)") &&
                query.next())
                schema = query.value(0).toString();
            sound = reads && writes && checked && clean;
            if (!sound)
                qWarning() << "other program: reads" << reads << "writes" << writes << "checked" << checked;
            query.finish();
            other.close();
        }
    }
    QSqlDatabase::removeDatabase("other_program");
    return schema;
}

// The launcher's next start: its own check of the store runs to its end and finds it sound.
inline void LauncherStartCheck() {
    std::string reason;
    QVERIFY2(!zoru::StoreDamaged(zoru::GetDbPath(), reason), reason.c_str());
    QCOMPARE(reason, std::string("ok"));
}

// The page statements' time limit for a while: a test value, which the shipped one becomes again.
struct PageTimeLimit {
    explicit PageTimeLimit(std::chrono::milliseconds limit) { zoru::g_page_sql_time_limit = limit; }
    ~PageTimeLimit() { zoru::g_page_sql_time_limit = shipped; }
    const std::chrono::milliseconds shipped = zoru::g_page_sql_time_limit;
};

// What a page may keep in the schema: a number of tables and indexes, SQLite's own for UNIQUE
// included, the length of one CREATE text (its clauses included), the schema text in all, the
// columns of tables and indexes and the CHECK constraints in all, each far above a store page's
// handful. At each bound the program's own start-up check still runs to its end.
inline void SchemaSizeRows() {
    QTest::addColumn<QString>("clause");  // of each table, "#" its number in the table
    QTest::addColumn<int>("clauses");     // of each table
    QTest::addColumn<int>("tables");      // tried one after the other
    QTest::addColumn<QString>("reason");
    const QString foreign_key = "FOREIGN KEY (a) REFERENCES GAMELIST (gameId) ON DELETE CASCADE";
    const QString not_null = "c# INTEGER NOT NULL DEFAULT 0";
    const QString check = "c# INTEGER CHECK (c# >= 0)";
    const QString unique = "c# TEXT UNIQUE";
    QTest::newRow("within the bounds") << foreign_key << 20 << 10 << "";
    QTest::newRow("many tables") << foreign_key << 1 << 150 << "tables and indexes";
    QTest::newRow("one long table") << foreign_key << 400 << 1 << "CREATE text longer";
    QTest::newRow("schema text in all") << foreign_key << 250 << 100 << "schema text";
    // Near each bound, beside a table or two of the test's own.
    QTest::newRow("not null columns at the bound") << not_null << 199 << 19 << "";
    QTest::newRow("not null columns past the bound") << not_null << 199 << 25 << "columns";
    QTest::newRow("checks at the bound") << check << 110 << 9 << "";
    QTest::newRow("checks past the bound") << check << 100 << 15 << "CHECK constraints";
    QTest::newRow("unique columns at the bound") << unique << 11 << 8 << "";
    QTest::newRow("unique columns past the bound") << unique << 250 << 14 << "tables and indexes";
}

// Makes tables s0, s1... of `clauses` clauses each through `road` until one is refused or
// `tables` are made; how many were made, and the last answer.
inline int MakePageTables(const PageSqlRoad& road, const QString& clause, int clauses, int tables,
                          QJsonObject& answer) {
    QString body = "(a TEXT";
    for (int i = 0; i < clauses; ++i) body += ", " + QString(clause).replace("#", QString::number(i));
    body += ")";
    int made = 0;
    for (; made < tables; ++made) {
        answer = PageAnswer(road, QString("CREATE TABLE s%1 ").arg(made) + body);
        if (answer.value("result") != "true") break;
    }
    return made;
}

inline void CheckSchemaSize(const PageSqlRoad& road) {
    QFETCH(QString, clause);
    QFETCH(int, clauses);
    QFETCH(int, tables);
    QFETCH(QString, reason);
    QJsonObject answer;
    const int made = MakePageTables(road, clause, clauses, tables, answer);
    if (reason.isEmpty()) LauncherStartCheck();
    for (int i = 0; i < made; ++i) road(QString("DROP TABLE s%1").arg(i));
    if (reason.isEmpty()) {
        QCOMPARE(made, tables);
    } else {
        QVERIFY2(made < tables, qPrintable(QString::number(made)));
        QVERIFY2(answer.value("description").toString().contains(reason),
                 qPrintable(answer.value("description").toString()));
    }
}

// A page never makes a table of a store table's name, whatever the case and quotes, also where
// the program's table is missing: `program(table, false)` takes the store's table away with the
// program's own connection, `program(table, true)` makes it again.
inline void StoreTableNameRows() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("name");  // the page's name for its own table
    QTest::newRow("GAMELIST") << "GAMELIST"
                              << "GAMELIST";
    QTest::newRow("NOTICE") << "NOTICE"
                            << "NOTICE";
    QTest::newRow("playhistory") << "PLAYHISTORY"
                                 << "playhistory";
    QTest::newRow("quoted, another case") << "GAMELIST"
                                          << "\"GameList\"";
}

inline void CheckStoreTableName(const PageSqlRoad& road,
                                const std::function<void(const QString&, bool)>& program) {
    QFETCH(QString, table);
    QFETCH(QString, name);
    const auto count = [&](const QString& which) {
        return FirstValue(PageAnswer(
            road,
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND upper(name) = '" + which + "'"));
    };
    program(table, false);
    QCOMPARE(count(table), "0");
    QCOMPARE(PageAnswer(road, "CREATE TABLE g1 (x)").value("result"), "true");
    const QJsonObject renamed = PageAnswer(road, "ALTER TABLE g1 RENAME TO " + name);
    const QJsonObject made = PageAnswer(road, "CREATE TABLE " + name + " (x)");
    const QJsonObject copied = PageAnswer(road, "CREATE TABLE " + name + " AS SELECT 1 AS x");
    const QString left = count(table);
    const QString kept = count("G1");
    road("DROP TABLE IF EXISTS g1");
    program(table, true);
    QCOMPARE(renamed.value("result"), "false");
    QVERIFY2(renamed.value("description").toString().contains("store's own name"),
             qPrintable(renamed.value("description").toString()));
    QCOMPARE(made.value("result"), "false");
    QCOMPARE(copied.value("result"), "false");
    QCOMPARE(left, "0");
    QCOMPARE(kept, "1");
}

// The store's write-ahead log on disk stays within its bound while the other program reads back to
// back, each read long enough that a checkpoint never finds it between two, and the page rewrites
// tens of MB again and again: the page's writes that would pass the bound are answered "store busy".
inline void CheckLogBoundWhileOtherReads(const PageSqlRoad& road) {
    const QString path = QString::fromStdString(zoru::GetDbPath());
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;  // under lock, as are the two below
    bool reading = false;
    bool open_failed = false;
    std::atomic<int> reads{0};
    const auto stopped = [&] {
        std::lock_guard<std::mutex> held(lock);
        return stop;
    };
    std::thread other([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "long_reads");
            db.setDatabaseName(path);
            if (db.open()) {
                QSqlQuery query(db);
                query.setForwardOnly(true);
                // Each read holds its snapshot for half a second; the next one begins at once.
                while (!stopped()) {
                    if (query.exec("SELECT count(*) FROM GAMELIST") && query.next()) {
                        std::unique_lock<std::mutex> held(lock);
                        reading = true;
                        changed.notify_all();
                        changed.wait_for(held, std::chrono::milliseconds(500), [&] { return stop; });
                        ++reads;
                    }
                    query.finish();
                }
                db.close();
            } else {
                std::lock_guard<std::mutex> held(lock);
                open_failed = true;
                changed.notify_all();
            }
        }
        QSqlDatabase::removeDatabase("long_reads");
    });
    const auto end_other = [&] {
        {
            std::lock_guard<std::mutex> held(lock);
            stop = true;
        }
        changed.notify_all();
        other.join();
    };
    bool began = false;
    {
        std::unique_lock<std::mutex> held(lock);
        changed.wait_for(held, std::chrono::seconds(60), [&] { return reading || open_failed; });
        began = reading;
    }
    if (!began) {
        end_other();
        QFAIL("the other program's first read did not begin within 60 s");
    }
    const QString rows =
        "INSERT INTO big WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
        "SELECT zeroblob(60000) FROM c LIMIT 500";
    road("CREATE TABLE big (z)");
    const QString log = path + "-wal";
    long long largest = 0;
    QStringList answers;
    for (int i = 0; i < 12; ++i) {
        for (const QString& sql : {rows, QString("DELETE FROM big")}) {
            const QJsonObject answer = PageAnswer(road, sql);
            answers << (answer.value("result") == "true" ? QString("true")
                                                         : answer.value("description").toString().left(10));
            largest = std::max(largest, QFileInfo(log).size());
        }
    }
    end_other();
    road("DROP TABLE big");
    answers.removeDuplicates();
    qInfo() << "the log at most" << largest / (1 << 20) << "MiB; the other program's reads:" << reads.load()
            << "; the answers:" << answers;
    // Under the bound, plus one statement's writes (30 MB here).
    QVERIFY2(largest < zoru::kMostLogBytes + (40LL << 20), qPrintable(QString::number(largest)));
    QVERIFY(answers.contains("true"));
    for (const QString& answer : answers)
        QVERIFY2(answer == "true" || answer == "store busy", qPrintable(answer));
    // Once the other program has ended its read, the log comes back to nothing at the page's next
    // statement.
    QCOMPARE(PageAnswer(road, "SELECT 1").value("result"), "true");
    QVERIFY2(QFileInfo(log).size() <= zoru::kMostLogBytes,
             qPrintable(QString::number(QFileInfo(log).size())));
}

// While the store's log is over its bound and the other program holds a read: the page's reads go
// on without waiting for a checkpoint; its writes are answered "store busy", and wait for a
// checkpoint at most once a second; once the other program's read is over, the next write lands
// and the log is cut back.
inline void CheckReadsWhileLogFull(const PageSqlRoad& road) {
    const QString path = QString::fromStdString(zoru::GetDbPath());
    const QString log = path + "-wal";
    std::mutex lock;
    std::condition_variable changed;
    bool reading = false;  // under lock, as are the two below
    bool open_failed = false;
    bool stop = false;
    std::thread other([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "held_read");
            db.setDatabaseName(path);
            const bool open = db.open();
            QSqlQuery query(db);
            const bool read =
                open && query.exec("BEGIN") && query.exec("SELECT count(*) FROM GAMELIST") && query.next();
            {
                std::unique_lock<std::mutex> held(lock);
                reading = read;
                open_failed = !read;
                changed.notify_all();
                changed.wait(held, [&] { return stop || open_failed; });
            }
            query.finish();
            query.exec("ROLLBACK");
            db.close();
        }
        QSqlDatabase::removeDatabase("held_read");
    });
    const auto end_other = [&] {
        {
            std::lock_guard<std::mutex> held(lock);
            stop = true;
        }
        changed.notify_all();
        if (other.joinable()) other.join();
    };
    auto ended = qScopeGuard(end_other);
    {
        std::unique_lock<std::mutex> held(lock);
        QVERIFY2(changed.wait_for(held, std::chrono::seconds(60), [&] { return reading || open_failed; }) &&
                     reading,
                 "the other program's read did not begin within 60 s");
    }
    QCOMPARE(PageAnswer(road, "CREATE TABLE big (z)").value("result"), "true");
    const QString rows =
        "INSERT INTO big WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
        "SELECT zeroblob(60000) FROM c LIMIT 500";
    for (int i = 0; i < 8 && QFileInfo(log).size() <= zoru::kMostLogBytes; ++i) {
        QCOMPARE(PageAnswer(road, rows).value("result"), "true");
        if (QFileInfo(log).size() <= zoru::kMostLogBytes)
            QCOMPARE(PageAnswer(road, "DELETE FROM big").value("result"), "true");
    }
    QVERIFY2(QFileInfo(log).size() > zoru::kMostLogBytes, qPrintable(QString::number(QFileInfo(log).size())));

    // Twenty reads: none waits as long as a checkpoint would.
    QElapsedTimer clock;
    clock.start();
    int slow_reads = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer one;
        one.start();
        QCOMPARE(PageAnswer(road, "SELECT count(*) FROM GAMELIST").value("result"), "true");
        slow_reads += one.elapsed() >= zoru::kStoreBusyTimeoutMs;
    }
    qInfo() << "20 reads while the log is full took" << clock.elapsed() << "ms;" << slow_reads
            << "waited for a checkpoint";
    // A busy machine may delay one now and then; each waiting for a checkpoint is 20.
    QVERIFY2(slow_reads <= 3, qPrintable(QString::number(slow_reads)));

    // Ten writes back to back: each answered busy, at most one a second waited.
    clock.restart();
    int waited = 0;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer one;
        one.start();
        const QJsonObject answer = PageAnswer(road, "INSERT INTO big VALUES (1)");
        waited += one.elapsed() >= zoru::kStoreBusyTimeoutMs;
        QVERIFY2(answer.value("description").toString().startsWith("store busy"),
                 qPrintable(answer.value("description").toString()));
    }
    qInfo() << "10 writes while the log is full took" << clock.elapsed() << "ms;" << waited
            << "waited for a checkpoint";
    QVERIFY2(waited <= clock.elapsed() / 1000 + 1, qPrintable(QString::number(waited)));

    end_other();
    QCOMPARE(PageAnswer(road, "INSERT INTO big VALUES (1)").value("result"), "true");
    QVERIFY2(QFileInfo(log).size() <= zoru::kMostLogBytes,
             qPrintable(QString::number(QFileInfo(log).size())));
    QCOMPARE(PageAnswer(road, "DROP TABLE big").value("result"), "true");
}

// A page's statement answered as failed after it has written leaves the store as it was: its rows
// past the answer's caps (20,000 rows inserted, changed or deleted; rows past the bytes), a row the
// answer's JSON cannot hold, a conflict under OR FAIL after rows were written, the time limit, the
// store's cap. One within the caps is answered true, with its own count of rows, and stands.
inline void AnswerTrueToStoreRows() {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("reason");  // empty: answered true, and the change stands
    const QStringList table{"CREATE TABLE many (x)"};
    const QString series = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT %1) ";
    const QStringList filled =
        table + QStringList{"INSERT INTO many " + series.arg(20000) + "SELECT x FROM c"};
    const QStringList unique{"CREATE TABLE many (x UNIQUE)", "INSERT INTO many VALUES (1), (2), (3)"};
    const QString rows = "more than 10000 rows";
    QTest::newRow("insert returning past the row cap")
        << table << "INSERT INTO many " + series.arg(20000) + "SELECT x FROM c RETURNING x" << rows;
    QTest::newRow("update returning past the row cap")
        << filled << "UPDATE many SET x = -x RETURNING x" << rows;
    QTest::newRow("delete returning past the row cap") << filled << "DELETE FROM many RETURNING x" << rows;
    QTest::newRow("returning past the byte cap")
        << table
        << "INSERT INTO many " + series.arg(300) + "SELECT x FROM c RETURNING printf('%.*c', 60000, 'a')"
        << "bytes";
    QTest::newRow("returning a row JSON cannot hold")
        << table << R"(INSERT INTO many VALUES (1) RETURNING x AS a, x AS "a.b")"
        << "JSON";
    QTest::newRow("insert or fail after rows were written")
        << QStringList{"CREATE TABLE many (x UNIQUE)"} << "INSERT OR FAIL INTO many VALUES (1), (2), (2)"
        << "UNIQUE constraint failed";
    QTest::newRow("update or fail after rows were changed")
        << unique << "UPDATE OR FAIL many SET x = CASE x WHEN 3 THEN 11 ELSE x + 10 END"
        << "UNIQUE constraint failed";
    QTest::newRow("time limit after rows were changed") << filled
                                                        << "UPDATE many SET x = -x RETURNING (WITH RECURSIVE "
                                                           "c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c) "
                                                           "SELECT count(*) FROM c)"
                                                        << "interrupted";
    QTest::newRow("store's cap after rows were written")
        << table
        << "INSERT INTO many WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
           "SELECT zeroblob(60000) FROM c"
        << "full";
    QTest::newRow("returning within the cap")
        << table << "INSERT INTO many " + series.arg(10000) + "SELECT x FROM c RETURNING x"
        << "";
    QTest::newRow("update returning within the cap")
        << table + QStringList{"INSERT INTO many " + series.arg(10000) + "SELECT x FROM c"}
        << "UPDATE many SET x = -x RETURNING x"
        << "";
}

inline void CheckAnswerTrueToStore(const PageSqlRoad& road) {
    QFETCH(QStringList, setup);
    QFETCH(QString, sql);
    QFETCH(QString, reason);
    road("DROP TABLE IF EXISTS many");
    for (const QString& statement : setup)
        QVERIFY2(PageAnswer(road, statement).value("result") == "true", qPrintable(statement));
    const QString state = "SELECT count(*) || ':' || total(x) || ':' || total(length(x)) AS s FROM many";
    const QString before = FirstValue(PageAnswer(road, state));
    QJsonObject answer;
    {
        // The shipped limit would do as well, five times slower.
        const PageTimeLimit limit(reason == "interrupted" ? std::chrono::milliseconds(1000)
                                                          : zoru::g_page_sql_time_limit);
        answer = PageAnswer(road, sql);
    }
    const QString after = FirstValue(PageAnswer(road, state));
    road("DROP TABLE IF EXISTS many");
    const QString description = answer.value("description").toString();
    if (reason.isEmpty()) {
        QCOMPARE(answer.value("result"), "true");
        QCOMPARE(answer.value("data").toArray().size(), 10000);
        QCOMPARE(answer.value("num_rows_affected"), "10000");
        QVERIFY2(after != before, qPrintable(after));
        return;
    }
    QCOMPARE(answer.value("result"), "false");
    QVERIFY2(description.contains(reason), qPrintable(description.left(200)));
    QCOMPARE(answer.value("num_rows_affected"), "-1");
    QCOMPARE(after, before);
}

// A page's schema statements while the other program is in the middle of a read: the answer is
// true to what the store holds afterwards, and the other program's read goes on.
inline void SchemaWhileOtherReadsRows() {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("made");  // succeeds only where the change stands
    QTest::addColumn<QString>("cleanup");
    const QStringList mine{"CREATE TABLE mine (x)"};
    QTest::newRow("create table") << QStringList{} << "CREATE TABLE mine (x)"
                                  << "SELECT x FROM mine"
                                  << "DROP TABLE IF EXISTS mine";
    QTest::newRow("add a column") << mine << "ALTER TABLE mine ADD COLUMN y"
                                  << "SELECT y FROM mine"
                                  << "DROP TABLE IF EXISTS mine";
    QTest::newRow("create an index") << mine << "CREATE INDEX mine_x ON mine (x)"
                                     << "SELECT x FROM mine INDEXED BY mine_x"
                                     << "DROP TABLE IF EXISTS mine";
    QTest::newRow("rename") << mine << "ALTER TABLE mine RENAME TO ours"
                            << "SELECT x FROM ours"
                            << "DROP TABLE IF EXISTS ours";
}

inline void CheckSchemaWhileOtherReads(const PageSqlRoad& road) {
    QFETCH(QStringList, setup);
    QFETCH(QString, sql);
    QFETCH(QString, made);
    QFETCH(QString, cleanup);
    for (const QString& statement : setup) QCOMPARE(PageAnswer(road, statement).value("result"), "true");
    QJsonObject answer;
    bool read_on = false;
    {
        QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "other_reader");
        other.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
        QVERIFY(other.open());
        {
            QSqlQuery reading(other);
            reading.setForwardOnly(true);
            QVERIFY(reading.exec("SELECT name FROM sqlite_master") && reading.next());
            answer = PageAnswer(road, sql);
            read_on = reading.next();
        }
        other.close();
    }
    QSqlDatabase::removeDatabase("other_reader");
    const bool stands = PageAnswer(road, made).value("result") == "true";
    road(cleanup);
    QVERIFY2((answer.value("result") == "true") == stands,
             qPrintable(answer.value("description").toString() + (stands ? ", stands" : ", lost")));
    QVERIFY(read_on);
    // A read does not keep a page's change from being committed.
    QCOMPARE(answer.value("result"), "true");
}

// The other program reads the store over and over, on a thread of its own with the programs' busy
// timeout, while a page writes back to back (tens of MB each, as far as the cap lets it): none of
// its reads fails. A write that comes while the log is over its bound and the reads hold it may be
// answered busy (writes wait for a checkpoint at most once a second); the first one is done.
inline void CheckOtherReadsWhilePageWrites(const PageSqlRoad& road) {
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> failed{0};
    QString first_error;
    std::thread other([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other_reads");
            db.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
            db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(zoru::kStoreBusyTimeoutMs));
            if (db.open()) {
                while (!stop) {
                    QSqlQuery query(db);
                    if (query.exec("SELECT count(*) FROM GAMELIST") && query.next()) {
                        ++reads;
                    } else if (failed++ == 0) {
                        first_error = query.lastError().text();
                    }
                }
                db.close();
            }
        }
        QSqlDatabase::removeDatabase("other_reads");
    });
    const QString rows =
        "INSERT INTO big WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
        "SELECT zeroblob(60000) FROM c LIMIT 500";
    road("CREATE TABLE big (z)");
    QStringList answers;
    QString first;
    const auto write = [&](const QString& sql) {
        const QJsonObject answer = PageAnswer(road, sql);
        const bool busy =
            answer.value("result").toString() == "false" &&
            answer.value("description").toString().startsWith("store busy: the store's log is full");
        answers << (busy ? QString("true") : answer.value("result").toString());
        if (answers.size() == 1) first = answer.value("result").toString();
    };
    for (int i = 0; i < 4; ++i) {
        write(rows);
        write("DELETE FROM big");
    }
    road("DROP TABLE big");
    stop = true;
    other.join();
    qInfo() << "the other program's reads:" << reads.load() << "done," << failed.load() << "failed";
    QVERIFY2(
        failed == 0,
        qPrintable(
            QString("%1 of %2 reads failed: %3").arg(failed.load()).arg(failed + reads).arg(first_error)));
    QVERIFY(reads > 0);
    QCOMPARE(first, QString("true"));
    QCOMPARE(answers, QStringList(8, "true"));
}

// The other program's writes while a page writes, made on a thread of its own until `stop`, in
// turn with the page's: its next write begins as the page's next one does, so that each of the
// page's writes meets one of the other program's, and neither keeps the other from the store for
// longer than its own short write. How many it committed and how many failed, with the first
// failure's text.
struct OtherProgramWrites {
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::atomic<int> failed{0};
    std::mutex lock;
    std::condition_variable changed;
    QString first_error;   // under lock, as are the two below
    int page_answers = 0;  // the page's writes answered
    int turns = 0;         // the other program's writes begun after the page's first
    // The other program's next turn, once the page has been answered its write. False once stopped.
    bool NextTurn() {
        {
            std::unique_lock<std::mutex> held(lock);
            changed.wait(held, [&] { return stop || page_answers > turns; });
            turns = page_answers;
        }
        changed.notify_all();
        return !stop;
    }
    // The page's write answered: its next one begins with the other program's next.
    void PageAnswered() {
        std::unique_lock<std::mutex> held(lock);
        ++page_answers;
        changed.notify_all();
        changed.wait_for(held, std::chrono::seconds(60), [&] { return stop || turns >= page_answers; });
    }
    void Stop() {
        {
            std::lock_guard<std::mutex> held(lock);
            stop = true;
        }
        changed.notify_all();
    }
    void Committed() {
        if (commits++ > 0) return;
        { std::lock_guard<std::mutex> held(lock); }  // the waiter is past its look or waiting
        changed.notify_all();
    }
    void Failed(const QString& error) {
        {
            std::lock_guard<std::mutex> held(lock);
            if (failed++ == 0) first_error = error;
        }
        changed.notify_all();
    }
    // Whether the first write was committed within a minute.
    bool Began() {
        std::unique_lock<std::mutex> held(lock);
        changed.wait_for(held, std::chrono::seconds(60), [&] { return commits > 0 || failed > 0; });
        return commits > 0;
    }
};
using OtherProgramLoop = std::function<void(OtherProgramWrites&)>;

// The other program's short writes on a connection of its own, each waiting as long as it must: a
// list refilled as the launcher does at each login (one transaction: the old rows deleted, six
// inserted), or one statement of its own page. Its first write at once, then in turn with the
// page's.
inline void CommitInTurn(OtherProgramWrites& other, bool refill) {
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other_commits");
        db.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=60000");
        if (!db.open()) {
            other.Failed(db.lastError().text());
        } else {
            QSqlQuery query(db);
            for (bool turn = true; turn; turn = other.NextTurn()) {
                bool done = false;
                if (refill) {
                    done = query.exec("BEGIN") && query.exec("DELETE FROM NOTICE");
                    for (int i = 0; done && i < 6; ++i)
                        done =
                            query.exec(QString("INSERT INTO NOTICE VALUES (5, 2, 'tip %1', 0, '')").arg(i));
                    done = done && query.exec("COMMIT");
                    if (!done) db.rollback();
                } else {
                    done = query.exec("UPDATE NOTICE SET tipContent = tipContent || ''");
                }
                if (done)
                    other.Committed();
                else
                    other.Failed(query.lastError().text());
            }
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase("other_commits");
}

// An ordinary page write that meets the other program's commit: a favourite added, a setting
// changed, a row removed, a table made; `writes` cycled, %1 the write's number; afterwards `count`
// reads base + step * (the writes answered true). `statements`: also rows where the other program's
// writes are single statements.
inline void PageWritesMeetOtherCommitsRows(bool statements = true) {
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("count");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("refill");  // the other program's writes: a refill, or one statement
    const QStringList favs{"DROP TABLE IF EXISTS favs", "CREATE TABLE favs (id INTEGER PRIMARY KEY, x)"};
    const QString rows = "SELECT count(*) FROM favs";
    const QString table = "SELECT count(*) FROM sqlite_master WHERE name = 'page_t'";
    for (const bool refill : {true, false}) {
        if (!refill && !statements) break;
        const char* other = refill ? "refill" : "statement";
        QTest::addRow("insert returning, other's %s", other)
            << favs << QStringList{"INSERT INTO favs (x) VALUES (%1) RETURNING id"} << rows << 0 << 1
            << refill;
        QTest::addRow("update, other's %s", other)
            << favs + QStringList{"INSERT INTO favs VALUES (1, 0)"}
            << QStringList{"UPDATE favs SET x = x + 1"} << "SELECT x FROM favs" << 0 << 1 << refill;
        QTest::addRow("delete, other's %s", other)
            << favs +
                   QStringList{
                       "INSERT INTO favs (x) WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                       "FROM c LIMIT 1000) SELECT i FROM c"}
            << QStringList{"DELETE FROM favs WHERE id = %1 + 1"} << rows << 1000 << -1 << refill;
        QTest::addRow("make and drop a table, other's %s", other)
            << QStringList{"DROP TABLE IF EXISTS page_t"}
            << QStringList{"CREATE TABLE page_t (x)", "DROP TABLE page_t"} << table << 0 << 0 << refill;
    }
}

// The page's writes one after another while `other_loop` commits on a thread of its own (by
// default CommitInTurn): every write is answered true, and the store holds what the answers said.
inline void CheckPageWritesMeetOtherCommits(const PageSqlRoad& road,
                                            const OtherProgramLoop& other_loop = {}) {
    QFETCH(QStringList, setup);
    QFETCH(QStringList, writes);
    QFETCH(QString, count);
    QFETCH(int, base);
    QFETCH(int, step);
    QFETCH(bool, refill);
    for (const QString& statement : setup)
        QVERIFY2(PageAnswer(road, statement).value("result") == "true", qPrintable(statement));
    OtherProgramWrites other;
    std::thread thread([&] { other_loop ? other_loop(other) : CommitInTurn(other, refill); });
    auto joined = qScopeGuard([&] {
        other.Stop();
        thread.join();
    });
    // Under way before the page's first write.
    QVERIFY2(other.Began(), qPrintable(other.first_error));
    const int total = 200;
    int done = 0;
    QString first_refusal;
    for (int i = 0; i < total; ++i) {
        const QJsonObject answer = PageAnswer(road, writes.at(i % writes.size()).arg(i));
        other.PageAnswered();
        if (answer.value("result") == "true")
            ++done;
        else if (first_refusal.isEmpty())
            first_refusal = QString::number(i) + ": " + answer.value("description").toString();
    }
    const int commits = other.commits;
    joined.dismiss();
    other.Stop();
    thread.join();
    const QString held = FirstValue(PageAnswer(road, count));
    qInfo() << done << "of" << total << "page writes answered true;" << commits
            << "commits of the other program," << other.failed.load() << "failed" << other.first_error;
    road("DROP TABLE IF EXISTS favs");
    QVERIFY2(
        done == total,
        qPrintable(
            QString("%1 of %2 answered true; first refused: %3").arg(done).arg(total).arg(first_refusal)));
    QCOMPARE(held, QString::number(base + step * done));
    // The page's writes met the other program's. (A write of the other program that gives up is
    // tried again there, as the launcher's refill is: only counted.)
    QVERIFY(commits > 0);
}

// A page sending failing statements in a loop: the lines each one causes (the statement, SQLite's
// word) are within the pages' one log budget, and the count of those left out is written.
inline void CheckFailingCallsLogged(const PageSqlRoad& road, const QString& stem) {
    zoru::detail::ResetLineBudgets();
    const QString mark = "failing-" + QString::number(QDateTime::currentMSecsSinceEpoch());
    QElapsedTimer clock;
    clock.start();
    const int calls = 500;
    for (int i = 0; i < calls; ++i) road(QString("SELEC '%1-%2'").arg(mark).arg(i));
    int more = calls;
    QVERIFY(WaitUntil(
        "a line that counts those left out",
        [&] {
            road(QString("SELEC '%1-%2'").arg(mark).arg(more++));
            return !LogLines(stem).filter(mark).filter("此前另有").isEmpty();
        },
        30000));
    const qint64 seconds = clock.elapsed() / 1000 + 1;
    const int written = LogLines(stem).filter(mark).size();
    qInfo() << 2 * more << "lines caused in" << clock.elapsed() << "ms," << written << "written";
    QVERIFY2(written <= zoru::kPageLinesPerSecond * (seconds + 1), qPrintable(QString::number(written)));
    zoru::detail::ResetLineBudgets();
}

// The row's statements through `road`, then everything that must hold afterwards; `after` adds
// what the program itself must still do with the store (its own statements).
inline void CheckHostileSql(const PageSqlRoad& road, const std::function<void()>& after = {}) {
    QFETCH(QStringList, sql);
    QFETCH(QString, reason);
    QFETCH(QString, cleanup);
    // The shipped limit for the rows it ends: what a statement can grow to is what it reaches in
    // that time. Each of them ends within it and a margin for a busy machine, far below the
    // unbounded forms (minutes). The rows that expect another answer must not meet it on a slow
    // machine: they run under a limit far beyond.
    QCOMPARE(zoru::g_page_sql_time_limit, std::chrono::milliseconds(5000));
    const PageTimeLimit limit(reason.contains("interrupted") ? zoru::g_page_sql_time_limit
                                                             : std::chrono::milliseconds(600000));
    const auto margin = std::chrono::milliseconds(5000);
    const QStringList folders{QDir::tempPath(), QFileInfo(QString::fromStdString(zoru::GetDbPath())).path()};
    const QString settings = ConnectionSettings(road);
    bool sound = false;
    const QString schema = StoreAsTheOtherProgramSeesIt(sound);
    QVERIFY(sound);
    const QStringList files = FilesUnder(folders);
    const long long peak = PeakMemoryBytes();
    const long long written = WrittenBytes();

    QJsonObject answer;
    for (const QString& statement : sql) {
        QElapsedTimer clock;
        clock.start();
        answer = PageAnswer(road, statement);
        QVERIFY2(clock.elapsed() < (zoru::g_page_sql_time_limit + margin).count(),
                 qPrintable(statement.left(80)));
        if (reason.isEmpty())
            QVERIFY2(
                answer.value("result") == "true",
                qPrintable(statement.left(80) + ": " + answer.value("description").toString().left(200)));
    }
    const QString description = answer.value("description").toString();
    QCOMPARE(answer.value("result").toString(), QString(reason.isEmpty() ? "true" : "false"));
    const QStringList reasons = reason.isEmpty() ? QStringList{"ok"} : reason.split('|');
    QVERIFY2(std::any_of(reasons.begin(), reasons.end(),
                         [&](const QString& one) { return description.contains(one, Qt::CaseInsensitive); }),
             qPrintable(description.left(200)));
    // Disk: the store's file and its log within the store's cap, written at most twice over, and no
    // temporary file of any size.
    QVERIFY2(WrittenBytes() - written < 4 * zoru::kStoreMaxBytes,
             qPrintable(QString::number(WrittenBytes() - written)));
    // Memory: what one row may add to the process's peak, and the peak of the whole run.
    QVERIFY2(PeakMemoryBytes() - peak < (256LL << 20), qPrintable(QString::number(PeakMemoryBytes() - peak)));
    QVERIFY2(PeakMemoryBytes() < (1LL << 30), qPrintable(QString::number(PeakMemoryBytes())));
    // The other program reads and writes at once, before the page does anything more.
    QVERIFY(!StoreAsTheOtherProgramSeesIt(sound).isEmpty());
    QVERIFY(sound);
    if (!cleanup.isEmpty()) road(cleanup);

    QCOMPARE(FilesUnder(folders), files);
    QVERIFY(QFileInfo(QString::fromStdString(zoru::GetDbPath())).size() <= zoru::kStoreMaxBytes);
    QCOMPARE(ConnectionSettings(road), settings);
    QCOMPARE(StoreAsTheOtherProgramSeesIt(sound), schema);
    QVERIFY(sound);
    LauncherStartCheck();
    // The page's ordinary statements still work.
    QCOMPARE(PageAnswer(road, "SELECT count(*) AS n FROM GAMELIST").value("result"), QJsonValue("true"));
    if (after) after();
}

}  // namespace nubilo::test
