// A minimise on a display without a window manager, as a user makes it in the shipped programs: the
// game's title-bar button and Ctrl+M in the player, Ctrl+M and the store's 最小化 in the launcher,
// each through the display. Nothing there carries a minimise out, so a window the program takes as
// minimised while the display still shows it would show a hidden page: the game's stream stopped,
// the store blank. Each row checks that the page is never hidden while its window is on the
// display, that the window leaves the display as the user asked (the store under the player is
// then within reach), and that the row's road back (the store's 开始游戏, the player's
// `active_window` command, a second start of the launcher, the queue's pass, the game's start)
// leaves the page visible and drawing. One run of the bundle's programs against the stand-in serves every
// row, on the test's own display: one session for the rows in the game, one more for each road
// into the game.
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
#include "x_window.h"

#include "hosts.h"

#include "../common/log_lines.h"
#include "../player/enter_button.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <memory>
#include <optional>

using nubilo::test::DevToolsClient;
using nubilo::test::WaitUntil;

namespace {

// What a step may take on a busy machine (two programs, their web engines and the stand-in on a
// few cores) before the test fails; never waited out when the step comes.
constexpr int kSlowStepMs = 120000;
// How long after a minimise the page and its window are watched beyond the window's leaving, and
// how long the window may take to leave (the program may be busy when the user's input comes).
constexpr int kWatchAfterMs = 1500;
constexpr int kLeaveMs = 30000;
// Frames the game page draws once back before it counts as drawing again.
constexpr int kFramesBack = 10;

QString BuildDir() {
    return qEnvironmentVariable("NUBILO_BUILD_DIR");
}

QString OutputDir() {
    return BuildDir() + "/e2e/minimise-bare-display";
}

int LogCount(const QString& stem, const QString& text) {
    int count = 0;
    for (const QString& line : nubilo::test::LogLines(stem))
        if (nubilo::test::MessageOf(line).contains(text)) ++count;
    return count;
}

// Sends `text` to a program's queue ("shop" or "game") as another local program does.
bool SendToQueue(const QString& queue, const QString& text) {
    QProcess mq;
    mq.start(BuildDir() + "/tools/nubilo-mq", {"send", queue, text});
    return WaitUntil([&] { return mq.state() == QProcess::NotRunning; }, 30000) &&
           mq.exitStatus() == QProcess::NormalExit && mq.exitCode() == 0;
}

// Whether a window manager names itself on the display's root window.
bool ManagerNamed() {
    QProcess xprop;
    xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
    xprop.waitForFinished(10000);
    return QString::fromLatin1(xprop.readAllStandardOutput()).contains("window id");
}

// What a watch over a page and its window saw.
struct Watch {
    int looks = 0;
    int hidden_on_screen = 0;  // the page hidden while its window stood on the display
    bool left_display = false;
};

// Looks at `page` and its window `window` until the window has left the display and `after_ms`
// more, or until `timeout_ms`: each look reads the page's visibility between two looks at the
// window, and counts it hidden on the display only when the window was viewable at both.
Watch WatchMinimise(DevToolsClient& page, WId window, int after_ms, int timeout_ms) {
    Watch watch;
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer since_left;
    WaitUntil(
        [&] {
            const bool before = nubilo::test::Viewable(window);
            const auto state = page.Evaluate("document.visibilityState", 5000);
            const bool after = nubilo::test::Viewable(window);
            ++watch.looks;
            if (before && after && state.ok && state.value.toString() == "hidden") ++watch.hidden_on_screen;
            if (!after && !since_left.isValid()) since_left.start();
            watch.left_display = since_left.isValid();
            return since_left.isValid() && since_left.elapsed() >= after_ms;
        },
        timeout_ms);
    return watch;
}

// The page's frame counter, -1 when it does not answer.
int Frames(DevToolsClient& game) {
    const auto frames = game.Evaluate("window.gameplay.frames");
    return frames.ok ? frames.value.toInt() : -1;
}

// Whether the game is back as the user sees it: the window on the display, the page visible and
// its frames counting on (`kFramesBack` more than at the first look).
bool GameDrawing(DevToolsClient& game, WId window, int timeout_ms) {
    int first = -1;
    return WaitUntil(
        [&] {
            if (!nubilo::test::Viewable(window)) return false;
            if (game.Evaluate("document.visibilityState").value.toString() != "visible") return false;
            const int frames = Frames(game);
            if (first < 0) first = frames;
            return frames >= first + kFramesBack;
        },
        timeout_ms);
}

bool PageVisible(DevToolsClient& page, WId window, int timeout_ms) {
    return WaitUntil(
        [&] {
            return nubilo::test::Viewable(window) &&
                   page.Evaluate("document.visibilityState").value.toString() == "visible";
        },
        timeout_ms);
}

// The centre of a page's element on the display, its view filling the window at `window` but for a
// 1-pixel margin (a menu bar above it, if any, counted from the view's height).
std::optional<QPoint> ElementOnDisplay(DevToolsClient& page, const QRect& window, const QString& selector) {
    const auto place = page.Evaluate(
        QString("(() => { const r = document.querySelector('%1').getBoundingClientRect();"
                " return {x: r.x + r.width / 2, y: r.y + r.height / 2, h: window.innerHeight}; })()")
            .arg(selector));
    if (!place.ok) return std::nullopt;
    const QJsonObject at = place.value.toObject();
    const int top = window.height() - 1 - at.value("h").toInt();
    return window.topLeft() + QPoint(1 + int(at.value("x").toDouble()), top + int(at.value("y").toDouble()));
}

}  // namespace

class TestMinimiseBareDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void launcherMinimised_data();
    void launcherMinimised();
    void gameMinimised_data();
    void gameMinimised();
    void minimisedBeforeTheGame_data();
    void minimisedBeforeTheGame();

private:
    QImage Screenshot(const QString& name);
    // The store's 开始游戏 starts a player; its window found.
    bool StartPlayer();
    // A click on the countdown page's enter button, through the display, as the service hears it.
    bool Enter();
    // Connects the game page once the player has joined it `joined` times in all, and waits for its
    // frames.
    bool ConnectGame(int joined);
    // Plays up to the running game: 开始游戏, the queue, the enter button; then its page.
    bool StartGame();
    // Quits the player and waits until the launcher has seen it end.
    bool EndGame();
    // The user's minimise of the player: its menu's key or its title bar's button.
    bool PressMinimise(bool by_key);
    // The player's game drawing on the display before a row begins; brought back otherwise.
    bool GameShown();

    std::unique_ptr<nubilo::test::PortsLock> ports_lock_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
    QProcess launcher_;
    quint16 launcher_port_ = 0;
    quint16 player_port_ = 0;
    DevToolsClient store_;
    WId launcher_window_ = 0;
    qint64 player_ = 0;
    WId player_window_ = 0;
    DevToolsClient game_;
    int shots_ = 0;
};

QImage TestMinimiseBareDisplay::Screenshot(const QString& name) {
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString path = QString("%1/%2-%3.png").arg(OutputDir()).arg(++shots_, 2, 10, QChar('0')).arg(name);
    picture.save(path);
    return picture.toImage();
}

void TestMinimiseBareDisplay::initTestCase() {
    QVERIFY(QDir().mkpath(OutputDir()));
    for (const QString& old : QDir(OutputDir()).entryList({"*.png", "*.log"}, QDir::Files))
        QFile::remove(OutputDir() + "/" + old);
    QVERIFY2(nubilo::test::XDoTool({"version"}), "xdotool is needed (scripts/install-deps)");
    QVERIFY2(!ManagerNamed(), "this test's display must have no window manager");

    nubilo::standin::QueueSettings queue;
    queue.account_length = 0;
    queue.server_length = 1;
    queue.instance_ready_ms = 1000;
    QVERIFY(nubilo::test::StartSessionService(ports_lock_, standin_, queue, launcher_port_, player_port_));

    QVERIFY2(nubilo::test::StartBundleLauncher(launcher_), "the bundle's launcher");
    const auto target = nubilo::test::WaitDevToolsPage(
        launcher_port_, [](const QUrl& url) { return url.path().endsWith("/webui/index.html"); },
        "store page on the launcher's debugging port", kSlowStepMs);
    QVERIFY(target);
    QVERIFY2(store_.Connect(*target), "store page's debugging socket");
    const QString card = QString("document.querySelector('.store-card[data-game-id=\"1001\"]')");
    QVERIFY(WaitUntil(
        "game card shown", [&] { return store_.Evaluate("!!" + card).value == QJsonValue(true); },
        kSlowStepMs));
    nubilo::test::EvaluateOrFail(store_, "select the game", card + ".click(); true", 15000, true);
    QVERIFY(WaitUntil(
        "play bar shown",
        [&] {
            return store_.Evaluate("!document.getElementById('store-play-bar').hidden").value ==
                   QJsonValue(true);
        },
        kSlowStepMs));
    QVERIFY(WaitUntil(
        "the store's minimise button shown",
        [&] {
            return store_.Evaluate("!document.querySelector('.store-window-button').hidden").value ==
                   QJsonValue(true);
        },
        kSlowStepMs));
    std::optional<std::pair<WId, QRect>> window;
    QVERIFY(WaitUntil(
        "the launcher's window",
        [&] { return (window = nubilo::test::LargestProcessWindow(launcher_.processId())).has_value(); },
        kSlowStepMs));
    launcher_window_ = window->first;
}

void TestMinimiseBareDisplay::cleanupTestCase() {
    EndGame();
    if (launcher_.state() != QProcess::NotRunning) {
        launcher_.terminate();
        if (!WaitUntil([&] { return launcher_.state() == QProcess::NotRunning; }, 30000)) launcher_.kill();
        launcher_.waitForFinished(5000);
    }
    nubilo::test::StopSessionService(ports_lock_, standin_, OutputDir());
}

void TestMinimiseBareDisplay::launcherMinimised_data() {
    QTest::addColumn<bool>("by_key");
    QTest::newRow("Ctrl+M") << true;
    QTest::newRow("the store's 最小化") << false;
}

// The launcher minimised by the user, its store alone on the display; back by a second start of the
// launcher, as the user makes it, which ends without a window of its own.
void TestMinimiseBareDisplay::launcherMinimised() {
    QFETCH(bool, by_key);
    const QString row = QTest::currentDataTag();
    QVERIFY2(PageVisible(store_, launcher_window_, kSlowStepMs), "the store shown before the row");
    const auto window = nubilo::test::ProcessWindowsById(launcher_.processId()).value(launcher_window_);
    if (by_key) {
        QVERIFY(nubilo::test::FocusFromOutside(launcher_window_));
        QVERIFY(nubilo::test::PressKeys("ctrl+m"));
    } else {
        const auto button = ElementOnDisplay(store_, window, ".store-window-button");
        QVERIFY(button);
        QVERIFY(nubilo::test::ClickAt(*button));
    }
    const Watch watch = WatchMinimise(store_, launcher_window_, kWatchAfterMs, kLeaveMs);
    Screenshot(row + "-launcher-minimised");
    qInfo("%s: %d looks, the store hidden on the display at %d; window off the display: %s", qPrintable(row),
          watch.looks, watch.hidden_on_screen, watch.left_display ? "yes" : "no");
    const int activations = LogCount("shop", "激活窗口");
    const nubilo::test::StartedAgain again = nubilo::test::StartBundleLauncherAgain(kSlowStepMs);
    qInfo("%s: the second start ended: %s, status %d, a window of its own: %s", qPrintable(row),
          again.ended ? "yes" : "no", again.exit_code, again.own_window ? "yes" : "no");
    QVERIFY2(again.ended && !again.own_window, "the second start went on beside the first");
    QCOMPARE(again.exit_code, 0);
    QVERIFY(WaitUntil(
        "the launcher asked back", [&] { return LogCount("shop", "激活窗口") > activations; }, kSlowStepMs));
    const bool back = PageVisible(store_, launcher_window_, kSlowStepMs);
    Screenshot(row + "-launcher-back");
    qInfo("%s: back and visible: %s", qPrintable(row), back ? "yes" : "no");
    QCOMPARE(watch.hidden_on_screen, 0);
    QVERIFY2(watch.left_display, "the launcher's window stayed on the display");
    QVERIFY2(back, "the store not visible after the second start");
}

bool TestMinimiseBareDisplay::StartPlayer() {
    if (!(player_ = nubilo::test::PressPlay(store_, launcher_.processId(), player_, kSlowStepMs)))
        return false;
    std::optional<std::pair<WId, QRect>> window;
    if (!WaitUntil(
            "the player's window",
            [&] { return (window = nubilo::test::LargestProcessWindow(player_)).has_value(); }, kSlowStepMs))
        return false;
    player_window_ = window->first;
    return true;
}

bool TestMinimiseBareDisplay::Enter() {
    const int entered = int(standin_->Requests(nubilo::standin::kStatPath).size());
    const QRect window = nubilo::test::ProcessWindowsById(player_).value(player_window_);
    if (!nubilo::test::ClickAt(window.topLeft() + nubilo::test::kEnterButtonCentre)) return false;
    return WaitUntil(
        "the enter click reported",
        [&] {
            const auto requests = standin_->Requests(nubilo::standin::kStatPath);
            for (qsizetype i = entered; i < requests.size(); ++i)
                if (requests[i].body.contains("game_15")) return true;
            return false;
        },
        kSlowStepMs);
}

bool TestMinimiseBareDisplay::ConnectGame(int joined) {
    game_.Disconnect();
    if (!WaitUntil(
            "game page joined", [&] { return LogCount("player", "游戏页面加入主窗口") >= joined; },
            kSlowStepMs))
        return false;
    const auto target = nubilo::test::WaitDevToolsPage(
        player_port_, [](const QUrl& url) { return url.path().endsWith("/webui/gameplay/index.html"); },
        "game page on the player's debugging port", kSlowStepMs);
    if (!target || !game_.Connect(*target)) return false;
    return WaitUntil(
        "stream drawing", [&] { return Frames(game_) > kFramesBack; }, kSlowStepMs);
}

bool TestMinimiseBareDisplay::StartGame() {
    const int countdowns = LogCount("player", "可启动1");
    const int joined = LogCount("player", "游戏页面加入主窗口");
    return StartPlayer() &&
           WaitUntil(
               "countdown page", [&] { return LogCount("player", "可启动1") > countdowns; }, kSlowStepMs) &&
           Enter() && ConnectGame(joined + 1);
}

bool TestMinimiseBareDisplay::EndGame() {
    if (!player_ || !nubilo::test::ProcessRuns(player_)) return true;
    const int ended = LogCount("shop", "player已退出");
    // The queue's quit, as the launcher sends it: also where a row before left no game page.
    if (!SendToQueue("game", R"({"cmd":"quit"})")) return false;
    // Until the launcher has seen the end: a player it still counts as running is asked back
    // rather than started anew.
    return WaitUntil(
        "the player ended", [&] { return LogCount("shop", "player已退出") > ended; }, kSlowStepMs);
}

bool TestMinimiseBareDisplay::PressMinimise(bool by_key) {
    if (!by_key) {
        const QRect window = nubilo::test::ProcessWindowsById(player_).value(player_window_);
        return nubilo::test::ClickAt(window.topLeft() + nubilo::test::kMinimiseButtonCentre);
    }
    return nubilo::test::FocusFromOutside(player_window_) && nubilo::test::PressKeys("ctrl+m");
}

bool TestMinimiseBareDisplay::GameShown() {
    if (!player_ && !StartGame()) return false;
    if (GameDrawing(game_, player_window_, 5000)) return true;
    // A row before failed: the game comes back as the launcher's 开始游戏 brings it.
    const bool back =
        SendToQueue("game", R"({"cmd":"active_window"})") && GameDrawing(game_, player_window_, kSlowStepMs);
    qInfo("not drawing before the row; after active_window visible and drawing: %s", back ? "yes" : "no");
    return back;
}

void TestMinimiseBareDisplay::gameMinimised_data() {
    QTest::addColumn<bool>("by_key");
    QTest::addColumn<bool>("back_by_store");
    QTest::newRow("Ctrl+M, back by 开始游戏") << true << true;
    QTest::newRow("title bar, back by 开始游戏") << false << true;
    QTest::newRow("Ctrl+M, back by active_window") << true << false;
    QTest::newRow("title bar, back by active_window") << false << false;
}

// The running game minimised by the user, then brought back: by a native click on the store's
// 开始游戏 (the launcher sends the player `active_window`), or by that command from another program.
void TestMinimiseBareDisplay::gameMinimised() {
    QFETCH(bool, by_key);
    QFETCH(bool, back_by_store);
    const QString row = QString(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY2(GameShown(), "the game drawing before the row");
    QVERIFY(PressMinimise(by_key));
    const Watch watch = WatchMinimise(game_, player_window_, kWatchAfterMs, kLeaveMs);
    Screenshot(row + "-minimised");
    qInfo("%s: %d looks, the game page hidden on the display at %d; window off the display: %s",
          qPrintable(row), watch.looks, watch.hidden_on_screen, watch.left_display ? "yes" : "no");
    QCOMPARE(watch.hidden_on_screen, 0);
    QVERIFY2(watch.left_display, "the player's window stayed on the display");

    bool asked_back = true;
    if (back_by_store) {
        // The store's 开始游戏 where the user sees it; where the player still covers it, the click
        // lands on the player.
        const auto launcher = nubilo::test::ProcessWindowsById(launcher_.processId()).value(launcher_window_);
        const auto play = ElementOnDisplay(store_, launcher, "#store-play");
        QVERIFY(play);
        QVERIFY(nubilo::test::ClickAt(*play));
    } else {
        asked_back = SendToQueue("game", R"({"cmd":"active_window"})");
    }
    const int frames_before = Frames(game_);
    const bool back = asked_back && GameDrawing(game_, player_window_, kSlowStepMs);
    Screenshot(row + "-back");
    qInfo("%s: back, visible and drawing: %s (frames %d -> %d)", qPrintable(row), back ? "yes" : "no",
          frames_before, Frames(game_));
    QVERIFY2(back, "the game not visible and drawing after the road back");
}

void TestMinimiseBareDisplay::minimisedBeforeTheGame_data() {
    QTest::addColumn<bool>("in_queue");
    QTest::newRow("in the queue, back at the pass") << true;
    QTest::newRow("while the game loads, back at the game's start") << false;
}

// A session of its own for each row: the player minimised with Ctrl+M in the server queue, brought
// back by the queue's pass; or after the enter click while the game loads, brought back by the
// game's start. Either way the game then shows drawing.
void TestMinimiseBareDisplay::minimisedBeforeTheGame() {
    QFETCH(bool, in_queue);
    const QString row = QString(QTest::currentDataTag()).replace(' ', '-');
    QVERIFY(EndGame());
    nubilo::standin::QueueSettings queue;
    queue.account_length = 0;
    queue.server_length = in_queue ? 1000 : 1;
    // Time for the minimise before the game starts.
    queue.instance_ready_ms = in_queue ? 1000 : 10000;
    standin_->SetQueue(queue);
    const int waits = LogCount("player", "排队状态：位置");
    const int countdowns = LogCount("player", "可启动1");
    const int joined = LogCount("player", "游戏页面加入主窗口");
    QVERIFY(StartPlayer());
    if (in_queue) {
        QVERIFY(WaitUntil(
            "server wait shown", [&] { return LogCount("player", "排队状态：位置") > waits; }, kSlowStepMs));
    } else {
        QVERIFY(WaitUntil(
            "countdown page", [&] { return LogCount("player", "可启动1") > countdowns; }, kSlowStepMs));
        QVERIFY(Enter());
    }
    QVERIFY(PressMinimise(true));
    const bool left = WaitUntil([&] { return !nubilo::test::Viewable(player_window_); }, kLeaveMs);
    Screenshot(row + "-minimised");
    qInfo("%s: window off the display: %s", qPrintable(row), left ? "yes" : "no");
    QVERIFY2(left, "the player's window stayed on the display");
    QCOMPARE(LogCount("player", "游戏页面加入主窗口"), joined);

    if (in_queue) {
        standin_->PassQueues();
        QVERIFY(WaitUntil(
            "countdown page", [&] { return LogCount("player", "可启动1") > countdowns; }, kSlowStepMs));
        QVERIFY2(WaitUntil([&] { return nubilo::test::Viewable(player_window_); }, kSlowStepMs),
                 "the player's window not back at the pass");
        QVERIFY(Enter());
    }
    QVERIFY(ConnectGame(joined + 1));
    const bool back = GameDrawing(game_, player_window_, kSlowStepMs);
    Screenshot(row + "-back");
    qInfo("%s: back, visible and drawing: %s", qPrintable(row), back ? "yes" : "no");
    QVERIFY2(back, "the game not visible and drawing after the road back");
}

NUBILO_TEST_MAIN(TestMinimiseBareDisplay)
#include "tst_minimise_bare_display.moc"
