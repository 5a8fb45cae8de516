// The shipped game page in a window of its own, with the player's bridge, for the bridge tests:
// calls a slot from the page and waits for its answer.
#pragma once

#include <QDialog>
#include <QTest>

#include <memory>

#include "config.h"
#include "trust.h"
#include "web_helpers.h"

namespace nubilo::test {

class BridgePage {
public:
    // The page's bridge belongs to `top` (a plain widget, or a dialog for close()).
    explicit BridgePage(QWidget* top = new QWidget) : window_(top) {
        UseSourceWebUi();
        window_.view->Go(QUrl(zoru::AdjustUrlCopy("../../../../MacOS/webui/gameplay/index.html#/")));
        ready_ = WaitJs(page(), "typeof window.gameplay === 'object' && document.readyState === 'complete'");
        if (!ready_) qWarning() << "game page not ready at" << page()->url() << page()->requestedUrl();
    }
    bool ready() const { return ready_; }
    QWebEnginePage* page() const { return window_.page(); }
    QWidget* widget() const { return window_.widget.get(); }
    GeneralChannel* channel() const { return window_.channel(); }
    QWidget* release() { return window_.widget.release(); }

    // Calls a slot from the page ("args" is the JavaScript argument list) and returns its answer
    // once the page has it (null for a slot without one).
    QVariant Call(const QString& slot, const QString& args = QString()) {
        RunJs(page(),
              "window.__answer = undefined; nubiloCall(" + webshell::JsString(slot) +
                  (args.isEmpty() ? QString() : ", " + args) +
                  ").then(function (v) { window.__answer = { v: v === undefined ? null : v }; }); true");
        if (!WaitJs(page(), "window.__answer !== undefined", 15000)) return {};
        return RunJs(page(), "window.__answer.v");
    }

private:
    Window window_;
    bool ready_ = false;
};

}  // namespace nubilo::test
