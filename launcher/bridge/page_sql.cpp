#include "page_sql.h"

#include "log.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace pt = boost::property_tree;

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
    zoru::Log(zoru::trace, "db_exec: {}", Utf8(sql));
    std::lock_guard<std::mutex> lock(*database.lock);
    QSqlQuery query(*database.db);
    const bool ok = query.exec(sql);
    pt::ptree result;
    if (!ok) {
        const std::string error = Utf8(query.lastError().text());
        zoru::Log(zoru::error, "db_exec: {}失败", Utf8(sql));
        zoru::Log(zoru::error, "db_exec: {}", error);
        result.put("result", "false");
        result.put("description", error);
    } else {
        result.put("result", "true");
        result.put("description", "ok");
    }
    const int affected = ok ? query.numRowsAffected() : -1;
    result.put("num_rows_affected", affected);
    zoru::Log(zoru::trace, "{}行结果", affected);

    if (ok && query.isSelect()) {
        const QSqlRecord record = query.record();
        std::vector<std::string> names;
        pt::ptree columns;
        for (int i = 0; i < record.count(); ++i) {
            names.push_back(Utf8(record.fieldName(i)));
            columns.push_back({"", pt::ptree(names.back())});
        }
        result.add_child("columns", columns);
        pt::ptree data;
        while (query.next()) {
            pt::ptree row;
            // A dotted name nests; a repeated name keeps the later value.
            for (int i = 0; i < record.count(); ++i) row.put(names[i], Utf8(query.value(i).toString()));
            data.push_back({"", row});
        }
        result.add_child("data", data);
    }

    std::ostringstream out;
    try {
        pt::write_json(out, result, true);
    } catch (const pt::ptree_error& e) {
        // Columns such as "a" and "a.b" give a node with a value and children, which JSON
        // cannot hold; report that instead of failing the page's call.
        zoru::Log(zoru::error, "db_exec: {}", e.what());
        pt::ptree failure;
        failure.put("result", "false");
        failure.put("description", e.what());
        failure.put("num_rows_affected", affected);
        out.str("");
        pt::write_json(out, failure, true);
    }
    zoru::Log(zoru::trace, "db_exec: {}", out.str());
    return QString::fromStdString(out.str());
}

}  // namespace page_sql
