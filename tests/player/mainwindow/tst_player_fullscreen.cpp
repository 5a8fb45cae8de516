// The main window's full screen, keys, toast, boss key and focus under Xvfb, on one window shown
// once (the first show builds the game page and the toast), with a plain widget for the game page.
#include "config.h"
#include "display_input.h"
#include "frameinfowidget.h"
#include "isolation.h"
#include "mainwindow.h"
#include "msgbox.h"
#include "service_standin.h"
#include "session.h"
#include "stats.h"
#include "toolparam.h"
#include "wait.h"
#include "window_hooks.h"
#include "window_manager.h"
#include "window_session.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>

#include <boost/property_tree/ptree.hpp>

#include <memory>

namespace {

// The full-screen key of the system the test runs on: Option on macOS, Alt elsewhere.
#ifdef Q_OS_MACOS
const QString kFullScreenKeyPicture = "option_enter.png";
const QString kFullScreenKeyText = "Option+Enter";
#else
const QString kFullScreenKeyPicture = "alt_enter.png";
const QString kFullScreenKeyText = "Alt+Enter";
#endif

class PlainPage : public QWidget, public Nubilo {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

// Waits until the window's state has the flag (or has lost it).
bool WaitState(QWidget* window, Qt::WindowState flag, bool on) {
    return nubilo::test::WaitUntil([&] { return window->windowState().testFlag(flag) == on; }, 20000);
}

const QStringList kTitleControls{"checkBox_bluetooth", "pushButton_buy",    "checkBox_im",
                                 "pushButton_settings", "pushButton_minimize", "checkBox_maximize",
                                 "pushButton_mainclose", "checkBox_afk",     "pushButton_myinfo",
                                 "pushButton_mymail",   "label_redpoint"};

}  // namespace

class TestPlayerFullScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void refusedBeforeGame();
    void enterHidesControls();
    void leaveShows_data();
    void leaveShows();
    void menuActionsToggle();
    void systemEndsFullScreen();
    void altReturnOnce();
    void metaOnlyInFullScreen();
    void toastTypes_data();
    void toastTypes();
    void toastHiddenWindow();
    void toastBelowRemainingTime_data();
    void toastBelowRemainingTime();
    void toastReplaced();
    void exitHintCentred_data();
    void exitHintCentred();
    void coversScreen_data();
    void coversScreen();
    void badgeAboveWindow_data();
    void badgeAboveWindow();
    void badgeTakesNoKeyboard();
    void bossKey_data();
    void bossKey();
    void bossKeyHiddenWindows();
    void focusShowsLatency();
    void badgeOnlyOverRunningGame_data();
    void badgeOnlyOverRunningGame();
    void boxAboveWindowComingBack_data();
    void boxAboveWindowComingBack();
    void afkBox();
    void bluetoothBox();

private:
    QWidget* Control(const QString& name) const { return window_->findChild<QWidget*>(name); }
    QAction* MenuAction(const QString& text) const;
    void Key(int key, Qt::KeyboardModifiers modifiers, bool repeat = false);
    void EnterFullScreen();
    void LeaveFullScreen();
    bool PressFullScreenChord();

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<MainWindow> window_;
    QWidget* toolmenu_ = nullptr;
};

void TestPlayerFullScreen::initTestCase() {
    QVERIFY(standin_.Start());
    MainWindow::make_game_page = [](QWidget* parent) { return new PlainPage(parent); };
    g_game_arguments.game_id = 1001;
    // A session without a time limit: with the default of none left, the play-time check's tick
    // (1 s) ends a running game with the end-of-time box, which a busy machine reaches mid-test.
    g_game_arguments.duration = -1;
    window_ = std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
    toolmenu_ = window_->toolmenu;
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    QVERIFY(nubilo::test::WaitGamePageHost(window_.get()));
    // The queues are left alone here: the session is in its game.
    window_->queue_stage = MainWindow::QueueStage::Ended;
    QVERIFY(window_->toast_label && window_->toast_label->isHidden());
}

void TestPlayerFullScreen::cleanupTestCase() {
    window_.reset();
    standin_.Stop();
}

void TestPlayerFullScreen::init() {
    window_->JoinGamePage();
    window_->findChild<QStackedWidget*>("stackedWidget")->setCurrentWidget(window_->game_widget);
    QVERIFY(window_->game_widget->isVisible());
    window_->game_started = true;
    // A running game with its time used up would end the session in the play-time check.
    window_->game_duration = 3600;
    zoru::app_type = zoru::APP_TYPE_STANDARD;
    g_game_arguments.account_type = 0;
    g_hidden_panel = nullptr;
    toolmenu_->show();
}

void TestPlayerFullScreen::cleanup() {
    if (window_->is_full_screen) window_->SwitchFullScreen();
    QVERIFY(WaitState(window_.get(), Qt::WindowFullScreen, false));
    window_->toast_label->hide();
    window_->toast_timer->stop();
}

QAction* TestPlayerFullScreen::MenuAction(const QString& text) const {
    for (QAction* action : window_->menuBar()->actions().first()->menu()->actions())
        if (action->text() == text) return action;
    return nullptr;
}

void TestPlayerFullScreen::Key(int key, Qt::KeyboardModifiers modifiers, bool repeat) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), repeat);
    QCoreApplication::sendEvent(window_.get(), &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, QString(), repeat);
    QCoreApplication::sendEvent(window_.get(), &release);
}

void TestPlayerFullScreen::EnterFullScreen() {
    window_->SwitchFullScreen();
    QVERIFY(window_->is_full_screen);
    QVERIFY(WaitState(window_.get(), Qt::WindowFullScreen, true));
}

void TestPlayerFullScreen::LeaveFullScreen() {
    window_->SwitchFullScreen();
    QVERIFY(!window_->is_full_screen);
    QVERIFY(WaitState(window_.get(), Qt::WindowFullScreen, false));
}

void TestPlayerFullScreen::refusedBeforeGame() {
    window_->game_started = false;
    window_->SwitchFullScreen();
    QVERIFY(!window_->is_full_screen);
    QVERIFY(!window_->isFullScreen());
    QVERIFY(window_->toast_label->isVisible());
    QCOMPARE(window_->toast_text_label->text(), QString("启动游戏后才能切换全屏！"));
    QVERIFY(window_->toast_action_label->isHidden());
    QVERIFY(Control("pushButton_mainclose")->isVisible());
    QVERIFY(toolmenu_->isVisible());
}

void TestPlayerFullScreen::enterHidesControls() {
    for (const char* name : {"pushButton_myinfo", "pushButton_mymail", "pushButton_buy"})
        Control(name)->show();
    EnterFullScreen();
    for (const QString& name : kTitleControls) QVERIFY2(Control(name)->isHidden(), qPrintable(name));
    QCOMPARE(window_->centralWidget()->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    QVERIFY(toolmenu_->isHidden());
    QCOMPARE(g_hidden_panel, toolmenu_);
    // The exit hint: the key picture with its two words, no text.
    QVERIFY(window_->toast_label->isVisible());
    QVERIFY(window_->toast_text_label->text().isEmpty());
    QVERIFY(window_->toast_key_label->styleSheet().contains(kFullScreenKeyPicture));
    // The tool menu's button names the same key; the two systems' pictures are not one picture.
    QCOMPARE(toolmenu_->findChild<QPushButton*>("pushButton_max")->toolTip(), kFullScreenKeyText);
    const QImage option(":/new_png/png/option_enter.png");
    const QImage alt(":/new_png/png/alt_enter.png");
    QVERIFY(!option.isNull() && !alt.isNull());
    QVERIFY(option.convertToFormat(QImage::Format_ARGB32) != alt.convertToFormat(QImage::Format_ARGB32));
    QCOMPARE(window_->toast_action_label->text(), QString("退出全屏模式"));
    QVERIFY(!window_->toast_action_label->isHidden());
}

void TestPlayerFullScreen::leaveShows_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("account_type");
    QTest::addColumn<bool>("user_buttons");
    QTest::newRow("standard edition") << int(zoru::APP_TYPE_STANDARD) << 0 << false;
    QTest::newRow("single game, signed in") << int(zoru::APP_TYPE_SINGLE_GAME) << 0 << true;
    QTest::newRow("single game, guest") << int(zoru::APP_TYPE_SINGLE_GAME) << 2 << false;
}

void TestPlayerFullScreen::leaveShows() {
    QFETCH(int, edition);
    QFETCH(int, account_type);
    QFETCH(bool, user_buttons);
    zoru::app_type = edition;
    g_game_arguments.account_type = account_type;
    EnterFullScreen();
    window_->has_unread_mail = true;
    LeaveFullScreen();
    for (const char* name : {"pushButton_settings", "pushButton_minimize", "checkBox_maximize", "pushButton_mainclose"})
        QVERIFY2(Control(name)->isVisible(), name);
    QCOMPARE(!Control("pushButton_myinfo")->isHidden(), user_buttons);
    QCOMPARE(!Control("pushButton_mymail")->isHidden(), user_buttons);
    // Their owners decide about these; no service here, so no Bluetooth box and no buy button.
    for (const char* name : {"checkBox_afk", "checkBox_im", "pushButton_buy", "checkBox_bluetooth"})
        QVERIFY2(Control(name)->isHidden(), name);
    // The red point follows the mail button as it shows; the flag then waits for the next query.
    QCOMPARE(!Control("label_redpoint")->isHidden(), user_buttons);
    QCOMPARE(window_->centralWidget()->layout()->contentsMargins(), QMargins(1, 1, 1, 1));
    QVERIFY(!toolmenu_->isHidden());
    QVERIFY(!window_->has_unread_mail);
    for (const char* name : {"pushButton_myinfo", "pushButton_mymail", "label_redpoint"}) Control(name)->hide();
}

void TestPlayerFullScreen::menuActionsToggle() {
    QAction* cancel = MenuAction("CancelFullScreen");
    QAction* full = MenuAction("FullScreen");
    QVERIFY(cancel && full);
    // Both toggle: "CancelFullScreen" enters when the window is not in full screen.
    cancel->trigger();
    QVERIFY(window_->is_full_screen);
    QVERIFY(WaitState(window_.get(), Qt::WindowFullScreen, true));
    full->trigger();
    QVERIFY(!window_->is_full_screen);
    full->trigger();
    QVERIFY(window_->is_full_screen);
    // The tool menu's full-screen button toggles too.
    for (bool on : {false, true}) {
        QVERIFY(QMetaObject::invokeMethod(window_.get(), "slot_toolmenu", Q_ARG(ToolMenuSignalType, ToolMenuSignalType(3)),
                                          Q_ARG(bool, false)));
        QCOMPARE(window_->is_full_screen, on);
    }
}

void TestPlayerFullScreen::systemEndsFullScreen() {
    EnterFullScreen();
    // The system leaves full screen on its own: the program's mode follows.
    window_->setWindowState(window_->windowState() & ~Qt::WindowFullScreen);
    QVERIFY(!window_->is_full_screen);
    QVERIFY(Control("pushButton_mainclose")->isVisible());
    QVERIFY(!toolmenu_->isHidden());
}

void TestPlayerFullScreen::altReturnOnce() {
    // Held down: the first press switches, the repeats do not.
    Key(Qt::Key_Return, Qt::AltModifier);
    QVERIFY(window_->is_full_screen);
    for (int i = 0; i < 3; ++i) Key(Qt::Key_Return, Qt::AltModifier, true);
    QVERIFY(window_->is_full_screen);
    // Other modifiers, and the key alone, belong to the game.
    Key(Qt::Key_Return, Qt::AltModifier | Qt::ShiftModifier);
    Key(Qt::Key_Return, Qt::NoModifier);
    QVERIFY(window_->is_full_screen);
    // The game page's keys pass the same filter.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::AltModifier);
    QCoreApplication::sendEvent(window_->game_widget, &press);
    QVERIFY(!window_->is_full_screen);
}

void TestPlayerFullScreen::metaOnlyInFullScreen() {
    Key(Qt::Key_Meta, Qt::NoModifier);
    QVERIFY(!window_->is_full_screen);
    EnterFullScreen();
    // With another modifier held it belongs to the game.
    Key(Qt::Key_Meta, Qt::ControlModifier);
    QVERIFY(window_->is_full_screen);
    Key(Qt::Key_Meta, Qt::NoModifier);
    QVERIFY(!window_->is_full_screen);
    // Its press as the platform reports it, carrying its own modifier.
    Key(Qt::Key_Return, Qt::AltModifier);
    QVERIFY(window_->is_full_screen);
    Key(Qt::Key_Meta, Qt::MetaModifier);
    QVERIFY(!window_->is_full_screen);
}

void TestPlayerFullScreen::toastTypes_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("mouse_lock_key");
    QTest::addColumn<QString>("text");       // toast_text_label
    QTest::addColumn<QString>("key_image");  // empty: the key line stays hidden
    QTest::addColumn<QString>("action");
    QTest::newRow("plain") << -1 << "F2" << "分辨率或清晰度已修改" << "" << "";
    QTest::newRow("mouse unlock, F2") << 2 << "F2" << "" << "f2 pic.png" << "解除鼠标锁定";
    QTest::newRow("mouse unlock, F5") << 2 << "F5" << "按 F5 解除鼠标锁定" << "" << "";
    QTest::newRow("exit full screen ignores its text") << 3 << "F2"
                                                       << "" << kFullScreenKeyPicture << "退出全屏模式";
}

void TestPlayerFullScreen::toastTypes() {
    QFETCH(int, type);
    QFETCH(QString, mouse_lock_key);
    QFETCH(QString, text);
    QFETCH(QString, key_image);
    QFETCH(QString, action);
    window_->mouse_lock_shortcut.setKey(QKeySequence(mouse_lock_key));
    window_->SetToastLabelStyle(type == -1 ? text : "忽略", type);
    QVERIFY(window_->toast_label->isVisible());
    QCOMPARE(window_->toast_text_label->text(), text);
    QCOMPARE(!window_->toast_key_label->isHidden(), !key_image.isEmpty());
    QCOMPARE(!window_->toast_press_label->isHidden(), !key_image.isEmpty());
    QCOMPARE(!window_->toast_action_label->isHidden(), !key_image.isEmpty());
    if (!key_image.isEmpty()) {
        QCOMPARE(window_->toast_key_label->styleSheet(), QString("image: url(:/new_png/png/%1);").arg(key_image));
        QCOMPARE(window_->toast_action_label->text(), action);
        QCOMPARE(window_->toast_press_label->text(), QString("按"));
    }
    const QPoint top_middle((window_->width() - 260) / 2, static_cast<int>(window_->height() * 0.057));
    QCOMPARE(window_->toast_label->pos(), window_->mapToGlobal(top_middle));
    QVERIFY(window_->toast_timer->isActive());
    window_->mouse_lock_shortcut.setKey(QKeySequence());
}

// While the remaining-time panel shows at the top of the page, every toast stands below it, in the
// window as it is and in full screen; without the panel the toast keeps its place.
void TestPlayerFullScreen::toastBelowRemainingTime_data() {
    QTest::addColumn<bool>("full_screen");
    QTest::addColumn<int>("type");
    QTest::newRow("window, text") << false << -1;
    QTest::newRow("window, exit hint") << false << 3;
    QTest::newRow("full screen, text") << true << -1;
    QTest::newRow("full screen, exit hint") << true << 3;
}

void TestPlayerFullScreen::toastBelowRemainingTime() {
    QFETCH(bool, full_screen);
    QFETCH(int, type);
    if (full_screen) EnterFullScreen();
    window_->ShowRemainingTimeWidget(true, 225);
    QWidget* panel = window_->remaining_time_widget;
    QVERIFY(panel && panel->isVisible());
    window_->SetToastLabelStyle("分辨率或清晰度已修改", type);
    const QRect toast(window_->toast_label->pos(), window_->toast_label->size());
    const QRect on_screen(panel->mapToGlobal(QPoint(0, 0)), panel->size());
    QVERIFY2(!toast.intersects(on_screen), qPrintable(QString("toast %1,%2 %3x%4, panel %5,%6 %7x%8")
                                                          .arg(toast.x())
                                                          .arg(toast.y())
                                                          .arg(toast.width())
                                                          .arg(toast.height())
                                                          .arg(on_screen.x())
                                                          .arg(on_screen.y())
                                                          .arg(on_screen.width())
                                                          .arg(on_screen.height())));
    QVERIFY(toast.top() > on_screen.bottom());
    // Without the panel, the toast's own place.
    window_->ShowRemainingTimeWidget(false, 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    window_->SetToastLabelStyle("分辨率或清晰度已修改", type);
    // In full screen its place is the screen's, whether or not a window manager has made the
    // window that large yet.
    const QRect area = full_screen ? window_->screen()->geometry()
                                   : QRect(window_->mapToGlobal(QPoint(0, 0)), window_->size());
    const QPoint top_middle((area.width() - 260) / 2, static_cast<int>(area.height() * 0.057));
    QCOMPARE(window_->toast_label->pos(), area.topLeft() + top_middle);
}

void TestPlayerFullScreen::toastHiddenWindow() {
    window_->hide();
    window_->SetToastLabelStyle("看不见", -1);
    QVERIFY(window_->toast_label->isHidden());
    QVERIFY(!window_->toast_timer->isActive());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TestPlayerFullScreen::toastReplaced() {
    window_->SetToastLabelStyle("第一条", -1);
    nubilo::test::Idle(2000);
    window_->SetToastLabelStyle("第二条", -1);
    // The second notice stays its own 3 s, not the rest of the first one's (about 1 s).
    const int remaining = window_->toast_timer->remainingTime();
    QVERIFY2(remaining > 2500, qPrintable(QString::number(remaining)));
    QCOMPARE(window_->toast_text_label->text(), QString("第二条"));
    QSignalSpy ended(window_->toast_timer, &QTimer::timeout);
    QVERIFY(ended.wait(20000));
    QVERIFY(window_->toast_label->isHidden());
    QVERIFY(!window_->toast_timer->isActive());
}

void TestPlayerFullScreen::bossKey_data() {
    QTest::addColumn<bool>("minimised_before");
    QTest::newRow("normal window") << false;
    QTest::newRow("already minimised") << true;
}

void TestPlayerFullScreen::bossKey() {
    QFETCH(bool, minimised_before);
    if (minimised_before) {
        window_->showMinimized();
        QVERIFY(WaitState(window_.get(), Qt::WindowMinimized, true));
    }
    window_->OnHotKeyHideEvent(true);
    QVERIFY(window_->hot_key_hidden);
    QVERIFY(!window_->isVisible());
    QVERIFY(window_->isMinimized());
    // A notice while hidden is dropped.
    window_->SetToastLabelStyle("看不见", -1);
    QVERIFY(window_->toast_label->isHidden());

    window_->OnHotKeyHideEvent(false);
    QVERIFY(!window_->hot_key_hidden);
    QVERIFY(window_->isVisible());
    // Only what the boss key minimised itself is restored.
    QVERIFY(WaitState(window_.get(), Qt::WindowMinimized, minimised_before));
    window_->showNormal();
    QVERIFY(WaitState(window_.get(), Qt::WindowMinimized, false));
    QVERIFY(window_->windowFlags().testFlag(Qt::FramelessWindowHint));
}

void TestPlayerFullScreen::bossKeyHiddenWindows() {
    QWidget earlier;
    earlier.show();
    window_->hidden_windows.append(&earlier);
    window_->OnHotKeyHideEvent(true);
    // The list starts empty at each hide; windows that others meant to show while hidden join it.
    QVERIFY(window_->hidden_windows.isEmpty());
    QWidget overlay;
    window_->hidden_windows.append(&overlay);
    {
        QWidget gone;
        window_->hidden_windows.append(&gone);
    }
    window_->OnHotKeyHideEvent(false);
    QVERIFY(overlay.isVisible());
    QCOMPARE(window_->hidden_windows.size(), 2);
    window_->showNormal();
    QVERIFY(WaitState(window_.get(), Qt::WindowMinimized, false));
}

void TestPlayerFullScreen::focusShowsLatency() {
    QVERIFY(window_->frame_info_widget);
    window_->frame_info_widget->hide();
    QFocusEvent focus_in(QEvent::FocusIn);
    QCoreApplication::sendEvent(window_.get(), &focus_in);
    QVERIFY(window_->frame_info_widget->isHidden());
    zoru::SetPrivateIniInt("display_latency", 1);
    QCoreApplication::sendEvent(window_.get(), &focus_in);
    zoru::SetPrivateIniInt("display_latency", 0);
    QVERIFY(!window_->frame_info_widget->isHidden());
    window_->frame_info_widget->hide();
}

// The badge tells a running game's frames: a focus change shows it only over the game, never over
// the queue pages of a later session or a re-queue, and the page leaving the window hides it.
void TestPlayerFullScreen::badgeOnlyOverRunningGame_data() {
    QTest::addColumn<bool>("game_started");
    QTest::addColumn<bool>("game_page");
    QTest::addColumn<bool>("shown");
    QTest::newRow("queue page, no game yet") << false << false << false;
    QTest::newRow("queue page after a game (re-queue)") << true << false << false;
    QTest::newRow("running game") << true << true << true;
}

void TestPlayerFullScreen::badgeOnlyOverRunningGame() {
    QFETCH(bool, game_started);
    QFETCH(bool, game_page);
    QFETCH(bool, shown);
    FrameInfoWidget* badge = window_->frame_info_widget;
    QVERIFY(badge);
    badge->hide();
    if (!game_page) {
        window_->findChild<QStackedWidget*>("stackedWidget")->setCurrentIndex(0);
        QVERIFY(!window_->game_widget->isVisible());
    }
    window_->game_started = game_started;
    zoru::SetPrivateIniInt("display_latency", 1);
    QFocusEvent focus_in(QEvent::FocusIn);
    QCoreApplication::sendEvent(window_.get(), &focus_in);
    zoru::SetPrivateIniInt("display_latency", 0);
    QCOMPARE(badge->isVisible(), shown);
    if (shown) {
        // Back to the queue: the page leaves, and the badge with it; frame reports meanwhile do
        // not bring it back.
        window_->ShowLatency(true);
        window_->findChild<QStackedWidget*>("stackedWidget")->setCurrentIndex(0);
        QVERIFY(badge->isHidden());
        badge->UpdateFrameInfo(60, 0.02f);
        QVERIFY(badge->isHidden());
    }
    badge->hide();
}

// Alt+Tab, pressed through the display under a window manager in the program's own full screen,
// goes to the other window (the launcher): the badge never takes the keyboard.
void TestPlayerFullScreen::badgeTakesNoKeyboard() {
    if (const QString why = nubilo::test::WindowManager::Unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    nubilo::test::WindowManager window_manager;
    QVERIFY(window_manager.Start());
    QWidget other;
    QVERIFY(nubilo::test::ShowOtherWindow(other, QRect(100, 100, 300, 200)));
    QVERIFY(nubilo::test::WaitActive("the main window active", window_.get()));
    EnterFullScreen();
    FrameInfoWidget* badge = window_->frame_info_widget;
    window_->ShowLatency(true);
    badge->UpdateFrameInfo(60, 0.02f);
    QVERIFY(badge->isVisible());
    QVERIFY(nubilo::test::WaitActive("the main window active", window_.get()));
    QVERIFY(nubilo::test::PressKeys("alt+Tab"));
    QVERIFY(nubilo::test::WaitUntil("the other window active", [&] { return other.isActiveWindow(); }));
    // And back: the keys reach the main window again.
    QVERIFY(nubilo::test::PressKeys("alt+Tab"));
    QVERIFY(
        nubilo::test::WaitUntil("the main window active again", [&] { return window_->isActiveWindow(); }));
    window_->ShowLatency(false);
    LeaveFullScreen();
    QVERIFY(nubilo::test::WaitUntil("the window manager's full-screen mark gone", [&] {
        return !nubilo::test::WindowManager::MarkedFullScreen(window_.get());
    }));
}

// A box of the window stays above it whatever brings the window back: the launcher's command
// (开始游戏), the hot key, the end of full screen. Without a window manager nothing else keeps
// it there (a manager stacks a window's boxes with it); a click through the display answers it.
void TestPlayerFullScreen::boxAboveWindowComingBack_data() {
    QTest::addColumn<QString>("road");
    for (const char* road : {"active_window", "hot key", "full screen left"})
        QTest::addRow("%s, no window manager", road) << QString(road);
}

void TestPlayerFullScreen::boxAboveWindowComingBack() {
    QFETCH(QString, road);
    if (road == "full screen left") EnterFullScreen();
    if (road == "hot key") window_->OnHotKeyHideEvent(true);
    MsgBox box("网络错误！390000。", window_.get());
    box.SetCustomButton("确定", "");
    box.show();
    QVERIFY(nubilo::test::WaitUntil("the box shown", [&] { return box.windowHandle()->isExposed(); }));
    if (road == "active_window") {
        window_->OnMessageQueue("active_window", boost::property_tree::ptree());
    } else if (road == "hot key") {
        window_->OnHotKeyHideEvent(false);
    } else {
        LeaveFullScreen();
    }
    QVERIFY(nubilo::test::WaitUntil("the window back", [&] { return window_->windowHandle()->isExposed(); }));
    QSignalSpy finished(&box, &QDialog::finished);
    auto* button = box.findChild<QPushButton*>("btnGood");
    QVERIFY(button && button->isVisible());
    const QPoint at = button->mapToGlobal(button->rect().center());
    // The window system may still stack what was asked: the click is tried a few times.
    for (int tries = 0; tries < 5 && finished.isEmpty(); ++tries) {
        QVERIFY(nubilo::test::ClickAt(at));
        finished.wait(2000);
    }
    QCOMPARE(finished.size(), 1);
    QCOMPARE(box.result(), 1);
}

void TestPlayerFullScreen::afkBox() {
    auto* afk = qobject_cast<QCheckBox*>(Control("checkBox_afk"));
    window_->game_duration = 61;
    window_->OnAfkDurationFilter();
    QVERIFY(afk->isEnabled());
    QCOMPARE(afk->toolTip(), QString("挂机"));
    // Bought time lowered to exactly 60 s is not enough.
    window_->IncreaseGameDuration(-1);
    QVERIFY(!afk->isEnabled());
    QCOMPARE(afk->toolTip(), QString("挂机需剩余游戏时长大于1小时"));
    window_->UpdateAfkUi(true);
    QVERIFY(afk->isChecked());
    window_->UpdateAfkUi(false);
    QVERIFY(!afk->isChecked());
    QVERIFY(afk->isHidden());
}

void TestPlayerFullScreen::bluetoothBox() {
    QStringList wiki;
    GetPlayerWindowHooks().show_wiki = [&](const std::string& code) { wiki << QString::fromStdString(code); };
    auto* box = qobject_cast<QAbstractButton*>(Control("checkBox_bluetooth"));
    box->show();
    for (bool before : {false, true}) {
        box->setChecked(before);
        box->click();
        QCOMPARE(box->isChecked(), before);
    }
    QCOMPARE(wiki, (QStringList{"6-3-82-1", "6-3-82-1"}));
    GetPlayerWindowHooks().show_wiki = nullptr;
    box->hide();
}

// Alt+Return through the display to the window, until the program has heard it: on a busy machine a
// window manager just started may still move the keyboard as the first press comes. Pressed again
// only after a long wait, so a late first press cannot switch twice.
bool TestPlayerFullScreen::PressFullScreenChord() {
    struct Heard : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::KeyPress) {
                const auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() == Qt::Key_Return && key->modifiers() == Qt::AltModifier && !key->isAutoRepeat())
                    ++presses;
            }
            return false;
        }
    } heard;
    // Seen by the application before any widget's filter can take it.
    qApp->installEventFilter(&heard);
    bool done = false;
    // What kept the last attempt from being heard; a refused focus or press is an attempt too.
    QString step;
    for (int attempt = 0; attempt < 3 && !done; ++attempt) {
        if (!nubilo::test::FocusFromOutside(window_->winId())) {
            step = "the keyboard given to the window";
            continue;
        }
        // Unnamed waits: a named one would fail the test at the first attempt.
        if (!nubilo::test::WaitUntil([&] { return window_->isActiveWindow(); })) {
            step = "the keyboard in the window";
            continue;
        }
        if (!nubilo::test::PressKeys("alt+Return")) {
            step = "Alt+Return pressed";
            continue;
        }
        step = "Alt+Return heard";
        done = nubilo::test::WaitUntil([&] { return heard.presses > 0; }, 20000);
    }
    qApp->removeEventFilter(&heard);
    if (!done && !QTest::currentTestFailed())
        nubilo::test::FailStep(step + ", 3 attempts", 20000, std::source_location::current());
    return done;
}

// Alt+Return as the user presses it, to the window that has the keyboard: the window covers the
// screen whether or not a window manager sizes it, and gets its place back when it leaves.
void TestPlayerFullScreen::coversScreen_data() {
    nubilo::test::AddWindowManagerRows();
}

void TestPlayerFullScreen::coversScreen() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    const QRect place(40, 30, 1619, 906);
    window_->setGeometry(place);
    QVERIFY(nubilo::test::WaitUntil("the window at its place", [&] { return window_->geometry() == place; }));
    QVERIFY(PressFullScreenChord());
    QVERIFY(nubilo::test::WaitUntil("full screen", [&] { return window_->is_full_screen; }));
    const QRect screen = window_->screen()->geometry();
    QVERIFY2(nubilo::test::WaitUntil("the screen covered", [&] { return window_->geometry() == screen; }),
             qPrintable(QString("at %1,%2 %3x%4")
                            .arg(window_->x())
                            .arg(window_->y())
                            .arg(window_->width())
                            .arg(window_->height())));
    QVERIFY(window_->game_widget->isVisible());
    QCOMPARE(window_->game_widget->mapToGlobal(QPoint(0, 0)), screen.topLeft());

    QVERIFY(PressFullScreenChord());
    QVERIFY(nubilo::test::WaitUntil("full screen left", [&] { return !window_->is_full_screen; }));
    QVERIFY2(nubilo::test::WaitUntil("the place back", [&] { return window_->geometry() == place; }),
             qPrintable(QString("at %1,%2 %3x%4")
                            .arg(window_->x())
                            .arg(window_->y())
                            .arg(window_->width())
                            .arg(window_->height())));
    // Left while the row's window manager runs, until it has taken its mark off (see below).
    if (window_manager.Started())
        QVERIFY(nubilo::test::WaitUntil("the window manager's full-screen mark gone", [&] {
            return !nubilo::test::WindowManager::MarkedFullScreen(window_.get());
        }));
}

// The exit hint shows as full screen is asked for, before the window manager has made the window
// that large: it stands at the top middle of the screen all the same.
void TestPlayerFullScreen::exitHintCentred_data() {
    nubilo::test::AddWindowManagerRows();
}

void TestPlayerFullScreen::exitHintCentred() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    window_->SwitchFullScreen();
    QVERIFY(window_->toast_label->isVisible());
    const QRect screen = window_->screen()->geometry();
    QCOMPARE(
        window_->toast_label->pos(),
        screen.topLeft() + QPoint((screen.width() - 260) / 2, static_cast<int>(screen.height() * 0.057)));
    QVERIFY(WaitState(window_.get(), Qt::WindowFullScreen, true));
    // Left while the row's window manager runs, until it has taken its mark off: a manager that
    // ends first leaves the window marked full screen, and the window reads the mark back later.
    LeaveFullScreen();
    if (window_manager.Started())
        QVERIFY(nubilo::test::WaitUntil("the window manager's full-screen mark gone", [&] {
            return !nubilo::test::WindowManager::MarkedFullScreen(window_.get());
        }));
}

// The frame-rate badge belongs to the main window once the game page has joined it: it is a part
// of the game page there, so nothing can stack between them, also after another window has come
// and gone.
void TestPlayerFullScreen::badgeAboveWindow_data() {
    nubilo::test::AddWindowManagerRows();
}

void TestPlayerFullScreen::badgeAboveWindow() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    FrameInfoWidget* badge = window_->frame_info_widget;
    QVERIFY(badge);
    window_->ShowLatency(true);
    badge->UpdateFrameInfo(60, 0.02f);
    QVERIFY(badge->isVisible());
    {
        QWidget other;
        other.setWindowTitle("another window");
        other.resize(300, 200);
        other.show();
        QVERIFY(nubilo::test::WaitUntil("the other window shown",
                                        [&] { return other.windowHandle()->isExposed(); }));
        window_->activateWindow();
        window_->raise();
    }
    QCOMPARE(badge->window(), window_.get());
    QVERIFY(!badge->internalWinId());
    QCOMPARE(badge->parentWidget(), window_->game_widget);
    QCOMPARE(nubilo::test::TopChild(badge->parentWidget()), badge);
    QCOMPARE(badge->mapToGlobal(QPoint(0, 0)), window_->game_widget->mapToGlobal(QPoint(0, 0)));
    window_->ShowLatency(false);
    QVERIFY(badge->isHidden());
}

QTEST_MAIN(TestPlayerFullScreen)
#include "tst_player_fullscreen.moc"
