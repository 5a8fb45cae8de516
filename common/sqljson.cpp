#include "sqljson.h"
#include "utf8.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <vector>

namespace pt = boost::property_tree;

namespace zoru {

namespace {

pt::ptree Head(bool ok, const std::string& description, int affected) {
    pt::ptree tree;
    tree.put("result", ok ? "true" : "false");
    tree.put("description", description);
    tree.put("num_rows_affected", affected);
    return tree;
}

}  // namespace

std::string SqlResultJson(QSqlQuery& query, const std::string* error, int affected, std::string& write_error,
                          const SqlResultLimits* limits) {
    pt::ptree result = Head(!error, error ? *error : "ok", affected);
    if (!error && query.isSelect()) {
        const QSqlRecord record = query.record();
        std::vector<std::string> names;
        pt::ptree columns;
        for (int i = 0; i < record.count(); ++i) {
            names.push_back(Utf8(record.fieldName(i)));
            columns.push_back({"", pt::ptree(names.back())});
        }
        result.add_child("columns", columns);
        pt::ptree data;
        std::size_t rows = 0, bytes = 0;
        std::string problem;
        while (problem.empty() && query.next()) {
            pt::ptree row;
            for (int i = 0; i < record.count(); ++i) {
                std::string value = Utf8(query.value(i).toString());
                bytes += names[i].size() + value.size();
                row.put(names[i], std::move(value));
            }
            data.push_back({"", row});
            if (limits && ++rows > limits->rows)
                problem = "result has more than " + std::to_string(limits->rows) + " rows";
            else if (limits && bytes > limits->bytes)
                problem = "result has more than " + std::to_string(limits->bytes) + " bytes";
        }
        // A step that failed ends the rows as the last one does; the page must not take a part for all.
        if (problem.empty() && query.lastError().isValid()) problem = Utf8(query.lastError().text());
        if (!problem.empty()) {
            write_error = problem;
            std::ostringstream out;
            pt::write_json(out, Head(false, write_error, affected), true);
            return out.str();
        }
        result.add_child("data", data);
        // A write's RETURNING rows come before its count, which SQLite has once they are read.
        result.put("num_rows_affected", query.numRowsAffected());
    }

    std::ostringstream out;
    try {
        pt::write_json(out, result, true);
    } catch (const pt::ptree_error& e) {
        // A node with a value and children cannot be JSON; the page gets the reason instead.
        write_error = e.what();
        out.str("");
        pt::write_json(out, Head(false, write_error, affected), true);
    }
    return out.str();
}

}  // namespace zoru
