#include "db.h"

#include <QFileInfo>
#include <QSqlError>
#include <QStorageInfo>

#include "config.h"
#include "log.h"
#include "storeguard.h"
#include "utf8.h"
#include "writefail.h"

Db* g_db = nullptr;

using zoru::Utf8;

namespace {

std::mutex g_instance_mutex;

// A page that fills the store meets the store's size cap, which SQLite calls "full" as well; only
// a disk that is full is the user's to hear of.
bool DiskFull() {
    const QStorageInfo disk(QFileInfo(QString::fromStdString(zoru::GetDbPath())).absolutePath());
    return !disk.isValid() || disk.bytesAvailable() < zoru::kStoreMaxBytes;
}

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
    zoru::CreateStoreFile(path);
    db_.setDatabaseName(QString::fromStdString(path));
    if (!db_.open())
        zoru::Log(zoru::debug, "打开{}失败！{}", path, Utf8(db_.lastError().text()));
    else
        zoru::SetUpStoreConnection(db_);
}

QStringList Db::get_tables() {
    std::lock_guard<std::mutex> lock(mutex_);
    return db_.tables(QSql::Tables);
}

QString Db::execute(const QString& sql) {
    std::lock_guard<std::mutex> lock(mutex_);
    const zoru::PageSqlAnswer answer = zoru::RunPageSql(db_, sql, "execute");
    // SQLite's read-only (8), I/O (10) and full (13) results: the store did not take the write.
    const int code = answer.error.nativeErrorCode().toInt() & 0xff;  // extended codes keep the primary below
    if (code == 8 || code == 10 || (code == 13 && DiskFull()))
        zoru::ReportWriteFailure(zoru::GetDbPath(), Utf8(answer.error.text()));
    return QString::fromUtf8(answer.text.c_str(), static_cast<qsizetype>(answer.text.size()));
}
