// Helpers of the web-shell tests. The waits (page_wait.h, wait.h) follow the rule stated in wait.h:
// on signals and callbacks in a live event loop, with a deadline that fails the step by name.
#pragma once

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWidget>
#include <QWindow>

#include <functional>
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

// The steps of RunFullScreenInModalLoop, inside the loop.
template <typename Dialog>
void FullScreenInModalLoop(Dialog& dialog, const std::function<void(QWebEnginePage*)>& in_full_screen) {
    QVERIFY(dialog.isModal());
    QWebEnginePage* page = dialog.view()->page();
    // Shown after its first load, which on a busy machine takes many seconds.
    QVERIFY(WaitUntil(
        "page shown", [&] { return dialog.view()->isVisible(); }, 60000));
    QVERIFY(WaitJs(page, "window.nubiloEvents !== undefined && document.readyState === 'complete'"));
    RunJs(page,
          "window.clicks = 0; document.addEventListener('click', () => {"
          " if (document.fullscreenElement) ++window.clicks;"
          " else document.documentElement.requestFullscreen(); }); true");
    // A click that comes before the view takes input is lost on a busy machine: click again.
    for (int tries = 0; tries < 4 && !dialog.full_screen_window(); ++tries) {
        QTest::mouseClick(dialog.view()->focusProxy(), Qt::LeftButton, {}, QPoint(40, 40));
        WaitUntil([&] { return dialog.full_screen_window() != nullptr; }, 4000);
    }
    QVERIFY(WaitUntil("full screen", [&] { return dialog.full_screen_window() != nullptr; }));
    QWidget* window = dialog.full_screen_window();
    QVERIFY(WaitUntil("full-screen window shown", [&] { return window->isVisible(); }));
    QVERIFY(dialog.isVisible());
    in_full_screen(page);
    if (QTest::currentTestFailed()) return;
    // Clicks and keys come from the window system, where modality applies.
    QVERIFY(WaitActive("full-screen window active", window));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(60, 60));
    QVERIFY(WaitJs(page, "window.clicks === 1"));
    // As with the click: a key that comes before the page takes input is lost on a busy machine.
    for (int tries = 0; tries < 3 && dialog.full_screen_window(); ++tries) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        WaitUntil([&] { return dialog.full_screen_window() == nullptr; }, 5000);
    }
    QVERIFY(WaitUntil("full screen ended", [&] { return dialog.full_screen_window() == nullptr; }));
    QCOMPARE(dialog.view()->page(), page);
    QVERIFY(dialog.isVisible());
    QVERIFY(WaitJs(page, "document.fullscreenElement === null"));
}

// Runs `dialog` modally, as the programs do. Meanwhile its page goes full screen on a click,
// `in_full_screen` runs while it is there, the full-screen window takes a click and Escape ends it.
template <typename Dialog>
void RunFullScreenInModalLoop(Dialog& dialog, const std::function<void(QWebEnginePage*)>& in_full_screen) {
    QTimer::singleShot(0, &dialog, [&] {
        FullScreenInModalLoop(dialog, in_full_screen);
        dialog.close();
    });
    dialog.exec();
    QVERIFY(!dialog.full_screen_window());
}

}  // namespace nubilo::test
