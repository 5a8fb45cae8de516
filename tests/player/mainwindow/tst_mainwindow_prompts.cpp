// The main window's side of the tips rotation and the countdown panel: the service's tips rotate in
// the title once the game runs, the panel the play-time check shows is the remaining-time panel.
#include <QLabel>
#include <QPointer>
#include <QTimerEvent>

#include "isolation.h"
#include "promptlogic.h"
#include "remainingtimewidget.h"
#include "url_capture.h"
#include "wait.h"
#include "window_session.h"

class TestMainWindowPrompts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void tipsRotateInTitle();
    void countdownPanel();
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
    window.change_game_status(PLAYER_STATUS(2));
    QCOMPARE(window.title_tips, QString("甲"));
    QCOMPARE(g_game_prompt->timer_interval(), 8000);
    QTimerEvent tick(g_game_prompt->timer_id());
    QCoreApplication::sendEvent(g_game_prompt, &tick);
    QCOMPARE(window.title_tips, QString("乙"));
}

void TestMainWindowPrompts::countdownPanel() {
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.ShowRemainingTimeWidget(true, 100);
    QPointer<RemainingTimeWidget> panel = qobject_cast<RemainingTimeWidget*>(window.remaining_time_widget);
    QVERIFY(panel);
    QCOMPARE(panel->findChild<QLabel*>("label_remaining_time_3")->text(), QString("00:01:40"));
    window.ShowRemainingTimeWidget(true, 99);
    QCOMPARE(panel->findChild<QLabel*>("label_remaining_time_3")->text(), QString("00:01:39"));
    window.ShowRemainingTimeWidget(false, 0);
    QVERIFY(!window.remaining_time_widget);
    WAIT_VERIFY(panel.isNull(), 5000);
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
    QTest::mouseClick(&window, Qt::LeftButton, {}, text->geometry().center());
    QCOMPARE(capture.urls, QList<QUrl>{QUrl("https://www.nubilo.example/act")});
}

NUBILO_TEST_MAIN(TestMainWindowPrompts)
#include "tst_mainwindow_prompts.moc"
