// The game page's own full-screen requests on the real main window with the shipped game page. A
// page may ask only with a user gesture, which the test gives through the web engine's debugging
// port; a plain script call never reaches the handler.
#include "devtools_client.h"
#include "display_input.h"
#include "frameinfowidget.h"
#include "isolation.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "msgbox_answer.h"
#include "mywebengineview.h"
#include "panel_host.h"
#include "screenshot.h"
#include "service_standin.h"
#include "session.h"
#include "wait.h"
#include "web_helpers.h"
#include "window_hooks.h"
#include "window_manager.h"
#include "zoruwidget.h"

#include "browser.h"

#include <QStackedWidget>
#include <QTcpServer>
#include <QTest>
#include <QWindow>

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
    void switchingAwayLeaves_data();
    void switchingAwayLeaves();
    void badgeAfterFullScreenChanges_data();
    void badgeAfterFullScreenChanges();
    void remainingTimeSeen_data();
    void remainingTimeSeen();

private:
    // Runs a full-screen call of the page as the user's click would.
    void AsUser(const QString& call);
    // The game runs, its page in the window, the frame-rate badge shown over it.
    void RunningGameWithBadge();
    // The page's full screen, entered as the user does and given the keyboard.
    QWidget* EnterPageFullScreen();

    nubilo::test::ServiceStandIn standin_;
    nubilo::test::DevToolsClient page_;
    MainWindow* window_ = nullptr;
};

void TestPlayerPageFullScreen::initTestCase() {
    QVERIFY(standin_.Start());
    nubilo::test::UseSourceWebUi();
    g_game_arguments.game_id = 1001;
    // A session without a time limit: the play-time check would end the running game with its box.
    g_game_arguments.duration = -1;
    InstallMainWindowHooks();
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    QVERIFY(hooks.create_main_window(0));
    window_ = static_cast<MainWindow*>(hooks.main_window());
    window_->queue_stage = MainWindow::QueueStage::Ended;
    hooks.show_main_window();
    // The loading display's time limit (then the poor-network box and the quit) must not run out
    // while a busy machine brings up the game page.
    window_->loading_timeout = 24 * 3600;
    QVERIFY(nubilo::test::WaitUntil(
        "the main window exposed",
        [&] { return window_->windowHandle() && window_->windowHandle()->isExposed(); }, 60000));
    const auto target = nubilo::test::WaitDevToolsPage(
        g_port, [](const QUrl& url) { return url.path().endsWith("gameplay/index.html"); }, "the game page",
        60000);
    QVERIFY(target);
    QVERIFY(page_.Connect(*target));
    // The page's own script has run once it has its game object.
    QVERIFY(nubilo::test::WaitUntil(
        "the game page's script run",
        [&] {
            const nubilo::test::DevToolsResult ready =
                page_.Evaluate("typeof window.gameplay === 'object' && document.readyState === 'complete'");
            return ready.ok && ready.value.toBool();
        },
        60000));
    // The game runs, its page shown in the window: only there can the user's click ask for the
    // page's full screen.
    window_->change_game_status(PLAYER_STATUS(2));
    window_->game_duration = 3600;
    QVERIFY(window_->game_widget->isVisible());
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
    // A manager just started focuses the windows it takes over; the user's full screen comes after.
    QVERIFY(nubilo::test::WaitActive("the main window active", window_));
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

void TestPlayerPageFullScreen::RunningGameWithBadge() {
    // A manager just started focuses the windows it takes over; the user's full screen comes after.
    QVERIFY(nubilo::test::WaitActive("the main window active", window_));
    QVERIFY(window_->game_widget->isVisible());
    window_->ShowLatency(true);
    window_->frame_info_widget->UpdateFrameInfo(60, 0.02f);
    QVERIFY(window_->frame_info_widget->isVisible());
}

QWidget* TestPlayerPageFullScreen::EnterPageFullScreen() {
    AsUser("document.documentElement.requestFullscreen()");
    QWidget* full = window_->full_screen_window;
    if (full && !nubilo::test::WaitActive("full-screen window active", full)) return nullptr;
    return full;
}

// The page's full screen lets go whenever the keyboard goes to another window: Alt+Tab under a
// window manager, another program taking it without one. That window stays seen and usable; a click
// on the page gives the page the keyboard back, and Escape ends the next full screen.
void TestPlayerPageFullScreen::switchingAwayLeaves_data() {
    QTest::addColumn<bool>("with_manager");
    QTest::addColumn<QString>("away");
    QTest::newRow("Alt+Tab, under a window manager") << true << "alt+Tab";
    QTest::newRow("another program takes the keyboard, no window manager") << false << "focus";
    QTest::newRow("another program takes the keyboard, under a window manager") << true << "focus";
}

void TestPlayerPageFullScreen::switchingAwayLeaves() {
    QFETCH(bool, with_manager);
    QFETCH(QString, away);
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    RunningGameWithBadge();
    QWidget other;
    QVERIFY(nubilo::test::ShowOtherWindow(other, QRect(0, 0, 160, 100)));
    QVERIFY(nubilo::test::WaitActive("the main window active", window_));
    QWidget* full = EnterPageFullScreen();
    QVERIFY(full);
    if (away == "alt+Tab") {
        QVERIFY(nubilo::test::PressKeys("alt+Tab"));
    } else {
        QVERIFY(nubilo::test::FocusFromOutside(other.winId()));
    }
    QVERIFY(nubilo::test::WaitUntil("full screen left", [&] { return !window_->full_screen_window; }));
    QVERIFY(nubilo::test::WaitUntil("the page out of full screen", [&] {
        return nubilo::test::EvaluateOrFail(page_, "page state", "!!document.fullscreenElement") ==
               QJsonValue(false);
    }));
    if (away == "focus") {
        QVERIFY(nubilo::test::WaitUntil("the other window keeps the keyboard",
                                        [&] { return other.isActiveWindow(); }));
    } else {
        // The manager's next window in its order has the keyboard (the page's own window, which
        // stays in its list): shown, and on top of the other one when it is that one.
        QVERIFY(nubilo::test::WaitUntil("a window switched to", [&] {
            QWidget* active = QApplication::activeWindow();
            return active && active != window_->full_screen_window && active->isVisible() &&
                   (active != &other || nubilo::test::WindowManager::StackedAbove(&other, window_));
        }));
    }
    nubilo::test::Screenshot(with_manager ? "page_full_screen_left_wm" : "page_full_screen_left");
    if (with_manager) {
        // A click on the page, away from the other window, gives it the keyboard.
        QWidget* game = window_->game_widget;
        QVERIFY(nubilo::test::ClickAt(game->mapToGlobal(QPoint(game->width() - 20, game->height() - 20))));
        QVERIFY(
            nubilo::test::WaitUntil("the page's window active", [&] { return window_->isActiveWindow(); }));
    }
    full = EnterPageFullScreen();
    QVERIFY(full);
    QVERIFY(nubilo::test::PressKeys("Escape"));
    QVERIFY(nubilo::test::WaitUntil("Escape left full screen", [&] { return !window_->full_screen_window; }));
    QVERIFY(window_->isVisible());
}

// Whatever the order of the page's full screen, the page's 全屏 (the window's own mode) and Escape,
// the window ends with its tool menu exactly when it is not in full screen, and the badge stands
// over the game: inside the page's full-screen window, or at the game area's corner above the
// window.
void TestPlayerPageFullScreen::badgeAfterFullScreenChanges_data() {
    QTest::addColumn<bool>("with_manager");
    QTest::addColumn<QStringList>("steps");
    for (const bool manager : {false, true}) {
        const char* where = manager ? "under a window manager" : "no window manager";
        QTest::addRow("page, 全屏, Escape; %s", where) << manager << QStringList{"page", "全屏", "Escape"};
        QTest::addRow("全屏, page, Escape, 全屏; %s", where)
            << manager << QStringList{"全屏", "page", "Escape", "全屏"};
    }
    QTest::addRow("page, Escape, 全屏, page, 全屏, 全屏; under a window manager")
        << true << QStringList{"page", "Escape", "全屏", "page", "全屏", "全屏"};
}

void TestPlayerPageFullScreen::badgeAfterFullScreenChanges() {
    QFETCH(bool, with_manager);
    QFETCH(QStringList, steps);
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    RunningGameWithBadge();
    FrameInfoWidget* badge = window_->frame_info_widget;
    QWidget* toolmenu = window_->toolmenu;
    QWidget* minor = window_->minor;
    for (const QString& step : steps) {
        if (step == "page") {
            QVERIFY(EnterPageFullScreen());
        } else if (step == "Escape") {
            // To whichever window has the screen; without the page's full screen it changes nothing.
            QWidget* top =
                window_->full_screen_window ? static_cast<QWidget*>(window_->full_screen_window) : window_;
            QVERIFY(nubilo::test::WaitActive("the window with the screen active", top));
            QVERIFY(nubilo::test::PressKeys("Escape"));
            QVERIFY(nubilo::test::WaitUntil("Escape left", [&] { return !window_->full_screen_window; }));
        } else {
            // What the page's 全屏 button (through its bridge) and Alt+Return call.
            window_->SwitchFullScreen();
            QVERIFY(nubilo::test::WaitUntil("the page's full screen, if any, left",
                                            [&] { return !window_->full_screen_window; }));
        }
        const QString at = QString("after %1").arg(step);
        // The window's state is the program's mode, and the tool menu goes with it.
        QVERIFY2(nubilo::test::WaitUntil([&] { return window_->isFullScreen() == window_->is_full_screen; }),
                 qPrintable(at));
        QVERIFY2((toolmenu->isVisible() || minor->isVisible()) == !window_->is_full_screen, qPrintable(at));
        QVERIFY2(badge->isVisible(), qPrintable(at));
        if (window_->full_screen_window) {
            nubilo::test::Screenshot("badge_in_page_full_screen");
            QVERIFY2(badge->parentWidget() == window_->full_screen_window, qPrintable(at));
            QVERIFY2(nubilo::test::TopChild(badge->parentWidget()) == badge, qPrintable(at));
            QCOMPARE(badge->pos(), QPoint(0, 0));
            continue;
        }
        // Back on the game page in the window, in its corner, above the page.
        QVERIFY2(badge->parentWidget() == window_->game_widget, qPrintable(at));
        QVERIFY2(nubilo::test::TopChild(badge->parentWidget()) == badge, qPrintable(at));
        QCOMPARE(badge->pos(), QPoint(0, 0));
    }
    nubilo::test::Screenshot(with_manager ? "badge_after_changes_wm" : "badge_after_changes");
    if (window_->is_full_screen) window_->SwitchFullScreen();
    if (with_manager)
        QVERIFY(nubilo::test::WaitUntil("the window manager's full-screen mark gone", [&] {
            return !nubilo::test::WindowManager::MarkedFullScreen(window_);
        }));
}

namespace {

// Whether `panel` is what the screen shows where it lies: most of the pixels inside its shape the
// same on the display as in its own drawing.
bool SeenOnScreen(QWidget* panel) {
    const QImage own = panel->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint at = panel->mapToGlobal(QPoint(0, 0));
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(0, at.x(), at.y(), panel->width(), panel->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    if (shown.size() != own.size()) return false;
    const QRegion shape = panel->mask().isEmpty() ? QRegion(panel->rect()) : panel->mask();
    int inside = 0, same = 0;
    for (int y = 0; y < own.height(); y += 2) {
        for (int x = 0; x < own.width(); x += 2) {
            if (!shape.contains(QPoint(x, y))) continue;
            ++inside;
            if (own.pixel(x, y) == shown.pixel(x, y)) ++same;
        }
    }
    return inside > 0 && same * 10 >= inside * 9;
}

}  // namespace

// The remaining-time panel over the game is seen in the page's own full screen as in the window,
// whether it opened before the page took the screen or while it has it, and goes back with the page.
void TestPlayerPageFullScreen::remainingTimeSeen_data() {
    QTest::addColumn<bool>("with_manager");
    QTest::addColumn<bool>("opened_before");
    QTest::newRow("opened before, no window manager") << false << true;
    QTest::newRow("opened in full screen, no window manager") << false << false;
    QTest::newRow("opened before, under a window manager") << true << true;
}

void TestPlayerPageFullScreen::remainingTimeSeen() {
    QFETCH(bool, opened_before);
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    RunningGameWithBadge();
    if (opened_before) window_->ShowRemainingTimeWidget(true, 100);
    QWidget* full = EnterPageFullScreen();
    QVERIFY(full);
    if (!opened_before) window_->ShowRemainingTimeWidget(true, 100);
    QWidget* panel = window_->remaining_time_widget;
    QVERIFY(panel);
    QCOMPARE(panel->window(), full);
    QVERIFY(panel->isVisible());
    // At the top middle of the screen, above the page.
    QCOMPARE(panel->pos(), QPoint((full->width() - panel->width()) / 2, 0));
    QVERIFY2(nubilo::test::WaitUntil("the panel on the screen", [&] { return SeenOnScreen(panel); }),
             "the screen does not show the panel");
    nubilo::test::Screenshot("remaining_time_in_page_full_screen");

    QVERIFY(nubilo::test::PressKeys("Escape"));
    QVERIFY(nubilo::test::WaitUntil("Escape left", [&] { return !window_->full_screen_window; }));
    QCOMPARE(window_->remaining_time_widget, panel);
    QCOMPARE(panel->parentWidget(), window_->findChild<QStackedWidget*>("stackedWidget"));
    QVERIFY(panel->isVisible());
    QVERIFY2(
        nubilo::test::WaitUntil("the panel on the screen in the window", [&] { return SeenOnScreen(panel); }),
        "the window does not show the panel");
    window_->ShowRemainingTimeWidget(false, 0);
    QVERIFY(!window_->remaining_time_widget);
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
