// The away-from-keyboard mode as the main window drives it, against the stand-in on the test API
// port: the start button offered once the play time is first set, and the exit releasing the game
// with a running mode on the Haima platform.
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

#include "isolation.h"
#include "mainwindow.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "settingswidget.h"
#include "stats.h"
#include "wait.h"

using nubilo::standin::kGameHungUpPath;

class TestMainWindowAfk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void startButtonOnFirstPlayTime_data();
    void startButtonOnFirstPlayTime();
    void exitReleasesGame_data();
    void exitReleasesGame();

private:
    std::unique_ptr<MainWindow> NewWindow(int platform);

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
    Nubilo stats_;
};

void TestMainWindowAfk::initTestCase() {
    QVERIFY(standin_.Start());
    MainWindow::make_game_page = [](QWidget* parent) { return new QWidget(parent); };
}

void TestMainWindowAfk::cleanupTestCase() {
    standin_.Stop();
}

void TestMainWindowAfk::init() {
    zoru::ResetGameArguments(g_game_arguments);
    g_game_arguments.game_id = 1005;
    g_game_arguments.afk_mode = true;
    // The exit marks the session quitting: each test has a service of its own.
    service_ = std::make_unique<Service>();
    standin_->ClearRequests();
    standin_->ClearScripts();
}

void TestMainWindowAfk::cleanup() {
    g_service = nullptr;
    service_.reset();
}

std::unique_ptr<MainWindow> TestMainWindowAfk::NewWindow(int platform) {
    auto window = std::make_unique<MainWindow>(CLOUD_PLATFORM(platform), nullptr);
    window->stats = &stats_;
    return window;
}

void TestMainWindowAfk::startButtonOnFirstPlayTime_data() {
    QTest::addColumn<int>("duration");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("two hours") << 7200 << true;
    QTest::newRow("61 s") << 61 << true;
    QTest::newRow("60 s") << 60 << false;
}

// The button is offered when the play time is first set, not only when a purchase raises it.
void TestMainWindowAfk::startButtonOnFirstPlayTime() {
    QFETCH(int, duration);
    QFETCH(bool, enabled);
    g_game_arguments.duration = duration;
    auto window = NewWindow(1);
    auto* button = window->settings_widget->findChild<QPushButton*>("pushButton_afk_ok");
    QVERIFY(!button->isEnabled());
    window->InitGameRemainingTime();
    QCOMPARE(button->isEnabled(), enabled);
}

void TestMainWindowAfk::exitReleasesGame_data() {
    QTest::addColumn<int>("platform");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("released");
    QTest::newRow("Haima, running") << 1 << true << true;
    QTest::newRow("Haima, stopped") << 1 << false << false;
    QTest::newRow("VR provider, running") << 2 << true << false;
}

// The exit asks the service to release the game one second later only while the mode runs on
// the Haima platform.
void TestMainWindowAfk::exitReleasesGame() {
    QFETCH(int, platform);
    QFETCH(bool, running);
    QFETCH(bool, released);
    g_game_arguments.duration = 10800;
    auto window = NewWindow(platform);
    window->InitGameRemainingTime();
    window->game_started = true;
    SettingsWidget* panel = window->settings_widget;
    const int switched = platform == 1 && running ? 1 : 0;
    if (running) {
        panel->SetAfkWidget();
        panel->findChild<QSpinBox*>("spinBox_h")->setValue(1);
        panel->findChild<QSpinBox*>("spinBox_min")->setValue(0);
        panel->findChild<QPushButton*>("pushButton_afk_ok")->click();
        QVERIFY(nubilo::test::WaitUntil("the mode runs", [&] { return panel->IsAfkRunning(); }));
    }
    QCOMPARE(standin_->Requests(kGameHungUpPath).size(), switched);
    window->OnExit();
    if (released) {
        QVERIFY(standin_->WaitForRequestsInLoop(2, 20000, kGameHungUpPath));
        QVERIFY(standin_->Requests(kGameHungUpPath)[1].body.contains("\"interval\": \"1\""));
    } else {
        nubilo::test::Idle(300);
        QCOMPARE(standin_->Requests(kGameHungUpPath).size(), switched);
    }
}

NUBILO_TEST_MAIN(TestMainWindowAfk)
#include "tst_mainwindow_afk.moc"
