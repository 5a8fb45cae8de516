// The game page's report that the game runs, sent while the session still queued: the player does
// not take it then (the instance may be an earlier session's), and the page sends it only once. The
// game must still show once the user enters it: the player asks the page.
#include "isolation.h"
#include "log.h"
#include "mainwindow.h"
#include "msgbox_answer.h"
#include "mywebengineview.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "startup.h"
#include "wait.h"
#include "web_helpers.h"
#include "window_hooks.h"
#include "window_session.h"
#include "zoruwidget.h"

#include "../../common/mq_peer.h"

#include <QAbstractButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>

class TestPlayerReady : public QObject {
    Q_OBJECT

private slots:
    void init() { zoru::detail::ResetLineBudgets(); }
    void initTestCase();
    void cleanupTestCase();
    void reportWhileQueuing();

private:
    nubilo::test::ServiceStandIn standin_;
    // Boxes the session may raise are answered, so none holds the test.
    nubilo::test::MsgBoxAnswers answers_;
    // The page's session: its arguments (user and game) come from the service.
    std::unique_ptr<Service> service_;
    MainWindow* window_ = nullptr;
};

void TestPlayerReady::initTestCase() {
    QVERIFY(standin_.Start());
    nubilo::test::UseSourceWebUi();
    service_ = std::make_unique<Service>();
    // The page's bridge is the player's own.
    InstallPlayerHooks();
    g_game_arguments.game_id = 1001;
    zoru::SetRecordText(g_game_arguments.uid, std::string(nubilo::standin::kStandInUser));
    // A session without a time limit: with the default of none left, the play-time check's tick
    // (1 s) ends a running game with the end-of-time box, which a busy machine reaches mid-test.
    g_game_arguments.duration = -1;
    // The account queue holds the session until the test lets it pass.
    nubilo::standin::QueueSettings waiting;
    waiting.account_length = 100000;
    waiting.instance_ready_ms = 0;
    standin_->SetQueue(waiting);
    // Polled by the test: no request of the session comes between the report and its look.
    MainWindow::account_poll_ms = 3600000;
    MainWindow::status_poll_ms = 200;
    MainWindow::countdown_ms = 3600000;
    nubilo::test::RemoveAllQueues();
    nubilo::test::Mq(6, {"create", "shop"});
    InstallMainWindowHooks();
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    QVERIFY(hooks.create_main_window(0));
    window_ = static_cast<MainWindow*>(hooks.main_window());
}

void TestPlayerReady::cleanupTestCase() {
    nubilo::test::RemoveAllQueues();
    GetPlayerWindowHooks().destroy_main_window();
    GetPlayerWindowHooks() = PlayerWindowHooks();
    service_.reset();
    standin_.Stop();
}

void TestPlayerReady::reportWhileQueuing() {
    GetPlayerWindowHooks().show_main_window();
    QVERIFY(nubilo::test::WaitGamePageHost(window_, 30000));
    auto* host = qobject_cast<ZoruWidget*>(window_->game_widget);
    QVERIFY(host);
    QWebEnginePage* page = host->view()->page();
    QVERIFY(nubilo::test::WaitJs(
        page, "typeof window.gameplay === 'object' && document.readyState === 'complete'", 30000));

    // An instance of the user's game comes up while the session still waits for an account: the
    // page sends its one report, which the session leaves.
    const QString ignored = "尚未进入游戏，忽略游戏画面就绪通知";
    const int before = nubilo::test::LogCount(ignored);
    standin_->PermitStart(nubilo::standin::kStandInUser, "1001");
    QVERIFY(nubilo::test::WaitUntil(
        "the page's report left", [&] { return nubilo::test::LogCount(ignored) > before; }, 30000));
    QCOMPARE(nubilo::test::RunJs(page, "window.gameplay.running").toBool(), true);
    auto* pages = window_->findChild<QStackedWidget*>("stackedWidget");
    QVERIFY(pages->currentWidget() != host);

    // The queues pass and the user enters the game: it shows, with no second report of the page.
    nubilo::standin::QueueSettings passing;
    passing.account_length = 0;
    passing.server_length = 0;
    passing.instance_ready_ms = 0;
    standin_->SetQueue(passing);
    window_->RequestAccountQueue(false, 2);
    QVERIFY(nubilo::test::WaitUntil(
        "the countdown page", [&] { return window_->QueuePassed(); }, 30000));
    window_->findChild<QAbstractButton*>("pushButton_ended_enter")->click();
    QVERIFY(window_->GameEntered());
    QVERIFY(nubilo::test::WaitUntil(
        "the game shown", [&] { return pages->currentWidget() == host && window_->game_started; }, 30000));
    QCOMPARE(nubilo::test::LogCount("[2001] {}"), 1);
}

int main(int argc, char** argv) {
    nubilo::test::Isolation isolation;
    QApplication app(argc, argv);
    TestPlayerReady test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_player_ready.moc"
