// The main window's side of the tips rotation and the countdown panel: the service's tips rotate in
// the title once the game runs, the panel the play-time check shows is the remaining-time panel.
#include <QLabel>
#include <QPointer>
#include <QTimerEvent>

#include <boost/property_tree/ptree.hpp>

#include "isolation.h"
#include "msgbox_answer.h"
#include "page_calls.h"
#include "promptlogic.h"
#include "remainingtimewidget.h"
#include "url_capture.h"
#include "wait.h"
#include "window_hooks.h"
#include "window_session.h"

// Drives a real main window by calling its handlers directly and sending it synthetic timer and
// mouse events, then reads the outcome from child widgets found by object name and from the
// window's own fields. The tests share one session object, started once for the class, reset
// before each test and ended after each. Two tests feed the prompt object reached through
// g_game_prompt, which is there once a window has been built. The end-of-time test alone creates
// its window through the installed hooks and reaches it through g_main_window.
class TestMainWindowPrompts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void tipsRotateInTitle();
    void countdownPanel();
    void timeBoughtDuringEndBox_data();
    void timeBoughtDuringEndBox();
    void loadingTipClick();

private:
    nubilo::test::WindowSession standin_;
};

void TestMainWindowPrompts::initTestCase() {
    QVERIFY(standin_.Start());
}

void TestMainWindowPrompts::cleanupTestCase() {
    standin_.Stop();
}

void TestMainWindowPrompts::init() {
    standin_.Reset();
}

void TestMainWindowPrompts::cleanup() {
    standin_.End();
}

void TestMainWindowPrompts::tipsRotateInTitle() {
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    QVERIFY(g_game_prompt);
    auto* icon = window.findChild<QLabel*>("label_icon_prompt");
    QCOMPARE(icon->styleSheet(), QString("image: url(:/res/image/icon_warning.png);"));
    window.OnRequestTips(true, R"({"returnCode":"000000","resultData":{"resultList":[)"
                               R"({"tipPosition":2,"loopTime":8,"tipCount":1,"value":[{"tipContent":"甲"},)"
                               R"({"tipContent":"乙"}]}]}})");
    // Nothing rotates before the game runs: the loading list is empty.
    QCOMPARE(g_game_prompt->timer_id(), 0);
    // Entering this status shows the first tip at once and starts the timer: loopTime 8 in the
    // answer becomes an interval of 8000 ms.
    window.change_game_status(PLAYER_STATUS(2));
    QCOMPARE(window.title_tips, QString("甲"));
    QCOMPARE(g_game_prompt->timer_interval(), 8000);
    // A hand-made event carrying the live timer id turns to the next tip without the eight-second
    // wait. The id has to be read after the status change, since it is 0 before.
    QTimerEvent tick(g_game_prompt->timer_id());
    QCoreApplication::sendEvent(g_game_prompt, &tick);
    QCOMPARE(window.title_tips, QString("乙"));
}

void TestMainWindowPrompts::countdownPanel() {
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.ShowRemainingTimeWidget(true, 100);
    // The QPointer turns null when the panel is destroyed, which the last check relies on.
    QPointer<RemainingTimeWidget> panel = qobject_cast<RemainingTimeWidget*>(window.remaining_time_widget);
    QVERIFY(panel);
    QCOMPARE(panel->findChild<QLabel*>("label_remaining_time_3")->text(), QString("00:01:40"));
    // The second call must update the same panel: the label is read through the pointer taken
    // earlier, and 99 s shows as 00:01:39.
    window.ShowRemainingTimeWidget(true, 99);
    QCOMPARE(panel->findChild<QLabel*>("label_remaining_time_3")->text(), QString("00:01:39"));
    window.ShowRemainingTimeWidget(false, 0);
    // The window drops its pointer at once, while the panel itself may be deleted later from the
    // event loop, hence the wait.
    QVERIFY(!window.remaining_time_widget);
    WAIT_VERIFY(panel.isNull(), 20000);
}

// "bought" is the time expected to count for this session, so the row for another user has 0
// although its notice carries 3600.
void TestMainWindowPrompts::timeBoughtDuringEndBox_data() {
    QTest::addColumn<QString>("road");
    QTest::addColumn<int>("bought");
    QTest::newRow("launcher's increase_duration, an hour") << "command" << 3600;
    QTest::newRow("game page's purchase notice, an hour") << "page" << 3600;
    QTest::newRow("launcher's increase_duration, a minute") << "command" << 60;
    QTest::newRow("game page's purchase notice, another user's") << "other user" << 0;
    QTest::newRow("nothing bought") << "" << 0;
}

// The shipped panel on the main window's one-second check: time bought while "时长已耗尽，退出游戏！"
// waits for its click keeps the session, above the threshold (the panel is freed meanwhile) or
// below it (the panel counts the new time down); nothing bought ends it.
void TestMainWindowPrompts::timeBoughtDuringEndBox() {
    QFETCH(QString, road);
    QFETCH(int, bought);
    // Purchase notices carry a uid: "page" sends this one, "other user" sends 10010.
    zoru::SetRecordText(g_game_arguments.uid, std::string("10086"));
    g_game_arguments.duration = 1;
    InstallMainWindowHooks();
    QVERIFY(GetPlayerWindowHooks().create_main_window(0));
    MainWindow& window = *g_main_window;
    QList<QPair<bool, bool>> quits;
    // The recorder holds a reference to the local list, so it is cleared before the test returns.
    MainWindow::quit_recorder = [&](bool prompt, bool restart) { quits.append({prompt, restart}); };
    window.game_started = true;
    window.insufficient_time = 300;
    window.game_duration = 0;
    nubilo::test::MsgBoxAnswers answers({nubilo::test::MsgBoxAnswers::Action::Good});
    // Runs inside the check below, while the box still waits for its answer, so the purchase lands
    // before the click is handled.
    answers.on_box = [&] {
        const QString purchase =
            QString(R"({"uid":"%1","duration":3600})").arg(road == "page" ? "10086" : "10010");
        if (road == "command") {
            boost::property_tree::ptree message;
            message.put("cmd", "increase_duration");
            message.put("duration", bought);
            window.OnMessageQueue("increase_duration", message);
        } else if (!road.isEmpty()) {
            page_calls::Notify(page_calls::kPlayTimeBought, purchase,
                               page_calls::BindingRemoval::CubeElseSteam);
        }
        // The next second's check while the box is up.
        window.OnInsufficientTimeFilter();
    };
    window.OnInsufficientTimeFilter();
    // One box in total: the nested check made while it was up opened no second one.
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, QString("时长已耗尽，退出游戏！"));
    using Quits = QList<QPair<bool, bool>>;
    const Quits expected = bought > 0 ? Quits{} : Quits{{false, false}};
    QCOMPARE(quits, expected);
    QCOMPARE(window.close_game, bought == 0);
    QPointer<RemainingTimeWidget> panel = qobject_cast<RemainingTimeWidget*>(window.remaining_time_widget);
    // With the threshold at 300, 3600 leaves no panel, while 60 keeps one that reads 00:01:00.
    if (bought > 300) QVERIFY(!panel);
    if (bought > 0 && bought <= 300) {
        QVERIFY(panel);
        QVERIFY(!panel->time_up());
        QCOMPARE(panel->findChild<QLabel*>("label_remaining_time_3")->text(),
                 QTime(0, 0).addSecs(bought).toString("hh:mm:ss"));
    }
    MainWindow::quit_recorder = nullptr;
    GetPlayerWindowHooks().destroy_main_window();
}

// A loading tip is placed by the window; a release on it opens its target.
void TestMainWindowPrompts::loadingTipClick() {
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    nubilo::test::UrlCapture capture;
    tagGAMETIP tip{5, 1, "活动", "https://www.nubilo.example/act", 1};
    g_game_prompt->set_tips({tip}, {});
    auto* text = window.findChild<QLabel*>("label_prompt");
    QVERIFY(text->isVisible());
    QCOMPARE(text->text(), QString("活动"));
    QCOMPARE(text->y(), window.height() - text->height() - 40);
    // The click goes to the window, not the label, so the window itself must match the position to
    // the tip.
    QTest::mouseClick(&window, Qt::LeftButton, {}, text->geometry().center());
    QCOMPARE(capture.urls, QList<QUrl>{QUrl("https://www.nubilo.example/act")});
}

NUBILO_TEST_MAIN(TestMainWindowPrompts)
#include "tst_mainwindow_prompts.moc"
