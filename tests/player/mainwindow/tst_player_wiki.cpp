// The wiki window over the main window: its address, size and title, the main window's state while
// it is open (hidden by the hot key, full screen, maximised), and the roads that lead to it.
#include "browserdialog.h"
#include "config.h"
#include "h5widget.h"
#include "hooks.h"
#include "isolation.h"
#include "mainwindow.h"
#include "mychannel.h"
#include "page_wait.h"
#include "panel_host.h"
#include "session.h"
#include "window_hooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <functional>
#include <memory>

namespace {

struct Seen {
    bool open = false;
    QString url;
    QSize size;
    QString title;
    int window_type = 0;
    QWidget* parent = nullptr;
    bool window_visible = false;
    Qt::WindowStates window_state;
};

// Runs open() and, once the wiki window shows, records it and the main window, then closes it.
Seen OpenAndClose(MainWindow& window, const std::function<void()>& open) {
    Seen seen;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!g_wiki_dlg || !g_wiki_dlg->isVisible()) return;
        watch.stop();
        seen.open = true;
        seen.url = g_wiki_dlg->url();
        seen.size = g_wiki_dlg->size();
        seen.title = g_wiki_dlg->title();
        seen.window_type = g_wiki_dlg->window_type();
        seen.parent = g_wiki_dlg->parentWidget();
        seen.window_visible = window.isVisible();
        seen.window_state = window.windowState();
        g_wiki_dlg->reject();
    });
    watch.start();
    // A wiki window that never shows would keep open() from returning: the deadline closes it. It
    // ends with this call, so it cannot close the window of a later one.
    QTimer::singleShot(20000, &watch, [] {
        if (g_wiki_dlg) g_wiki_dlg->reject();
    });
    open();
    return seen;
}

}  // namespace

class TestPlayerWiki : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void byCode_data();
    void byCode();
    void windowState_data();
    void windowState();
    void hooks();
    void linkInsideWiki();
    void closedByItsPage_data();
    void closedByItsPage();
};

void TestPlayerWiki::initTestCase() {
    // The session start is not what these tests look at.
    g_first_shown = true;
    MainWindow::make_game_page = [](QWidget* parent) { return new QWidget(parent); };
}

// The code is one value of the page's query, whatever it holds; the wiki page reads it back ("+" a
// blank, then percent-decoded) as it was.
void TestPlayerWiki::byCode_data() {
    QTest::addColumn<QString>("code");
    QTest::newRow("letters and Chinese") << QString::fromUtf8("vip_说明");
    QTest::newRow("query delimiters") << "a&wikiCode=b#c";
    QTest::newRow("plus, slash, equals, percent") << "x+y/z=1%25%zz";
    QTest::newRow("blank and non-ASCII") << QString::fromUtf8("é 帮助+");
}

void TestPlayerWiki::byCode() {
    QFETCH(QString, code);
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    const Seen seen = OpenAndClose(window, [&] { window.ShowWiki(code.toStdString()); });
    QVERIFY(seen.open);
    const QString prefix = "/webui/index.html#/wiki?wikiCode=";
    const qsizetype at = seen.url.indexOf(prefix);
    QVERIFY2(at > 0, qPrintable(seen.url));
    QString value = seen.url.mid(at + prefix.size());
    QVERIFY2(!value.contains('&') && !value.contains('#'), qPrintable(value));
    QCOMPARE(QUrl::fromPercentEncoding(value.replace('+', ' ').toUtf8()), code);
    // The shipped web UI lies beside the executable.
    QVERIFY(seen.url.startsWith("file:///" + QCoreApplication::applicationDirPath() +
                                "/../../../../MacOS/webui/"));
    QCOMPARE(seen.title, QString("Wiki中心"));
    QCOMPARE(seen.window_type, int(BrowserDialog::kWiki));
    QCOMPARE(seen.parent, static_cast<QWidget*>(&window));
    // It is gone once closed.
    QVERIFY(!g_wiki_dlg);
}

void TestPlayerWiki::windowState_data() {
    QTest::addColumn<bool>("hot_key_hidden");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<int>("state_open");

    QTest::newRow("hidden by the hot key")
        << true << int(Qt::WindowNoState) << false << int(Qt::WindowNoState);
    QTest::newRow("hidden") << false << int(Qt::WindowNoState) << true << int(Qt::WindowNoState);
    QTest::newRow("full screen") << false << int(Qt::WindowFullScreen) << true << int(Qt::WindowNoState);
    QTest::newRow("maximised") << false << int(Qt::WindowMaximized) << true << int(Qt::WindowMaximized);
}

void TestPlayerWiki::windowState() {
    QFETCH(bool, hot_key_hidden);
    QFETCH(int, state);
    QFETCH(bool, visible);
    QFETCH(int, state_open);
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.hot_key_hidden = hot_key_hidden;
    window.setWindowState(Qt::WindowStates(state));
    // A full-screen or maximised window is one the user sees: shown, and its state settled with the
    // display (without a window manager a state the display reports late would undo the change).
    if (state != int(Qt::WindowNoState)) {
        window.show();
        QVERIFY(nubilo::test::WaitUntil(
            "the window shown", [&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
        QCoreApplication::sendPostedEvents();
    }
    const Seen seen = OpenAndClose(window, [&] { window.ShowWiki2("about:blank", 300, 200, "帮助"); });
    QVERIFY(seen.open);
    QCOMPARE(seen.title, QString("帮助"));
    QCOMPARE(seen.window_visible, visible);
    // Only the maximised flag is kept (the active flag comes and goes with the focus).
    QCOMPARE(int(seen.window_state & ~Qt::WindowActive), state_open);
}

void TestPlayerWiki::hooks() {
    InstallMainWindowHooks();
    const PlayerWindowHooks& windows = GetPlayerWindowHooks();
    QVERIFY(windows.create_main_window(0));
    const Seen seen = OpenAndClose(*g_main_window, [&] { windows.show_wiki("guide"); });
    QVERIFY(seen.open);
    QVERIFY(seen.url.endsWith("#/wiki?wikiCode=guide"));
    windows.destroy_main_window();
}

// A help link inside the open wiki opens a second wiki window over it; closing that one makes the
// first the wiki window again, and both are freed.
void TestPlayerWiki::linkInsideWiki() {
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    QPointer<BrowserDialog> outer;
    QPointer<BrowserDialog> inner;
    bool inner_seen = false;
    bool restored = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!outer) {
            if (!g_wiki_dlg || !g_wiki_dlg->isVisible()) return;
            outer = g_wiki_dlg;
            QTimer::singleShot(0, &window, [&] { window.ShowWiki2("about:blank", 300, 200, "帮助"); });
        } else if (!inner_seen) {
            if (g_wiki_dlg == outer || !g_wiki_dlg || !g_wiki_dlg->isVisible()) return;
            inner_seen = true;
            inner = g_wiki_dlg;
            inner->reject();
        } else if (inner.isNull()) {
            watch.stop();
            restored = g_wiki_dlg == outer;
            outer->reject();
        }
    });
    watch.start();
    QTimer::singleShot(20000, &window, [&] {
        for (BrowserDialog* dialog : {inner.data(), outer.data()})
            if (dialog) dialog->reject();
    });
    window.ShowWiki2("about:blank", 300, 200, "Wiki中心");
    QVERIFY(restored);
    QVERIFY(outer.isNull());
    QVERIFY(!g_wiki_dlg);
}

// The windows without a close button of their own (the wiki window, the untitled help window) show
// shipped pages that offer one: a click on it closes the window, whatever page it shows.
void TestPlayerWiki::closedByItsPage_data() {
    QTest::addColumn<bool>("help_window");
    QTest::addColumn<QString>("page");
    for (bool help : {false, true}) {
        const char* window = help ? "help window" : "wiki window";
        auto row = [&](const char* name, const char* page) {
            QTest::addRow("%s, %s", window, name) << help << QString(page);
        };
        row("article", "index.html#/wiki?wikiCode=sz-20200512");
        row("single-game wiki", "singlegame/index.html#/wiki");
        row("error page", "index.html#/error");
        row("single-game error page", "singlegame/index.html#/error");
        row("unknown page", "index.html#/no-such-page");
    }
}

void TestPlayerWiki::closedByItsPage() {
    QFETCH(bool, help_window);
    QFETCH(QString, page);
    // The player's own bridge, through which a page closes its window.
    GetWebShellHooks().make_channel = [](QWidget* window, QWebEngineView* view) -> GeneralChannel* {
        return new MyChannel(window, view);
    };
    const auto plain_bridge = qScopeGuard([] { GetWebShellHooks().make_channel = nullptr; });
    // The built web UI stands in the data folder, where it replaces the bundle's (which a test
    // executable has not beside it).
    const QString data_webui = nubilo::test::DataDir() + "/webui";
    QVERIFY(QDir().mkpath(nubilo::test::DataDir()));
    if (!QFileInfo::exists(data_webui))
        QVERIFY(QFile::link(QCoreApplication::applicationDirPath() + "/webui", data_webui));
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    const QString url = "../../../../MacOS/webui/" + page;
    if (help_window) {
        // As the settings panel opens its help page.
        PanelHost::PageWindow help;
        help.title = QString::fromUtf8("帮助中心");
        help.url = url;
        help.widget_type = 8;
        help.width = 940;
        help.height = 700;
        bool closed = false;
        QPointer<QWidget> shown = GetPanelHost().open_page_window(help, [&] { closed = true; });
        QVERIFY(shown);
        auto* h5 = qobject_cast<H5Widget*>(shown.data());
        QVERIFY(h5);
        QVERIFY(!h5->HasTitle());
        QVERIFY(nubilo::test::ClickElement(h5->view(), ".page-close", 15000));
        QVERIFY(nubilo::test::WaitUntil("the page closes its window", [&] { return closed; }));
        QVERIFY(nubilo::test::WaitUntil("the window is freed", [&] { return shown.isNull(); }));
        return;
    }
    bool clicked = false;
    QPointer<BrowserDialog> seen;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!g_wiki_dlg || !g_wiki_dlg->isVisible()) return;
        watch.stop();
        seen = g_wiki_dlg;
        clicked = nubilo::test::ClickElement(seen->view(), ".page-close", 15000);
    });
    watch.start();
    // A window its page cannot close would keep ShowWiki2 from returning.
    bool deadline = false;
    QTimer::singleShot(30000, &window, [&] {
        deadline = true;
        if (g_wiki_dlg) g_wiki_dlg->reject();
    });
    QString adjusted = url;
    zoru::AdjustUrl(adjusted);
    window.ShowWiki2(adjusted.toStdString(), 940, 700, "Wiki中心");
    QVERIFY(clicked);
    QVERIFY(!deadline);
    QVERIFY(seen.isNull());
    QVERIFY(!g_wiki_dlg);
}

NUBILO_TEST_MAIN(TestPlayerWiki)
#include "tst_player_wiki.moc"
