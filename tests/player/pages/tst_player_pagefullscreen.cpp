// The game page's own full-screen requests on the real main window with the shipped game page. A
// page may ask only with a user gesture, which the test gives through the web engine's debugging
// port; a plain script call never reaches the handler.
#include "devtools_client.h"
#include "isolation.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "msgbox_answer.h"
#include "mywebengineview.h"
#include "panel_host.h"
#include "service_standin.h"
#include "session.h"
#include "wait.h"
#include "web_helpers.h"
#include "window_hooks.h"
#include "window_manager.h"
#include "zoruwidget.h"

#include "browser.h"

#include <QTcpServer>
#include <QTest>

namespace {

int g_port = 0;

}  // namespace

class TestPlayerPageFullScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void enterAndLeave();
    void leaveWithoutWindow();
    void panelScriptsInFullScreen();
    void boxInFullScreen_data();
    void boxInFullScreen();

private:
    // Runs a full-screen call of the page as the user's click would.
    void AsUser(const QString& call);

    nubilo::test::ServiceStandIn standin_;
    nubilo::test::DevToolsClient page_;
    MainWindow* window_ = nullptr;
};

void TestPlayerPageFullScreen::initTestCase() {
    QVERIFY(standin_.Start());
    nubilo::test::UseSourceWebUi();
    g_game_arguments.game_id = 1001;
    InstallMainWindowHooks();
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    QVERIFY(hooks.create_main_window(0));
    window_ = static_cast<MainWindow*>(hooks.main_window());
    window_->queue_stage = MainWindow::QueueStage::Ended;
    hooks.show_main_window();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
    const auto target = nubilo::test::WaitDevToolsPage(
        g_port, [](const QUrl& url) { return url.path().endsWith("gameplay/index.html"); }, "the game page");
    QVERIFY(target);
    QVERIFY(page_.Connect(*target));
    // The page's own script has run once it has its game object.
    QVERIFY(nubilo::test::WaitUntil([&] {
        const nubilo::test::DevToolsResult ready =
            page_.Evaluate("typeof window.gameplay === 'object' && document.readyState === 'complete'");
        return ready.ok && ready.value.toBool();
    }, 15000));
}

void TestPlayerPageFullScreen::cleanupTestCase() {
    page_.Disconnect();
    GetPlayerWindowHooks().destroy_main_window();
    GetPlayerWindowHooks() = PlayerWindowHooks();
    standin_.Stop();
}

void TestPlayerPageFullScreen::AsUser(const QString& call) {
    nubilo::test::EvaluateOrFail(page_, call, call + ".then(() => true)", 30000, true);
}

void TestPlayerPageFullScreen::enterAndLeave() {
    AsUser("document.documentElement.requestFullscreen()");
    QVERIFY(window_->full_screen_window);
    QVERIFY(nubilo::test::WaitUntil([&] { return window_->full_screen_window->isFullScreen(); }, 20000));
    QVERIFY(window_->full_screen_window->isVisible());
    // The program's own mode is a separate thing.
    QVERIFY(!window_->is_full_screen);

    AsUser("document.exitFullscreen()");
    QVERIFY(!window_->full_screen_window);
    QVERIFY(nubilo::test::WaitUntil([&] { return window_->isVisible(); }, 20000));
    QVERIFY(!window_->is_full_screen);

    // And again: a new window for the new request.
    AsUser("document.documentElement.requestFullscreen()");
    QVERIFY(window_->full_screen_window);
    AsUser("document.exitFullscreen()");
    QVERIFY(!window_->full_screen_window);
}

void TestPlayerPageFullScreen::leaveWithoutWindow() {
    AsUser("document.documentElement.requestFullscreen()");
    QVERIFY(window_->full_screen_window);
    // The window went meanwhile (its page is back in the game page): the page's leave is still
    // answered and nothing else happens.
    delete window_->full_screen_window;
    window_->full_screen_window = nullptr;
    const QJsonValue still = nubilo::test::EvaluateOrFail(page_, "page state", "!!document.fullscreenElement");
    if (still.toBool()) AsUser("document.exitFullscreen()");
    QVERIFY(!window_->full_screen_window);
    QVERIFY(window_->isVisible());
    QCOMPARE(nubilo::test::EvaluateOrFail(page_, "page state after", "!!document.fullscreenElement"),
             QJsonValue(false));
}

// The in-game panel's settings reach the game page while it is in full screen and after.
void TestPlayerPageFullScreen::panelScriptsInFullScreen() {
    const PanelHost& host = GetPanelHost();
    nubilo::test::EvaluateOrFail(page_, "clear the calls", "(gameplay.calls = [], true)");
    const auto calls = [&] {
        return nubilo::test::EvaluateOrFail(page_, "the calls",
                                            "JSON.stringify(gameplay.calls.map(c => c.name))")
            .toString();
    };
    AsUser("document.documentElement.requestFullscreen()");
    QVERIFY(window_->full_screen_window);
    host.change_game_quality_setting(2, 60, 3, false);
    host.set_mouse_sensitivity(15, false);
    QVERIFY(nubilo::test::WaitUntil(
        [&] { return calls() == R"(["changeGameSetting","setMouseSensitivity"])"; }, 20000));
    AsUser("document.exitFullscreen()");
    QVERIFY(!window_->full_screen_window);
    host.set_mouse_sensitivity(12, false);
    QVERIFY(nubilo::test::WaitUntil(
        [&] { return calls() == R"(["changeGameSetting","setMouseSensitivity","setMouseSensitivity"])"; },
        20000));
    QCOMPARE(window_->findChild<ZoruWidget*>()->view()->page(),
             window_->findChild<ZoruWidget*>()->view()->web_page());
}

// Full screen takes the whole screen the window is on; a box of the player that comes up meanwhile
// is not hidden under it: the page leaves full screen first, and Escape still ends the next one.
void TestPlayerPageFullScreen::boxInFullScreen_data() {
    nubilo::test::AddWindowManagerRows();
}

void TestPlayerPageFullScreen::boxInFullScreen() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    AsUser("document.documentElement.requestFullscreen()");
    QVERIFY(window_->full_screen_window);
    QCOMPARE(window_->full_screen_window->geometry(), window_->screen()->geometry());
    bool covered = true;
    nubilo::test::MsgBoxAnswers answers({nubilo::test::MsgBoxAnswers::Action::Good});
    answers.on_box = [&] {
        covered = window_->full_screen_window && window_->full_screen_window->isVisible();
    };
    MsgBox box("网络错误！390000。", window_);
    box.SetCustomButton("确定", "");
    box.exec();
    QCOMPARE(answers.seen.size(), 1);
    QVERIFY(!covered);
    QVERIFY(
        nubilo::test::WaitUntil([&] { return !window_->full_screen_window && window_->isVisible(); }, 20000));

    AsUser("document.documentElement.requestFullscreen()");
    QWidget* full = window_->full_screen_window;
    QVERIFY(full);
    QVERIFY(nubilo::test::WaitActive("full-screen window active", full));
    QTest::keyClick(full->windowHandle(), Qt::Key_Escape);
    QVERIFY(nubilo::test::WaitUntil([&] { return !window_->full_screen_window; }, 20000));
    QCOMPARE(nubilo::test::EvaluateOrFail(page_, "page state", "!!document.fullscreenElement"),
             QJsonValue(false));
}

int main(int argc, char** argv) {
    nubilo::test::Isolation isolation;
    {
        // A free port of 127.0.0.1 for the debugging port, found before the application exists.
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0)) g_port = probe.serverPort();
    }
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", "127.0.0.1:" + QByteArray::number(g_port));
    QApplication app(argc, argv);
    TestPlayerPageFullScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_player_pagefullscreen.moc"
