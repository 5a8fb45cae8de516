#include "db.h"

#include <QSqlError>
#include <QSqlQuery>

#include "config.h"
#include "log.h"
#include "sqljson.h"
#include "writefail.h"

Db* g_db = nullptr;

namespace {

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

std::mutex g_instance_mutex;

}  // namespace

Db* Db::CreateInstance() {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    if (g_db) {
        zoru::Log(zoru::warning, "重复创建Db实例");
        return g_db;
    }
    g_db = new Db;
    return g_db;
}

Db* Db::Instance() {
    std::lock_guard<std::mutex> lock(g_instance_mutex);
    return g_db;
}

Db::Db() {
    db_ = QSqlDatabase::addDatabase("QSQLITE");
    const std::string path = zoru::GetDbPath();
    db_.setDatabaseName(QString::fromStdString(path));
    if (!db_.open()) zoru::Log(zoru::debug, "打开{}失败！{}", path, Utf8(db_.lastError().text()));
}

QStringList Db::get_tables() {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_.tables(QSql::Tables);
}

QString Db::execute(const QString& sql) {
    zoru::Log(zoru::trace, "execute: {}", Utf8(sql));
    std::lock_guard<std::mutex> lock(mutex_);
    QSqlQuery query(db_);
    query.exec(sql);
    const QSqlError last = query.lastError();
    std::string error;
    const bool failed = last.isValid();
    if (failed) {
        error = Utf8(last.text());
        zoru::Log(zoru::error, "execute: {}失败", Utf8(sql));
        zoru::Log(zoru::error, "execute: {}", error);
        // SQLite's read-only (8), I/O (10) and full (13) results: the store did not take the write.
        const int code = last.nativeErrorCode().toInt() & 0xff;  // extended codes keep the primary below
        if (code == 8 || code == 10 || code == 13) zoru::ReportWriteFailure(zoru::GetDbPath(), error);
    }
    const int affected = query.numRowsAffected();
    zoru::Log(zoru::trace, "{}行结果", affected);
    std::string write_error;
    const std::string text = zoru::SqlResultJson(query, failed ? &error : nullptr, affected, write_error);
    if (!write_error.empty()) zoru::Log(zoru::error, "execute: {}", write_error);
    zoru::Log(zoru::trace, "execute: {}", text);
    return QString::fromUtf8(text.c_str(), static_cast<qsizetype>(text.size()));
}
