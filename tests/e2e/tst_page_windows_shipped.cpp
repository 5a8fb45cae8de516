// The windows the shipped programs open for pages, closed as a user closes them: a real click into
// the page, then Escape through the display, with and without a window manager; and by the page's
// own window.close() after its history grew (a route change, a second page, the shipped file pages).
// And as real pages use them: a bridge call in the same breath as the close (every call lands before
// the window goes), a page that silenced its console or timers, an Escape the engine used in the
// page (a modal <dialog> cancelled, a search field cleared: the window stays until the next one).
// The launcher runs from the bundle against the stand-in once, and one session of the player in it;
// the store page and the game page open each row's window through the web engine's debugging
// ports, as tst_session drives them, the player's feedback window through its settings panel.
#include "devtools_client.h"
#include "display_input.h"
#include "fake_tool.h"
#include "isolation.h"
#include "portslock.h"
#include "process_windows.h"
#include "session_service.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "trust.h"
#include "wait.h"
#include "window_manager.h"

#include "hosts.h"

#include "../common/log_lines.h"
#include "../player/enter_button.h"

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
// The row's window: no other window of the programs has this size; the wiki window and the
// player's feedback window have sizes of their own.
constexpr QSize kWindowSize(500, 400);
constexpr QSize kWikiSize(940, 700);
constexpr QSize kFeedbackSize(605, 658);
constexpr QSize kSettingsSize(550, 525);
constexpr const char* kGameId = "1001";

// The visible window of a process of this size.
std::optional<QRect> ProcessWindowSized(qint64 pid, const QSize& size) {
    for (const QRect& place : nubilo::test::ProcessWindowsById(pid))
        if (place.size() == size) return place;
    return std::nullopt;
}

// The largest visible window of a process: its main window.
std::optional<QRect> MainWindowOf(qint64 pid) {
    const auto largest = nubilo::test::LargestProcessWindow(pid);
    return largest ? std::optional(largest->second) : std::nullopt;
}

int LogCount(const QString& stem, const QString& text) {
    int count = 0;
    for (const QString& line : nubilo::test::LogLines(stem))
        if (nubilo::test::MessageOf(line).contains(text)) ++count;
    return count;
}

QString WebPage(const char* path) {
    return QString("http://127.0.0.1:%1%2").arg(zoru::kTestWebPort).arg(path);
}

// What the program logs when the page's Escape stays the page's.
constexpr const char* kEscapeKept = "页面已用Esc，窗口不关";
constexpr const char* kCloseAsked = "页面请求关闭窗口";

// How pages silence what a close might go through: their console (logging wrappers, production
// builds), timers, and the functions that call others.
const QStringList kSilencedForms = {
    "console.debug = function () {}",
    "['log', 'debug', 'info', 'warn', 'error'].forEach(level => { console[level] = () => {}; })",
    "window.console = {log() {}, debug() {}, info() {}, warn() {}, error() {}}",
    "window.setTimeout = () => 0",
    "Function.prototype.call = Function.prototype.apply = Function.prototype.bind = () => {}",
    "Reflect.apply = () => {}",
};

// The forms a row tries: every one where no manager runs; under one, which changes nothing in the
// page, the form first met.
int Silenced(bool manager) {
    return manager ? 1 : static_cast<int>(kSilencedForms.size());
}

// A page's call to the bridge, then its close in the same breath: the shipped pages through their
// nubiloCall (it sends in a later microtask), the service's pages with qwebchannel.js (at once).
QString CallThenClose(bool shipped, const QString& tag) {
    if (shipped)
        return QString("window.nubiloCall('log', 2, %1); window.close(); true").arg(webshell::JsString(tag));
    return QString(
               "new QWebChannel(qt.webChannelTransport, channel => { channel.objects.mychannel.log(2, %1); "
               "window.close(); }); true")
        .arg(webshell::JsString(tag));
}

}  // namespace

class TestPageWindowsShipped : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Every row without a window manager first, then under one: the manager, once up, stays.
    void pageWindows_data();
    void pageWindows();

private:
    void LauncherWindow();
    void PlayerWindow();
    static void AddLauncherRows(bool manager, bool closes);
    static void AddPlayerRows(bool manager, bool closes);
    // Connects `page` to the page whose address holds `part` on the debugging port `port` once it
    // has loaded.
    bool ConnectLoaded(DevToolsClient& page, const QString& part, quint16 port = 0);
    bool WindowGone(qint64 pid = 0, QSize size = kWindowSize) {
        return !ProcessWindowSized(pid ? pid : launcher_.processId(), size);
    }
    // Opens the window with `open` (its size `size`), then closes it as the row says ("escape": a
    // click into the page at `click` from its window's top left, default below its middle, then
    // Escape; "close", "route", "second": the page's window.close(), after a route change or another
    // page). `part` finds the page on the debugging port `port` of the process `pid`.
    void OpenAndClose(const std::function<void()>& open, qint64 pid, quint16 port, QSize size,
                      const QString& part, const QString& action, std::optional<QPoint> click = {});
    // A click into the page where the window stands now, until the page has the keyboard.
    void ClickInto(DevToolsClient& page, qint64 pid, QSize size, std::optional<QPoint> click);
    // Escape, pressed again where a busy machine lost a press, until `done` holds; the presses made.
    int PressEscapeUntil(const std::function<bool()>& done);
    // The program's log, of the launcher or of the player.
    QString LogOf(qint64 pid) const { return pid == launcher_.processId() ? "shop" : "player"; }
    // Counts the page's call `tag`: in the program's log `log` before the window's close, or lost.
    void CountCall(const QString& log, const QString& tag);
    // The player's session up to its game page.
    bool StartSession();

    std::unique_ptr<nubilo::test::PortsLock> ports_lock_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
    std::unique_ptr<nubilo::test::WindowManager> openbox_;
    QProcess launcher_;
    DevToolsClient store_;
    DevToolsClient game_;
    quint16 launcher_port_ = 0;
    quint16 player_port_ = 0;
    qint64 player_ = 0;
    bool session_tried_ = false;
    bool session_ = false;
    int round_ = 0;  // the window of the row, from 0
    struct {
        int made = 0;
        int landed = 0;  // in the program's log before its window's close
    } calls_;
};

bool TestPageWindowsShipped::ConnectLoaded(DevToolsClient& page, const QString& part, quint16 port) {
    const auto target = nubilo::test::WaitDevToolsPage(
        port ? port : launcher_port_, [&](const QUrl& url) { return url.toString().contains(part); },
        part + " page", kSlowStepMs);
    if (!target || !page.Connect(*target)) return false;
    return WaitUntil(
        part + " page loaded",
        [&] { return page.Evaluate("document.readyState === 'complete'").value == QJsonValue(true); }, 60000);
}

void TestPageWindowsShipped::initTestCase() {
    QVERIFY2(nubilo::test::XDoTool({"version"}), "xdotool is needed (scripts/install-deps)");
    QVERIFY(nubilo::test::StartSessionService(ports_lock_, standin_, {}, launcher_port_, player_port_));
    QVERIFY2(nubilo::test::StartBundleLauncher(launcher_), "the bundle's launcher");
    QVERIFY(ConnectLoaded(store_, "/webui/index.html"));
    QVERIFY(WaitUntil(
        "the store's bridge",
        [&] { return store_.Evaluate("typeof window.nubiloCall === 'function'").value == QJsonValue(true); },
        kSlowStepMs));
}

void TestPageWindowsShipped::cleanupTestCase() {
    if (game_.IsConnected())
        game_.Evaluate("window.nubiloCall('request_quit', false, false).then(() => true)", 15000, true);
    game_.Disconnect();
    if (player_) WaitUntil([&] { return LogCount("shop", "player已退出") >= 1; }, kSlowStepMs);
    store_.Disconnect();
    if (launcher_.state() != QProcess::NotRunning) {
        launcher_.terminate();
        if (!launcher_.waitForFinished(10000)) launcher_.kill();
        launcher_.waitForFinished(5000);
    }
    openbox_.reset();
    nubilo::test::StopSessionService(ports_lock_, standin_,
                                     qEnvironmentVariable("NUBILO_BUILD_DIR") + "/e2e/page-windows");
}

void TestPageWindowsShipped::pageWindows_data() {
    QTest::addColumn<QString>("program");  // "launcher" or "player"
    QTest::addColumn<QString>("kind");     // launcher: "open_window", or a window type of open_new_window;
                                           // player: "dialog" (open_new_window 1), "wiki", "feedback"
    QTest::addColumn<QString>("url");      // the page the window shows, where the row chooses it
    QTest::addColumn<QString>("part");     // what its address holds, to find it
    QTest::addColumn<QString>("action");   // "escape" (a click into the page, then Escape), "close"
                                           // (window.close()), "route" (a route change first),
                                           // "second" (another page first); "call" (a bridge call,
                                           // then window.close()), "early call" (the same as the
                                           // page's script runs), "escape call" (the page's call on
                                           // Escape), "silenced" (window.close() after one of
                                           // kSilencedForms), "dialog" and "search" (Escape used by
                                           // the engine in a modal <dialog> or a search field)
    QTest::addColumn<int>("rounds");       // windows the row opens one after the other
    QTest::addColumn<bool>("manager");
    // Under the manager the launcher's rows come first: the game page's windows then open while
    // another program's window holds the keyboard, as when the user is elsewhere.
    for (const bool manager : {false, true}) {
        AddLauncherRows(manager, manager);
        AddPlayerRows(manager, manager);
    }
}

void TestPageWindowsShipped::pageWindows() {
    QFETCH(QString, program);
    QFETCH(QString, action);
    QFETCH(int, rounds);
    QFETCH(bool, manager);
    QVERIFY(nubilo::test::WindowManager::Want(openbox_, manager));
    calls_ = {};
    for (round_ = 0; round_ < rounds && !QTest::currentTestFailed(); ++round_) {
        if (program == "launcher")
            LauncherWindow();
        else
            PlayerWindow();
    }
    if (action == "call" || action == "escape call" || action == "early call") {
        qInfo("%d of %d calls in the log before their window closed", calls_.landed, calls_.made);
        QVERIFY2(
            calls_.landed == calls_.made && calls_.made == rounds,
            qPrintable(QString("%1 of %2 calls lost").arg(calls_.made - calls_.landed).arg(calls_.made)));
    }
}

void TestPageWindowsShipped::AddLauncherRows(bool manager, bool closes) {
    const QString wiki = "file:///webui/index.html#/wiki?wikiCode=sz-20200512";
    const QString member = WebPage("/memberservice/publicmember");
    const char* with = manager ? ", window manager" : "";
    for (const QString& kind : {QString("open_window"), QString("1")})
        for (const auto& [url, part] :
             {std::pair{wiki, QString("#/wiki")}, std::pair{member, QString("publicmember")}})
            QTest::addRow("launcher, %s, %s, click and Escape%s",
                          kind == "1" ? "open_new_window 1" : "open_window",
                          url.startsWith("file") ? "file page" : "web page", with)
                << "launcher" << kind << url << part << "escape" << 1 << manager;
    // Ten windows closed in the breath of a call, twenty with the rows under the manager.
    QTest::addRow("launcher, open_window, file page, call and window.close()%s", with)
        << "launcher"
        << "open_window" << wiki << "#/wiki"
        << "call" << 6 << manager;
    QTest::addRow("launcher, open_new_window 1, file page, call and window.close()%s", with)
        << "launcher"
        << "1" << wiki << "#/wiki"
        << "call" << 2 << manager;
    QTest::addRow("launcher, open_window, web page, call and window.close()%s", with)
        << "launcher"
        << "open_window" << member << "publicmember"
        << "call" << 2 << manager;
    QTest::addRow("launcher, open_window, file page, call before the bridge is up and window.close()%s", with)
        << "launcher"
        << "open_window" << wiki << "#/wiki"
        << "early call" << 4 << manager;
    QTest::addRow("launcher, open_window, file page, call on Escape%s", with)
        << "launcher"
        << "open_window" << wiki << "#/wiki"
        << "escape call" << 1 << manager;
    QTest::addRow("launcher, open_window, file page, silenced, window.close()%s", with)
        << "launcher"
        << "open_window" << wiki << "#/wiki"
        << "silenced" << Silenced(manager) << manager;
    QTest::addRow("launcher, open_window, file page, dialog, Escape twice%s", with)
        << "launcher"
        << "open_window" << wiki << "#/wiki"
        << "dialog" << 1 << manager;
    QTest::addRow("launcher, open_new_window 1, web page, search field, Escape twice%s", with)
        << "launcher"
        << "1" << member << "publicmember"
        << "search" << 1 << manager;
    if (!closes) return;
    QTest::newRow("launcher, open_new_window 1, file page, window.close()") << "launcher"
                                                                            << "1" << wiki << "#/wiki"
                                                                            << "close" << 1 << manager;
    QTest::newRow("launcher, open_new_window 1, file page, route change, window.close()")
        << "launcher"
        << "1" << wiki << "#/wiki"
        << "route" << 1 << manager;
    QTest::newRow("launcher, open_window, web page, route change, window.close()")
        << "launcher"
        << "open_window" << member << "publicmember"
        << "route" << 1 << manager;
    QTest::newRow("launcher, open_window, web page, second page, window.close()")
        << "launcher"
        << "open_window" << member << "publicmember"
        << "second" << 1 << manager;
}

void TestPageWindowsShipped::LauncherWindow() {
    QFETCH(QString, kind);
    QFETCH(QString, url);
    QFETCH(QString, part);
    QFETCH(QString, action);
    if (action == "early call") {
        // The page calls and closes as its bridge script runs, before the bridge is up: the call
        // waits for the bridge's first answer. Its window closes before it could be seen.
        const QString tag = QString("early call %1 %2").arg(round_).arg(QCoreApplication::applicationPid());
        const QString early =
            QString(
                "Object.defineProperty(window, 'nubiloCall', {configurable: true, set(call) {"
                " delete window.nubiloCall; window.nubiloCall = call; call('log', 2, %1); window.close(); "
                "}})")
                .arg(webshell::JsString(tag));
        const int closes = LogCount("shop", kCloseAsked);
        nubilo::test::EvaluateOrFail(store_, "open the window",
                                     QString("nubiloCall('open_window', JSON.stringify({url: %1, width: %2, "
                                             "height: %3, inject_code: %4})); true")
                                         .arg(webshell::JsString(url))
                                         .arg(kWindowSize.width())
                                         .arg(kWindowSize.height())
                                         .arg(webshell::JsString(early)),
                                     15000, true);
        QVERIFY(WaitUntil(
            "the window closed", [&] { return LogCount("shop", kCloseAsked) > closes && WindowGone(); },
            kSlowStepMs));
        CountCall("shop", tag);
        return;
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
    OpenAndClose(
        [&] { nubilo::test::EvaluateOrFail(store_, "open the window", call + "; true", 15000, true); },
        launcher_.processId(), launcher_port_, kWindowSize, part, action);
}

void TestPageWindowsShipped::ClickInto(DevToolsClient& page, qint64 pid, QSize size,
                                       std::optional<QPoint> click) {
    // Below the page's content and away from its controls, where the window stands now: a window
    // manager may place it after it was first seen; a click that landed elsewhere meanwhile is made
    // again.
    const auto focused = [&] { return page.Evaluate("document.hasFocus()").value == QJsonValue(true); };
    for (int attempt = 0; attempt < 3 && !focused(); ++attempt) {
        const std::optional<QRect> place = ProcessWindowSized(pid, size);
        QVERIFY(place);
        const QPoint at =
            click ? place->topLeft() + *click : QPoint(place->center().x(), place->bottom() - 30);
        QVERIFY(nubilo::test::ClickAt(at));
        WaitUntil(focused, attempt < 2 ? 10000 : 30000);
    }
    QVERIFY2(focused(), "the page has the keyboard after a click into it");
}

int TestPageWindowsShipped::PressEscapeUntil(const std::function<bool()>& done) {
    int presses = 0;
    while (presses < 3) {
        if (!nubilo::test::PressKeys("Escape")) return presses;
        ++presses;
        if (WaitUntil(done, 8000)) break;
    }
    return presses;
}

void TestPageWindowsShipped::OpenAndClose(const std::function<void()>& open, qint64 pid, quint16 port,
                                          QSize size, const QString& part, const QString& action,
                                          std::optional<QPoint> click) {
    open();
    QVERIFY(WaitUntil(
        "the window shown", [&] { return ProcessWindowSized(pid, size).has_value(); }, kSlowStepMs));
    DevToolsClient page;
    QVERIFY(ConnectLoaded(page, part, port));
    // Whatever the row's end, the window goes before the next row: a page may hold one at once.
    const auto closed_anyway = qScopeGuard([&] {
        if (WindowGone(pid, size)) return;
        // The shipped pages' bridge, or the stand-in's pages' own close.
        page.Evaluate("window.nubiloCall ? window.nubiloCall('close') : closeWindow(); true", 5000);
        WaitUntil([&] { return WindowGone(pid, size); }, 30000);
    });
    const QString log = LogOf(pid);
    const auto gone = [&] { return WindowGone(pid, size); };

    if (action == "escape" || action == "escape call") {
        // The page sees the key and leaves it; with "escape call" it calls the bridge on it.
        const QString tag = QString("escape call %1 %2").arg(round_).arg(QCoreApplication::applicationPid());
        nubilo::test::EvaluateOrFail(
            page, "watch the keys",
            QString("window.__keys = []; addEventListener('keydown', e => { %1; setTimeout(() => "
                    "__keys.push(e.key + ':' + e.defaultPrevented)); }); true")
                .arg(action == "escape" ? QString()
                                        : QString("if (e.key === 'Escape') window.nubiloCall('log', 2, %1)")
                                              .arg(webshell::JsString(tag))));
        ClickInto(page, pid, size, click);
        if (QTest::currentTestFailed()) return;
        const int presses = PressEscapeUntil(gone);
        QVERIFY2(gone(),
                 qPrintable(QString("not closed after %1 presses of Escape; the page saw %2")
                                .arg(presses)
                                .arg(page.Evaluate("JSON.stringify(window.__keys)").value.toString())));
        qInfo("closed after %d press(es)", presses);
        if (action == "escape call") CountCall(log, tag);
        return;
    }
    if (action == "dialog" || action == "search") {
        // The engine's own use of the key: it cancels the page's modal dialog, or clears the search
        // field that holds the keyboard (filling the page, so the click lands in it).
        const QString setup =
            action == "dialog"
                ? "(() => { const d = document.createElement('dialog'); d.id = 'used'; d.textContent = "
                  "'确认？';"
                  " document.body.append(d); d.showModal(); return d.open; })()"
                : "(() => { const q = document.createElement('input'); q.id = 'used'; q.type = 'search';"
                  " q.value = '云游戏'; q.style = 'position:fixed;left:0;top:0;width:100%;height:100%;"
                  "z-index:2147483647'; document.body.append(q); return true; })()";
        nubilo::test::EvaluateOrFail(page, "the page's " + action, setup);
        ClickInto(page, pid, size, click);
        if (QTest::currentTestFailed()) return;
        const QString used = action == "dialog" ? "!document.getElementById('used').open"
                                                : "document.getElementById('used').value === ''";
        const int kept_before = LogCount(log, kEscapeKept);
        PressEscapeUntil([&] { return gone() || LogCount(log, kEscapeKept) > kept_before; });
        QVERIFY2(!gone(), qPrintable("the window closed at the Escape the page's " + action + " used"));
        QVERIFY2(page.Evaluate(used).value == QJsonValue(true),
                 qPrintable("Escape did not reach the " + action));
        // The next Escape is the window's.
        const int presses = PressEscapeUntil(gone);
        QVERIFY2(gone(), qPrintable(QString("not closed after %1 more presses of Escape").arg(presses)));
        return;
    }
    if (action == "call") {
        const QString tag =
            QString("call then close %1 %2").arg(round_).arg(QCoreApplication::applicationPid());
        const bool shipped = part.startsWith("#/");
        if (shipped)
            QVERIFY(WaitUntil(
                "the page's bridge",
                [&] {
                    return page.Evaluate("window.nubiloBridge.then(bridge => !!bridge)").value ==
                           QJsonValue(true);
                },
                kSlowStepMs));
        page.Evaluate(CallThenClose(shipped, tag), 5000);
        QVERIFY2(WaitUntil(gone, 30000), "the window stayed after the call and window.close()");
        CountCall(log, tag);
        return;
    }
    if (action == "route") {
        const QString route = part.contains("#/wiki") ? "#/advice" : "#/elsewhere";
        nubilo::test::EvaluateOrFail(
            page, "change the route",
            QString("new Promise(done => { addEventListener('hashchange', () => done(history.length), "
                    "{once: true}); location.hash = %1; })")
                .arg(webshell::JsString(route)));
    } else if (action == "second") {
        page.Evaluate(
            QString("location.href = %1; true").arg(webshell::JsString(WebPage("/memberservice/wkmember"))));
        page.Disconnect();
        QVERIFY(ConnectLoaded(page, "wkmember", port));
    }
    const qint64 history = page.Evaluate("history.length").value.toInteger();
    const QString silenced = action == "silenced" ? kSilencedForms.value(round_) : QString();
    // The window goes with the page: the answer may not come.
    page.Evaluate(QString("%1; window.close(); true").arg(silenced), 5000);
    QVERIFY2(WaitUntil(gone, 30000),
             qPrintable(QString("window.close() ignored, history of %1%2")
                            .arg(history)
                            .arg(silenced.isEmpty() ? QString() : ", the page having done " + silenced)));
}

void TestPageWindowsShipped::CountCall(const QString& log, const QString& tag) {
    ++calls_.made;
    // The call's line, then the window's close.
    const QStringList lines = nubilo::test::LogLines(log);
    qsizetype call = -1, close = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString message = nubilo::test::MessageOf(lines[i]);
        if (message.contains("H5|" + tag)) call = i;
        if (message.contains(kCloseAsked)) close = i;
    }
    if (call >= 0 && call < close)
        ++calls_.landed;
    else
        qWarning("%s: %s", qPrintable(tag), call < 0 ? "not in the log" : "logged after the window closed");
}

bool TestPageWindowsShipped::StartSession() {
    nubilo::standin::QueueSettings queue;
    // One place in the server queue: the countdown page comes at the player's first poll.
    queue.account_length = 0;
    queue.server_length = 1;
    queue.instance_ready_ms = 1000;
    standin_->SetQueue(queue);
    const QString card = QString("document.querySelector('.store-card[data-game-id=\"%1\"]')").arg(kGameId);
    if (!WaitUntil(
            "game card shown", [&] { return store_.Evaluate("!!" + card).value == QJsonValue(true); },
            kSlowStepMs))
        return false;
    nubilo::test::EvaluateOrFail(store_, "select the game", card + ".click(); true", 15000, true);
    if (!WaitUntil(
            "play bar shown",
            [&] {
                return store_.Evaluate("!document.getElementById('store-play-bar').hidden").value ==
                       QJsonValue(true);
            },
            kSlowStepMs))
        return false;
    if (!(player_ = nubilo::test::PressPlay(store_, launcher_.processId(), 0, kSlowStepMs))) return false;
    if (!WaitUntil(
            "countdown page", [] { return LogCount("player", "可启动1") >= 1; }, kSlowStepMs))
        return false;
    // The enter button of the countdown page, clicked until the service hears of it.
    const auto entered = [&] { return LogCount("player", "游戏页面加入主窗口") >= 1; };
    for (int attempt = 0; attempt < 5 && !entered(); ++attempt) {
        const std::optional<QRect> window = MainWindowOf(player_);
        if (window) nubilo::test::ClickAt(window->topLeft() + nubilo::test::kEnterButtonCentre);
        WaitUntil(entered, 10000);
    }
    if (!entered()) {
        nubilo::test::FailAt("the game page never came", std::source_location::current());
        return false;
    }
    if (!ConnectLoaded(game_, "/webui/gameplay/index.html", player_port_)) return false;
    return WaitUntil(
        "the game page's bridge",
        [&] { return game_.Evaluate("typeof window.nubiloCall === 'function'").value == QJsonValue(true); },
        kSlowStepMs);
}

void TestPageWindowsShipped::AddPlayerRows(bool manager, bool closes) {
    const QString wiki = "file:///webui/index.html#/wiki?wikiCode=sz-20200512";
    const QString member = WebPage("/memberservice/publicmember");
    const char* with = manager ? ", window manager" : "";
    QTest::addRow("player, open_new_window 1, file page, click and Escape%s", with)
        << "player"
        << "dialog" << wiki << "#/wiki"
        << "escape" << 1 << manager;
    QTest::addRow("player, open_new_window 1, web page, click and Escape%s", with)
        << "player"
        << "dialog" << member << "publicmember"
        << "escape" << 1 << manager;
    QTest::addRow("player, wiki, click and Escape%s", with) << "player"
                                                            << "wiki" << QString() << "#/wiki"
                                                            << "escape" << 1 << manager;
    QTest::addRow("player, feedback, click and Escape%s", with) << "player"
                                                                << "feedback" << QString() << "#/advice"
                                                                << "escape" << 1 << manager;
    // Ten windows closed in the breath of a call, twenty with the rows under the manager.
    QTest::addRow("player, open_new_window 1, file page, call and window.close()%s", with)
        << "player"
        << "dialog" << wiki << "#/wiki"
        << "call" << 5 << manager;
    QTest::addRow("player, open_new_window 1, web page, call and window.close()%s", with)
        << "player"
        << "dialog" << member << "publicmember"
        << "call" << 2 << manager;
    QTest::addRow("player, wiki, call and window.close()%s", with) << "player"
                                                                   << "wiki" << QString() << "#/wiki"
                                                                   << "call" << 2 << manager;
    QTest::addRow("player, feedback, call and window.close()%s", with)
        << "player"
        << "feedback" << QString() << "#/advice"
        << "call" << 1 << manager;
    QTest::addRow("player, wiki, call on Escape%s", with) << "player"
                                                          << "wiki" << QString() << "#/wiki"
                                                          << "escape call" << 1 << manager;
    QTest::addRow("player, open_new_window 1, web page, silenced, window.close()%s", with)
        << "player"
        << "dialog" << member << "publicmember"
        << "silenced" << Silenced(manager) << manager;
    QTest::addRow("player, open_new_window 1, web page, dialog, Escape twice%s", with)
        << "player"
        << "dialog" << member << "publicmember"
        << "dialog" << 1 << manager;
    QTest::addRow("player, feedback, search field, Escape twice%s", with)
        << "player"
        << "feedback" << QString() << "#/advice"
        << "search" << 1 << manager;
    if (!closes) return;
    QTest::newRow("player, open_new_window 1, file page, route change, window.close()")
        << "player"
        << "dialog" << wiki << "#/wiki"
        << "route" << 1 << manager;
    QTest::newRow("player, open_new_window 1, web page, second page, window.close()")
        << "player"
        << "dialog" << member << "publicmember"
        << "second" << 1 << manager;
    QTest::newRow("player, wiki, window.close()") << "player"
                                                  << "wiki" << QString() << "#/wiki"
                                                  << "close" << 1 << manager;
}

void TestPageWindowsShipped::PlayerWindow() {
    QFETCH(QString, kind);
    QFETCH(QString, url);
    QFETCH(QString, part);
    QFETCH(QString, action);
    const QString& window = kind;
    if (!session_tried_) {
        session_tried_ = true;
        session_ = StartSession();
    }
    QVERIFY2(session_, "no game session");
    if (window == "dialog") {
        const QString call = QString("window.nubiloCall('open_new_window', 1, %1, %2, %3, 'x'); true")
                                 .arg(webshell::JsString(url))
                                 .arg(kWindowSize.width())
                                 .arg(kWindowSize.height());
        OpenAndClose([&] { nubilo::test::EvaluateOrFail(game_, "open the window", call, 15000, true); },
                     player_, player_port_, kWindowSize, part, action);
    } else if (window == "wiki") {
        // As the game page's help link opens it.
        const QString call =
            "window.nubiloCall('open_new_window', 6, 'file:///webui/index.html#/wiki?wikiCode=sz-20200512', "
            "940, "
            "700, 'Wiki'); true";
        OpenAndClose([&] { nubilo::test::EvaluateOrFail(game_, "open the wiki", call, 15000, true); },
                     player_, player_port_, kWikiSize, part, action);
    } else {
        // The settings panel's 意见反馈, with native clicks.
        const auto open = [&] {
            const std::optional<QRect> main = MainWindowOf(player_);
            QVERIFY(main);
            QVERIFY(
                nubilo::test::ClickAt(QPoint(main->right() + 1 - nubilo::test::kSettingsButtonFromRight.x(),
                                             main->y() + nubilo::test::kSettingsButtonFromRight.y())));
            std::optional<QRect> panel;
            QVERIFY(WaitUntil(
                "the settings panel",
                [&] { return (panel = ProcessWindowSized(player_, kSettingsSize)).has_value(); },
                kSlowStepMs));
            QVERIFY(nubilo::test::ClickAt(panel->topLeft() + nubilo::test::kSettingsSuggestionCentre));
        };
        OpenAndClose(open, player_, player_port_, kFeedbackSize, part, action);
    }
}

NUBILO_TEST_MAIN(TestPageWindowsShipped)
#include "tst_page_windows_shipped.moc"
