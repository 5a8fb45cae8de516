// A whole session as a user plays it: the launcher's store starts a game, the player passes the
// account queue and the server queue, the user enters the game, the stream runs and the user quits
// from the game page; then the same game once more in the same run of the service. On the way it opens the
// settings panel from the queue page, full screen and a web window in the game, and checks that each is
// drawn. Both programs run from the bundle; their pages are driven through the web engine's debugging ports
// the tool block gives them, the native clicks with xdotool. Each step leaves a screenshot of this test's own
// display in the build folder, beside both logs. Its rows play the session where the machine's OpenGL cannot
// be had (no GLX or EGL integration, a GL driver that does not load) and with the software rendering setting:
// the web views then draw without OpenGL; and as a user the store page signed in. Each row is a test run of
// its own.
#include "devtools_client.h"
#include "display_input.h"
#include "fake_tool.h"
#include "isolation.h"
#include "portslock.h"
#include "process_windows.h"
#include "routes.h"
#include "session_service.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "wait.h"
#include "window_manager.h"
#include "x_window.h"

#include "hosts.h"

#include "config.h"

#include "../common/log_lines.h"
#include "../player/enter_button.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTcpServer>
#include <QUrlQuery>

#include <memory>
#include <optional>

using nubilo::test::DevToolsClient;
using nubilo::test::LargestProcessWindow;
using nubilo::test::LogLines;
using nubilo::test::MessageOf;
using nubilo::test::ProcessWindowsById;
using nubilo::test::WaitUntil;

namespace {

constexpr const char* kGameId = "1001";
// The stand-in's queues: both hold two places, each place a 5 s poll of the player. A step's
// deadline is generous: a busy machine takes many seconds to start the player and show its window.
constexpr int kQueueStepMs = 60000;
// What any other step may take before the test fails, never waited out when the step comes: a
// program's start or end, a window, a page or the stream's start. Two programs, their web engines
// and the stand-in share the machine, which on two busy cores with software drawing has taken over
// 30 s for a step.
constexpr int kSlowStepMs = 120000;

QString BuildDir() {
    return qEnvironmentVariable("NUBILO_BUILD_DIR");
}
// The first row's pictures and logs in e2e; a later row run on its own ("wholeSession:row") keeps
// its own in a folder of the row's name there, since the runs may go side by side.
QString OutputDir() {
    const QString first = "wholeSession:as the machine draws";
    for (QString argument : QCoreApplication::arguments()) {
        if (argument.startsWith("wholeSession:") && argument != first)
            return BuildDir() + "/e2e/" + argument.section(':', 1).replace(' ', '-');
        if (argument == "minimisedBackAtThePass") return BuildDir() + "/e2e/minimised";
    }
    return BuildDir() + "/e2e";
}

// Lines of a log whose message holds `text`.
int LogCount(const QString& stem, const QString& text) {
    int count = 0;
    for (const QString& line : LogLines(stem))
        if (MessageOf(line).contains(text)) ++count;
    return count;
}

// The id of a running child process of `parent` named `name`; 0 when there is none.
qint64 ChildNamed(qint64 parent, const QString& name) {
    const QList<pid_t> found = nubilo::test::ChildrenNamed(parent, name);
    return found.isEmpty() ? 0 : found.first();
}

// Runs xdotool and gives its output; nothing when it fails.
std::optional<QString> XDoTool(const QStringList& args) {
    QProcess tool;
    tool.start("xdotool", args);
    if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// A native left click at a place of the display.
bool Click(const QPoint& at) {
    return XDoTool({"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "1"})
        .has_value();
}

// The settings button of the player's window at this place.
QPoint SettingsButtonOn(const QRect& window) {
    return QPoint(window.x() + window.width() - nubilo::test::kSettingsButtonFromRight.x(),
                  window.y() + nubilo::test::kSettingsButtonFromRight.y());
}

QList<QRect> ProcessWindows(qint64 pid) {
    return ProcessWindowsById(pid).values();
}

// The largest visible window of a process.
std::optional<QRect> ProcessWindow(qint64 pid) {
    const auto largest = LargestProcessWindow(pid);
    if (!largest) return std::nullopt;
    return largest->second;
}

// The largest visible window of a process, once it has one: a busy machine may map it a while after
// the step before it was logged.
std::optional<QRect> WaitProcessWindow(qint64 pid) {
    std::optional<QRect> place;
    WaitUntil(
        "the player's window (xdotool search --pid)",
        [&] { return (place = ProcessWindow(pid)).has_value(); }, kSlowStepMs);
    return place;
}

// A visible window of a process of this size.
std::optional<QRect> ProcessWindowSized(qint64 pid, const QSize& size) {
    for (const QRect& place : ProcessWindows(pid))
        if (place.size() == size) return place;
    return std::nullopt;
}

// Whether a window stands above another: the display lists its windows from the top one down (no
// window manager raises a window here, so a window shown again stays where it was in the stack).
bool Above(const QRect& upper, const QRect& lower) {
    QProcess tree;
    tree.start("xwininfo", {"-root", "-children"});
    if (!tree.waitForFinished(10000)) return false;
    const QStringList lines = QString::fromUtf8(tree.readAllStandardOutput()).split('\n');
    auto index = [&](const QRect& place) {
        const QString geometry =
            QString("%1x%2+%3+%4").arg(place.width()).arg(place.height()).arg(place.x()).arg(place.y());
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(geometry)) return i;
        return -1;
    };
    const int up = index(upper);
    const int down = index(lower);
    return up >= 0 && down >= 0 && up < down;
}

// Whether a part of the display shows a drawn picture: a window left black (or any one colour)
// has a handful of colours at most, a drawn page or panel many.
int Colours(const QImage& display, const QRect& part) {
    QSet<QRgb> seen;
    const QRect inside = part & display.rect();
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2) seen.insert(display.pixel(x, y));
    return int(seen.size());
}

// Connects `page` to the page whose path ends with `path` on the debugging port `port`.
bool ConnectPage(DevToolsClient& page, quint16 port, const QString& path, const QString& step) {
    const auto target = nubilo::test::WaitDevToolsPage(
        port, [&](const QUrl& url) { return url.path().endsWith(path); }, step + " on its debugging port",
        kSlowStepMs);
    if (!target) return false;
    if (page.Connect(*target)) return true;
    nubilo::test::FailAt(step + ": its debugging socket", std::source_location::current());
    return false;
}

// The page's quit ends its program, whose end the caller waits for: the call's answer may come
// first, or the page's socket may close before it is sent. A page connected to as it loads gets its
// bridge script first.
bool QuitFromPage(DevToolsClient& page, const QString& step) {
    if (!nubilo::test::WaitUntil(
            step + ": the page's bridge",
            [&] {
                return !page.IsConnected() ||
                       page.Evaluate("typeof window.nubiloCall === 'function'").value == QJsonValue(true);
            },
            kSlowStepMs))
        return false;
    const auto quit =
        page.Evaluate("window.nubiloCall('request_quit', false, false).then(() => true)", 15000, true);
    if (quit.ok || !page.IsConnected()) return true;
    QTest::qFail(qPrintable(step + ": " + quit.error), __FILE__, __LINE__);
    return false;
}

}  // namespace

class TestSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void wholeSession_data();
    void wholeSession();
    void minimisedBackAtThePass();

private:
    // Saves a picture of the whole display as e2e/<n>-<name>.png and gives it.
    QImage Screenshot(const QString& name);
    // Waits for the process's window of this size and until it shows a drawn picture, then takes the
    // screenshot `name`; its place, or nothing. A web window's page (`route`, with its close control
    // `close_id`) has first loaded and drawn a frame: until then the window may show anything.
    std::optional<QRect> ShownAndDrawn(qint64 pid, const QSize& size, const QString& name,
                                       const QString& route = {}, const QString& close_id = {});
    // Connects `page` to the player's page whose fragment starts with `route` once it has loaded and
    // shows its close control `close_id`.
    bool PageWithClose(DevToolsClient& page, const QString& route, const QString& close_id);
    // Clicks the close control `close_id` of the player's page whose fragment starts with `route`
    // and waits until the process's window of this size is gone.
    bool ClosedByItsPage(qint64 pid, const QSize& size, const QString& route, const QString& close_id);
    // A native click on the enter button of the player's countdown page; true once the service has
    // `entered` enter events.
    bool PressEnter(qint64 player, int entered);
    // Waits until the stand-in has received `count` requests of `path`; fails with `step` otherwise.
    bool WaitRequests(const QString& step, int count, const QString& path, int timeout_ms);
    int Requests(const QString& path) const { return static_cast<int>(standin_->Requests(path).size()); }
    // The statistics events the stand-in received, as their bodies.
    QStringList StatBodies() const;

    std::unique_ptr<nubilo::test::PortsLock> ports_lock_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
    QProcess launcher_;
    quint16 launcher_port_ = 0;
    quint16 player_port_ = 0;
    int shots_ = 0;
};

QImage TestSession::Screenshot(const QString& name) {
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString path = QString("%1/%2-%3.png").arg(OutputDir()).arg(++shots_, 2, 10, QChar('0')).arg(name);
    if (!picture.save(path)) nubilo::test::FailAt("screenshot " + path, std::source_location::current());
    return picture.toImage();
}

std::optional<QRect> TestSession::ShownAndDrawn(qint64 pid, const QSize& size, const QString& name,
                                                const QString& route, const QString& close_id) {
    std::optional<QRect> place;
    if (!WaitUntil(
            name + " shown", [&] { return (place = ProcessWindowSized(pid, size)).has_value(); },
            kSlowStepMs))
        return std::nullopt;
    if (!route.isEmpty()) {
        DevToolsClient page;
        if (!PageWithClose(page, route, close_id)) return std::nullopt;
        const QJsonValue framed = nubilo::test::EvaluateOrFail(
            page, name + ": two frames of its page",
            "new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))",
            kSlowStepMs);
        if (framed != QJsonValue(true)) return std::nullopt;
    }
    // A window's first page may stay blank for seconds on a busy machine: look again until it is
    // drawn, every quarter second (each look grabs the whole display), before the deadline fails it.
    QImage shot;
    int colours = 0;
    QElapsedTimer since_look;
    const bool drawn = WaitUntil(
        [&] {
            if (since_look.isValid() && since_look.elapsed() < 250) return false;
            since_look.start();
            shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            colours = Colours(shot, *place);
            return colours > 16;
        },
        60000);
    Screenshot(name);
    if (!drawn) {
        nubilo::test::FailAt(QString("%1: the window at (%2, %3) shows %4 colours after 60000 ms")
                                 .arg(name)
                                 .arg(place->x())
                                 .arg(place->y())
                                 .arg(colours),
                             std::source_location::current());
        return std::nullopt;
    }
    // Over the main window, not hidden behind it.
    const std::optional<QRect> main = ProcessWindow(pid);
    if (main && *main != *place && !Above(*place, *main)) {
        nubilo::test::FailAt(name + ": the window stands behind the main window",
                             std::source_location::current());
        return std::nullopt;
    }
    return place;
}

bool TestSession::ClosedByItsPage(qint64 pid, const QSize& size, const QString& route,
                                  const QString& close_id) {
    DevToolsClient page;
    if (!PageWithClose(page, route, close_id)) return false;
    // The page's window closes at once, its debugging socket with it: the answer may not come.
    page.Evaluate(QString("document.getElementById('%1').click(); true").arg(close_id), 5000, true);
    return WaitUntil(
        route + " window closed", [&] { return !ProcessWindowSized(pid, size); }, kSlowStepMs);
}

bool TestSession::PageWithClose(DevToolsClient& page, const QString& route, const QString& close_id) {
    const auto target = nubilo::test::WaitDevToolsPage(
        player_port_, [&](const QUrl& url) { return url.fragment().startsWith(route); },
        route + " page on the player's debugging port", kSlowStepMs);
    if (!target) return false;
    if (!page.Connect(*target)) {
        nubilo::test::FailAt(route + " page's debugging socket", std::source_location::current());
        return false;
    }
    // A busy machine may take many seconds for a new window's first load.
    const QString ready =
        QString("document.readyState === 'complete' && !!document.getElementById('%1')").arg(close_id);
    return WaitUntil(
        route + " page loaded", [&] { return page.Evaluate(ready).value == QJsonValue(true); }, 60000);
}

bool TestSession::PressEnter(qint64 player, int entered) {
    const std::optional<QRect> window = WaitProcessWindow(player);
    if (!window) {
        nubilo::test::FailAt("the player's window (xdotool search --pid)", std::source_location::current());
        return false;
    }
    const QPoint click = window->topLeft() + nubilo::test::kEnterButtonCentre;
    if (!XDoTool(
            {"mousemove", "--sync", QString::number(click.x()), QString::number(click.y()), "click", "1"}))
        return false;
    if (WaitUntil([&] { return StatBodies().filter("game_15").size() >= entered; }, kSlowStepMs)) return true;
    nubilo::test::FailAt(QString("enter pressed: no click reached the button at (%1, %2) of the window at "
                                 "(%3, %4), %5 x %6")
                             .arg(click.x())
                             .arg(click.y())
                             .arg(window->x())
                             .arg(window->y())
                             .arg(window->width())
                             .arg(window->height()),
                         std::source_location::current());
    return false;
}

bool TestSession::WaitRequests(const QString& step, int count, const QString& path, int timeout_ms) {
    if (standin_->WaitForRequestsInLoop(count, timeout_ms, path)) return true;
    nubilo::test::FailStep(step, timeout_ms, std::source_location::current());
    return false;
}

QStringList TestSession::StatBodies() const {
    QStringList bodies;
    for (const auto& request : standin_->Requests(nubilo::standin::kStatPath))
        bodies << QString::fromUtf8(request.body);
    return bodies;
}

void TestSession::initTestCase() {
    QVERIFY(QDir().mkpath(OutputDir()));
    for (const QString& old : QDir(OutputDir()).entryList({"*.png", "*.log"}, QDir::Files))
        QFile::remove(OutputDir() + "/" + old);
    QVERIFY2(XDoTool({"version"}), "xdotool is needed (scripts/install-deps)");

    nubilo::standin::QueueSettings queue;
    queue.account_length = 2;
    queue.server_length = 2;
    // Long enough for the enter click and a look at the loading display.
    queue.instance_ready_ms = 8000;
    QVERIFY(nubilo::test::StartSessionService(ports_lock_, standin_, queue, launcher_port_, player_port_));
}

void TestSession::cleanupTestCase() {
    if (launcher_.state() != QProcess::NotRunning) {
        launcher_.terminate();
        if (!launcher_.waitForFinished(10000)) launcher_.kill();
        launcher_.waitForFinished(5000);
    }
    nubilo::test::StopSessionService(ports_lock_, standin_, OutputDir());
}

void TestSession::wholeSession_data() {
    // What the programs find: the environment they inherit, the software rendering setting, and the
    // reason each program's log gives for drawing its views without OpenGL (empty: as the machine
    // allows, not looked at).
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("software_setting");
    QTest::addColumn<QString>("software_reason");
    // The same game once more after the first: the rows that only change how the views draw leave
    // it out, for the time of a test run.
    QTest::addColumn<bool>("play_again");
    // The user the store page signs in before the game; empty: a guest plays.
    QTest::addColumn<QString>("user");
    QTest::newRow("as the machine draws") << QStringList() << false << QString() << true << QString();
    QTest::newRow("no GLX or EGL") << QStringList{"QT_XCB_GL_INTEGRATION=none"} << false
                                   << QString("无法创建OpenGL上下文") << false << QString();
    // Mesa finds no driver in an empty folder: "libGL error: failed to load driver".
    QTest::newRow("GL driver not loading") << QStringList{"LIBGL_DRIVERS_PATH=" + OutputDir() + "/no-drivers"}
                                           << false << QString("无法创建OpenGL上下文") << false << QString();
    QTest::newRow("software rendering setting")
        << QStringList() << true << QString("设置了软件渲染") << false << QString();
    QTest::newRow("signed in") << QStringList() << false << QString() << false
                               << QString(nubilo::standin::kStandInUser);
}

void TestSession::wholeSession() {
    QFETCH(QStringList, environment);
    QFETCH(bool, software_setting);
    QFETCH(QString, software_reason);
    QFETCH(bool, play_again);
    QFETCH(QString, user);
    // The programs inherit the test's environment.
    for (const QString& variable : environment) {
        if (variable.startsWith("LIBGL_DRIVERS_PATH=")) QVERIFY(QDir().mkpath(variable.section('=', 1)));
        qputenv(qPrintable(variable.section('=', 0, 0)), variable.section('=', 1).toLocal8Bit());
    }
    if (software_setting) zoru::SetIniInt("use_software_opengl", 1, "");
    const auto drawn_in_software = [&](const QString& stem) {
        return LogCount(stem, "网页不用OpenGL绘制：" + software_reason);
    };

    // -- The launcher and its store page.
    QVERIFY2(nubilo::test::StartBundleLauncher(launcher_), "the bundle's launcher");
    QVERIFY(WaitUntil(
        "store page loaded", [] { return LogCount("shop", "首页加载完成") >= 1; }, 60000));
    if (!software_reason.isEmpty()) QCOMPARE(drawn_in_software("shop"), 1);

    const auto store_target = nubilo::test::WaitDevToolsPage(
        launcher_port_, [](const QUrl& url) { return url.path().endsWith("/webui/index.html"); },
        "store page on the launcher's debugging port");
    QVERIFY(store_target);
    DevToolsClient store;
    QVERIFY2(store.Connect(*store_target), "store page's debugging socket");
    const QString card = QString("document.querySelector('.store-card[data-game-id=\"%1\"]')").arg(kGameId);
    QVERIFY(WaitUntil(
        "game card shown", [&] { return store.Evaluate("!!" + card).value == QJsonValue(true); }, 20000));
    if (!user.isEmpty()) {
        // Signed in as the service's store page does once its login is done: it saves the login
        // record, and the launcher shows the user on the page. The page's bridge is up: its
        // catalogue came through it.
        const QString record = QJsonDocument(QJsonObject{{"userId", user}, {"nickname", "xiaoyun"}})
                                   .toJson(QJsonDocument::Compact);
        nubilo::test::EvaluateOrFail(
            store, "sign in",
            QString("window.nubiloCall('save_data', 'userInfo', %1).then(() => true)")
                .arg(QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact))
                         .mid(1)
                         .chopped(1)));
        QVERIFY(WaitUntil(
            "signed-in user shown",
            [&] {
                return store.Evaluate("document.getElementById('store-user').textContent").value == "xiaoyun";
            },
            kSlowStepMs));
    }
    Screenshot("store");
    nubilo::test::EvaluateOrFail(store, "select the game", card + ".click(); true", 15000, true);
    QVERIFY(WaitUntil(
        "play bar shown",
        [&] {
            return store.Evaluate("!document.getElementById('store-play-bar').hidden").value ==
                   QJsonValue(true);
        },
        kSlowStepMs));
    nubilo::test::EvaluateOrFail(store, "press 开始游戏",
                                 "document.getElementById('store-play').click(); true", 15000, true);

    // -- The player: account queue, lent account, server queue, countdown.
    qint64 player = 0;
    QVERIFY(WaitUntil(
        "player started", [&] { return (player = ChildNamed(launcher_.processId(), "Nubiplayer")) != 0; },
        kSlowStepMs));
    const QString account = nubilo::standin::kAccountQueuePath;
    QVERIFY(WaitRequests("account wait", 1, account, kQueueStepMs));
    QVERIFY(WaitUntil(
        "account wait shown", [] { return LogCount("player", "账号排队应答") >= 1; }, kSlowStepMs));
    nubilo::test::Idle(1000);
    Screenshot("account-wait");
    if (!software_reason.isEmpty()) QCOMPARE(drawn_in_software("player"), 1);

    // -- The settings panel, opened from the queue page with a native click, drawn; then closed.
    const std::optional<QRect> queue_window = WaitProcessWindow(player);
    QVERIFY2(queue_window, "the player's window (xdotool search --pid)");
    QVERIFY(Click(SettingsButtonOn(*queue_window)));
    const std::optional<QRect> panel = ShownAndDrawn(player, QSize(550, 525), "settings-from-queue");
    QVERIFY(panel);
    QVERIFY(Click(panel->topLeft() + nubilo::test::kSettingsCloseCentre));
    QVERIFY(WaitUntil(
        "settings panel closed", [&] { return !ProcessWindowSized(player, QSize(550, 525)); }, kSlowStepMs));
    QVERIFY(WaitRequests("lent account", 3, account, 2 * kQueueStepMs));
    QVERIFY(WaitUntil(
        "lent account taken", [] { return LogCount("player", "账号排队成功") >= 1; }, kSlowStepMs));
    nubilo::test::Idle(500);
    Screenshot("lent-account");
    const QString status = nubilo::standin::kQueryQueuePath;
    QVERIFY(WaitRequests("instance request", 1, nubilo::standin::kGameStartPath, kQueueStepMs));
    QVERIFY(WaitRequests("server wait", 1, status, kQueueStepMs));
    QVERIFY(WaitUntil(
        "server wait shown", [] { return LogCount("player", "排队状态：位置") >= 1; }, kSlowStepMs));
    nubilo::test::Idle(500);
    Screenshot("server-wait");
    QVERIFY(WaitRequests("start permitted", 3, status, 2 * kQueueStepMs));
    QVERIFY(WaitUntil(
        "countdown page", [] { return LogCount("player", "可启动1") >= 1; }, kSlowStepMs));
    nubilo::test::Idle(800);
    Screenshot("countdown");

    // -- The native click on the enter button, then the loading display.
    QVERIFY(PressEnter(player, 1));
    nubilo::test::Idle(500);
    Screenshot("loading");

    // -- The stream, shown: frames drawn and their rate reported each second.
    const auto game_target = nubilo::test::WaitDevToolsPage(
        player_port_, [](const QUrl& url) { return url.path().endsWith("/webui/gameplay/index.html"); },
        "game page on the player's debugging port", kSlowStepMs);
    QVERIFY(game_target);
    DevToolsClient game;
    QVERIFY2(game.Connect(*game_target), "game page's debugging socket");
    QVERIFY(WaitUntil(
        "stream running", [&] { return game.Evaluate("window.gameplay.running").value == QJsonValue(true); },
        kSlowStepMs));
    QVERIFY(WaitUntil(
        "2001 reported", [] { return LogCount("player", "[2001] {}") >= 1; }, kSlowStepMs));
    QVERIFY(WaitUntil(
        "frames drawn", [&] { return game.Evaluate("window.gameplay.frames").value.toInt() > 10; },
        kSlowStepMs));
    QVERIFY(WaitUntil(
        "a quality sample", [&] { return game.Evaluate("window.gameplay.fps").value.toInt() > 0; },
        kSlowStepMs));
    Screenshot("stream");

    // -- Full screen by the page's 全屏, the window drawn there; then back by the same button.
    nubilo::test::EvaluateOrFail(game, "press 全屏",
                                 "document.getElementById('switch-full-screen').click(); true", 15000, true);
    QVERIFY(WaitUntil(
        "full screen", [] { return LogCount("player", "开启全屏") >= 1; }, kSlowStepMs));
    QElapsedTimer since_look;
    QVERIFY(WaitUntil(
        "the full-screen window drawn",
        [&] {
            if (since_look.isValid() && since_look.elapsed() < 250) return false;
            since_look.start();
            const std::optional<QRect> window = ProcessWindow(player);
            return window && Colours(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), *window) > 16;
        },
        60000));
    Screenshot("full-screen");
    nubilo::test::EvaluateOrFail(game, "press 全屏 again",
                                 "document.getElementById('switch-full-screen').click(); true", 15000, true);
    QVERIFY(WaitUntil(
        "full screen left", [] { return LogCount("player", "取消全屏") >= 1; }, kSlowStepMs));

    // -- A web window opened in the game (the wiki, as the game page's help link opens it), drawn;
    // then closed by its page's own close control.
    nubilo::test::EvaluateOrFail(game, "open the wiki window",
                                 // The title "Wiki中心", written in escapes: the expression travels as ASCII.
                                 "window.nubiloCall('open_new_window', 6, "
                                 "'file:///webui/index.html#/wiki?wikiCode=sz-20200512', 940, 700,"
                                 " 'Wiki\\u4e2d\\u5fc3'); true",
                                 15000, true);
    QVERIFY(ShownAndDrawn(player, QSize(940, 700), "wiki-in-game", "/wiki", "wiki-close"));
    QVERIFY(ClosedByItsPage(player, QSize(940, 700), "/wiki", "wiki-close"));

    // -- The feedback window (意见反馈), opened in the game from the settings panel with native
    // clicks, drawn; then closed by its page's own close control.
    const std::optional<QRect> game_window = WaitProcessWindow(player);
    QVERIFY(game_window);
    QVERIFY(Click(SettingsButtonOn(*game_window)));
    const std::optional<QRect> game_panel = ShownAndDrawn(player, QSize(550, 525), "settings-in-game");
    QVERIFY(game_panel);
    QVERIFY(Click(game_panel->topLeft() + nubilo::test::kSettingsSuggestionCentre));
    QVERIFY(ShownAndDrawn(player, QSize(605, 658), "feedback-in-game", "/advice", "advice-close"));
    QVERIFY(ClosedByItsPage(player, QSize(605, 658), "/advice", "advice-close"));

    // -- Quit from the game page.
    const int queue_requests_before_quit =
        Requests(account) + Requests(status) + Requests(nubilo::standin::kGameStartPath);
    QVERIFY(QuitFromPage(game, "quit from the game page"));
    const QString exited = "player已退出，退出码：0，退出状态：0";
    QVERIFY(WaitUntil(
        "player ended", [&] { return LogCount("shop", "player已退出") >= 1; }, kSlowStepMs));
    QCOMPARE(LogCount("shop", exited), 1);
    QVERIFY(WaitUntil(
        "gameClosedTotally on the store page",
        [&] {
            const auto calls = store.Evaluate(
                "JSON.stringify(window.storeCalls.filter(c => c.name === 'gameClosedTotally').map(c => "
                "c.args))");
            return calls.ok && calls.value.toString().contains(kGameId);
        },
        kSlowStepMs));
    Screenshot("after-quit");

    // -- What the service saw.
    QCOMPARE(Requests(account), 3);
    QCOMPARE(Requests(nubilo::standin::kGameStartPath), 1);
    QVERIFY(Requests(status) >= 3);
    QCOMPARE(Requests(account) + Requests(status) + Requests(nubilo::standin::kGameStartPath),
             queue_requests_before_quit);
    QVERIFY(!StatBodies().filter("game_26").isEmpty());
    // The session was the signed-in user's from the store's start on (a guest's without one): the
    // start information asked for, the session's record (the account queue names its user) and
    // the player's own requests.
    const QString player_user = user.isEmpty() ? QString("0") : user;
    const auto start_infos = standin_->Requests(nubilo::standin::kStartInfoPath);
    QCOMPARE(start_infos.size(), 1);
    QCOMPARE(QUrlQuery(start_infos.first().query).queryItemValue("userId"), player_user);
    for (const QString& path : {account, status})
        for (const auto& request : standin_->Requests(path))
            QCOMPARE(QString::fromUtf8(request.Header("userId")), player_user);

    if (!play_again) return;

    // -- The same game again in the same run of the service: its page asks for its instance while
    // the server queue still holds the session, yet its game shows as the first did.
    nubilo::standin::QueueSettings again;
    again.account_length = 0;
    again.server_length = 1;
    again.instance_ready_ms = 1000;
    standin_->SetQueue(again);
    nubilo::test::EvaluateOrFail(store, "press 开始游戏 again",
                                 "document.getElementById('store-play').click(); true", 15000, true);
    qint64 second = 0;
    QVERIFY(WaitUntil(
        "second player started",
        [&] { return (second = ChildNamed(launcher_.processId(), "Nubiplayer")) != 0 && second != player; },
        kSlowStepMs));
    QVERIFY(WaitUntil(
        "second countdown page", [] { return LogCount("player", "可启动1") >= 2; }, 2 * kQueueStepMs));
    nubilo::test::Idle(800);
    QVERIFY(PressEnter(second, 2));
    QVERIFY(WaitUntil(
        "second stream reported", [] { return LogCount("player", "[2001] {}") >= 2; }, 60000));
    QVERIFY(WaitUntil(
        "second game page shown", [] { return LogCount("player", "游戏页面加入主窗口") >= 2; }, kSlowStepMs));
    const auto second_target = nubilo::test::WaitDevToolsPage(
        player_port_, [](const QUrl& url) { return url.path().endsWith("/webui/gameplay/index.html"); },
        "second game page on the player's debugging port", kSlowStepMs);
    QVERIFY(second_target);
    DevToolsClient second_game;
    QVERIFY2(second_game.Connect(*second_target), "second game page's debugging socket");
    QVERIFY(WaitUntil(
        "second stream running",
        [&] { return second_game.Evaluate("window.gameplay.running").value == QJsonValue(true); },
        kSlowStepMs));
    QVERIFY(WaitUntil(
        "second session's frames drawn",
        [&] { return second_game.Evaluate("window.gameplay.frames").value.toInt() > 10; }, kSlowStepMs));
    QVERIFY(WaitUntil(
        "second session's quality sample",
        [&] { return second_game.Evaluate("window.gameplay.fps").value.toInt() > 0; }, kSlowStepMs));
    Screenshot("second-stream");
    QVERIFY(QuitFromPage(second_game, "quit the second game"));
    QVERIFY(WaitUntil(
        "second player ended", [&] { return LogCount("shop", exited) >= 2; }, kSlowStepMs));
}

// Sessions one after another in one run of the launcher under a window manager, as a user plays
// them: each player is minimised with its own title-bar button while it waits in a queue, and the
// pass of that queue brings it back; each session's end brings the launcher back. In the first
// session and in every later one, where the launcher still shows the feedback window (意见反馈) of
// the session before.
void TestSession::minimisedBackAtThePass() {
    if (const QString why = nubilo::test::WindowManager::Unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    if (launcher_.state() != QProcess::NotRunning) {
        launcher_.terminate();
        QVERIFY(launcher_.waitForFinished(30000));
    }
    nubilo::test::WindowManager openbox;
    QVERIFY(openbox.Start());

    QVERIFY2(nubilo::test::StartBundleLauncher(launcher_), "the bundle's launcher");
    DevToolsClient store;
    QVERIFY(ConnectPage(store, launcher_port_, "/webui/index.html", "the store page"));
    const QString card = QString("document.querySelector('.store-card[data-game-id=\"%1\"]')").arg(kGameId);
    QVERIFY(WaitUntil(
        "game card shown", [&] { return store.Evaluate("!!" + card).value == QJsonValue(true); },
        kSlowStepMs));
    nubilo::test::EvaluateOrFail(store, "select the game", card + ".click(); true", 15000, true);
    std::optional<std::pair<WId, QRect>> launcher_window;
    QVERIFY(WaitUntil(
        "the launcher's window",
        [&] { return (launcher_window = LargestProcessWindow(launcher_.processId())).has_value(); },
        kSlowStepMs));
    const WId launcher_id = launcher_window->first;

    // On the display as the user sees it: mapped, in the window manager's normal state.
    const auto shown = [](WId id) {
        return nubilo::test::Viewable(id) && nubilo::test::WmState(id) == nubilo::test::kNormalState;
    };
    const auto iconic = [](WId id) {
        return !nubilo::test::Viewable(id) && nubilo::test::WmState(id) == nubilo::test::kIconicState;
    };
    // Each queue, the first session of each kind and later ones: the queue holds the user until the
    // window is minimised, then passes at the player's next poll.
    const bool in_account_queue[] = {false, true, false, true};
    const QString exited = "player已退出";
    QStringList players_lost;
    QStringList launchers_lost;
    qint64 player = 0;
    int played = 0;
    for (const bool account : in_account_queue) {
        const QString session =
            QString("session %1 (%2 queue)").arg(++played).arg(account ? "account" : "server");
        nubilo::standin::QueueSettings queue;
        queue.account_length = account ? 1000 : 0;
        queue.server_length = account ? 0 : 1000;
        standin_->SetQueue(queue);
        const QString waiting = account ? "账号排队应答" : "排队状态：位置";
        const QString passed = account ? "账号排队成功" : "可启动1";
        const int waits_before = LogCount("player", waiting);
        const int passes_before = LogCount("player", passed);
        const int ended_before = LogCount("shop", exited);
        nubilo::test::EvaluateOrFail(store, session + ": press 开始游戏",
                                     "document.getElementById('store-play').click(); true", 15000, true);
        const qint64 before = player;
        QVERIFY(WaitUntil(
            session + ": player started",
            [&] {
                return (player = ChildNamed(launcher_.processId(), "Nubiplayer")) != 0 && player != before;
            },
            kSlowStepMs));
        QVERIFY(WaitUntil(
            session + ": queue wait shown", [&] { return LogCount("player", waiting) > waits_before; },
            kSlowStepMs));
        std::optional<std::pair<WId, QRect>> window;
        QVERIFY(WaitUntil(
            session + ": the player's window",
            [&] { return (window = LargestProcessWindow(player)).has_value(); }, kSlowStepMs));
        const WId id = window->first;
        QVERIFY(WaitUntil(
            session + ": the player's window shown", [&] { return shown(id); }, kSlowStepMs));

        // The user's click on the minimise button; a window the manager placed after it was looked
        // up is looked up again.
        for (int attempt = 1; attempt <= 3 && !iconic(id); ++attempt) {
            if (const auto now = LargestProcessWindow(player); now && now->first == id) window = now;
            QVERIFY(nubilo::test::ClickAt(window->second.topLeft() + nubilo::test::kMinimiseButtonCentre));
            WaitUntil([&] { return iconic(id); }, attempt < 3 ? 5000 : kSlowStepMs);
        }
        QVERIFY2(iconic(id), qPrintable(session + ": not minimised by its button"));

        standin_->PassQueues();
        QVERIFY(WaitUntil(
            session + ": queue passed", [&] { return LogCount("player", passed) > passes_before; },
            kQueueStepMs));
        // Back while its countdown runs: the player ends when it runs out.
        WaitUntil([&] { return shown(id) || LogCount("shop", exited) > ended_before; }, kQueueStepMs);
        if (!shown(id) || LogCount("shop", exited) > ended_before) players_lost << session;
        Screenshot(QString("session-%1-passed").arg(played));

        if (LogCount("shop", exited) == ended_before) {
            DevToolsClient game;
            QVERIFY(
                ConnectPage(game, player_port_, "/webui/gameplay/index.html", session + ": the game page"));
            QVERIFY(QuitFromPage(game, session + ": quit from the game page"));
        }
        QVERIFY(WaitUntil(
            session + ": player ended", [&] { return LogCount("shop", exited) > ended_before; },
            2 * kSlowStepMs));
        // The player's end brings the launcher back, then shows the feedback window over it.
        QVERIFY(WaitUntil(
            session + ": the launcher asked back", [&] { return LogCount("shop", "激活窗口") >= played; },
            kSlowStepMs));
        if (!WaitUntil([&] { return shown(launcher_id); }, kSlowStepMs / 4)) launchers_lost << session;
        Screenshot(QString("session-%1-ended").arg(played));
    }
    QVERIFY2(players_lost.isEmpty() && launchers_lost.isEmpty(),
             qPrintable(QString("%1 players of %2 not back at the pass (%3); %4 launchers not back at the "
                                "session's end (%5)")
                            .arg(players_lost.size())
                            .arg(played)
                            .arg(players_lost.join(", "))
                            .arg(launchers_lost.size())
                            .arg(launchers_lost.join(", "))));
}

NUBILO_TEST_MAIN(TestSession)
#include "tst_session.moc"
