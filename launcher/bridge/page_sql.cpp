#include "page_sql.h"

#include "excerpt.h"
#include "log.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <sqlite3.h>

#include "sqljson.h"

namespace page_sql {

std::chrono::milliseconds statement_time_limit{5000};

namespace {

// What one statement of the page may answer, and the longest text or blob it may make.
constexpr zoru::SqlResultLimits kResultLimits{10000, 16 << 20};
constexpr int kLongestValue = 16 << 20;

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

// The page's SQL stays on its own store: no other database file is opened (ATTACH, VACUUM INTO)
// or closed (DETACH). A plain VACUUM attaches its own temporary database, which has no name.
int Authorize(void*, int action, const char* file, const char*, const char*, const char*) {
    if (action == SQLITE_DETACH || (action == SQLITE_ATTACH && file && *file)) return SQLITE_DENY;
    return SQLITE_OK;
}

// Holds the bounds of one statement of the page for as long as it is prepared, run and read; the
// launcher's own statements on the connection run without them.
class PageStatementBounds {
public:
    explicit PageStatementBounds(const QSqlDatabase& db) {
        db_ = offline::SqliteHandle(db);
        if (!db_) return;
        deadline_ = std::chrono::steady_clock::now() + statement_time_limit;
        sqlite3_set_authorizer(db_, Authorize, nullptr);
        sqlite3_progress_handler(db_, 1000, &PageStatementBounds::Progress, this);
        longest_ = sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kLongestValue);
    }
    ~PageStatementBounds() {
        if (!db_) return;
        sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, longest_);
        sqlite3_progress_handler(db_, 0, nullptr, nullptr);
        sqlite3_set_authorizer(db_, nullptr, nullptr);
    }
    PageStatementBounds(const PageStatementBounds&) = delete;
    PageStatementBounds& operator=(const PageStatementBounds&) = delete;

private:
    // Non-zero stops the statement, which then fails as "interrupted".
    static int Progress(void* self) {
        return std::chrono::steady_clock::now() > static_cast<PageStatementBounds*>(self)->deadline_ ? 1 : 0;
    }

    sqlite3* db_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
    int longest_ = 0;
};

}  // namespace

QString GetTables(const offline::Database& database) {
    std::lock_guard<std::mutex> lock(*database.lock);
    return database.db->tables(QSql::Tables).join(",");
}

QString DbExec(const offline::Database& database, const QString& sql) {
    zoru::Log(zoru::trace, "db_exec: {}", zoru::LogExcerpt(Utf8(sql)));
    std::lock_guard<std::mutex> lock(*database.lock);
    const PageStatementBounds bounds(*database.db);
    QSqlQuery query(*database.db);
    query.setForwardOnly(true);  // rows are read once; no copy of them is kept
    const bool ok = query.exec(sql);
    std::string error;
    if (!ok) {
        error = Utf8(query.lastError().text());
        zoru::Log(zoru::error, "db_exec: {}失败", zoru::LogExcerpt(Utf8(sql)));
        zoru::Log(zoru::error, "db_exec: {}", zoru::LogExcerpt(error));
    }
    const int affected = ok ? query.numRowsAffected() : -1;
    zoru::Log(zoru::trace, "{}行结果", affected);
    std::string write_error;
    const std::string text =
        zoru::SqlResultJson(query, ok ? nullptr : &error, affected, write_error, &kResultLimits);
    if (!write_error.empty()) zoru::Log(zoru::error, "db_exec: {}", write_error);
    zoru::Log(zoru::trace, "db_exec: {}", zoru::LogExcerpt(text));
    return QString::fromStdString(text);
}

}  // namespace page_sql
