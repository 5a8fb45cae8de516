// A second start of the shipped launcher while it runs, as a user starts it (the bundle's Nubilo
// once more), with and without a window manager: the running launcher comes back on the display
// and active, whatever took it off (the user's minimise, or its own at a game's start), and the
// second start ends with status 0 without a window of its own, leaving the running one whole: a
// session played from it afterwards reports to it (its PlayerStarted read) and brings it back at
// the session's end. A launcher killed with SIGKILL leaves its lock file and its queue behind;
// started again, it runs; one that ends before it read a start's request leaves the start to go on
// as the launcher. One run of the launcher serves every row until it is killed, on the
// test's own display; the rows without a window manager come first, as the manager once up stays.
#include "config.h"
#include "devtools_client.h"
#include "display_input.h"
#include "fake_tool.h"
#include "isolation.h"
#include "mqueue.h"
#include "portslock.h"
#include "process_windows.h"
#include "session_service.h"
#include "standin.h"
#include "wait.h"
#include "window_manager.h"
#include "x_window.h"

#include "../common/log_lines.h"
#include "../player/enter_button.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <boost/interprocess/ipc/message_queue.hpp>

#include <algorithm>
#include <memory>
#include <optional>

#include <signal.h>

using nubilo::test::CountLogMessages;
using nubilo::test::DevToolsClient;
using nubilo::test::WaitUntil;

namespace {

// A program's start, a window, a page or a queue's poll on a busy machine; never waited out when
// the step comes.
constexpr int kSlowStepMs = 120000;

QString OutputDir() {
    return qEnvironmentVariable("NUBILO_BUILD_DIR") + "/e2e/second-start";
}

// The game page's own quit, as its 退出游戏 button calls it.
constexpr const char* kQuitGame = "window.nubiloCall('request_quit', false, false).then(() => true)";

// The player's PlayerStarted messages the launcher has read from its queue.
int PlayerStartedRead() {
    int count = 0;
    for (const QString& line : nubilo::test::LogLines("shop")) {
        const QString message = nubilo::test::MessageOf(line);
        if (message.startsWith("ShopMQ<= ") && message.contains("PlayerStarted")) ++count;
    }
    return count;
}

}  // namespace

class TestSecondStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void secondStart_data();
    void secondStart();
    void killedThenStartedAgain();
    void endedBeforeItRead();

private:
    // The bundle's launcher started as the user starts it, its store page connected, its window found.
    bool StartLauncher();
    // The launcher's window on the display, its store page with the keyboard.
    bool Shown();
    bool Active();
    // The user's minimise: Ctrl+M through the display, or the manager's as a task bar asks it.
    bool MinimiseAsUser(bool manager);
    // From the store's 开始游戏 up to the game page, its PlayerStarted read by the launcher.
    bool StartGame();
    // The game page's quit; true once the launcher has seen the player end.
    bool EndGame();
    // A second start while the launcher runs, its outcome checked; how long the running one took to
    // come back, -1 when it did not.
    qint64 SecondStartBringsBack(const QString& row);
    void Screenshot(const QString& name);

    std::unique_ptr<nubilo::test::PortsLock> ports_lock_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
    std::unique_ptr<nubilo::test::WindowManager> openbox_;
    QProcess launcher_;
    QProcess next_;  // a start that goes on where the running launcher ended before it read the request
    DevToolsClient store_;
    DevToolsClient game_;
    quint16 launcher_port_ = 0;
    quint16 player_port_ = 0;
    WId launcher_window_ = 0;
    qint64 player_ = 0;
    int shots_ = 0;
};

void TestSecondStart::Screenshot(const QString& name) {
    QGuiApplication::primaryScreen()->grabWindow(0).save(
        QString("%1/%2-%3.png").arg(OutputDir()).arg(++shots_, 2, 10, QChar('0')).arg(name));
}

void TestSecondStart::initTestCase() {
    QVERIFY(QDir().mkpath(OutputDir()));
    for (const QString& old : QDir(OutputDir()).entryList({"*.png", "*.log"}, QDir::Files))
        QFile::remove(OutputDir() + "/" + old);
    QVERIFY2(nubilo::test::XDoTool({"version"}), "xdotool is needed (scripts/install-deps)");
    nubilo::standin::QueueSettings queue;
    // One place in the server queue: the countdown page comes at the player's first poll.
    queue.account_length = 0;
    queue.server_length = 1;
    queue.instance_ready_ms = 1000;
    QVERIFY(nubilo::test::StartSessionService(ports_lock_, standin_, queue, launcher_port_, player_port_));
    // The user's setting that the launcher goes off the display while a game runs.
    zoru::SetIniInt("game_start_action", 0, "");
    QVERIFY(StartLauncher());
}

void TestSecondStart::cleanupTestCase() {
    if (player_ && nubilo::test::ProcessRuns(player_)) EndGame();
    game_.Disconnect();
    store_.Disconnect();
    for (QProcess* launcher : {&launcher_, &next_}) {
        if (launcher->state() == QProcess::NotRunning) continue;
        ::kill(pid_t(launcher->processId()), SIGCONT);
        launcher->terminate();
        if (!launcher->waitForFinished(10000)) launcher->kill();
        launcher->waitForFinished(5000);
    }
    openbox_.reset();
    nubilo::test::StopSessionService(ports_lock_, standin_, OutputDir());
}

bool TestSecondStart::StartLauncher() {
    if (!nubilo::test::StartBundleLauncher(launcher_)) return false;
    const auto target = nubilo::test::WaitDevToolsPage(
        launcher_port_, [](const QUrl& url) { return url.path().endsWith("/webui/index.html"); },
        "the store page on its debugging port", kSlowStepMs);
    if (!target || !store_.Connect(*target)) return false;
    const QString card = "document.querySelector('.store-card[data-game-id=\"1001\"]')";
    if (!WaitUntil(
            "game card shown", [&] { return store_.Evaluate("!!" + card).value == QJsonValue(true); },
            kSlowStepMs))
        return false;
    nubilo::test::EvaluateOrFail(store_, "select the game", card + ".click(); true", 15000, true);
    std::optional<std::pair<WId, QRect>> window;
    if (!WaitUntil(
            "the launcher's window",
            [&] { return (window = nubilo::test::LargestProcessWindow(launcher_.processId())).has_value(); },
            kSlowStepMs))
        return false;
    launcher_window_ = window->first;
    return true;
}

bool TestSecondStart::Shown() {
    return nubilo::test::Viewable(launcher_window_);
}

bool TestSecondStart::Active() {
    return store_.Evaluate("document.hasFocus()", 5000).value == QJsonValue(true);
}

bool TestSecondStart::MinimiseAsUser(bool manager) {
    if (manager) {
        if (!nubilo::test::MinimiseFromOutside(launcher_window_,
                                               nubilo::test::MinimiseRequest::WmChangeState))
            return false;
    } else if (!nubilo::test::FocusFromOutside(launcher_window_) || !nubilo::test::PressKeys("ctrl+m")) {
        return false;
    }
    return WaitUntil(
        "the launcher off the display", [&] { return !Shown(); }, kSlowStepMs);
}

bool TestSecondStart::StartGame() {
    const int reported = PlayerStartedRead();
    const int countdowns = CountLogMessages("player", "可启动1");
    const int joined = CountLogMessages("player", "游戏页面加入主窗口");
    if (!(player_ = nubilo::test::PressPlay(store_, launcher_.processId(), 0, kSlowStepMs))) return false;
    // What the player tells the launcher reaches it.
    if (!WaitUntil(
            "the player's PlayerStarted read by the launcher", [&] { return PlayerStartedRead() > reported; },
            kSlowStepMs))
        return false;
    if (!WaitUntil(
            "countdown page", [&] { return CountLogMessages("player", "可启动1") > countdowns; },
            kSlowStepMs))
        return false;
    // The countdown page's enter button, clicked through the display until the game page comes.
    const auto entered = [&] { return CountLogMessages("player", "游戏页面加入主窗口") > joined; };
    for (int attempt = 0; attempt < 5 && !entered(); ++attempt) {
        if (const auto window = nubilo::test::LargestProcessWindow(player_))
            nubilo::test::ClickAt(window->second.topLeft() + nubilo::test::kEnterButtonCentre);
        WaitUntil(entered, 10000);
    }
    if (!WaitUntil("the game page joined", std::function<bool()>(entered), kSlowStepMs)) return false;
    const auto target = nubilo::test::WaitDevToolsPage(
        player_port_, [](const QUrl& url) { return url.path().endsWith("/webui/gameplay/index.html"); },
        "the game page on the player's debugging port", kSlowStepMs);
    return target && game_.Connect(*target) &&
           WaitUntil(
               "the game page's bridge",
               [&] {
                   return game_.Evaluate("typeof window.nubiloCall === 'function'").value == QJsonValue(true);
               },
               kSlowStepMs);
}

bool TestSecondStart::EndGame() {
    const int ended = CountLogMessages("shop", "player已退出");
    game_.Evaluate(kQuitGame, 15000, true);
    game_.Disconnect();
    return WaitUntil(
        "the player ended", [&] { return CountLogMessages("shop", "player已退出") > ended; }, kSlowStepMs);
}

qint64 TestSecondStart::SecondStartBringsBack(const QString& row) {
    const int activations = CountLogMessages("shop", "激活窗口");
    QElapsedTimer clock;
    clock.start();
    qint64 back_ms = -1;
    const auto back = [&] {
        if (back_ms < 0 && Shown() && Active()) back_ms = clock.elapsed();
        return back_ms >= 0;
    };
    const nubilo::test::StartedAgain again = nubilo::test::StartBundleLauncherAgain(kSlowStepMs, back);
    const qint64 ended_ms = clock.elapsed();
    WaitUntil(back, kSlowStepMs);
    Screenshot(row + "-back");
    qInfo(
        "%s: the running launcher back on the display and active after %lld ms (%d activation(s)); the "
        "second start ended: %s after %lld ms, status %d, a window of its own: %s",
        qPrintable(row), back_ms, CountLogMessages("shop", "激活窗口") - activations,
        again.ended ? "yes" : "no", ended_ms, again.exit_code, again.own_window ? "yes" : "no");
    if (!again.started) nubilo::test::FailAt("the second start started", std::source_location::current());
    if (again.own_window)
        nubilo::test::FailAt("the second start showed a window of its own", std::source_location::current());
    else if (!again.ended)
        nubilo::test::FailAt("the second start did not end", std::source_location::current());
    else if (again.exit_code != 0)
        nubilo::test::FailAt(QString("the second start ended with status %1").arg(again.exit_code),
                             std::source_location::current());
    return back_ms;
}

void TestSecondStart::secondStart_data() {
    QTest::addColumn<bool>("in_session");
    QTest::addColumn<bool>("manager");
    for (const bool manager : {false, true}) {
        const char* with = manager ? ", window manager" : "";
        QTest::addRow("minimised by the user%s", with) << false << manager;
        QTest::addRow("in a session, off the display by the launcher%s", with) << true << manager;
    }
}

// The launcher off the display, by the user or by itself at a game's start; the user starts it
// again. In a session the game then goes on; the user minimises the store and ends the game, and
// the launcher comes back at the session's end.
void TestSecondStart::secondStart() {
    QFETCH(bool, in_session);
    QFETCH(bool, manager);
    const QString row = QString(QTest::currentDataTag()).replace(", ", "-").replace(' ', '-');
    QVERIFY(nubilo::test::WindowManager::Want(openbox_, manager));
    QVERIFY2(WaitUntil([&] { return Shown(); }, kSlowStepMs), "the launcher shown before the row");
    if (in_session) {
        QVERIFY(StartGame());
        QVERIFY2(
            WaitUntil(
                "the launcher off the display at the game's start", [&] { return !Shown(); }, kSlowStepMs),
            "the launcher stayed on the display while the game runs");
    } else {
        QVERIFY(MinimiseAsUser(manager));
    }
    Screenshot(row + "-off");
    const qint64 back_ms = SecondStartBringsBack(row);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(back_ms >= 0, "the running launcher not back on the display and active");
    if (in_session) {
        const auto player = nubilo::test::LargestProcessWindow(player_);
        QVERIFY2(player, "the game's window gone with the second start");
        QVERIFY2(nubilo::test::DrawnAbove(launcher_window_, player->first),
                 "the launcher back under the game");
        QVERIFY(MinimiseAsUser(manager));
        QVERIFY(EndGame());
        player_ = 0;
        QVERIFY2(WaitUntil(
                     "the launcher back at the session's end", [&] { return Shown(); }, kSlowStepMs),
                 "the launcher not back at the session's end");
        // The end-of-game page over the store, closed as the user closes it.
        DevToolsClient advice;
        const auto target = nubilo::test::WaitDevToolsPage(
            launcher_port_, [](const QUrl& url) { return url.fragment().startsWith("/advice"); },
            "the end-of-game page", kSlowStepMs);
        QVERIFY(target && advice.Connect(*target));
        Screenshot(row + "-session-ended");
        QVERIFY(WaitUntil(
            "the end-of-game page's 关闭",
            [&] {
                return advice.Evaluate("!!document.getElementById('advice-close')").value == QJsonValue(true);
            },
            kSlowStepMs));
        advice.Evaluate("document.getElementById('advice-close').click(); true", 5000, true);
        QVERIFY(WaitUntil(
            "the end-of-game page closed",
            [&] {
                const auto targets = nubilo::test::ListDevToolsTargets(launcher_port_);
                return targets && std::none_of(targets->begin(), targets->end(), [](const auto& t) {
                           return t.url.fragment().startsWith("/advice");
                       });
            },
            kSlowStepMs));
    }
}

// Killed with SIGKILL, the launcher leaves its lock file and its queue; the user starts it again
// and it runs: its store comes up and its queue is its own, as a second start of it shows.
void TestSecondStart::killedThenStartedAgain() {
    const std::string queue = zoru::QueueName(zoru::kShopQueue);
    ::kill(pid_t(launcher_.processId()), SIGKILL);
    QVERIFY(launcher_.waitForFinished(30000));
    store_.Disconnect();
    bool left = true;
    try {
        boost::interprocess::message_queue(boost::interprocess::open_only, queue.c_str());
    } catch (const boost::interprocess::interprocess_exception&) {
        left = false;
    }
    QVERIFY2(left, "the killed launcher's queue is not there");
    const int readers = CountLogMessages("shop", "MQ线程已启动");
    QVERIFY2(StartLauncher(), "the launcher started again");
    QVERIFY(WaitUntil(
        "its queue read", [&] { return CountLogMessages("shop", "MQ线程已启动") > readers; }, kSlowStepMs));
    QVERIFY(MinimiseAsUser(openbox_ != nullptr));
    const qint64 back_ms = SecondStartBringsBack("after-SIGKILL");
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(back_ms >= 0, "the launcher started again not back on the display and active");
}

// The running launcher holds its lock but reads nothing more (it is ending: stopped here, then
// killed); a start meanwhile asks it to show its window and waits; once the running one has gone
// without reading the request, that start goes on as the launcher.
void TestSecondStart::endedBeforeItRead() {
    const std::string queue = zoru::QueueName(zoru::kShopQueue);
    QVERIFY(::kill(pid_t(launcher_.processId()), SIGSTOP) == 0);
    QVERIFY(nubilo::test::StartBundleLauncher(next_));
    QVERIFY2(WaitUntil(
                 "the start's request waiting in the queue",
                 [&] { return zoru::WaitingMessages(queue) == 1U || next_.state() == QProcess::NotRunning; },
                 kSlowStepMs),
             "no request of the start in the running launcher's queue");
    QVERIFY2(next_.state() != QProcess::NotRunning,
             qPrintable(QString("the start ended (status %1) while its request waits unread in the queue")
                            .arg(next_.exitCode())));
    const int readers = CountLogMessages("shop", "MQ线程已启动");
    ::kill(pid_t(launcher_.processId()), SIGKILL);
    QVERIFY(launcher_.waitForFinished(30000));
    store_.Disconnect();
    QVERIFY(WaitUntil(
        "the start gone on as the launcher, its queue read",
        [&] {
            return CountLogMessages("shop", "MQ线程已启动") > readers ||
                   next_.state() == QProcess::NotRunning;
        },
        kSlowStepMs));
    QVERIFY2(next_.state() != QProcess::NotRunning, "the start ended without a launcher running");
    QVERIFY(WaitUntil(
        "its window", [&] { return nubilo::test::LargestProcessWindow(next_.processId()).has_value(); },
        kSlowStepMs));
    Screenshot("ended-before-it-read");
}

NUBILO_TEST_MAIN(TestSecondStart)
#include "tst_second_start.moc"
