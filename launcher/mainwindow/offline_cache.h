// The local copy of three service lists (games, notices, play history) in the launcher's SQLite
// database, and the plain query helpers on that database.
#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace offline {

// What the program's own check found in the store file (zoru::StoreDamaged).
struct StoreCheck {
    bool damaged = false;
    std::string reason;  // SQLite's word, "ok", or empty when there was no file to check
};
// Checks the store file at `path`; any thread. `stop` set from another thread ends it.
StoreCheck CheckStore(const QString& path, const std::atomic<bool>* stop = nullptr);

// Opens the launcher's store at `path` on `db` after its check. A file the check found damaged is
// set aside (renamed, logged) and a new store made, so the launcher never runs on a malformed
// file; the file is owner-only and the connection keeps the store's bounds (storeguard.h). False
// when no store could be opened.
bool OpenCheckedDatabase(QSqlDatabase& db, const QString& path, const StoreCheck& check);
// Checks the store on this thread, then opens it as above.
bool OpenDatabase(QSqlDatabase& db, const QString& path);

// The check of the store on a thread of its own, so that a store of many pages' tables never holds
// the window; Done comes on the thread that made it. Deleting it ends a check still running.
class StoreChecker : public QObject {
    Q_OBJECT

public:
    explicit StoreChecker(const QString& path, QObject* parent = nullptr);
    ~StoreChecker() override;
    // The check's result, once Done has come.
    const std::optional<StoreCheck>& result() const { return result_; }

signals:
    void Done(const offline::StoreCheck& check);

private:
    void Finish(const StoreCheck& check);

    std::atomic<bool> stop_{false};
    std::optional<StoreCheck> result_;
    std::thread thread_;
};

// The launcher's one connection and the lock every user of it holds. A lock without a connection:
// the store is not open yet (its check runs), which its users take as busy.
struct Database {
    QSqlDatabase* db = nullptr;
    std::mutex* lock = nullptr;
};
// Finds the database when a reply arrives; an empty Database when the window is gone.
using DatabaseSource = std::function<Database()>;

enum class List { Games, Notices, History };

// Makes each of GAMELIST, NOTICE and PLAYHISTORY the launcher's: creates the one that is not there,
// makes anew the one of another shape (names compared as SQLite compares them). False when one
// could not be made, the other program's lock included.
bool InitTables(const Database& database);
// InitTables, where the other program's lock keeps a table from being made tried again on the
// caller's event loop every g_refill_retry_interval (logged), until it is made.
void InitTablesWhenFree(DatabaseSource source);

// What Refill returns when the other program holds the store locked (after a short busy timeout).
inline constexpr int kStoreBusy = -2;

// Replaces the whole content of the list's table with the rows of a list file, in one
// transaction; on any failure the previous rows stay. The file is read whole before the store is
// written, so no other writer waits while a catalogue is read, and one that does not read leaves
// the store alone. The table is made the launcher's first, as InitTables makes it. Returns the rows
// inserted, kStoreBusy, or -1.
int Refill(List list, const std::string& reply, const Database& database);
// Refill, tried again on the caller's event loop every g_refill_retry_interval while the store is
// busy (logged), until it is done or a newer reply of the same list takes its place; the file is
// read once.
void RefillWhenFree(List list, std::shared_ptr<const std::string> reply, DatabaseSource source);
extern std::chrono::milliseconds g_refill_retry_interval;

struct ListUrls {
    std::string games;
    std::string notices;
    std::string history;
};
// The three list URLs of a successful offline-info reply (logged); nothing otherwise.
std::optional<ListUrls> ParseOfflineInfo(const std::string& reply);

// Asks the service for the list URLs, then downloads and refills each list that has one.
// Returns at once; the work goes on in the library's handlers.
void ReadOfflineData(DatabaseSource source);
// Downloads one list file and refills its table. Returns at once.
void ReadList(List list, const std::string& url, DatabaseSource source);

// Rows of a query, each a list of column texts; empty on error.
std::vector<std::vector<std::string>> Query(const Database& database, const QString& sql);
// Rows affected by a statement, or -1 on error.
int Execute(const Database& database, const QString& sql);

}  // namespace offline
