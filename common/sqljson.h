// The answer both programs give a page for one SQL statement: a JSON text whose values are all
// strings, as the pages expect it.
#pragma once

#include <cstddef>
#include <string>

class QSqlQuery;

namespace zoru {

// The most a query's answer may hold: rows, and bytes of names and values together.
struct SqlResultLimits {
    std::size_t rows;
    std::size_t bytes;
};

// Describes a statement that has run: "result", "description" (`error`, or "ok" when `error` is
// null), "num_rows_affected" (`affected`; for a query, the driver's count once its rows are read,
// so that a write with RETURNING counts its own rows) and, for a query, "columns" and the rows in
// "data" (an empty list is written as ""). A dotted column name nests; a repeated name keeps the
// later value. Rows that JSON cannot hold (columns "a" and "a.b") give "result" "false" with the
// writer's error, which is also put in `write_error` for the caller's log; so do a row that fails
// to be read and, with `limits`, an answer that would hold more.
std::string SqlResultJson(QSqlQuery& query, const std::string* error, int affected, std::string& write_error,
                          const SqlResultLimits* limits = nullptr);

}  // namespace zoru
