// Reading the launcher's store page from tests: run a script, and read the page's record of
// the functions the launcher called.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTest>
#include <QVariant>
#include <QWebEnginePage>

#include "mainwindow.h"
#include "mywebengineview.h"

namespace nubilo::test {

// Runs a script in the window's page and waits for its result.
inline QVariant Js(MainWindow& window, const QString& script) {
    bool done = false;
    QVariant result;
    window.view()->page()->runJavaScript(script, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000)) return QVariant();
    return result;
}

// The store page's record of one function's calls, as JSON texts of their argument lists.
inline QStringList Calls(MainWindow& window, const QString& name) {
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    const QString script =
        QString("JSON.stringify(window.storeCalls.filter(c => c.name === %1).map(c => c.args))").arg(literal);
    QStringList out;
    for (const QJsonValue& args : QJsonDocument::fromJson(Js(window, script).toString().toUtf8()).array())
        out << QString::fromUtf8(QJsonDocument(args.toArray()).toJson(QJsonDocument::Compact));
    return out;
}

}  // namespace nubilo::test
