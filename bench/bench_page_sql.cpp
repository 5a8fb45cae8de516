// The ordinary statements of a store page through the guard both programs put around the page's
// SQL, beside the same statements on the bare driver: what the bounds cost.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    char home[] = "/tmp/nubilo-bench-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("HOME", home, 1);
    QCoreApplication app(argc, argv);
    zoru::Init("bench.log");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return 0;
}
