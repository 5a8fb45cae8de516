// The windows the shipped launcher opens for pages, closed as a user closes them: a real click into
// the page, then Escape through the display, with and without a window manager; and by the page's
// own window.close() after its history grew (a route change, a second page, the shipped file pages).
// The launcher runs from the bundle against the stand-in once; its store page opens each row's
// window through the web engine's debugging port, as tst_session drives it.
#include "devtools_client.h"
#include "display_input.h"
#include "isolation.h"
#include "portslock.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "trust.h"
#include "wait.h"
#include "window_manager.h"

#include "hosts.h"

#include <QProcess>
#include <QRect>
#include <QScopeGuard>
#include <QTcpServer>

#include <memory>
#include <optional>

using nubilo::test::DevToolsClient;
using nubilo::test::WaitUntil;

namespace {

// A program's start, a window or a page may take many seconds on a busy machine.
constexpr int kSlowStepMs = 120000;
// The row's window: no other window of the launcher has this size.
constexpr QSize kWindowSize(500, 400);

quint16 FreePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

std::optional<QString> XDoTool(const QStringList& args) {
    QProcess tool;
    tool.start("xdotool", args);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The visible window of a process of this size, as its place on the screen.
std::optional<QRect> ProcessWindowSized(qint64 pid, const QSize& size) {
    const auto ids = XDoTool({"search", "--onlyvisible", "--pid", QString::number(pid)});
    if (!ids) return std::nullopt;
    for (const QString& id : ids->split('\n', Qt::SkipEmptyParts)) {
        const auto shell = XDoTool({"getwindowgeometry", "--shell", id});
        if (!shell) continue;
        QMap<QString, int> values;
        for (const QString& line : shell->split('\n', Qt::SkipEmptyParts))
            values[line.section('=', 0, 0)] = line.section('=', 1).toInt();
        const QRect place(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
        if (place.size() == size) return place;
    }
    return std::nullopt;
}

QString WebPage(const char* path) {
    return QString("http://127.0.0.1:%1%2").arg(zoru::kTestWebPort).arg(path);
}

}  // namespace

class TestPageWindowsShipped : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void launcherWindows_data();
    void launcherWindows();

private:
    // Connects `page` to the page whose address holds `part` once it has loaded.
    bool ConnectLoaded(DevToolsClient& page, const QString& part);
    bool WindowGone() { return !ProcessWindowSized(launcher_.processId(), kWindowSize); }

    std::unique_ptr<nubilo::test::PortsLock> ports_lock_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
    std::unique_ptr<nubilo::test::WindowManager> openbox_;
    QProcess launcher_;
    DevToolsClient store_;
    quint16 launcher_port_ = 0;
};

bool TestPageWindowsShipped::ConnectLoaded(DevToolsClient& page, const QString& part) {
    const auto target = nubilo::test::WaitDevToolsPage(
        launcher_port_, [&](const QUrl& url) { return url.toString().contains(part); }, part + " page",
        kSlowStepMs);
    if (!target || !page.Connect(*target)) return false;
    return WaitUntil(
        part + " page loaded",
        [&] { return page.Evaluate("document.readyState === 'complete'").value == QJsonValue(true); }, 60000);
}

void TestPageWindowsShipped::initTestCase() {
    QVERIFY2(XDoTool({"version"}), "xdotool is needed (scripts/install-deps)");
    ports_lock_ = std::make_unique<nubilo::test::PortsLock>();
    standin_ = std::make_unique<nubilo::standin::StandIn>();
    for (const quint16 port : {quint16(zoru::kApiPort), quint16(zoru::kTestWebPort)})
        QVERIFY(WaitUntil(
            QString("listen on port %1").arg(port), [&] { return standin_->Listen(port) == port; }, 60000));
    launcher_port_ = FreePort();
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    fields.launcher_debug_port = launcher_port_;
    fields.player_debug_port = FreePort();
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    QVERIFY2(nubilo::test::StartBundleLauncher(launcher_), "the bundle's launcher");
    QVERIFY(ConnectLoaded(store_, "/webui/index.html"));
    QVERIFY(WaitUntil(
        "the store's bridge",
        [&] { return store_.Evaluate("typeof window.nubiloCall === 'function'").value == QJsonValue(true); },
        kSlowStepMs));
}

void TestPageWindowsShipped::cleanupTestCase() {
    store_.Disconnect();
    if (launcher_.state() != QProcess::NotRunning) {
        launcher_.terminate();
        if (!launcher_.waitForFinished(10000)) launcher_.kill();
        launcher_.waitForFinished(5000);
    }
    openbox_.reset();
    nubilo::standin::RemoveToolBlock();
    standin_.reset();
    ports_lock_.reset();
}

void TestPageWindowsShipped::launcherWindows_data() {
    QTest::addColumn<QString>("kind");   // "open_window", or a window type of open_new_window
    QTest::addColumn<QString>("url");    // the page the window shows
    QTest::addColumn<QString>("part");   // what its address holds, to find it
    QTest::addColumn<QString>("action"); // "escape" (a click into the page, then Escape), "close"
                                         // (window.close()), "route" (a route change first),
                                         // "second" (another page first)
    QTest::addColumn<bool>("manager");
    const QString wiki = "file:///webui/index.html#/wiki?wikiCode=sz-20200512";
    const QString member = WebPage("/memberservice/publicmember");
    // The rows without a window manager first: the manager, once up, stays.
    for (const bool manager : {false, true})
        for (const QString& kind : {QString("open_window"), QString("1")})
            for (const auto& [url, part] : {std::pair{wiki, QString("#/wiki")}, std::pair{member, QString("publicmember")}})
                QTest::addRow("%s, %s, click and Escape%s", kind == "1" ? "open_new_window 1" : "open_window",
                              url.startsWith("file") ? "file page" : "web page", manager ? ", window manager" : "")
                    << kind << url << part << "escape" << manager;
    QTest::newRow("open_new_window 1, file page, window.close()") << "1" << wiki << "#/wiki" << "close" << true;
    QTest::newRow("open_new_window 1, file page, route change, window.close()")
        << "1" << wiki << "#/wiki" << "route" << true;
    QTest::newRow("open_window, web page, route change, window.close()")
        << "open_window" << member << "publicmember" << "route" << true;
    QTest::newRow("open_window, web page, second page, window.close()")
        << "open_window" << member << "publicmember" << "second" << true;
}

void TestPageWindowsShipped::launcherWindows() {
    QFETCH(QString, kind);
    QFETCH(QString, url);
    QFETCH(QString, part);
    QFETCH(QString, action);
    QFETCH(bool, manager);
    if (manager && !openbox_) {
        if (const QString why = nubilo::test::WindowManager::Unavailable(); !why.isEmpty()) QSKIP(qPrintable(why));
        openbox_ = std::make_unique<nubilo::test::WindowManager>();
        QVERIFY(openbox_->Start());
    }
    const QString call =
        kind == "open_window"
            ? QString("nubiloCall('open_window', JSON.stringify({url: %1, width: %2, height: %3}))")
                  .arg(webshell::JsString(url))
                  .arg(kWindowSize.width())
                  .arg(kWindowSize.height())
            : QString("nubiloCall('open_new_window', %1, %2, %3, %4, 'x')")
                  .arg(kind, webshell::JsString(url))
                  .arg(kWindowSize.width())
                  .arg(kWindowSize.height());
    nubilo::test::EvaluateOrFail(store_, "open the window", call + "; true", 15000, true);
    std::optional<QRect> place;
    QVERIFY(WaitUntil(
        "the window shown", [&] { return (place = ProcessWindowSized(launcher_.processId(), kWindowSize)).has_value(); },
        kSlowStepMs));
    DevToolsClient page;
    QVERIFY(ConnectLoaded(page, part));
    // Whatever the row's end, the window goes before the next row: the store page may hold one at once.
    const auto closed_anyway = qScopeGuard([&] {
        if (WindowGone()) return;
        page.Evaluate("window.nubiloCall && window.nubiloCall('close'); true", 5000);
        WaitUntil([&] { return WindowGone(); }, 30000);
    });

    if (action == "escape") {
        // The page sees the key and leaves it.
        nubilo::test::EvaluateOrFail(page, "watch the keys",
                                     "window.__keys = []; addEventListener('keydown', e => setTimeout(() => "
                                     "__keys.push(e.key + ':' + e.defaultPrevented))); true");
        // A click into the page, below its content and away from its controls.
        QVERIFY(nubilo::test::ClickAt(QPoint(place->center().x(), place->bottom() - 30)));
        QVERIFY(WaitUntil(
            "the page has the keyboard",
            [&] { return page.Evaluate("document.hasFocus()").value == QJsonValue(true); }, 30000));
        // A press a busy machine lost on its way is pressed again, as a user would.
        int presses = 0;
        bool closed = false;
        while (!closed && presses < 3) {
            QVERIFY(nubilo::test::PressKeys("Escape"));
            ++presses;
            closed = WaitUntil([&] { return WindowGone(); }, 8000);
        }
        QVERIFY2(closed, qPrintable(QString("not closed after %1 presses of Escape; the page saw %2")
                                        .arg(presses)
                                        .arg(page.Evaluate("JSON.stringify(window.__keys)").value.toString())));
        qInfo("closed after %d press(es)", presses);
        return;
    }
    if (action == "route") {
        const QString route = part == "#/wiki" ? "#/advice" : "#/elsewhere";
        nubilo::test::EvaluateOrFail(
            page, "change the route",
            QString("new Promise(done => { addEventListener('hashchange', () => done(history.length), "
                    "{once: true}); location.hash = %1; })")
                .arg(webshell::JsString(route)));
    } else if (action == "second") {
        page.Evaluate(QString("location.href = %1; true").arg(webshell::JsString(WebPage("/memberservice/wkmember"))));
        page.Disconnect();
        QVERIFY(ConnectLoaded(page, "wkmember"));
    }
    const qint64 history = page.Evaluate("history.length").value.toInteger();
    // The window goes with the page: the answer may not come.
    page.Evaluate("window.close(); true", 5000);
    QVERIFY2(WaitUntil([&] { return WindowGone(); }, 30000),
             qPrintable(QString("window.close() ignored, history of %1").arg(history)));
}

NUBILO_TEST_MAIN(TestPageWindowsShipped)
#include "tst_page_windows_shipped.moc"
