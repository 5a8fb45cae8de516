// Helpers of the web-shell tests. The waits (page_wait.h, wait.h) follow the rule stated in wait.h:
// on signals and callbacks in a live event loop, with a deadline that fails the step by name.
#pragma once

#include <QDir>
#include <QFile>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWidget>

#include <memory>

#include "generalchannel.h"
#include "isolation.h"
#include "mywebengineview.h"
#include "page_wait.h"

namespace nubilo::test {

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

// A window with one view, as the programs build them.
struct Window {
    std::unique_ptr<QWidget> widget;
    MyWebEngineView* view = nullptr;
    explicit Window(QWidget* top = new QWidget) : widget(top) {
        auto* layout = new QVBoxLayout(widget.get());
        view = new MyWebEngineView(widget.get());
        layout->addWidget(view);
        widget->resize(640, 480);
        widget->show();
    }
    QWebEnginePage* page() const { return view->page(); }
    GeneralChannel* channel() const { return view->channel(); }
};

}  // namespace nubilo::test
