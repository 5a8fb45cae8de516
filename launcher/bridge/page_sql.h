// The store page's SQL access to the launcher database (the bridge's get_tables and db_exec).
#pragma once

#include <QString>

#include "offline_cache.h"

namespace page_sql {

// The user tables, joined with ","; while the store is not open yet (its check runs), the text
// of db_exec's "store busy" answer, so that a page does not take the store for one without tables.
QString GetTables(const offline::Database& database);
// Runs one statement and describes the outcome (and a query's rows) as indented JSON whose
// values are all strings, under the bounds both programs keep the page's SQL in (storeguard.h);
// while the store is not open yet (its check runs), answered "store busy".
QString DbExec(const offline::Database& database, const QString& sql);

}  // namespace page_sql
