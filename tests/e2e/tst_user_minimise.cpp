// The user's own minimise after the player came back, on the shipped programs under a window
// manager: the launcher and the player from the bundle against the stand-in, the store page driven
// through its debugging port. In each session the user minimises the player through the window
// manager while it waits in the queue, and the store's 开始游戏 or the queue's pass brings it back.
// A moment later (0.2, 0.5 or 1 s after the player is seen back) the user minimises it through the
// manager as a task bar asks it (`xdotool windowminimize`, or the EWMH request): the minimise
// stands, while the player looks after its window and after.
#include "devtools_client.h"
#include "fake_tool.h"
#include "isolation.h"
#include "portslock.h"
#include "routes.h"
#include "standin.h"
#include "toolblock_writer.h"
#include "wait.h"
#include "window_manager.h"
#include "x_window.h"

#include "hosts.h"

#include "../common/log_lines.h"

#include <QJsonValue>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>

#include <memory>

#include <signal.h>

using nubilo::test::CountLogMessages;
using nubilo::test::DevToolsClient;
using nubilo::test::WaitUntil;

namespace {

// A step of the programs (a start, a window, a page, a queue's poll) on a busy machine; never
// waited out when the step comes.
constexpr int kStepMs = 120000;
// The player's log line when it stops looking after its window once brought back.
constexpr const char* kWatchEnded = "窗口看护结束";

bool Shown(unsigned long id) {
    return nubilo::test::Viewable(id) && nubilo::test::WmState(id) == nubilo::test::kNormalState;
}

bool Iconic(unsigned long id) {
    return !nubilo::test::Viewable(id) && nubilo::test::WmState(id) == nubilo::test::kIconicState;
}

// The user's minimise through the window manager: xdotool's, or a task bar's EWMH request.
bool MinimiseAsTaskBar(unsigned long id, bool ewmh) {
    if (ewmh) return nubilo::test::MinimiseFromOutside(id, nubilo::test::MinimiseRequest::NetWmStateHidden);
    QProcess tool;
    tool.start("xdotool", {"windowminimize", QString::number(id)});
    return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace

class TestUserMinimise : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void userMinimiseAfterReturnStands_data();
    void userMinimiseAfterReturnStands();

private:
    // The player's window back by `road`, then minimised by the user `after_ms` later: empty when
    // the minimise stood, else what was seen. A failed step fails the test.
    QString MinimiseStands(const QString& road, const std::function<void()>& bring_back, unsigned long id,
                           int after_ms, bool ewmh);

    std::unique_ptr<nubilo::test::PortsLock> ports_lock_;
    std::unique_ptr<nubilo::standin::StandIn> standin_;
    std::unique_ptr<nubilo::test::WindowManager> openbox_;
    QProcess launcher_;
    DevToolsClient store_;
    quint16 launcher_port_ = 0;
    quint16 player_port_ = 0;
};

void TestUserMinimise::initTestCase() {
    if (const QString why = nubilo::test::WindowManager::Unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    ports_lock_ = std::make_unique<nubilo::test::PortsLock>();
    standin_ = std::make_unique<nubilo::standin::StandIn>();
    for (const quint16 port : {quint16(zoru::kApiPort), quint16(zoru::kTestWebPort)}) {
        QVERIFY(WaitUntil(
            QString("listen on port %1").arg(port), [&] { return standin_->Listen(port) == port; }, 60000));
    }
    const auto free_port = [] {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    };
    launcher_port_ = free_port();
    player_port_ = free_port();
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    fields.launcher_debug_port = launcher_port_;
    fields.player_debug_port = player_port_;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    openbox_ = std::make_unique<nubilo::test::WindowManager>();
    QVERIFY(openbox_->Start());
}

void TestUserMinimise::cleanupTestCase() {
    if (launcher_.state() != QProcess::NotRunning) {
        launcher_.terminate();
        if (!launcher_.waitForFinished(10000)) launcher_.kill();
        launcher_.waitForFinished(5000);
    }
    openbox_.reset();
    standin_.reset();
    nubilo::standin::RemoveToolBlock();
}

QString TestUserMinimise::MinimiseStands(const QString& road, const std::function<void()>& bring_back,
                                         unsigned long id, int after_ms, bool ewmh) {
    // The user minimised the player while it waits.
    if (!MinimiseAsTaskBar(id, false) ||
        !WaitUntil(
            road + ": minimised before", [&] { return Iconic(id); }, kStepMs))
        return "step failed";
    const int ended_before = CountLogMessages("player", kWatchEnded);
    bring_back();
    if (!WaitUntil(
            road + ": back", [&] { return Shown(id); }, kStepMs))
        return "step failed";
    // The user's own moment, not a wait for the program.
    nubilo::test::Idle(after_ms);
    if (!MinimiseAsTaskBar(id, ewmh)) {
        nubilo::test::FailAt(road + ": the minimise sent", std::source_location::current());
        return "step failed";
    }
    // Carried out by the manager; then either the program stops looking after the window, or the
    // window is back on the display, undone.
    if (!WaitUntil(
            road + ": minimised by the manager", [&] { return Iconic(id); }, kStepMs))
        return "step failed";
    // The watch lasts a few seconds at most.
    WaitUntil([&] { return CountLogMessages("player", kWatchEnded) > ended_before || Shown(id); }, 60000);
    if (Shown(id)) return "undone";
    if (CountLogMessages("player", kWatchEnded) == ended_before) return "no end of the watch logged";
    // How the watch ended: by the user's minimise, or before it came.
    const QStringList ends = nubilo::test::LogLines("player").filter(kWatchEnded);
    qInfo("%s: %s", qPrintable(road), qPrintable(nubilo::test::MessageOf(ends.last())));
    return Iconic(id) ? QString() : "not minimised at the watch's end";
}

void TestUserMinimise::userMinimiseAfterReturnStands_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<int>("after_ms");
    QTest::addColumn<bool>("ewmh");
    for (const char* road : {"开始游戏", "the pass"}) {
        QTest::addRow("%s, xdotool windowminimize 200 ms after", road) << QString(road) << 200 << false;
        QTest::addRow("%s, _NET_WM_STATE_HIDDEN 500 ms after", road) << QString(road) << 500 << true;
        QTest::addRow("%s, xdotool windowminimize 1 s after", road) << QString(road) << 1000 << false;
    }
}

// Each row a session of its own in the one run of the launcher: the player waits in the server
// queue, the user minimises it, `road` brings it back, and the user minimises it again.
void TestUserMinimise::userMinimiseAfterReturnStands() {
    QFETCH(QString, road);
    QFETCH(int, after_ms);
    QFETCH(bool, ewmh);
    if (launcher_.state() == QProcess::NotRunning) {
        QVERIFY2(nubilo::test::StartBundleLauncher(launcher_), "the bundle's launcher");
        const auto target = nubilo::test::WaitDevToolsPage(
            launcher_port_, [](const QUrl& url) { return url.path().endsWith("/webui/index.html"); },
            "the store page on its debugging port", kStepMs);
        QVERIFY(target);
        QVERIFY2(store_.Connect(*target), "the store page's debugging socket");
        const QString card = "document.querySelector('.store-card[data-game-id=\"1001\"]')";
        QVERIFY(WaitUntil(
            "game card shown", [&] { return store_.Evaluate("!!" + card).value == QJsonValue(true); },
            kStepMs));
        nubilo::test::EvaluateOrFail(store_, "select the game", card + ".click(); true", 15000, true);
    }
    const auto press_play = [&] {
        nubilo::test::EvaluateOrFail(store_, "press 开始游戏",
                                     "document.getElementById('store-play').click(); true", 15000, true);
    };
    // The server queue holds the player until it is passed.
    nubilo::standin::QueueSettings queue;
    queue.account_length = 0;
    queue.server_length = 1000;
    standin_->SetQueue(queue);
    const int waits_before = CountLogMessages("player", "排队状态：位置");
    const int passes_before = CountLogMessages("player", "可启动1");
    const int ended_before = CountLogMessages("shop", "player已退出");
    press_play();
    qint64 player = 0;
    QVERIFY(WaitUntil(
        "player started",
        [&] {
            const QList<pid_t> found = nubilo::test::ChildrenNamed(launcher_.processId(), "Nubiplayer");
            return (player = found.isEmpty() ? 0 : found.first()) != 0;
        },
        kStepMs));
    // The session ends with the row, whatever it found: the player asked to end, as the system does.
    auto end_player = qScopeGuard([&] {
        ::kill(pid_t(player), SIGTERM);
        WaitUntil(
            "player ended", [&] { return CountLogMessages("shop", "player已退出") > ended_before; }, kStepMs);
    });
    QVERIFY(WaitUntil(
        "queue wait shown", [&] { return CountLogMessages("player", "排队状态：位置") > waits_before; },
        kStepMs));
    unsigned long id = 0;
    QVERIFY(WaitUntil(
        "the player's window",
        [&] { return (id = nubilo::test::LargestManagedWindowOf(player)) != 0 && Shown(id); }, kStepMs));
    const auto pass = [&] {
        standin_->PassQueues();
        WaitUntil(
            "queue passed", [&] { return CountLogMessages("player", "可启动1") > passes_before; }, kStepMs);
    };
    const QString seen = MinimiseStands(road, road == "the pass" ? std::function<void()>(pass) : press_play,
                                        id, after_ms, ewmh);
    QVERIFY(!QTest::currentTestFailed());
    QVERIFY2(seen.isEmpty(), qPrintable("the user's minimise " + seen));
}

NUBILO_TEST_MAIN(TestUserMinimise)
#include "tst_user_minimise.moc"
