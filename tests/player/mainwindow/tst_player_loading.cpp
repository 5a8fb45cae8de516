// The loading page's ticks (delivered by the test, intervals read back) and its time-out box, the
// game status report, the latency overlay switch and the tool menu.
#include "frameinfowidget.h"
#include "isolation.h"
#include "log.h"
#include "mainwindow.h"
#include "msgbox_answer.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "toolparam.h"
#include "wait.h"

#include <QLabel>
#include <QMovie>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

using Action = nubilo::test::MsgBoxAnswers::Action;

const char* const kPoorNetwork = "由于网络波动或质量较差，建议重启试试（建议：带宽>=20Mbps,延迟<=25ms）！";

QString Percent(int n) {
    return QString("%1<font style = 'font-size:18px' >%</font>").arg(n);
}

}  // namespace

class TestPlayerLoading : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void ticks_data();
    void ticks();
    void restartOnlyThroughLauncher_data();
    void restartOnlyThroughLauncher();
    void statusBeforeBox();
    void latency();
    void toolMenu_data();
    void toolMenu();
    void titleTips();

private:
    std::unique_ptr<MainWindow> NewWindow(const QByteArray& timeout = {});
    QLabel* Progress(MainWindow& window) { return window.findChild<QLabel*>("progressBar_label"); }

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
    QList<std::pair<bool, bool>> quits_;
};

void TestPlayerLoading::initTestCase() {
    QVERIFY(standin_.Start());
    MainWindow::make_game_page = [](QWidget* parent) { return new QWidget(parent); };
    MainWindow::quit_recorder = [this](bool prompt, bool restart) { quits_.append({prompt, restart}); };
}

void TestPlayerLoading::cleanupTestCase() {
    MainWindow::quit_recorder = nullptr;
    g_service = nullptr;
    standin_.Stop();
}

void TestPlayerLoading::init() {
    quits_.clear();
    // A window that goes marks the session as quitting.
    service_ = std::make_unique<Service>();
    g_service = service_.get();
    zoru::ResetGameArguments(g_game_arguments);
    g_game_arguments.game_id = 1001;
    standin_->ClearScripts();
}

void TestPlayerLoading::cleanup() {
    g_service = nullptr;
    service_.reset();
}

std::unique_ptr<MainWindow> TestPlayerLoading::NewWindow(const QByteArray& timeout) {
    if (!timeout.isEmpty()) {
        nubilo::standin::Reply scripted;
        scripted.body = R"({"returnCode":"000000","resultData":{"value":")" + timeout + R"("}})";
        standin_->Script(nubilo::standin::kSwitchPath, scripted);
    }
    auto window = std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
    window->InitLoadingTimeOut();
    return window;
}

void TestPlayerLoading::ticks_data() {
    QTest::addColumn<QByteArray>("timeout");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("interval");  // 0: stopped
    QTest::addColumn<bool>("box");
    QTest::addColumn<int>("quits");
    const int good = int(Action::Good), cancel = int(Action::Cancel), close = int(Action::Close);
    QTest::newRow("1") << QByteArray() << 1 << good << 1 << 167 << false << 0;
    QTest::newRow("60") << QByteArray() << 60 << good << 60 << 750 << false << 0;
    QTest::newRow("99") << QByteArray() << 99 << good << 99 << 750 << false << 0;
    // "重启" ends the player with the code on which the launcher starts the session again.
    QTest::newRow("100, restart") << QByteArray() << 100 << good << 100 << 0 << true << 1;
    QTest::newRow("100, close") << QByteArray() << 100 << cancel << 100 << 0 << true << 1;
    QTest::newRow("100, close button") << QByteArray() << 100 << close << 100 << 0 << true << 0;
    QTest::newRow("unreadable time-out") << QByteArray("soon") << 100 << good << 100 << 0 << true << 1;
    QTest::newRow("65, 100") << QByteArray("65") << 100 << good << 99 << 1000 << false << 0;
    QTest::newRow("65, 104") << QByteArray("65") << 104 << good << 99 << 1000 << false << 0;
    QTest::newRow("65, 105") << QByteArray("65") << 105 << good << 100 << 0 << true << 1;
}

void TestPlayerLoading::ticks() {
    QFETCH(QByteArray, timeout);
    QFETCH(int, ticks);
    QFETCH(int, answer);
    QFETCH(int, shown);
    QFETCH(int, interval);
    QFETCH(bool, box);
    QFETCH(int, quits);
    auto window = NewWindow(timeout);
    QCOMPARE(window->loading_timeout, timeout == "65" ? 65 : 60);
    nubilo::test::MsgBoxAnswers answers({Action(answer)});
    window->StartLoading();
    for (int i = 0; i < ticks; ++i) window->OnLoadingTimerEvent();
    QCOMPARE(Progress(*window)->text(), Percent(shown));
    QCOMPARE(window->loading_timer->isActive() ? window->loading_timer->interval() : 0, interval);
    QCOMPARE(answers.seen.size(), box ? 1 : 0);
    if (box) {
        QCOMPARE(answers.seen[0].content, kPoorNetwork);
        QCOMPARE(answers.seen[0].good, "重启");
        QCOMPARE(answers.seen[0].cancel, "关闭");
    }
    QCOMPARE(quits_.size(), quits);
    QCOMPARE(window->restart_session, box && answer == int(Action::Good));

    // A second loading begins again at 1 %.
    window->change_game_status(PLAYER_STATUS(1));
    window->StartLoading();
    window->OnLoadingTimerEvent();
    QCOMPARE(Progress(*window)->text(), Percent(1));
    QCOMPARE(window->loading_timer->interval(), 167);
}

void TestPlayerLoading::restartOnlyThroughLauncher_data() {
    QTest::addColumn<bool>("direct");
    QTest::addColumn<int>("app_type");
    QTest::addColumn<QString>("good");
    QTest::addColumn<QString>("cancel");
    QTest::newRow("started by the launcher") << false << int(zoru::APP_TYPE_DEFAULT) << "重启"
                                             << "关闭";
    QTest::newRow("started directly") << true << int(zoru::APP_TYPE_DEFAULT) << "关闭"
                                      << "";
    QTest::newRow("single-game edition") << false << int(zoru::APP_TYPE_SINGLE_GAME) << "关闭"
                                         << "";
}

// Where no launcher starts the player again, "重启" is not offered; its one button quits.
void TestPlayerLoading::restartOnlyThroughLauncher() {
    QFETCH(bool, direct);
    QFETCH(int, app_type);
    QFETCH(QString, good);
    QFETCH(QString, cancel);
    g_shop_skipped = direct;
    zoru::app_type = app_type;
    auto window = NewWindow();
    nubilo::test::MsgBoxAnswers answers({Action::Good});
    window->StartLoading();
    for (int i = 0; i < 100; ++i) window->OnLoadingTimerEvent();
    g_shop_skipped = false;
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].good, good);
    QCOMPARE(answers.seen[0].cancel, cancel);
    QCOMPARE(quits_.size(), 1);
    QCOMPARE(window->restart_session, good == "重启");
}

void TestPlayerLoading::statusBeforeBox() {
    auto window = NewWindow();
    auto* page = new QWidget(window.get());
    window->game_widget = page;
    auto* pages = window->findChild<QStackedWidget*>("stackedWidget");
    pages->addWidget(page);
    pages->setCurrentIndex(0);
    nubilo::test::MsgBoxAnswers answers;
    window->StartLoading();
    for (int i = 0; i < 50; ++i) window->OnLoadingTimerEvent();
    window->change_game_status(PLAYER_STATUS(2));
    QVERIFY(!window->loading_timer->isActive());
    QVERIFY(Progress(*window)->isHidden());
    QVERIFY(window->game_started);
    // The hidden window came to the front (its first show made the game page anew).
    QVERIFY(window->isVisible());
    QCOMPARE(pages->currentWidget(), window->game_widget);
    window->change_game_status(PLAYER_STATUS(1));
    QCOMPARE(pages->currentIndex(), 0);
    QVERIFY(window->game_started);
    // Back in the queue the splash shows the waiting picture, which ships with the player.
    QMovie* waiting = window->findChild<QLabel*>("rocket_splash")->movie();
    QVERIFY(waiting && waiting->isValid());
    QVERIFY(!waiting->currentPixmap().isNull());
    nubilo::test::Idle(100);
    QCOMPARE(answers.seen.size(), 0);
}

void TestPlayerLoading::latency() {
    auto window = NewWindow();
    window->ShowLatency(true);  // no overlay: nothing
    auto* page = new QWidget(window.get());
    window->game_widget = page;
    window->frame_info_widget = new FrameInfoWidget(page);
    window->ShowLatency(true);
    QCOMPARE(window->frame_info_widget->latency_enabled, 1);
    window->ShowLatency(false);
    QCOMPARE(window->frame_info_widget->latency_enabled, 0);
    // The remaining-time panel wins over the overlay.
    window->remaining_time_widget = new QWidget(window.get());
    window->ShowLatency(true);
    QCOMPARE(window->frame_info_widget->latency_enabled, 0);
    QVERIFY(window->frame_info_widget->isHidden());
    // Hidden by the hot key: shown again with the player.
    window->remaining_time_widget = nullptr;
    window->hot_key_hidden = true;
    window->ShowLatency(true);
    QCOMPARE(window->frame_info_widget->pending_show, 1);
    QCOMPARE(window->hidden_windows.size(), 1);
    QCOMPARE(window->frame_info_widget->latency_enabled, 0);
}

void TestPlayerLoading::toolMenu_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("quits");
    QTest::newRow("key settings") << 1 << false << "启动游戏后才能修改游戏的键位设置！" << 0;
    QTest::newRow("key settings, started") << 1 << true << "启动游戏后才能修改游戏的键位设置！" << 0;
    QTest::newRow("mouse lock") << 2 << false << "启动游戏后才能锁定鼠标！" << 0;
    QTest::newRow("mouse lock, started") << 2 << true << "" << 0;
    QTest::newRow("quit") << 5 << false << "" << 1;
    QTest::newRow("back") << 6 << false << "" << 0;
    QTest::newRow("mute") << 7 << false << "" << 0;
    QTest::newRow("gamepad") << 8 << false << "" << 0;
    QTest::newRow("rotate") << 9 << false << "启动游戏后才能旋转屏幕！" << 0;
    QTest::newRow("rotate, started") << 9 << true << "" << 0;
    QTest::newRow("unknown") << 42 << false << "" << 0;
}

void TestPlayerLoading::toolMenu() {
    QFETCH(int, type);
    QFETCH(bool, started);
    QFETCH(QString, box);
    QFETCH(int, quits);
    auto window = NewWindow();
    window->game_started = started;
    nubilo::test::MsgBoxAnswers answers;
    QVERIFY(QMetaObject::invokeMethod(window.get(), "slot_toolmenu",
                                      Q_ARG(ToolMenuSignalType, ToolMenuSignalType(type)),
                                      Q_ARG(bool, false)));
    QCOMPARE(answers.seen.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) {
        QCOMPARE(answers.seen[0].content, box);
        QCOMPARE(answers.seen[0].good, "确定");
    }
    QCOMPARE(quits_.size(), quits);
    if (quits) QCOMPARE(quits_[0], (std::pair<bool, bool>{true, false}));
}

void TestPlayerLoading::titleTips() {
    auto window = NewWindow();
    window->set_title_tips("小提示");
    QCOMPARE(window->title_tips, "小提示");
}

NUBILO_TEST_MAIN(TestPlayerLoading)
#include "tst_player_loading.moc"
