#include "page_sql.h"

#include "excerpt.h"
#include "log.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include "sqljson.h"

namespace page_sql {

namespace {

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

}  // namespace

QString GetTables(const offline::Database& database) {
    std::lock_guard<std::mutex> lock(*database.lock);
    return database.db->tables(QSql::Tables).join(",");
}

QString DbExec(const offline::Database& database, const QString& sql) {
    zoru::Log(zoru::trace, "db_exec: {}", zoru::LogExcerpt(Utf8(sql)));
    std::lock_guard<std::mutex> lock(*database.lock);
    QSqlQuery query(*database.db);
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
    const std::string text = zoru::SqlResultJson(query, ok ? nullptr : &error, affected, write_error);
    if (!write_error.empty()) zoru::Log(zoru::error, "db_exec: {}", write_error);
    zoru::Log(zoru::trace, "db_exec: {}", zoru::LogExcerpt(text));
    return QString::fromStdString(text);
}

}  // namespace page_sql
