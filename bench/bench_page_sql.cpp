// The ordinary statements of a store page through the guard both programs put around the page's
// SQL, beside the same statements on the bare driver: what the bounds cost.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "bench_main.h"
#include "config.h"
#include "log.h"
#include "storeguard.h"

namespace {

const char* const kStatements[] = {
    "SELECT gameId, gameName FROM GAMELIST ORDER BY gameId LIMIT 20",
    "SELECT count(*) FROM GAMELIST WHERE gameName LIKE '%7%'",
    "SELECT * FROM GAMELIST",
    "UPDATE NOTICE SET tipContent = tipContent WHERE loopTime = 5",
};

QSqlDatabase& Store() {
    static QSqlDatabase db = [] {
        QSqlDatabase store = QSqlDatabase::addDatabase("QSQLITE");
        zoru::CreateStoreFile(zoru::GetDbPath());
        store.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
        store.open();
        QSqlQuery query(store);
        query.exec(
            "CREATE TABLE GAMELIST (gameId TEXT PRIMARY KEY, gameName TEXT, classify INTEGER, english TEXT, "
            "gameType INTEGER, gameIcon TEXT, background TEXT, description TEXT)");
        query.exec(
            "CREATE TABLE NOTICE (loopTime INTEGER, tipPosition INTEGER, tipContent TEXT, "
            "valueUrlType INTEGER, valueUrl TEXT)");
        query.exec("BEGIN");
        for (int i = 0; i < 1000; ++i)
            query.exec(
                QString("INSERT INTO GAMELIST VALUES ('%1', '游戏%1', 1, 'game', 1, 'icon.png', 'bg.png', "
                        "'%2')")
                    .arg(i)
                    .arg(QString(200, 'd')));
        for (int i = 0; i < 20; ++i) query.exec("INSERT INTO NOTICE VALUES (5, 2, 'tip', 0, '')");
        query.exec("CREATE TABLE favs (id INTEGER PRIMARY KEY, x)");
        query.exec("COMMIT");
        zoru::SetUpStoreConnection(store);
        return store;
    }();
    return db;
}

void BM_PageSql(benchmark::State& state) {
    const QString sql = kStatements[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(zoru::RunPageSql(Store(), sql, "bench"));
    state.SetLabel(sql.left(40).toStdString());
}
BENCHMARK(BM_PageSql)->DenseRange(0, 3);

// The floor: the driver alone, every row read as the answer does.
void BM_BareDriver(benchmark::State& state) {
    const QString sql = kStatements[state.range(0)];
    for (auto _ : state) {
        QSqlQuery query(Store());
        query.setForwardOnly(true);
        query.exec(sql);
        while (query.next())
            for (int i = 0; i < query.record().count(); ++i)
                benchmark::DoNotOptimize(query.value(i).toString());
    }
    state.SetLabel(sql.left(40).toStdString());
}
BENCHMARK(BM_BareDriver)->DenseRange(0, 3);

// A page's write (a favourite added, its id returned) while the other program commits short writes on
// a connection of its own: first argument 0 none, 1 in turn (its next write begins as the page's
// next one does), 2 back to back; second argument 0 a list refilled (the old rows deleted, six
// inserted, one transaction), 1 one statement. Real time per write is what the page waits;
// `answered_true` the share of its writes answered true.
void BM_PageWriteMeetingCommits(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    const bool refill = state.range(1) == 0;
    Store();
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;  // under lock, as are the two below
    long long page_writes = 0;
    long long turns = 0;
    std::thread other([&] {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "other_program");
            db.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
            db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(zoru::kStoreBusyTimeoutMs));
            db.open();
            QSqlQuery query(db);
            for (;;) {
                {
                    std::unique_lock<std::mutex> held(lock);
                    changed.wait(held,
                                 [&] { return stop || mode == 2 || (mode == 1 && page_writes > turns); });
                    if (stop) break;
                    turns = page_writes;
                }
                changed.notify_all();
                if (!refill) {
                    query.exec("UPDATE NOTICE SET tipContent = tipContent WHERE loopTime = 5");
                    continue;
                }
                bool done = query.exec("BEGIN") && query.exec("DELETE FROM NOTICE");
                for (int i = 0; done && i < 6; ++i)
                    done = query.exec("INSERT INTO NOTICE VALUES (5, 2, 'tip', 0, '')");
                if (!(done && query.exec("COMMIT"))) db.rollback();
            }
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("other_program");
    });
    long long answered_true = 0;
    long long writes = 0;
    for (auto _ : state) {
        const zoru::PageSqlAnswer answer =
            zoru::RunPageSql(Store(), "INSERT INTO favs (x) VALUES (1) RETURNING id", "bench");
        answered_true += answer.text.find("\"result\": \"true\"") != std::string::npos;
        ++writes;
        if (mode == 1) {
            // Not timed: the page's next write waits until the other program's has begun.
            state.PauseTiming();
            std::unique_lock<std::mutex> held(lock);
            ++page_writes;
            changed.notify_all();
            changed.wait(held, [&] { return turns >= page_writes; });
            held.unlock();
            state.ResumeTiming();
        }
    }
    {
        std::lock_guard<std::mutex> held(lock);
        stop = true;
    }
    changed.notify_all();
    other.join();
    state.SetLabel(std::string(mode == 0   ? "alone"
                               : mode == 1 ? "other program in turn"
                                           : "other program back to back") +
                   (mode == 0 ? ""
                    : refill  ? ", refills"
                              : ", statements"));
    state.counters["answered_true"] = writes ? static_cast<double>(answered_true) / writes : 0;
}
BENCHMARK(BM_PageWriteMeetingCommits)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The slowest single statements a page may still run: what one step, and one row, can cost.
const char* const kSlowest[] = {
    "WITH v(a, b) AS (SELECT printf('%.*c', 65000, 'a'), printf('%.*c', 32000, 'a') || 'b') "
    "SELECT instr(a, b) FROM v",
    "WITH v(a, b) AS (SELECT printf('%.*c', 65000, 'a'), printf('%.*c', 32000, 'a') || 'b') "
    "SELECT length(replace(a, b, 'x')) FROM v",
    "SELECT printf('%.*c', 65000, 'a') LIKE '%' || printf('%.*c', 250, 'a') || 'b'",
    "SELECT printf('%.*c', 65000, 'a') GLOB '*' || printf('%.*c', 250, 'a') || 'b'",
    "SELECT printf('%.*c', 65000, 'a') GLOB '*[' || printf('%.*c', 250, 'b') || ']'",
    "SELECT length(trim(printf('%.*c', 65000, 'a'), printf('%.*c', 250, 'b') || 'a'))",
    "WITH v(a, b) AS (SELECT printf('%.*c', 65000, 'a'), printf('%.*c', 32000, 'a') || 'b') SELECT 0"
    " + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b)"
    " + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b)"
    " + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b)"
    " + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b)"
    " + instr(a, b) + instr(a, b) + instr(a, b) + instr(a, b) FROM v",
};

void BM_SlowestAllowed(benchmark::State& state) {
    const QString sql = kSlowest[state.range(0)];
    for (auto _ : state) {
        const zoru::PageSqlAnswer answer = zoru::RunPageSql(Store(), sql, "bench");
        if (answer.text.find("\"result\": \"true\"") == std::string::npos)
            state.SkipWithError(answer.text.c_str());
    }
    state.SetLabel(sql.right(50).toStdString());
}
BENCHMARK(BM_SlowestAllowed)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// The launcher's start on a store holding as much page schema as pages may now make (tables of
// foreign-key clauses, or of NOT NULL columns, made until the guard refuses one): the start-up
// check (off the GUI thread in the launcher), then opening, setting up and the first statement,
// which loads the schema. Counters: the pages' tables, their schema text and SQLite's memory once
// the schema is loaded.
void BM_StartWithPagesSchema(benchmark::State& state) {
    const QString path =
        QString::fromStdString(zoru::GetDbPath()) + ".schema" + QString::number(state.range(0));
    const QString clause = state.range(0) == 0
                               ? "FOREIGN KEY (a) REFERENCES GAMELIST (gameId) ON DELETE CASCADE"
                               : "c# INTEGER NOT NULL DEFAULT 0";
    const int clauses = state.range(0) == 0 ? 250 : 199;
    int tables = 0;
    long long text = 0;
    {
        QSqlDatabase maker = QSqlDatabase::addDatabase("QSQLITE", "maker");
        zoru::CreateStoreFile(path.toStdString());
        maker.setDatabaseName(path);
        maker.open();
        zoru::SetUpStoreConnection(maker);
        QSqlQuery(maker).exec("CREATE TABLE GAMELIST (gameId TEXT PRIMARY KEY, gameName TEXT)");
        QString body = "(a TEXT";
        for (int i = 0; i < clauses; ++i) body += ", " + QString(clause).replace("#", QString::number(i));
        body += ")";
        while (tables < 2000 &&
               zoru::RunPageSql(maker, QString("CREATE TABLE s%1 ").arg(tables) + body, "bench")
                       .text.find("\"result\": \"true\"") != std::string::npos)
            ++tables;
        QSqlQuery query(maker);
        if (query.exec("SELECT sum(length(sql)) FROM sqlite_master") && query.next())
            text = query.value(0).toLongLong();
        query.finish();
        maker.close();
    }
    QSqlDatabase::removeDatabase("maker");
    long long memory = 0;
    for (auto _ : state) {
        {
            std::string reason;
            if (zoru::StoreDamaged(path.toStdString(), reason) || reason != "ok")
                state.SkipWithError(reason.c_str());
            QSqlDatabase start = QSqlDatabase::addDatabase("QSQLITE", "start");
            start.setDatabaseName(path);
            start.open();
            zoru::SetUpStoreConnection(start);
            QSqlQuery query(start);
            query.exec("SELECT count(*) FROM GAMELIST");
            memory = sqlite3_memory_used();
            query.finish();
            start.close();
        }
        QSqlDatabase::removeDatabase("start");
    }
    state.SetLabel(state.range(0) == 0 ? "foreign keys" : "not null columns");
    state.counters["page_tables"] = tables;
    state.counters["schema_bytes"] = static_cast<double>(text);
    state.counters["sqlite_memory_bytes"] = static_cast<double>(memory);
}
BENCHMARK(BM_StartWithPagesSchema)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(5);

// One page statement that sorts a generated series until its time limit or SQLite's heap limit:
// the bytes it hands to write() (temporary files included) and SQLite's peak memory.
void BM_PageSortTemporaryBytes(benchmark::State& state) {
    const auto written = [] {
        QFile io("/proc/self/io");
        if (!io.open(QIODevice::ReadOnly)) return 0LL;
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
        return 0LL;
    };
    long long bytes = 0;
    for (auto _ : state) {
        const long long before = written();
        sqlite3_memory_highwater(1);
        const zoru::PageSqlAnswer answer =
            zoru::RunPageSql(Store(),
                             "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                             "SELECT x, printf('%.*c', 1000, 'a') FROM c ORDER BY random()",
                             "bench");
        bytes = written() - before;
        state.SetLabel(answer.error.text().left(40).toStdString());
    }
    state.counters["written_bytes"] = static_cast<double>(bytes);
    state.counters["sqlite_peak_bytes"] = static_cast<double>(sqlite3_memory_highwater(0));
}
BENCHMARK(BM_PageSortTemporaryBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return nubilo::bench::RunInPrivateHome(argc, argv, "bench.log");
}
