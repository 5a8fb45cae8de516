#include "storeguard.h"

#include "excerpt.h"
#include "log.h"
#include "sqljson.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace zoru {

std::chrono::milliseconds g_page_sql_time_limit{5000};
const char* (*g_linked_sqlite_source_id)() = sqlite3_sourceid;

bool SameSqlName(const char* name, const char* other) {
    return name && other && sqlite3_stricmp(name, other) == 0;
}

bool SameSqlName(const QString& name, const QString& other) {
    return SameSqlName(name.toUtf8().constData(), other.toUtf8().constData());
}

bool IsStoreTable(const char* name) {
    for (const char* table : kStoreTables)
        if (SameSqlName(name, table)) return true;
    return false;
}

bool IsStoreTable(const QString& name) {
    return IsStoreTable(name.toUtf8().constData());
}

namespace {

// What one statement of a page may answer.
constexpr SqlResultLimits kResultLimits{10000, 16 << 20};
// The longest text or blob a page's statement may make or read, and the most columns a row may
// have: one row of the driver's copy stays within the answer's cap.
constexpr int kLongestValue = 64 << 10;
constexpr int kMostColumns = static_cast<int>(kResultLimits.bytes / kLongestValue);
// One LIKE or GLOB, instr or replace call costs up to the product of its lengths in one step,
// which no time limit can stop; these keep a call to a few tens of milliseconds and the calls of
// one statement few. The statement's length bounds how much other work one row can hold.
constexpr int kLongestPattern = 256;
constexpr int kLongestStatement = 256 << 10;
constexpr int kMostSlowCalls = 32;
constexpr int kMostCalls = 1024;
// trim with a set of characters compares every character with the whole set.
constexpr long long kMostTrimWork = 1LL << 24;
// How many virtual-machine steps pass between two looks at the clock.
constexpr int kStepsPerLook = 16;
// The size of one compiled statement, the depth of one expression, the terms of one compound
// SELECT and the arguments of one call: far above what the store's statements need (a few hundred
// steps), and small enough that compiling stays in milliseconds and a few MB. SQLite checks no
// clock while it prepares, so these bound the prepare.
constexpr int kMostProgramSteps = 25000;
constexpr int kDeepestExpression = 100;
constexpr int kMostCompoundTerms = 50;
constexpr int kMostArguments = 64;
// What the pages may keep in the schema: every table and index SQLite loads and compiles in each
// program at every start, and the start-up check reads. A store page keeps a handful of tables of
// tens of columns. The entries count the indexes SQLite makes for UNIQUE and PRIMARY KEY, which
// have no text; the columns those of tables and of indexes, each one the check reads in every row
// (a NOT NULL is one of them); the CHECK constraints are compiled into every write of their table.
constexpr long long kMostPageSchemaEntries = 100;
constexpr int kLongestPageCreate = 16 << 10;
constexpr long long kMostPageSchemaText = 1 << 20;
constexpr long long kMostPageColumns = 4000;
constexpr long long kMostPageChecks = 1000;
// The start-up check's own bound on its compiled program: ten times what the largest schema the
// bounds above allow needs (some 45,000 steps for 4,000 NOT NULL columns), and short enough that a
// table from before those bounds ends the check's compile within a second or so.
constexpr int kMostCheckSteps = 500000;

// SQLite's functions a page may call. Left out: those that reach outside the statement
// (load_extension, fts3_tokenizer, sqlite_log, the compile options), the full-text and R-tree
// helpers, and those whose memory or time is not bounded by the longest value (json_group_array,
// json_group_object, json_patch).
constexpr const char* kPageFunctions[] = {
    // scalar
    "abs", "changes", "char", "coalesce", "format", "glob", "hex", "ifnull", "iif", "instr",
    "last_insert_rowid", "length", "like", "likelihood", "likely", "lower", "ltrim", "max", "min", "nullif",
    "octet_length", "printf", "quote", "random", "randomblob", "replace", "round", "rtrim", "sign", "substr",
    "substring", "total_changes", "trim", "typeof", "unicode", "unlikely", "upper", "zeroblob",
    "sqlite_version",
    // aggregate (group_concat stops at the longest value)
    "avg", "count", "group_concat", "sum", "total",
    // date and time
    "date", "time", "datetime", "julianday", "strftime", "unixepoch", "current_date", "current_time",
    "current_timestamp",
    // window
    "row_number", "rank", "dense_rank", "percent_rank", "cume_dist", "ntile", "lag", "lead", "first_value",
    "last_value", "nth_value",
    // mathematics
    "acos", "acosh", "asin", "asinh", "atan", "atan2", "atanh", "ceil", "ceiling", "cos", "cosh", "degrees",
    "exp", "floor", "ln", "log", "log10", "log2", "mod", "pi", "pow", "power", "radians", "sin", "sinh",
    "sqrt", "tan", "tanh", "trunc",
    // JSON, one value at a time
    "json", "json_array", "json_array_length", "json_extract", "json_insert", "json_object", "json_quote",
    "json_remove", "json_replace", "json_set", "json_type", "json_valid", "->", "->>"};

// What SQLite itself calls while it carries out a page's ALTER TABLE; no page can call them.
constexpr const char* kSchemaFunctions[] = {"sqlite_rename_table", "sqlite_rename_column",
                                            "sqlite_rename_test", "sqlite_rename_quotefix",
                                            "sqlite_drop_column"};

// The virtual-table modules a connection keeps: the table-valued JSON functions.
constexpr const char* kKeptModules[] = {"json_each", "json_tree", nullptr};

// Settings a page may read (a pragma without a value). The others run work (optimize,
// wal_checkpoint, shrink_memory, incremental_vacuum) or list what is not the page's business.
constexpr const char* kReadablePragmas[] = {
    "application_id",  "auto_vacuum",        "automatic_index",
    "busy_timeout",    "cache_size",         "cell_size_check",
    "data_version",    "encoding",           "foreign_keys",
    "freelist_count",  "hard_heap_limit",    "ignore_check_constraints",
    "journal_mode",    "legacy_alter_table", "locking_mode",
    "max_page_count",  "mmap_size",          "page_count",
    "page_size",       "query_only",         "quick_check",
    "integrity_check", "recursive_triggers", "reverse_unordered_selects",
    "schema_version",  "secure_delete",      "soft_heap_limit",
    "synchronous",     "table_list",         "temp_store",
    "threads",         "trusted_schema",     "user_version",
    "writable_schema"};

const char* const kGuardProperty = "zoru_store_guard";
// When a page's write last waited for a checkpoint of the full log, and how often it may.
const char* const kLogWaitProperty = "zoru_log_wait";
// The connection's own page cap and the one a page's statement runs under, in pages.
const char* const kOwnCapProperty = "zoru_own_cap";
const char* const kPageCapProperty = "zoru_page_cap";
constexpr long long kLogWaitIntervalMs = 1000;

// A transaction of a page would hold the store's lock between calls, and the one the guard keeps
// around each statement could not tell the page's commit from its own.
constexpr const char* kTransactionRefusal = "transaction";
constexpr const char* kTransactionAnswer =
    "not authorized: each statement of a page commits on its own; BEGIN, COMMIT, END, ROLLBACK, "
    "SAVEPOINT and RELEASE are refused";
// A page's write while the store's log is over its bound and cannot be checkpointed.
constexpr const char* kLogFullRefusal = "log full";
constexpr const char* kLogFullAnswer =
    "store busy: the store's log is full while the other program reads; write again later";

std::string Utf8Text(const QString& text) {
    return text.toUtf8().toStdString();
}

sqlite3* DriverHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

template <std::size_t N>
bool Listed(const char* name, const char* const (&list)[N]) {
    for (const char* listed : list)
        if (SameSqlName(name, listed)) return true;
    return false;
}

bool IsSlowFunction(const char* name) {
    for (const char* slow : {"instr", "replace", "like", "glob", "trim", "ltrim", "rtrim"})
        if (SameSqlName(name, slow)) return true;
    return false;
}

// Pragmas a page may give an argument to: they name what to read, or (user_version) are the
// page's own data in the file rather than a setting of the connection.
bool IsArgumentPragma(const char* name) {
    for (const char* pragma :
         {"table_info", "table_xinfo", "index_info", "index_xinfo", "index_list", "foreign_key_list",
          "foreign_key_check", "integrity_check", "quick_check", "user_version"})
        if (SameSqlName(name, pragma)) return true;
    return false;
}

// Skips blanks and comments from `i`.
qsizetype SkipBlanks(const QByteArray& text, qsizetype i) {
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else if (text.mid(i, 2) == "--") {
            const qsizetype end = text.indexOf('\n', i);
            i = end < 0 ? text.size() : end + 1;
        } else if (text.mid(i, 2) == "/*") {
            const qsizetype end = text.indexOf("*/", i + 2);
            i = end < 0 ? text.size() : end + 2;
        } else {
            break;
        }
    }
    return i;
}

// The statement's first two words in capitals, comments and blanks around them skipped.
std::pair<std::string, std::string> FirstWords(const QString& sql) {
    const QByteArray text = sql.left(4096).toUtf8();
    std::string words[2];
    qsizetype i = 0;
    for (std::string& word : words) {
        i = SkipBlanks(text, i);
        while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
    }
    return {words[0], words[1]};
}

// How often a table's CREATE text holds the word CHECK outside strings, quoted names and comments:
// SQLite keeps no other record of a CHECK constraint.
int CheckWords(const QByteArray& text) {
    int count = 0;
    qsizetype i = 0;
    while ((i = SkipBlanks(text, i)) < text.size()) {
        const char c = text[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            const char close = c == '[' ? ']' : c;
            const qsizetype end = text.indexOf(close, i + 1);
            i = end < 0 ? text.size() : end + 1;  // a doubled quote is two quoted runs side by side
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80)) {
            const qsizetype start = i;
            while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' ||
                                       (text[i] & 0x80) || text[i] == '$'))
                ++i;
            if (text.mid(start, i - start).compare("CHECK", Qt::CaseInsensitive) == 0) ++count;
        } else {
            ++i;
        }
    }
    return count;
}

// A column's DEFAULT as table_xinfo gives it: a literal (a signed number, a string, a blob, NULL,
// TRUE, FALSE, a bare word SQLite takes for a string, the current time) or nothing.
bool IsLiteralDefault(const QString& text) {
    QString value = text.trimmed();
    if (value.isEmpty()) return true;
    if (value.startsWith('+') || value.startsWith('-')) value = value.mid(1).trimmed();
    const auto quoted = [](const QString& v) {
        if (v.size() < 2 || !v.startsWith('\'') || !v.endsWith('\'')) return false;
        return !v.mid(1, v.size() - 2).replace("''", "").contains('\'');
    };
    if (quoted(value)) return true;
    if ((value.startsWith('x') || value.startsWith('X')) && quoted(value.mid(1))) return true;
    bool number = false;
    value.toDouble(&number);
    if (number) return true;
    value.toLongLong(&number, 16);
    if (number && (value.startsWith("0x") || value.startsWith("0X"))) return true;
    for (const QChar ch : value)
        if (!(ch.isLetterOrNumber() || ch == '_')) return false;
    return !value.isEmpty() && !value.front().isDigit();
}

// SQLite's trim with a set of characters, as it works, once the work is known to be small.
void BoundedTrim(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    const unsigned char* in = sqlite3_value_text(argv[0]);
    if (!in) return;
    unsigned in_size = static_cast<unsigned>(sqlite3_value_bytes(argv[0]));
    const unsigned char* set = sqlite3_value_text(argv[1]);
    if (!set) return;
    std::vector<std::pair<const unsigned char*, unsigned>> chars;
    for (const unsigned char* z = set; *z;) {
        const unsigned char* start = z;
        if (*z++ >= 0xc0)
            while ((*z & 0xc0) == 0x80) ++z;
        chars.emplace_back(start,
                           static_cast<unsigned char>(z - start));  // SQLite keeps the length in a byte
    }
    if (static_cast<long long>(in_size) * static_cast<long long>(chars.size()) > kMostTrimWork) {
        sqlite3_result_error(context, "trim: text and set of characters too long together", -1);
        return;
    }
    const int sides = static_cast<int>(reinterpret_cast<intptr_t>(sqlite3_user_data(context)));
    const auto trim = [&](bool front) {
        while (in_size > 0) {
            unsigned length = 0;
            bool found = false;
            for (const auto& [bytes, size] : chars) {
                length = size;
                if (size <= in_size && std::memcmp(front ? in : in + in_size - size, bytes, size) == 0) {
                    found = true;
                    break;
                }
            }
            if (!found) break;
            if (front) in += length;
            in_size -= length;
        }
    };
    if (!chars.empty()) {
        if (sides & 1) trim(true);
        if (sides & 2) trim(false);
    }
    sqlite3_result_text(context, reinterpret_cast<const char*>(in), static_cast<int>(in_size),
                        SQLITE_TRANSIENT);
}

// The number a one-row pragma answers, or -1.
long long PragmaNumber(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// The bytes of the store's write-ahead log on disk; 0 when there is none.
long long LogBytes(sqlite3* db) {
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file) return 0;
    struct stat info {};
    return ::stat(sqlite3_filename_wal(file), &info) == 0 ? info.st_size : 0;
}

// How a store connection waits for the other program's lock: up to kStoreBusyTimeoutMs, looking
// every millisecond. SQLite's own timeout looks a dozen times in all, ever further apart (up to
// 100 ms), so a write waited far past the other program's short write, and one that met the other
// program's writes back to back seldom found the store free between two of them.
int WaitForLock(void*, int count) {
    thread_local std::chrono::steady_clock::time_point since;
    const auto now = std::chrono::steady_clock::now();
    if (count == 0) since = now;
    if (now - since >= std::chrono::milliseconds(kStoreBusyTimeoutMs)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// Copies the log into the store and cuts it to nothing, where no reader of either program still
// needs it; waits for the other program's reads and writes `wait` in all at most.
void TrimLog(sqlite3* db, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + wait;
    sqlite3_busy_handler(
        db,
        [](void* deadline, int) {
            if (Clock::now() >= *static_cast<const Clock::time_point*>(deadline)) return 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return 1;
        },
        const_cast<Clock::time_point*>(&until));
    sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    sqlite3_busy_handler(db, WaitForLock, nullptr);
}

// What a statement may do: everything the page may do, or also the page's schema changes, which
// are checked once made.
enum class Allowed { Page, PageSchema };

// The store's cap, held only while a page's statement runs: the program's own tables always have
// room, whatever the pages wrote. Setting it reads the store, so it is set before the statement's
// transaction begins; lifting it afterwards, inside that transaction, costs no transaction of its
// own.
class PageCap {
public:
    PageCap(QSqlDatabase& db, sqlite3* handle) : db_(handle) {
        // The connection's own cap and the pages', in pages, are read once: neither changes (the page
        // size cannot while the store is in WAL mode).
        own_cap_ = db.driver()->property(kOwnCapProperty).toLongLong();
        long long page_cap = db.driver()->property(kPageCapProperty).toLongLong();
        if (own_cap_ <= 0 || page_cap <= 0) {
            own_cap_ = PragmaNumber(db_, "PRAGMA max_page_count");
            const long long page = PragmaNumber(db_, "PRAGMA page_size");
            page_cap = page > 0 ? kStoreMaxBytes / std::max(512LL, page) : 0;
            db.driver()->setProperty(kOwnCapProperty, own_cap_);
            db.driver()->setProperty(kPageCapProperty, page_cap);
        }
        capped_ = own_cap_ > 0 && page_cap > 0 &&
                  PragmaNumber(db_, "PRAGMA max_page_count = " + std::to_string(page_cap)) > 0;
    }
    ~PageCap() { Lift(); }
    PageCap(const PageCap&) = delete;
    PageCap& operator=(const PageCap&) = delete;

    // Whether the cap is on; a page's statement runs only under it.
    bool capped() const { return capped_; }
    void Lift() {
        if (capped_) PragmaNumber(db_, "PRAGMA max_page_count = " + std::to_string(own_cap_));
        capped_ = false;
    }

private:
    sqlite3* const db_;
    long long own_cap_ = 0;
    bool capped_ = false;
};

// Holds the bounds of one statement of a page while it is prepared, run and read; the program's
// own statements on the connection run without them. Setting them reads nothing from the store.
class PageBounds {
public:
    // `existing`: the store's tables that are there, which a page's CREATE TABLE may name: with IF
    // NOT EXISTS it is the no-op it reads as, without it SQLite's own "already exists". `log_full`:
    // the store's log is over its bound; the statement may only read.
    PageBounds(sqlite3* db, Allowed allowed, bool vacuum, std::set<std::string> existing = {},
               bool log_full = false)
        : db_(db), allowed_(allowed), vacuum_(vacuum), log_full_(log_full), existing_(std::move(existing)) {
        deadline_ = std::chrono::steady_clock::now() + g_page_sql_time_limit;
        sqlite3_set_authorizer(db_, &PageBounds::Authorize, this);
        sqlite3_progress_handler(db_, kStepsPerLook, &PageBounds::Progress, this);
        for (const auto& [id, value] : kLimits) saved_.push_back(sqlite3_limit(db_, id, value));
        // A plain VACUUM copies the store through a temporary database of its own, with no name.
        if (vacuum_) sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 1);
    }
    ~PageBounds() {
        if (vacuum_) sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
        for (std::size_t i = 0; i < saved_.size(); ++i) sqlite3_limit(db_, kLimits[i].first, saved_[i]);
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        sqlite3_set_authorizer(db_, nullptr, nullptr);
    }
    PageBounds(const PageBounds&) = delete;
    PageBounds& operator=(const PageBounds&) = delete;

    // What the authorizer refused first, for the log; empty when nothing was.
    const std::string& refusal() const { return refusal_; }
    // Whether the statement calls one of the slow functions.
    bool slow_called() const { return slow_calls_ > 0; }
    // The tables and indexes the statement makes or changes.
    const std::set<QString>& named() const { return named_; }

private:
    static constexpr std::pair<int, int> kLimits[] = {
        {SQLITE_LIMIT_LENGTH, kLongestValue},
        {SQLITE_LIMIT_COLUMN, kMostColumns},
        {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kLongestPattern},
        {SQLITE_LIMIT_SQL_LENGTH, kLongestStatement},
        {SQLITE_LIMIT_VDBE_OP, kMostProgramSteps},
        {SQLITE_LIMIT_EXPR_DEPTH, kDeepestExpression},
        {SQLITE_LIMIT_COMPOUND_SELECT, kMostCompoundTerms},
        {SQLITE_LIMIT_FUNCTION_ARG, kMostArguments},
    };

    static int Authorize(void* self, int action, const char* one, const char* two, const char* schema,
                         const char*) {
        auto* bounds = static_cast<PageBounds*>(self);
        const char* refused = bounds->Refuses(action, one, two, schema);
        if (!refused) return SQLITE_OK;
        if (bounds->refusal_.empty()) {
            bounds->refusal_ = refused;
            for (const char* name : {one, two})
                if (name && *name) bounds->refusal_ += std::string(" ") + name;
        }
        return SQLITE_DENY;
    }

    // The name of what is refused, or null. Only the actions listed here are allowed; any other,
    // also one a later SQLite adds, is refused.
    const char* Refuses(int action, const char* one, const char* two, const char* schema) {
        if (log_full_ && !Reads(action, one, two)) return kLogFullRefusal;
        const bool store = !schema || SameSqlName(schema, "main");
        // Tables and indexes are made only where the schema is checked afterwards; VACUUM rebuilds
        // the store's tables in its own temporary database.
        const bool may_make = allowed_ == Allowed::PageSchema || vacuum_;
        switch (action) {
            case SQLITE_SELECT:
            case SQLITE_READ:
            case SQLITE_RECURSIVE:
            case SQLITE_INSERT:
            case SQLITE_UPDATE:
            case SQLITE_DELETE:
                return nullptr;
            case SQLITE_TRANSACTION:  // each statement of a page commits on its own; VACUUM has its own
            case SQLITE_SAVEPOINT:
                return vacuum_ ? nullptr : kTransactionRefusal;
            case SQLITE_ATTACH:
                // Only VACUUM's own nameless database; a computed name reaches here as null.
                return vacuum_ && one && !*one ? nullptr : "ATTACH";
            case SQLITE_CREATE_TABLE:
                if (vacuum_ && SameSqlName(schema, "vacuum_db")) return nullptr;
                if (may_make && store && IsStoreTable(one) && Exists(one)) return nullptr;
                if (!may_make || !store || IsStoreTable(one)) return "CREATE TABLE";
                named_.insert(QString::fromUtf8(one));
                return nullptr;
            case SQLITE_DROP_TABLE:
                return store && !IsStoreTable(one) ? nullptr : "DROP TABLE";
            case SQLITE_ALTER_TABLE:  // names its database first
                if (!may_make || !SameSqlName(one, "main") || IsStoreTable(two)) return "ALTER TABLE";
                named_.insert(QString::fromUtf8(two));
                return nullptr;
            case SQLITE_CREATE_INDEX:
                if (vacuum_ && SameSqlName(schema, "vacuum_db")) return nullptr;
                if (!may_make || !store || IsStoreTable(two)) return "CREATE INDEX";
                named_.insert(QString::fromUtf8(one));
                return nullptr;
            case SQLITE_REINDEX:  // SQLite fills an index it has just made this way
                return may_make ? nullptr : "REINDEX";
            case SQLITE_DROP_INDEX:
                return store && !IsStoreTable(two) ? nullptr : "DROP INDEX";
            case SQLITE_PRAGMA:
                if (two ? IsArgumentPragma(one) : Listed(one, kReadablePragmas)) return nullptr;
                return "PRAGMA";
            case SQLITE_FUNCTION:
                if (!PageMayCall(two) && !(may_make && Listed(two, kSchemaFunctions))) return "function";
                if (++calls_ > kMostCalls) return "too many function calls";
                if (IsSlowFunction(two) && ++slow_calls_ > kMostSlowCalls) return "too many calls of";
                return nullptr;
            default:
                return "action";
        }
    }

    // Whether the action only reads: what a statement may do while the store's log is full.
    static bool Reads(int action, const char* one, const char* two) {
        switch (action) {
            case SQLITE_SELECT:
            case SQLITE_READ:
            case SQLITE_RECURSIVE:
            case SQLITE_FUNCTION:
                return true;
            case SQLITE_PRAGMA:
                return !two || !SameSqlName(one, "user_version");
            default:
                return false;
        }
    }

    bool Exists(const char* table) const {
        for (const std::string& name : existing_)
            if (SameSqlName(table, name.c_str())) return true;
        return false;
    }

    // Non-zero stops the statement, which then fails as "interrupted".
    static int Progress(void* self) {
        return std::chrono::steady_clock::now() > static_cast<PageBounds*>(self)->deadline_ ? 1 : 0;
    }

    sqlite3* const db_;
    const Allowed allowed_;
    const bool vacuum_;
    const bool log_full_;
    const std::set<std::string> existing_;
    std::chrono::steady_clock::time_point deadline_;
    std::vector<int> saved_;
    std::string refusal_;
    std::set<QString> named_;
    int calls_ = 0;
    int slow_calls_ = 0;
};

// Every line a page's statement causes is the page's: within the pages' one budget, since a page
// may send statements in a loop.
void LogRefusal(const std::string& what) {
    LogFromPage(warning, "页面SQL被拒绝：{}", LogExcerpt(what, 200));
}

std::string Refused(QSqlDatabase& db, const std::string& description, const char* name) {
    LogFromPage(error, "{}: {}", name, description);
    QSqlQuery none(db);
    std::string ignored;
    return SqlResultJson(none, &description, -1, ignored);
}

// Whether the page's statement would change the store: compiled under the page's bounds, never
// run. One that does not compile changes nothing.
bool Writes(sqlite3* handle, const QString& sql) {
    const PageBounds bounds(handle, Allowed::Page, false);
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = sql.toUtf8();
    const bool compiled = sqlite3_prepare_v2(handle, text.constData(), static_cast<int>(text.size()),
                                             &statement, nullptr) == SQLITE_OK;
    const bool writes = compiled && statement && !sqlite3_stmt_readonly(statement);
    sqlite3_finalize(statement);
    return writes;
}

// Whether the store's log, over its bound, stays so after a checkpoint: a long read of the other
// program holds it. Asked for a page's write only: a read adds nothing to the log. The checkpoint
// waits for the other program's short reads as a statement waits for its lock, at most once a
// second on a connection, so that a page writing in a loop is not held at each write; in between
// it takes only what is free at once.
bool LogStaysFull(QSqlDatabase& db, sqlite3* handle) {
    const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
    const QVariant waited = db.driver()->property(kLogWaitProperty);
    const bool wait = !waited.isValid() || now - waited.toLongLong() >= kLogWaitIntervalMs;
    if (wait) db.driver()->setProperty(kLogWaitProperty, now);
    TrimLog(handle, std::chrono::milliseconds(wait ? kStoreBusyTimeoutMs : 0));
    return LogBytes(handle) > kMostLogBytes;
}

// Whether a column's DEFAULT expression calls only what a page may call, none of the slow functions:
// SQLite compiles it into later statements without asking the authorizer, where each step is
// bounded by the statement's time limit but one slow call is not. It is compiled here, never run.
bool PlainDefault(sqlite3* handle, const QString& expression) {
    const PageBounds bounds(handle, Allowed::Page, false);
    sqlite3_stmt* statement = nullptr;
    const QByteArray text = "SELECT (" + expression.toUtf8() + ")";
    const bool compiled = sqlite3_prepare_v2(handle, text.constData(), static_cast<int>(text.size()),
                                             &statement, nullptr) == SQLITE_OK;
    sqlite3_finalize(statement);
    return compiled && bounds.refusal().empty() && !bounds.slow_called();
}

// Why a table or index a page has just made would run code of its own in later statements that
// no bound holds; empty when it does not. `checks_seen`: the table's CHECK constraints were
// compiled under the page's authorizer, which saw no slow call in them.
std::string CodeInSchema(QSqlDatabase& db, const QString& type, const QString& name, const QString& sql,
                         bool checks_seen) {
    QSqlQuery query(db);
    if (type == "table") {
        if (!checks_seen && CheckWords(sql.toUtf8()) > 0) return "CHECK constraint";
        query.prepare("SELECT name, dflt_value, hidden FROM pragma_table_xinfo(?)");
        query.addBindValue(name);
        if (!query.exec()) return "unreadable table";
        while (query.next()) {
            const int hidden = query.value(2).toInt();
            if (hidden == 2 || hidden == 3) return "generated column " + Utf8Text(query.value(0).toString());
            const QString value = query.value(1).toString();
            if (!query.value(1).isNull() && !IsLiteralDefault(value) && !PlainDefault(StoreHandle(db), value))
                return "DEFAULT expression of " + Utf8Text(query.value(0).toString());
        }
    } else if (type == "index") {
        query.prepare("SELECT count(*) FROM pragma_index_xinfo(?) WHERE cid = -2");
        query.addBindValue(name);
        if (!query.exec() || !query.next()) return "unreadable index: " + Utf8Text(query.lastError().text());
        if (query.value(0).toInt() > 0) return "index on an expression";
        query.prepare(
            "SELECT il.partial FROM main.sqlite_master AS m, pragma_index_list(m.tbl_name) AS il "
            "WHERE m.name = ? AND il.name = m.name");
        query.addBindValue(name);
        if (!query.exec() || !query.next()) return "unreadable index: " + Utf8Text(query.lastError().text());
        if (query.value(0).toInt() != 0) return "partial index";
    } else {
        return type.toStdString();  // views and triggers are refused before; nothing else belongs here
    }
    return {};
}

// Whether `column` names one of the store's tables, in SQL: NOCASE is SQLite's own comparison of
// names, as IsStoreTable's.
QString StoreTableIn(const char* column) {
    QStringList names;
    for (const char* table : kStoreTables) names << QString("'%1'").arg(table);
    return QString("%1 COLLATE NOCASE IN (%2)").arg(column, names.join(", "));
}

// The store's tables that are in the file now.
std::set<std::string> ExistingStoreTables(QSqlDatabase& db) {
    std::set<std::string> names;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (query.exec("SELECT name FROM main.sqlite_master WHERE type = 'table' AND " + StoreTableIn("name")))
        while (query.next()) names.insert(Utf8Text(query.value(0).toString()));
    return names;
}

// The store's tables left out of a query on main.sqlite_master, by their table's name.
QString NotStoreTable() {
    return "NOT " + StoreTableIn("tbl_name");
}

// What the page's statement made in the schema that does not fit, among the tables and indexes it
// names; empty when all does. `before`: the store's tables there were before it, so that a page
// makes none under any name. A check that cannot read is a misfit.
std::string MisfitInSchema(QSqlDatabase& db, const std::set<QString>& named, bool checks_seen,
                           const std::set<std::string>& before) {
    for (const std::string& table : ExistingStoreTables(db))
        if (before.count(table) == 0) return "a table of the store's own name, " + table;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The size of what the pages have made, the program's own tables left out: SQLite's own indexes
    // for UNIQUE and PRIMARY KEY have no text and count all the same.
    if (!query.exec(QString("SELECT count(*), ifnull(sum(length(sql)), 0) FROM main.sqlite_master WHERE %1")
                        .arg(NotStoreTable())) ||
        !query.next())
        return "the schema: unreadable";
    if (query.value(0).toLongLong() > kMostPageSchemaEntries)
        return "more than " + std::to_string(kMostPageSchemaEntries) +
               " tables and indexes, those for UNIQUE and PRIMARY KEY included";
    if (query.value(1).toLongLong() > kMostPageSchemaText)
        return "more than " + std::to_string(kMostPageSchemaText) + " bytes of schema text in all";
    if (!query.exec(
            QString("SELECT (SELECT count(*) FROM main.sqlite_master AS m, "
                    "pragma_table_xinfo(m.name, 'main') WHERE m.type = 'table' AND %1) + "
                    "(SELECT count(*) FROM main.sqlite_master AS m, pragma_index_info(m.name, 'main') "
                    "WHERE m.type = 'index' AND %1)")
                .arg(NotStoreTable())) ||
        !query.next())
        return "the schema's columns: unreadable";
    if (query.value(0).toLongLong() > kMostPageColumns)
        return "more than " + std::to_string(kMostPageColumns) + " columns of tables and indexes in all";
    if (!query.exec(
            QString("SELECT sql FROM main.sqlite_master WHERE type = 'table' AND sql IS NOT NULL AND %1")
                .arg(NotStoreTable())))
        return "the schema's constraints: unreadable";
    long long checks = 0;
    while (query.next()) checks += CheckWords(query.value(0).toString().toUtf8());
    if (checks > kMostPageChecks)
        return "more than " + std::to_string(kMostPageChecks) + " CHECK constraints in all";
    for (const QString& name : named) {
        query.prepare("SELECT type, sql FROM main.sqlite_master WHERE name = ? AND sql IS NOT NULL");
        query.addBindValue(name);
        if (!query.exec()) return Utf8Text(name) + ": unreadable";
        if (!query.next()) continue;  // renamed, or made under another name
        const QString type = query.value(0).toString();
        const QString sql = query.value(1).toString();
        query.finish();
        if (sql.size() > kLongestPageCreate)
            return Utf8Text(name) + ": CREATE text longer than " + std::to_string(kLongestPageCreate) +
                   " characters";
        const std::string why = CodeInSchema(db, type, name, sql, checks_seen);
        if (!why.empty()) return Utf8Text(name) + ": " + why;
    }
    return {};
}

}  // namespace

void CreateStoreFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
}

bool PageMayCall(const char* name) {
    return Listed(name, kPageFunctions);
}

bool SetUpStoreConnection(QSqlDatabase& db) {
    sqlite3* handle = DriverHandle(db);
    if (!handle) return false;
    std::string driver_id;
    {
        QSqlQuery query(db);
        if (query.exec("SELECT sqlite_source_id()") && query.next())
            driver_id = Utf8Text(query.value(0).toString());
    }
    const std::string linked_id = g_linked_sqlite_source_id();
    db.driver()->setProperty(kGuardProperty, driver_id == linked_id);
    if (driver_id != linked_id) {
        Log(error, "数据库驱动的SQLite（{}）不是程序的SQLite（{}），页面SQL已停用", driver_id, linked_id);
        return false;
    }
    static std::once_flag heap_limit;
    std::call_once(heap_limit, [] { sqlite3_hard_heap_limit64(kSqliteHeapLimit); });
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
    const char* kept[std::size(kKeptModules)];
    std::copy(std::begin(kKeptModules), std::end(kKeptModules), kept);
    sqlite3_drop_modules(handle, kept);
    sqlite3_busy_handler(handle, WaitForLock, nullptr);
    // Write-ahead log, which both programs set alike: one program's reads never wait for the other's
    // writes, nor make them wait. What the log keeps on disk after a checkpoint stays small, and a
    // log a killed program left behind is brought back to nothing when no reader needs it.
    sqlite3_exec(handle, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(handle, "PRAGMA journal_size_limit = 4194304", nullptr, nullptr, nullptr);
    TrimLog(handle, std::chrono::milliseconds(0));
    // Sorts, temporary tables and statement journals stay in memory, under the heap limit: a page's
    // statement that would spill gigabytes to temporary files ends as "out of memory" instead.
    sqlite3_exec(handle, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    for (const auto& [name, sides] : {std::pair{"ltrim", 1}, {"rtrim", 2}, {"trim", 3}})
        sqlite3_create_function(handle, name, 2, flags, reinterpret_cast<void*>(static_cast<intptr_t>(sides)),
                                BoundedTrim, nullptr, nullptr);
    return true;
}

sqlite3* StoreHandle(const QSqlDatabase& db) {
    if (!db.driver() || !db.driver()->property(kGuardProperty).toBool()) return nullptr;
    return DriverHandle(db);
}

bool StoreDamaged(const std::string& path, std::string& reason, const std::atomic<bool>* stop) {
    reason.clear();
    if (::access(path.c_str(), F_OK) != 0) return false;  // no store yet
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        reason = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        return false;
    }
    // The program's own connection: no code from the file runs, nothing is written, and the check
    // has its own bound on its program; the CHECK constraints, which a page may make costly in
    // every row, are no part of the store's soundness and are not evaluated.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, kMostCheckSteps);
    sqlite3_busy_timeout(db, kStoreBusyTimeoutMs);
    sqlite3_exec(db,
                 "PRAGMA query_only = ON; PRAGMA ignore_check_constraints = ON; PRAGMA temp_store = MEMORY",
                 nullptr, nullptr, nullptr);
    if (stop)
        sqlite3_progress_handler(
            db, 1000, [](void* flag) { return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0; },
            const_cast<std::atomic<bool>*>(stop));
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr);
    if (result == SQLITE_OK) result = sqlite3_step(statement);
    bool damaged = false;
    if (result == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        reason = text ? text : "";
        damaged = reason != "ok";
    } else {
        reason = sqlite3_errmsg(db);
        const int code = sqlite3_extended_errcode(db) & 0xff;  // primary code of an extended one
        damaged = code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return damaged;
}

std::string StoreNotOpenAnswer(const char* name) {
    LogFromPage(error, "{}: {}", name, kStoreNotOpen);
    QSqlQuery none;
    std::string ignored;
    const std::string description = kStoreNotOpen;
    return SqlResultJson(none, &description, -1, ignored);
}

PageSqlAnswer RunPageSql(QSqlDatabase& db, const QString& sql, const char* name) {
    Log(trace, "{}: {}", name, LogExcerpt(Utf8Text(sql)));
    sqlite3* handle = StoreHandle(db);
    if (!handle)
        return {Refused(db, "page SQL is off: the store is not open under this program's SQLite", name), {}};
    const std::string first = FirstWords(sql).first;
    // What a page makes in the schema is checked before it is committed and taken back when it does
    // not fit: SQLite compiles a column's DEFAULT, CHECK or generation into later statements
    // without asking the authorizer.
    const bool schema = first == "CREATE" || first == "ALTER";
    // VACUUM runs outside any transaction and changes no row.
    const bool vacuum = first == "VACUUM";
    // Before any transaction of the statement: a checkpoint cannot run inside one.
    const bool log_full = LogBytes(handle) > kMostLogBytes && (schema || vacuum || Writes(handle, sql)) &&
                          LogStaysFull(db, handle);
    // The guard reads what it needs of the store (its tables, its cap) before the savepoint below: a
    // read inside it would fix the transaction's snapshot there, and once the other program committed
    // after it, the page's write would be refused at once ("database is locked") instead of waiting
    // for the other program's lock as every write does.
    const std::set<std::string> store_tables = schema ? ExistingStoreTables(db) : std::set<std::string>();
    PageCap cap(db, handle);
    // Each statement runs inside a savepoint of the guard's that commits only what is answered as
    // done: one answered as failed after it has written (its rows past the answer's cap, a row JSON
    // cannot hold, a conflict under OR FAIL after rows were written, a schema that does not fit)
    // leaves the store as it was. The page's statement is the first to read or write in it.
    if (!vacuum) {
        QSqlQuery savepoint(db);
        if (!savepoint.exec("SAVEPOINT zoru_page_statement"))
            return {Refused(db, "the store cannot be reached now; nothing was changed", name),
                    savepoint.lastError()};
    }
    PageSqlAnswer answer;
    bool done = false;
    std::set<QString> named;
    bool checks_seen = false;
    {
        const PageBounds bounds(handle, schema ? Allowed::PageSchema : Allowed::Page, vacuum, store_tables,
                                log_full);
        QSqlQuery query(db);
        query.setForwardOnly(true);  // rows are read once; no copy of them is kept
        const bool ok = cap.capped() && query.exec(sql);
        std::string error;
        if (!ok) {
            answer.error = query.lastError();
            error = !cap.capped() ? "the store's size cap could not be set"
                    : bounds.refusal().starts_with(kTransactionRefusal) ? kTransactionAnswer
                    : bounds.refusal().starts_with(kLogFullRefusal)     ? kLogFullAnswer
                                                                        : Utf8Text(answer.error.text());
            LogFromPage(zoru::error, "{}: {}失败", name, LogExcerpt(Utf8Text(sql)));
            LogFromPage(zoru::error, "{}: {}", name, LogExcerpt(error));
            if (!bounds.refusal().empty()) LogRefusal(bounds.refusal());
        }
        const int affected = ok ? query.numRowsAffected() : -1;
        Log(trace, "{}行结果", affected);
        std::string write_error;
        answer.text = SqlResultJson(query, ok ? nullptr : &error, affected, write_error, &kResultLimits);
        if (!write_error.empty()) {
            LogFromPage(zoru::error, "{}: {}", name, LogExcerpt(write_error));
            // Taken back below: the answer says nothing was changed.
            std::string ignored;
            answer.text = SqlResultJson(query, &write_error, -1, ignored);
        }
        done = ok && write_error.empty();
        named = bounds.named();
        // A CREATE TABLE's CHECK constraints are compiled under the authorizer; an ALTER TABLE's are not.
        checks_seen = first == "CREATE" ? !bounds.slow_called() : CheckWords(sql.toUtf8()) == 0;
    }
    cap.Lift();
    const std::string misfit =
        schema && done ? MisfitInSchema(db, named, checks_seen, store_tables) : std::string();
    if (!misfit.empty()) {
        LogRefusal("code in the schema: " + misfit);
        answer = {
            Refused(db,
                    "not authorized: a page's tables hold plain columns only, within the store's bounds (" +
                        misfit + ")",
                    name),
            {}};
        done = false;
    }
    if (!vacuum) {
        QSqlQuery query(db);
        // Where SQLite has rolled the whole transaction back itself (an interrupt, no memory), the
        // savepoint is gone and there is nothing left to take back.
        if (!done) query.exec("ROLLBACK TO zoru_page_statement");
        // The release commits: only a change that is in the store is answered as done.
        if (!query.exec("RELEASE zoru_page_statement") && done) {
            const QSqlError error = query.lastError();
            query.exec("ROLLBACK");
            answer = {Refused(db, "not committed, nothing was changed: " + Utf8Text(error.text()), name),
                      error};
        }
    }
    // No lock outlives the call: the page's next statement may come much later, or never.
    if (!sqlite3_get_autocommit(handle)) {
        QSqlQuery(db).exec("ROLLBACK");
        LogFromPage(warning, "{}: 页面SQL的事务在调用结束时已回滚", name);
    }
    Log(trace, "{}: {}", name, LogExcerpt(answer.text));
    return answer;
}

}  // namespace zoru
