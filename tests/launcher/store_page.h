// Reading the launcher's store page from tests: show a main window and wait for its page, run a
// script, and read the page's record of the functions the launcher called. Waits follow the rule of
// wait.h: on the page's answer, in a live event loop, with a deadline that fails the step.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QVariant>
#include <QWebEnginePage>

#include <memory>
#include <source_location>

#include "mainwindow.h"
#include "mywebengineview.h"
#include "page_wait.h"

namespace nubilo::test {

// Runs a script in the window's page and waits for its result; no answer fails the test.
inline QVariant Js(MainWindow& window, const QString& script,
                   const std::source_location& where = std::source_location::current()) {
    return RunJs(window.view()->page(), script, 10000, where);
}

// Calls a bridge slot from the page (`call` is the JavaScript argument list, the slot's name first)
// and waits for its result.
inline QVariant PageCall(MainWindow& window, const QString& call,
                         const std::source_location& where = std::source_location::current()) {
    Js(window,
       QString("window.__done = false; window.nubiloCall(%1).then(r => { window.__result = r; "
               "window.__done = true; }); true")
           .arg(call),
       where);
    if (!WaitJs(window.view()->page(), "window.__done", 20000, where)) return QVariant();
    return Js(window, "window.__result", where);
}

// Waits until the window's home page has loaded for the first time and the start's steps that
// follow it (the queue reader, the store) have run.
inline bool WaitStorePage(MainWindow& window,
                          const std::source_location& where = std::source_location::current()) {
    return WaitUntil(
        "first load of the store page and the end of the start",
        [&] { return window.page_loaded() && window.start_finished(); }, 20000, where);
}

// A new main window, shown; with `wait`, null when its page did not load (the test has failed).
inline std::unique_ptr<MainWindow> ShowMainWindow(
    bool wait = true, const std::source_location& where = std::source_location::current()) {
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (wait && !WaitStorePage(*window, where)) return nullptr;
    return window;
}

// The store page's record of one function's calls, as JSON texts of their argument lists.
inline QStringList Calls(MainWindow& window, const QString& name,
                         const std::source_location& where = std::source_location::current()) {
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    const QString script =
        QString("JSON.stringify(window.storeCalls.filter(c => c.name === %1).map(c => c.args))").arg(literal);
    QStringList out;
    for (const QJsonValue& args :
         QJsonDocument::fromJson(Js(window, script, where).toString().toUtf8()).array())
        out << QString::fromUtf8(QJsonDocument(args.toArray()).toJson(QJsonDocument::Compact));
    return out;
}

}  // namespace nubilo::test
