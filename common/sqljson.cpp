#include "sqljson.h"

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

std::string Utf8(const QString& text) {
    return text.toUtf8().toStdString();
}

pt::ptree Head(bool ok, const std::string& description, int affected) {
    pt::ptree tree;
    tree.put("result", ok ? "true" : "false");
    tree.put("description", description);
    tree.put("num_rows_affected", affected);
    return tree;
}

}  // namespace

std::string SqlResultJson(QSqlQuery& query, const std::string* error, int affected,
                          std::string& write_error) {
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
        while (query.next()) {
            pt::ptree row;
            for (int i = 0; i < record.count(); ++i) row.put(names[i], Utf8(query.value(i).toString()));
            data.push_back({"", row});
        }
        result.add_child("data", data);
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
