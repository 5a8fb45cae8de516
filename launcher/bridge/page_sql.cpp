/*
 * Answers the store page's two SQL calls on the shared launcher database. Each first checks that
 * the store is open, then holds the database's own mutex until its answer is built, so page calls
 * do not interleave.
 */
#include "page_sql.h"

#include "log.h"
#include "storeguard.h"

#include <QStringList>

namespace page_sql {

QString GetTables(const offline::Database& database) {
    if (!database.db) {
        zoru::LogFromPage(zoru::error, "{}: {}", "get_tables", zoru::kStoreNotOpen);
        return QString::fromLatin1(zoru::kStoreNotOpen);
    }
    std::lock_guard<std::mutex> lock(*database.lock);
    return database.db->tables(QSql::Tables).join(",");
}

QString DbExec(const offline::Database& database, const QString& sql) {
    if (!database.db) return QString::fromStdString(zoru::StoreNotOpenAnswer("db_exec"));
    std::lock_guard<std::mutex> lock(*database.lock);
    return QString::fromStdString(zoru::RunPageSql(*database.db, sql, "db_exec").text);
}

}  // namespace page_sql
