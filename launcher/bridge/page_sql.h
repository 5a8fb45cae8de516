// The store page's SQL access to the launcher database (the bridge's get_tables and db_exec).
#pragma once

#include <QString>

#include <chrono>

#include "offline_cache.h"

namespace page_sql {

// How long one statement of the page may run, its rows read included; a longer one is stopped
// and answered as failed.
extern std::chrono::milliseconds statement_time_limit;

// The user tables, joined with ",".
QString GetTables(const offline::Database& database);
// Runs one statement and describes the outcome (and a query's rows) as indented JSON whose
// values are all strings. The statement reaches no other database file, runs at most
// statement_time_limit and answers at most 10000 rows or 16 MiB; past that it fails.
QString DbExec(const offline::Database& database, const QString& sql);

}  // namespace page_sql
