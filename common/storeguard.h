// The one guard both programs put around "data.db" and the SQL their pages send to it: the page's
// statement stays in the store file, ends within its time limit, answers within its caps and
// leaves nothing behind that runs or lasts after it.
#pragma once

#include <QSqlError>
#include <QString>

#include <atomic>
#include <chrono>
#include <string>

class QSqlDatabase;
struct sqlite3;

namespace zoru {

// The tables the launcher keeps in the store. A page may change their rows, never their shape.
inline constexpr const char* kStoreTables[] = {"GAMELIST", "NOTICE", "PLAYHISTORY"};

// Whether SQLite takes two names (of tables, functions, pragmas, schemas) for one: its own
// comparison, which folds the case of ASCII letters only. Every comparison of a name with a store
// table's name goes through it, never through Unicode case folding (Qt's, or an upper() with ICU),
// which takes names for one that SQLite keeps apart. Null is no name.
bool SameSqlName(const char* name, const char* other);
bool SameSqlName(const QString& name, const QString& other);
// Whether SQLite takes `name` for one of kStoreTables; the program's own SQL asks the same with
// COLLATE NOCASE.
bool IsStoreTable(const char* name);
bool IsStoreTable(const QString& name);
// The most a page's statement may grow the store file to; its write past it fails as "database or
// disk is full". The program's own statements are not held by it.
inline constexpr long long kStoreMaxBytes = 64LL << 20;
// The most the store's write-ahead log may hold on disk when a page's write begins: over it, and
// when a checkpoint cannot bring it back (the other program reads from it), the write is answered
// "store busy". A read goes on without a checkpoint, and a write waits for one at most once a
// second. One statement adds at most what it writes, which the store's size bounds: the log stays
// under this plus the store's size.
inline constexpr long long kMostLogBytes = 64LL << 20;
// How long one statement of a page may run, from prepare to its last row read.
extern std::chrono::milliseconds g_page_sql_time_limit;
// How long a statement waits for the other program's lock before it fails as "database is
// locked": short, since both programs run their statements on the GUI thread. It looks again every
// millisecond.
inline constexpr int kStoreBusyTimeoutMs = 200;
// SQLite's memory in the whole process, its temporary storage included: far above the programs'
// own use (a page cache of a few MB per connection, one statement at a time), far below what the
// machine can give.
inline constexpr long long kSqliteHeapLimit = 192LL << 20;
// The SQLite this program is linked with, as its source id; tests put another in its place.
extern const char* (*g_linked_sqlite_source_id)();

// Makes the store file owner-only before SQLite creates it with the default mode.
void CreateStoreFile(const std::string& path);

// Sets the connection's lasting bounds once it is open: no other database file, no trigger or
// view from the file runs, no schema function is trusted, no virtual table module but the JSON
// ones, no tokenizer pointers, SQLite's own checks on writes (defensive mode), a short busy
// timeout, SQLite's heap limit, which also holds its temporary storage (kept in memory), and the
// write-ahead log. False, logged, when the
// driver's SQLite is not the one this program calls: the bounds then cannot be set and the pages
// get no SQL.
bool SetUpStoreConnection(QSqlDatabase& db);

// Whether SQLite finds the store file at `path` damaged (a file that is no database, or a check
// that finds faults), with SQLite's word in `reason`. The program's own check, on any thread: on a
// connection of its own that writes nothing and runs no code of the file, under its own bound on
// the check's program, which the page schema's bounds keep far above what any schema needs; CHECK
// constraints are not evaluated. `stop` set from another thread ends it, as no damage. A check
// that cannot run (no memory, the file cannot be opened) is no damage; `reason` says why.
bool StoreDamaged(const std::string& path, std::string& reason, const std::atomic<bool>* stop = nullptr);

// What a page's statement is answered while the store is not open yet (the check of it still runs).
inline constexpr const char* kStoreNotOpen = "store busy: the store is being checked; try again later";
std::string StoreNotOpenAnswer(const char* name);

// The functions a page may call: SQLite's own whose work is linear in their arguments and whose
// result is bounded by the longest value. Every other function is refused, whatever its name.
bool PageMayCall(const char* name);

// SQLite's handle of a connection set up by SetUpStoreConnection; null for any other.
sqlite3* StoreHandle(const QSqlDatabase& db);

struct PageSqlAnswer {
    std::string text;  // the JSON the page reads
    QSqlError error;   // the statement's error, when it failed in SQLite
};

// Runs one statement of a page under the page's bounds and answers it as the pages read it: "ok"
// only for what is committed, and a statement answered as failed leaves the store as it was. Each
// statement commits on its own; a page's transaction statements are refused. `name` begins the log
// lines ("db_exec", "execute").
PageSqlAnswer RunPageSql(QSqlDatabase& db, const QString& sql, const char* name);

}  // namespace zoru
