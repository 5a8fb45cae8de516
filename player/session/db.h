// The pages' SQL access to "data.db" in the data folder, the launcher's offline store (the bridges'
// get_tables and db_exec). One instance per process, created at start-up, never deleted.
#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <mutex>

class Db : public QObject {
    Q_OBJECT

public:
    // Creates the instance on the first call; later calls log a warning and return it.
    static Db* CreateInstance();
    // Null before CreateInstance.
    static Db* Instance();

    // The user tables (no system tables, no views).
    QStringList get_tables();
    // Runs one statement from a page under the bounds the launcher's page SQL has too
    // (storeguard.h) and answers with the JSON text the pages read.
    QString execute(const QString& sql);

private:
    Db();

    std::mutex mutex_;
    QSqlDatabase db_;
};

extern Db* g_db;
