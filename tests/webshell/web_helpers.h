// Helpers of the page tests: run script in a page and wait for results and conditions. They wait
// in a real event loop: QTest::qWaitFor sleeps between rounds, which slows the engine down a lot.
#pragma once

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>

#include "isolation.h"

namespace nubilo::test {

// Runs the event loop until `done` holds (checked every few milliseconds) or the time is up.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = 10000) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QTimer limit;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    limit.setSingleShot(true);
    limit.start(timeout_ms);
    loop.exec();
    return done();
}

inline QVariant RunJs(QWebEnginePage* page, const QString& js, int timeout_ms = 5000) {
    struct Result {
        QVariant value;
        bool done = false;
    };
    auto result = std::make_shared<Result>();
    page->runJavaScript(js, [result](const QVariant& value) {
        result->value = value;
        result->done = true;
    });
    WaitUntil([&] { return result->done; }, timeout_ms);
    return result->value;
}

// Waits until the script expression is true in the page.
inline bool WaitJs(QWebEnginePage* page, const QString& expression, int timeout_ms = 10000) {
    return WaitUntil([&] { return RunJs(page, "!!(" + expression + ")").toBool(); }, timeout_ms);
}

inline bool SameAddress(const QUrl& a, const QUrl& b) {
    const auto options = QUrl::RemoveFragment | QUrl::NormalizePathSegments | QUrl::StripTrailingSlash;
    if (a.isLocalFile() && b.isLocalFile())
        return QFileInfo(a.toLocalFile()).absoluteFilePath() ==
                   QFileInfo(b.toLocalFile()).absoluteFilePath() &&
               a.query() == b.query();
    return a.adjusted(options) == b.adjusted(options);
}

// Records the loads of a page, to wait for the one of an address (refused navigations and
// pages in between are skipped).
class LoadWatch {
public:
    explicit LoadWatch(QWebEnginePage* page) : page_(page) {
        connection_ = QObject::connect(page, &QWebEnginePage::loadFinished, [this](bool ok) {
            loads_.push_back({page_->url(), ok});
        });
    }
    ~LoadWatch() { QObject::disconnect(connection_); }
    // True when a load of `url` ended, and it succeeded.
    bool Wait(const QUrl& url, int timeout_ms = 15000) {
        bool ok = false;
        const bool ended = WaitUntil(
            [&] {
                for (const auto& [address, result] : loads_)
                    if (SameAddress(address, url)) {
                        ok = result;
                        return true;
                    }
                return false;
            },
            timeout_ms);
        return ended && ok;
    }
    int count() const { return static_cast<int>(loads_.size()); }

private:
    QWebEnginePage* page_;
    QMetaObject::Connection connection_;
    std::vector<std::pair<QUrl, bool>> loads_;
};

inline bool LoadAndWait(QWebEngineView* view, const QUrl& url, int timeout_ms = 15000) {
    LoadWatch watch(view->page());
    view->load(url);
    return watch.Wait(url, timeout_ms);
}

// Whether the page was offered the bridge.
inline bool HasBridge(QWebEnginePage* page) {
    return RunJs(page, "typeof qt !== 'undefined' && !!qt.webChannelTransport").toBool();
}

inline QString SourceWebUi() {
    return qEnvironmentVariable("NUBILO_SOURCE_DIR") + "/webui";
}

// The data folder's web UI, which replaces the shipped one, is the source tree's.
inline void UseSourceWebUi() {
    QDir().mkpath(DataDir());
    QFile::link(SourceWebUi(), DataDir() + "/webui");
}

}  // namespace nubilo::test
