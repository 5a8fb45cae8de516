// Waiting for web pages in tests, by the rule of wait.h: scripts answer through their callback,
// loads through the page's signal, conditions in a local event loop; a deadline that runs out fails
// the test with the step (the script, the address) named.
#pragma once

#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <optional>
#include <source_location>
#include <utility>
#include <vector>

#include "wait.h"

namespace nubilo::test {

// Runs a script in the page and waits for its result; nothing when no answer came in time.
std::optional<QVariant> TryJs(QWebEnginePage* page, const QString& js, int timeout_ms = 5000);

// The same; a script that does not answer in time fails the test (and gives an invalid value). A
// script that answers at all does so within seconds, also on a busy machine: the deadline only
// names a page that stopped answering.
QVariant RunJs(QWebEnginePage* page, const QString& js, int timeout_ms = 15000,
               const std::source_location& where = std::source_location::current());

// Waits until the script expression is true in the page; fails the test when it does not become so.
bool WaitJs(QWebEnginePage* page, const QString& expression, int timeout_ms = 30000,
            const std::source_location& where = std::source_location::current());

// Waits until an element matching `selector` is shown in the view's page, then clicks its centre
// with the mouse, as a user would. False (and the test failed) when none shows in time.
bool ClickElement(QWebEngineView* view, const QString& selector, int timeout_ms = 30000,
                  const std::source_location& where = std::source_location::current());

// The same address, ignoring the fragment, "." segments and a trailing slash.
bool SameAddress(const QUrl& a, const QUrl& b);

// Records the loads of a page, to wait for the one of an address (refused navigations and pages in
// between are skipped).
class LoadWatch {
public:
    explicit LoadWatch(QWebEnginePage* page);
    ~LoadWatch();
    LoadWatch(const LoadWatch&) = delete;
    LoadWatch& operator=(const LoadWatch&) = delete;

    // Waits until a load of `url` ended; true when it succeeded. A load that does not end in time,
    // or fails, fails the test.
    bool Wait(const QUrl& url, int timeout_ms = 30000,
              const std::source_location& where = std::source_location::current());
    // Whether a load of `url` has ended and succeeded, without waiting.
    bool Succeeded(const QUrl& url) const;
    int count() const { return static_cast<int>(loads_.size()); }

private:
    const std::pair<QUrl, bool>* Find(const QUrl& url) const;

    QWebEnginePage* page_;
    QMetaObject::Connection connection_;
    std::vector<std::pair<QUrl, bool>> loads_;
};

// Loads `url` in the view and waits until it loaded (see LoadWatch::Wait).
bool LoadAndWait(QWebEngineView* view, const QUrl& url, int timeout_ms = 30000,
                 const std::source_location& where = std::source_location::current());

}  // namespace nubilo::test
