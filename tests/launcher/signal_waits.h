// Waiting on the launcher's store page, the stand-in and the HTTP library by their signals, in a
// local event loop with a deadline (wait.h): the page counts the calls it records in its title,
// and the library's results are counted as they run on the GUI thread.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

#include "download.h"
#include "wait.h"

namespace nubilo::test {

// The store page's calls, counted by name in the page's title, so that a test waits on the
// title's signal instead of asking the page again and again.
class StoreCallCounter {
public:
    explicit StoreCallCounter(QWebEngineView* view) : view_(view) {}

    // Waits for the store page's load (call it before the load can end: right after the window
    // is made), then counts from the moment the page has its bridge.
    bool Install(int timeout_ms = 30000) {
        bool loaded = false;
        QEventLoop loop;
        QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
        QObject::connect(view_, &QWebEngineView::loadFinished, &loop, [&](bool ok) {
            loaded = ok && view_->url().fileName() == "index.html";
            if (loaded) loop.quit();
        });
        loop.exec();
        if (!loaded) return false;
        view_->page()->runJavaScript(R"((function () {
            var counts = { ready: 0 };
            function show() { document.title = JSON.stringify(counts); }
            window.nubiloBridge.then(function () {
                var calls = window.storeCalls;
                calls.push = function (call) {
                    counts[call.name] = (counts[call.name] || 0) + 1;
                    show();
                    return Array.prototype.push.apply(calls, arguments);
                };
                counts.ready = 1;
                show();
            });
        })();)");
        return WaitFor("ready", 1, timeout_ms);
    }

    // Calls of `name` since the counter was installed.
    int Count(const QString& name) const {
        return QJsonDocument::fromJson(view_->page()->title().toUtf8()).object().value(name).toInt();
    }

    bool WaitFor(const QString& name, int count, int timeout_ms = 20000) const {
        return WaitOn(
            view_->page(), &QWebEnginePage::titleChanged, [&] { return Count(name) >= count; }, timeout_ms);
    }

private:
    QWebEngineView* view_;
};

// The HTTP library's dispatcher to the GUI thread, counting the results it ran there.
class Deliveries {
public:
    void Install() {
        DL_SetMainThreadCallback([this](std::function<void()> task) {
            QMetaObject::invokeMethod(
                qApp,
                [this, task = std::move(task)] {
                    task();
                    ++ran_;
                    if (loop_ && ran_ >= target_) loop_->quit();
                },
                Qt::QueuedConnection);
        });
    }
    int ran() const { return ran_; }
    // Waits until `count` results have run in all.
    bool WaitFor(int count, int timeout_ms = 20000) {
        if (ran_ >= count) return true;
        QEventLoop loop;
        QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
        loop_ = &loop;
        target_ = count;
        loop.exec();
        loop_ = nullptr;
        return ran_ >= count;
    }

private:
    int ran_ = 0;
    int target_ = 0;
    QEventLoop* loop_ = nullptr;
};

}  // namespace nubilo::test
