#include "offline_cache.h"

#include "download.h"
#include "log.h"
#include "storeguard.h"
#include "text.h"
#include "utf8.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTimer>
#include <QVariantList>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sqlite3.h>

#include <atomic>
#include <charconv>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace pt = boost::property_tree;

using zoru::Utf8;

namespace offline {

std::chrono::milliseconds g_refill_retry_interval{2000};

namespace {

struct TableSpec {
    List list;
    const char* name;
    const char* create;
    const char* create_failed;
};

const TableSpec kTables[] = {
    {List::Games, "GAMELIST",
     R"(CREATE TABLE "GAMELIST" ("gameId" TEXT NOT NULL, "gameName" TEXT NOT NULL, "classify" INTEGER NOT NULL, )"
     R"("english" TEXT NOT NULL, "gameType" INTEGER NOT NULL, "gameIcon" TEXT NOT NULL, )"
     R"("background" TEXT NOT NULL, "description" TEXT NOT NULL, PRIMARY KEY("gameId")))",
     "创建GAMELIST失败！{}"},
    {List::Notices, "NOTICE",
     R"(CREATE TABLE "NOTICE" ("loopTime" INTEGER NOT NULL, "tipPosition" INTEGER NOT NULL, )"
     R"("tipContent" TEXT NOT NULL, "valueUrlType" INTEGER NOT NULL, "valueUrl" TEXT NOT NULL))",
     "创建NOTICE失败！{}"},
    {List::History, "PLAYHISTORY",
     R"(CREATE TABLE "PLAYHISTORY" ("gameId" TEXT NOT NULL, "lastPlay" TEXT NOT NULL))",
     "创建PLAYHISTORY失败！{}"},
};

struct ListTable {
    const char* name;  // prefix of every message
    const char* remove;
    const char* insert;
    bool wrapped;  // the reply is an array, read as the value of "data"
};

const ListTable& TableOf(List list) {
    static const ListTable games{"ReadOfflineGameList", "DELETE FROM GAMELIST",
                                 "INSERT INTO GAMELIST(gameId,gameName,classify,english,gameType,gameIcon,"
                                 "background,description) VALUES(?,?,?,?,?,?,?,?)",
                                 true};
    static const ListTable notices{
        "ReadOfflineNotifyList", "DELETE FROM NOTICE",
        "INSERT INTO NOTICE(loopTime,tipPosition,tipContent,valueUrlType,valueUrl) "
        "VALUES(?,?,?,?,?)",
        false};
    static const ListTable history{"ReadOfflineHistoryList", "DELETE FROM PLAYHISTORY",
                                   "INSERT INTO PLAYHISTORY(gameId,lastPlay) VALUES(?,?)", true};
    switch (list) {
        case List::Games:
            return games;
        case List::Notices:
            return notices;
        case List::History:
            break;
    }
    return history;
}

// A decimal integer, blank space around it allowed.
std::optional<int> ToInt(const std::string& text) {
    const std::string trimmed = zoru::Trim(text);
    int value = 0;
    const char* end = trimmed.data() + trimmed.size();
    const auto [at, ec] = std::from_chars(trimmed.data(), end, value);
    if (trimmed.empty() || ec != std::errc() || at != end) return std::nullopt;
    return value;
}

int RequiredInt(const pt::ptree& node, const std::string& key) {
    const std::optional<int> value = ToInt(node.get<std::string>(key));
    if (!value) throw std::runtime_error(key + " is not an integer");
    return *value;
}

QString Text(const pt::ptree& node, const std::string& key) {
    return QString::fromStdString(node.get<std::string>(key));
}

QString OptionalText(const pt::ptree& node, const std::string& key) {
    return QString::fromStdString(node.get<std::string>(key, ""));
}

int OptionalInt(const pt::ptree& node, const std::string& key) {
    const auto text = node.get_optional<std::string>(key);
    return text ? ToInt(*text).value_or(-1) : -1;
}

// One list of values per column, one entry per row. Throws on a missing required key.
std::vector<QVariantList> Columns(List list, const pt::ptree& root) {
    std::vector<QVariantList> columns;
    switch (list) {
        case List::Games:
            columns.resize(8);
            for (const auto& [key, game] : root.get_child("data")) {
                columns[0] << OptionalText(game, "gameId");
                columns[1] << OptionalText(game, "gameName");
                columns[2] << OptionalInt(game, "classify");
                columns[3] << OptionalText(game, "english");
                columns[4] << OptionalInt(game, "gameType");
                columns[5] << OptionalText(game, "gameIcon");
                columns[6] << OptionalText(game, "background");
                columns[7] << OptionalText(game, "description");
            }
            break;
        case List::Notices: {
            columns.resize(5);
            const int loop_time = RequiredInt(root, "loopTime");
            const int tip_position = RequiredInt(root, "tipPosition");
            for (const auto& [key, tip] : root.get_child("tips")) {
                columns[0] << loop_time;
                columns[1] << tip_position;
                columns[2] << Text(tip, "tipContent");
                columns[3] << RequiredInt(tip, "valueUrlType");
                columns[4] << Text(tip, "valueUrl");
            }
            break;
        }
        case List::History:
            columns.resize(2);
            for (const auto& [key, entry] : root.get_child("data")) {
                columns[0] << Text(entry, "gameId");
                columns[1] << Text(entry, "lastPlay");
            }
            break;
    }
    return columns;
}

void OnRequestFailed(const std::string& error) {
    zoru::Log(zoru::error, "{}: {}", "operator()", error);
}

DownloadRequest MakeRequest(std::string url, METHOD method) {
    DownloadRequest request;
    request.url = std::move(url);
    request.method = method;
    request.timeout = 5;
    request.log_level = zoru::debug;
    request.retry_count = 1;
    request.on_failure = OnRequestFailed;
    return request;
}

// A store the other program holds locked is busy, not failed: the refill is tried again later.
int Failed(const QSqlError& error) {
    const int code = error.nativeErrorCode().toInt() & 0xff;  // primary code of an extended one
    return code == SQLITE_BUSY || code == SQLITE_LOCKED ? kStoreBusy : -1;
}

// The newest reply of each list; an older one still waiting for the store gives way to it.
std::uint64_t g_newest_reply[3] = {};

std::uint64_t& NewestReply(List list) {
    return g_newest_reply[static_cast<int>(list)];
}

// The damaged file and its journals go under one new name, so no journal of the old file is
// played back into the new one.
bool SetAside(const QString& path, QString& aside) {
    aside = path + ".damaged-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
    if (!QFile::rename(path, aside)) return false;
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        if (QFile::exists(path + suffix)) QFile::rename(path + suffix, aside + suffix);
    return true;
}

// Begins a transaction of the launcher's that writes, holding the store's write lock from its start:
// it waits for the other program's write as a statement does. Begun as a read, its first write
// after a read would be refused at once once the other program had committed in between.
bool BeginWrite(QSqlDatabase& db, QSqlError& error) {
    QSqlQuery begin(db);
    if (begin.exec("BEGIN IMMEDIATE")) return true;
    error = begin.lastError();
    return false;
}

// What making a store table the launcher's came to.
enum class Made { Done, Busy, Failed };

Made Outcome(const QSqlError& error) {
    return Failed(error) == kStoreBusy ? Made::Busy : Made::Failed;
}

// A store table is always the one the launcher makes: one a page planted code in before pages were
// kept from it (a trigger, an index on an expression, a CHECK, a generated column), or one of
// another shape however it came, would run unbounded code in every refill or fail it. It is made
// anew under its own name, with the rows of its columns that fit carried over (a copy of the
// service's list, which the next refill brings back in any case); one that is not there is made.
// Names are compared as SQLite compares them (NOCASE), so that a page's table whose name only
// Unicode folds to the store's is left to the page.
Made MakeOwn(QSqlDatabase& db, const TableSpec& table) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        "SELECT type, sql FROM main.sqlite_master WHERE sql IS NOT NULL AND tbl_name = ? COLLATE NOCASE");
    query.addBindValue(QString::fromLatin1(table.name));
    if (!query.exec()) return Outcome(query.lastError());
    bool own = true;
    int tables = 0;
    while (query.next()) {
        tables += query.value(0).toString() == "table";
        own = own && query.value(0).toString() == "table" && query.value(1).toString() == table.create;
    }
    query.finish();
    if (tables == 0) {
        if (query.exec(QString::fromUtf8(table.create))) return Made::Done;
        if (Outcome(query.lastError()) == Made::Busy) return Made::Busy;
        zoru::Log(zoru::error, table.create_failed, Utf8(query.lastError().text()));
        return Made::Failed;
    }
    if (own && tables == 1) return Made::Done;
    const QString name = QString::fromLatin1(table.name);
    const QString columns =
        QString::fromLatin1(TableOf(table.list).insert).section('(', 1, 1).section(')', 0, 0);
    QSqlError begun;
    if (!BeginWrite(db, begun)) return Outcome(begun);
    // Rows that do not fit (a column missing, a NULL) are left out; the refill brings the list.
    query.exec("DROP TABLE IF EXISTS temp.zoru_rows");
    const bool kept =
        query.exec(QString("CREATE TEMP TABLE zoru_rows AS SELECT %1 FROM main.\"%2\"").arg(columns, name));
    const bool carried =
        query.exec(QString("DROP TABLE main.\"%1\"").arg(name)) &&
        query.exec(QString::fromLatin1(table.create)) &&
        (!kept || query.exec(QString("INSERT OR IGNORE INTO main.\"%1\" (%2) SELECT %2 FROM temp.zoru_rows")
                                 .arg(name, columns)));
    const bool committed = carried && db.commit();
    const QSqlError error = !carried ? query.lastError() : db.lastError();
    if (!committed) db.rollback();
    query.exec("DROP TABLE IF EXISTS temp.zoru_rows");
    if (!committed) {
        // The other program's write holds the store: tried again, as a refill is.
        if (Outcome(error) == Made::Busy) return Made::Busy;
        zoru::Log(zoru::error, "{}无法重建：{}", table.name, Utf8(error.text()));
        return Made::Failed;
    }
    zoru::Log(zoru::warning, "{}与启动器所建的表不同，已重建{}", table.name, kept ? "" : "（原有行未保留）");
    return Made::Done;
}

const TableSpec& SpecOf(List list) {
    for (const TableSpec& table : kTables)
        if (table.list == list) return table;
    return kTables[0];
}

// Tries to make each of `lists` the launcher's, and again later on this thread's event loop for
// those the other program's lock kept from it, as a busy refill is tried again.
void MakeOwnWhenFree(std::vector<List> lists, DatabaseSource source) {
    const Database database = source();
    if (!database.lock) return;                                          // the window is gone
    std::vector<List> busy = database.db ? std::vector<List>() : lists;  // a store still checked is busy
    if (database.db) {
        std::lock_guard<std::mutex> lock(*database.lock);
        for (const List list : lists)
            if (MakeOwn(*database.db, SpecOf(list)) == Made::Busy) busy.push_back(list);
    }
    if (busy.empty()) return;
    for (const List list : busy)
        zoru::Log(zoru::warning, "{}: 数据库被占用，{}ms后重试", SpecOf(list).name,
                  g_refill_retry_interval.count());
    QTimer::singleShot(
        g_refill_retry_interval, QCoreApplication::instance(),
        [busy = std::move(busy), source = std::move(source)] { MakeOwnWhenFree(busy, source); });
}

using Rows = std::vector<QVariantList>;  // one list of values per column, one entry per row

// The rows of a list file; nothing, logged, when the reply does not parse or lacks what the list
// needs. Read before the store is written: a whole catalogue takes a while, and the other program's
// writes would wait for it.
std::optional<Rows> ReadRows(List list, const std::string& reply) {
    const ListTable& table = TableOf(list);
    const std::string name = table.name;
    zoru::LogReply(zoru::trace, name + ": {}", reply);
    try {
        pt::ptree root;
        // A whole catalogue, not an answer: four times an answer's bounds (at most some 150 MB and
        // 0.4 s to read).
        zoru::ReadJsonTree(table.wrapped ? "{ \"data\": " + reply + " }" : reply, root,
                           {.bytes = 4 * zoru::kMaxParsedBytes, .nodes = 4 * zoru::kMaxParsedNodes});
        return Columns(list, root);
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, name + ": {}", e.what());
        return std::nullopt;
    }
}

// Replaces the table's rows with `columns` in one transaction; the previous rows stay on failure.
int WriteRows(List list, const Rows& columns, const Database& database) {
    const ListTable& table = TableOf(list);
    const std::string name = table.name;
    std::lock_guard<std::mutex> lock(*database.lock);
    QSqlDatabase& db = *database.db;
    // The table the set-up could not make the launcher's while the other program held the store.
    if (MakeOwn(db, SpecOf(list)) == Made::Busy) return kStoreBusy;
    // The page may have a transaction of its own open on this connection; a refill inside it
    // would commit or roll back the page's work.
    QSqlError begun;
    if (!BeginWrite(db, begun)) {
        zoru::Log(zoru::error, name + ": 无法开始事务！{}", Utf8(begun.text()));
        return Failed(begun);
    }
    try {
        QSqlQuery query(db);
        if (!query.exec(QString::fromLatin1(table.remove))) {
            zoru::Log(zoru::error, name + ": delete失败！{}", Utf8(query.lastError().text()));
            db.rollback();
            return Failed(query.lastError());
        }
        if (!query.prepare(QString::fromLatin1(table.insert))) {
            zoru::Log(zoru::error, name + ": prepare失败！{}", Utf8(query.lastError().text()));
            db.rollback();
            return Failed(query.lastError());
        }
        for (const QVariantList& column : columns) query.addBindValue(column);
        const int rows = static_cast<int>(columns.front().size());

        QElapsedTimer clock;
        clock.start();
        if (!query.execBatch()) {
            zoru::Log(zoru::error, name + ": 插入数据失败！{}", Utf8(query.lastError().text()));
            db.rollback();
            return Failed(query.lastError());
        }
        zoru::Log(zoru::debug, name + ": 已插入{}行，耗时{}ms", rows, clock.elapsed());
        if (!db.commit()) {
            const QSqlError error = db.lastError();
            zoru::Log(zoru::error, name + ": {}", Utf8(error.text()));
            db.rollback();
            return Failed(error);
        }
        return rows;
    } catch (const std::exception& e) {
        // No transaction is left open, whatever failed.
        zoru::Log(zoru::error, name + ": {}", e.what());
        db.rollback();
        return -1;
    }
}

// Tries the refill, and again later on this thread's event loop for as long as the store is busy:
// each try waits no longer than the short busy timeout, so the GUI thread never waits for the
// other program, and the service's list is never dropped.
void TryRefill(List list, std::shared_ptr<const Rows> rows, DatabaseSource source, std::uint64_t generation) {
    if (generation != NewestReply(list)) return;
    const Database database = source();
    // A store still being checked is busy too.
    if (!database.lock || (database.db && WriteRows(list, *rows, database) != kStoreBusy)) return;
    zoru::Log(zoru::warning, "{}: 数据库被占用，{}ms后重试", TableOf(list).name,
              g_refill_retry_interval.count());
    QTimer::singleShot(g_refill_retry_interval, QCoreApplication::instance(),
                       [list, rows = std::move(rows), source = std::move(source), generation] {
                           TryRefill(list, rows, source, generation);
                       });
}

}  // namespace

StoreCheck CheckStore(const QString& path, const std::atomic<bool>* stop) {
    StoreCheck check;
    check.damaged = zoru::StoreDamaged(Utf8(path), check.reason, stop);
    return check;
}

bool OpenDatabase(QSqlDatabase& db, const QString& path) {
    return OpenCheckedDatabase(db, path, CheckStore(path));
}

bool OpenCheckedDatabase(QSqlDatabase& db, const QString& path, const StoreCheck& check) {
    if (check.damaged) {
        QString aside;
        if (!SetAside(path, aside)) {
            zoru::Log(zoru::error, "数据库已损坏，无法移开：{}，{}", Utf8(path), check.reason);
            return false;
        }
        zoru::Log(zoru::error, "数据库已损坏，已移至{}：{}", Utf8(aside), check.reason);
    } else if (!check.reason.empty() && check.reason != "ok") {
        zoru::Log(zoru::warning, "数据库检查未完成：{}", check.reason);
    }
    zoru::CreateStoreFile(Utf8(path));
    db.setDatabaseName(path);
    if (!db.open()) {
        zoru::Log(zoru::debug, "打开{}失败！{}", Utf8(path), Utf8(db.lastError().text()));
        return false;
    }
    zoru::SetUpStoreConnection(db);  // without it the store is still the launcher's; only pages lose SQL
    return true;
}

StoreChecker::StoreChecker(const QString& path, QObject* parent) : QObject(parent) {
    thread_ = std::thread([this, path] {
        const StoreCheck check = CheckStore(path, &stop_);
        QMetaObject::invokeMethod(
            this, [this, check] { Finish(check); }, Qt::QueuedConnection);
    });
}

StoreChecker::~StoreChecker() {
    stop_ = true;
    thread_.join();
}

void StoreChecker::Finish(const StoreCheck& check) {
    result_ = check;
    emit Done(check);
}

bool InitTables(const Database& database) {
    if (!database.db) return false;
    std::lock_guard<std::mutex> lock(*database.lock);
    bool made = true;
    for (const TableSpec& table : kTables) made = MakeOwn(*database.db, table) == Made::Done && made;
    return made;
}

void InitTablesWhenFree(DatabaseSource source) {
    MakeOwnWhenFree({List::Games, List::Notices, List::History}, std::move(source));
}

int Refill(List list, const std::string& reply, const Database& database) {
    const std::optional<Rows> rows = ReadRows(list, reply);
    return rows ? WriteRows(list, *rows, database) : -1;
}

std::optional<ListUrls> ParseOfflineInfo(const std::string& reply) {
    zoru::LogReply(zoru::trace, "ReadOfflineData: {}", reply);
    try {
        pt::ptree root;
        zoru::ReadJsonTree(reply, root);
        const std::string code = root.get<std::string>("returnCode");
        if (code != "000000") {
            zoru::Log(zoru::error, "ReadOfflineData: {}, {}", code, root.get<std::string>("message"));
            return std::nullopt;
        }
        ListUrls urls;
        urls.games = root.get<std::string>("resultData.gameInfo", "");
        urls.notices = root.get<std::string>("resultData.declaretion", "");
        urls.history = root.get<std::string>("resultData.history", "");
        zoru::Log(zoru::debug, "offline game list: {}", urls.games);
        zoru::Log(zoru::debug, "offline notice list: {}", urls.notices);
        zoru::Log(zoru::debug, "offline history list: {}", urls.history);
        return urls;
    } catch (const std::exception& e) {
        zoru::Log(zoru::error, "ReadOfflineData: {}", e.what());
        return std::nullopt;
    }
}

void RefillWhenFree(List list, std::shared_ptr<const std::string> reply, DatabaseSource source) {
    const std::uint64_t generation = ++NewestReply(list);
    // Read once, not at every try while the store is busy.
    std::optional<Rows> rows = ReadRows(list, *reply);
    reply.reset();
    if (rows) TryRefill(list, std::make_shared<const Rows>(std::move(*rows)), std::move(source), generation);
}

void ReadList(List list, const std::string& url, DatabaseSource source) {
    DownloadRequest request = MakeRequest(url, GET);
    request.on_success = [list, source = std::move(source)](std::string reply) {
        RefillWhenFree(list, std::make_shared<const std::string>(std::move(reply)), source);
    };
    DL_Request(std::move(request));
}

void ReadOfflineData(DatabaseSource source) {
    DownloadRequest request = MakeRequest(DL_GetApiBaseUrl() + "/extend/user/offlineInfo", POST);
    request.on_success = [source = std::move(source)](std::string reply) {
        const std::optional<ListUrls> urls = ParseOfflineInfo(reply);
        if (!urls) return;
        if (!urls->games.empty()) ReadList(List::Games, urls->games, source);
        if (!urls->notices.empty()) ReadList(List::Notices, urls->notices, source);
        if (!urls->history.empty()) ReadList(List::History, urls->history, source);
    };
    DL_Request(std::move(request));
}

std::vector<std::vector<std::string>> Query(const Database& database, const QString& sql) {
    zoru::Log(zoru::trace, "db_query: {}", Utf8(sql));
    if (!database.db) return {};
    std::lock_guard<std::mutex> lock(*database.lock);
    QSqlQuery query(*database.db);
    if (!query.exec(sql)) {
        zoru::Log(zoru::error, "db_query: {}失败", Utf8(sql));
        zoru::Log(zoru::error, "db_query: {}", Utf8(query.lastError().text()));
        return {};
    }
    std::vector<std::vector<std::string>> rows;
    const int count = query.record().count();
    while (query.next()) {
        std::vector<std::string> row;
        row.reserve(count);
        for (int i = 0; i < count; ++i) row.push_back(Utf8(query.value(i).toString()));
        rows.push_back(std::move(row));
    }
    return rows;
}

int Execute(const Database& database, const QString& sql) {
    zoru::Log(zoru::trace, "db_execute: {}", Utf8(sql));
    if (!database.db) return -1;
    std::lock_guard<std::mutex> lock(*database.lock);
    QSqlQuery query(*database.db);
    if (!query.exec(sql)) {
        zoru::Log(zoru::error, "db_execute: {}失败", Utf8(sql));
        zoru::Log(zoru::error, "db_execute: {}", Utf8(query.lastError().text()));
        return -1;
    }
    return query.numRowsAffected();
}

}  // namespace offline
