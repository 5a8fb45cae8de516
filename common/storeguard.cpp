#include "storeguard.h"

#include "excerpt.h"
#include "log.h"
#include "sqljson.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace zoru {

std::chrono::milliseconds g_page_sql_time_limit{5000};
const char* (*g_linked_sqlite_source_id)() = sqlite3_sourceid;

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

const char* const kGuardProperty = "zoru_store_guard";

std::string Utf8Text(const QString& text) {
    return text.toUtf8().toStdString();
}

sqlite3* DriverHandle(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

bool SameName(const char* name, const char* other) {
    return name && other && sqlite3_stricmp(name, other) == 0;
}

bool IsStoreTable(const char* name) {
    for (const char* table : kStoreTables)
        if (SameName(name, table)) return true;
    return false;
}

bool IsSlowFunction(const char* name) {
    for (const char* slow : {"instr", "replace", "like", "glob", "trim", "ltrim", "rtrim"})
        if (SameName(name, slow)) return true;
    return false;
}

// Pragmas a page may give an argument to: they name what to read, or (user_version) are the
// page's own data in the file rather than a setting of the connection.
bool IsArgumentPragma(const char* name) {
    for (const char* pragma :
         {"table_info", "table_xinfo", "index_info", "index_xinfo", "index_list", "foreign_key_list",
          "foreign_key_check", "integrity_check", "quick_check", "user_version"})
        if (SameName(name, pragma)) return true;
    return false;
}

// The statement's first word, comments and blanks before it skipped.
std::string FirstWord(const QString& sql) {
    const QByteArray text = sql.left(4096).toUtf8();
    qsizetype i = 0;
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
    std::string word;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i++])));
    return word;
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

// Holds the bounds of one statement of a page while it is prepared, run and read; the program's
// own statements on the connection run without them.
class PageBounds {
public:
    PageBounds(sqlite3* db, bool vacuum) : db_(db), vacuum_(vacuum) {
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

private:
    static constexpr std::pair<int, int> kLimits[] = {
        {SQLITE_LIMIT_LENGTH, kLongestValue},
        {SQLITE_LIMIT_COLUMN, kMostColumns},
        {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kLongestPattern},
        {SQLITE_LIMIT_SQL_LENGTH, kLongestStatement},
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

    // The name of what is refused, or null.
    const char* Refuses(int action, const char* one, const char* two, const char* schema) {
        // VACUUM rebuilds the store's tables in its own temporary database.
        const bool store = !schema || SameName(schema, "main");
        switch (action) {
            case SQLITE_ATTACH:
                // Only VACUUM's own nameless database; a computed name reaches here as null.
                return vacuum_ && one && !*one ? nullptr : "ATTACH";
            case SQLITE_DETACH:
                return "DETACH";
            case SQLITE_CREATE_TRIGGER:
            case SQLITE_CREATE_TEMP_TRIGGER:
                return "CREATE TRIGGER";
            case SQLITE_CREATE_VIEW:
            case SQLITE_CREATE_TEMP_VIEW:
                return "CREATE VIEW";
            case SQLITE_CREATE_TEMP_TABLE:
            case SQLITE_CREATE_TEMP_INDEX:
                return "CREATE TEMP";  // would outlive the statement, and a name would hide the store's
            case SQLITE_CREATE_TABLE:
            case SQLITE_DROP_TABLE:
                return store && IsStoreTable(one) ? "CREATE/DROP TABLE" : nullptr;
            case SQLITE_ALTER_TABLE:  // names its database first
                return SameName(one, "main") && IsStoreTable(two) ? "ALTER TABLE" : nullptr;
            case SQLITE_CREATE_INDEX:
            case SQLITE_DROP_INDEX:
                return store && IsStoreTable(two) ? "CREATE/DROP INDEX" : nullptr;
            case SQLITE_PRAGMA:
                return !two || IsArgumentPragma(one) ? nullptr : "PRAGMA";
            case SQLITE_FUNCTION:
                if (++calls_ > kMostCalls) return "too many function calls";
                if (IsSlowFunction(two) && ++slow_calls_ > kMostSlowCalls) return "too many calls of";
                return nullptr;
            default:
                return nullptr;
        }
    }

    // Non-zero stops the statement, which then fails as "interrupted".
    static int Progress(void* self) {
        return std::chrono::steady_clock::now() > static_cast<PageBounds*>(self)->deadline_ ? 1 : 0;
    }

    sqlite3* const db_;
    const bool vacuum_;
    std::chrono::steady_clock::time_point deadline_;
    std::vector<int> saved_;
    std::string refusal_;
    int calls_ = 0;
    int slow_calls_ = 0;
};

// Refusals are counted, not logged one by one: a page may send many.
RepeatLimit g_refusal_lines;

std::string Refused(QSqlDatabase& db, const std::string& description, const char* name) {
    if (const auto more = g_refusal_lines.Next()) Log(error, "{}: {}{}", name, description, *more);
    QSqlQuery none(db);
    std::string ignored;
    return SqlResultJson(none, &description, -1, ignored);
}

}  // namespace

void CreateStoreFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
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
    sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_limit(handle, SQLITE_LIMIT_ATTACHED, 0);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    for (const auto& [name, sides] : {std::pair{"ltrim", 1}, {"rtrim", 2}, {"trim", 3}})
        sqlite3_create_function(handle, name, 2, flags, reinterpret_cast<void*>(static_cast<intptr_t>(sides)),
                                BoundedTrim, nullptr, nullptr);
    QSqlQuery query(db);
    if (query.exec("PRAGMA page_size") && query.next()) {
        const long long page = std::max(512LL, query.value(0).toLongLong());
        query.exec(QString("PRAGMA max_page_count = %1").arg(kStoreMaxBytes / page));
    }
    return true;
}

sqlite3* StoreHandle(const QSqlDatabase& db) {
    if (!db.driver() || !db.driver()->property(kGuardProperty).toBool()) return nullptr;
    return DriverHandle(db);
}

PageSqlAnswer RunPageSql(QSqlDatabase& db, const QString& sql, const char* name) {
    Log(trace, "{}: {}", name, LogExcerpt(Utf8Text(sql)));
    sqlite3* handle = StoreHandle(db);
    if (!handle)
        return {Refused(db, "page SQL is off: the store is not open under this program's SQLite", name), {}};
    const PageBounds bounds(handle, FirstWord(sql) == "VACUUM");
    QSqlQuery query(db);
    query.setForwardOnly(true);  // rows are read once; no copy of them is kept
    const bool ok = query.exec(sql);
    PageSqlAnswer answer;
    std::string error;
    if (!ok) {
        answer.error = query.lastError();
        error = Utf8Text(answer.error.text());
        Log(zoru::error, "{}: {}失败", name, LogExcerpt(Utf8Text(sql)));
        Log(zoru::error, "{}: {}", name, LogExcerpt(error));
        if (!bounds.refusal().empty())
            if (const auto more = g_refusal_lines.Next())
                Log(warning, "页面SQL被拒绝：{}{}", LogExcerpt(bounds.refusal(), 200), *more);
    }
    const int affected = ok ? query.numRowsAffected() : -1;
    Log(trace, "{}行结果", affected);
    std::string write_error;
    answer.text = SqlResultJson(query, ok ? nullptr : &error, affected, write_error, &kResultLimits);
    if (!write_error.empty()) Log(zoru::error, "{}: {}", name, LogExcerpt(write_error));
    Log(trace, "{}: {}", name, LogExcerpt(answer.text));
    return answer;
}

}  // namespace zoru
