// The settings panel's away-from-keyboard page over the recording panel host, against the stand-in
// on the test ports: the time offered, the refusals, the switch through the service (its body, its
// answers, a stop answered before and after the next update), the local switch with its countdown
// to the end of the session, and the start button's rule.
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <chrono>

#include "fake_panel_host.h"
#include "isolation.h"
#include "routes.h"
#include "service_standin.h"
#include "settingswidget.h"

using namespace nubilo::test;
using nubilo::standin::Envelope;
using nubilo::standin::kGameHungUpPath;
using nubilo::standin::Reply;

Q_DECLARE_METATYPE(nubilo::standin::Reply)

namespace {

constexpr int64_t kSecond = 1000000000;

template <typename T = QWidget>
T* Child(QWidget& panel, const char* name) {
    T* child = panel.findChild<T*>(name);
    if (!child) qFatal("no child %s", name);
    return child;
}

// A host of a game that offers the mode, `remaining` seconds of play left.
void SetUp(FakePanelHost& host, int platform, int remaining, bool started = true) {
    host.record.game_id = 1005;
    host.record.afk_mode = true;
    host.cloud_platform = platform;
    host.remaining_seconds = remaining;
    host.game_started = started;
}

// The panel on its away-from-keyboard page, as the main window's check box opens it.
void Open(SettingsWidget& panel) {
    panel.SetAfkWidget();
    panel.show();
    panel.EnableAfkStartButton(true);
}

void SetDuration(SettingsWidget& panel, int hours, int minutes) {
    Child<QSpinBox>(panel, "spinBox_h")->setValue(hours);
    Child<QSpinBox>(panel, "spinBox_min")->setValue(minutes);
}

// One hour chosen and the start button pressed; the button.
QPushButton* StartOneHour(SettingsWidget& panel) {
    SetDuration(panel, 1, 0);
    auto* button = Child<QPushButton>(panel, "pushButton_afk_ok");
    button->click();
    return button;
}

QString Toast(SettingsWidget& panel) {
    return Child(panel, "groupBox_afk_toast")->isVisible() ? Child<QLabel>(panel, "label_afk_toast")->text()
                                                           : QString();
}

void Screenshot(QWidget& widget, const char* name) {
    const QString dir = qEnvironmentVariable("NUBILO_SCREENSHOT_DIR");
    if (!dir.isEmpty()) widget.grab().save(dir + "/" + name + ".png");
}

}  // namespace

class TestSettingsAfk : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void pageOpens_data();
    void pageOpens();
    void startRefused_data();
    void startRefused();
    void haimaStart();
    void haimaRefused_data();
    void haimaRefused();
    void haimaStop_data();
    void haimaStop();
    void haimaOnExit();
    void vrCountdown_data();
    void vrCountdown();
    void startButtonRule();

private:
    ServiceStandIn standin_;
};

void TestSettingsAfk::initTestCase() {
    QVERIFY(standin_.Start());
}

void TestSettingsAfk::cleanupTestCase() {
    standin_.Stop();
}

void TestSettingsAfk::init() {
    standin_->ClearScripts();
    standin_->ClearRequests();
}

void TestSettingsAfk::pageOpens_data() {
    QTest::addColumn<int>("remaining");
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("label");
    QTest::newRow("one hour") << 3600 << 0 << 0 << "剩余挂机总时长不足，不能挂机";
    QTest::newRow("an hour and a half") << 5400 << 0 << 30 << "剩余挂机总时长： 0小时30分钟";
    QTest::newRow("three hours and a half") << 12659 << 2 << 30 << "剩余挂机总时长： 2小时30分钟";
}

// The boxes offer the play time less one hour; the update writes what is left on the label and
// disables the button when there is nothing to offer.
void TestSettingsAfk::pageOpens() {
    QFETCH(int, remaining);
    QFETCH(int, hours);
    QFETCH(int, minutes);
    QFETCH(QString, label);
    FakePanelHost host;
    SetUp(host, 2, remaining);
    SettingsWidget panel(host.window.get());
    Open(panel);
    QVERIFY(Child(panel, "page_afk")->isVisible());
    QVERIFY(Child(panel, "radioButton_afk")->isHidden());
    QCOMPARE(Child<QSpinBox>(panel, "spinBox_h")->value(), hours);
    QCOMPARE(Child<QSpinBox>(panel, "spinBox_h")->maximum(), hours);
    QCOMPARE(Child<QSpinBox>(panel, "spinBox_min")->value(), minutes);
    panel.UpdateAfkTimeUi();
    QCOMPARE(Child<QLabel>(panel, "label_afk")->text(), label);
    QCOMPARE(Child(panel, "pushButton_afk_ok")->isEnabled(), remaining > 3600);
    QVERIFY(host.Take().isEmpty());
}

void TestSettingsAfk::startRefused_data() {
    QTest::addColumn<int>("platform");
    QTest::addColumn<int>("remaining");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("hours");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("message");
    QTest::newRow("game not started") << 1 << 9000 << false << 1 << 0 << "游戏中才能挂机，请等待进入游戏";
    QTest::newRow("one hour left") << 1 << 3600 << true << 0 << 0 << "游戏时长不足1小时，不能挂机哦！";
    QTest::newRow("no time chosen") << 1 << 9000 << true << 0 << 0 << "请输入有效的挂机时长！";
    QTest::newRow("more than offered") << 2 << 7200 << true << 1 << 1 << "您输入的时长超出剩余挂机时长";
    QTest::newRow("own game page") << 0 << 9000 << true << 1 << 0 << "挂机异常，未知平台";
}

// Each refusal is a message on the page for 3 s; nothing is sent or switched, the button stays
// usable and the panel open.
void TestSettingsAfk::startRefused() {
    QFETCH(int, platform);
    QFETCH(int, remaining);
    QFETCH(bool, started);
    QFETCH(int, hours);
    QFETCH(int, minutes);
    QFETCH(QString, message);
    FakePanelHost host;
    SetUp(host, platform, remaining, started);
    SettingsWidget panel(host.window.get());
    Open(panel);
    SetDuration(panel, hours, minutes);
    auto* button = Child<QPushButton>(panel, "pushButton_afk_ok");
    button->click();
    QCOMPARE(Toast(panel), message);
    QVERIFY(button->isEnabled());
    QVERIFY(!panel.IsAfkRunning());
    QCOMPARE(button->text(), QString("开始挂机"));
    QVERIFY(host.Take().isEmpty());
    WAIT_VERIFY(Child(panel, "groupBox_afk_toast")->isHidden(), 20000);
    QVERIFY(panel.isVisible());
    QVERIFY(standin_->Requests(kGameHungUpPath).isEmpty());
}

// The service's "000000" switches the mode on; its message closes the panel 3 s later.
void TestSettingsAfk::haimaStart() {
    FakePanelHost host;
    SetUp(host, 1, 9000);
    SettingsWidget panel(host.window.get());
    Open(panel);
    QPushButton* button = StartOneHour(panel);
    QVERIFY(!button->isEnabled());
    QCOMPARE(host.afk_duration, 3600);
    QVERIFY(standin_->WaitForRequestsInLoop(1, 5000, kGameHungUpPath));
    const auto request = standin_->Requests(kGameHungUpPath)[0];
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.body, QByteArray("{\n"
                                      "    \"gameId\": \"1005\",\n"
                                      "    \"interval\": \"3600\",\n"
                                      "    \"releaseFlag\": \"true\"\n"
                                      "}\n"));
    WAIT_VERIFY(panel.IsAfkRunning(), 20000);
    QCOMPARE(button->text(), QString("停止挂机"));
    QVERIFY(button->isEnabled());
    QVERIFY(!Child(panel, "spinBox_h")->isEnabled());
    QVERIFY(!Child(panel, "spinBox_min")->isEnabled());
    QCOMPARE(Toast(panel), QString("挂机切换成功"));
    QCOMPARE(host.Take(), QStringList{"UpdateAfkUi(true)"});
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    QVERIFY(host.afk_start > now - 10 * kSecond && host.afk_start <= now);
    WAIT_VERIFY(panel.isHidden(), 20000);
    QVERIFY(panel.IsAfkRunning());
}

void TestSettingsAfk::haimaRefused_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("other code") << Envelope(QJsonObject{}, "100010", "busy") << "服务器无响应";
    Reply failed;
    failed.status = 503;
    QTest::newRow("failed transfer") << failed << "服务器无响应";
    Reply garbled;
    garbled.body = "<html>busy</html>";
    QTest::newRow("unreadable") << garbled << "";
    Reply no_code;
    no_code.body = R"({"returnCode":0})";
    QTest::newRow("code not a text") << no_code << "";
}

// Anything but "000000" leaves the mode off and the button usable; only an answer that cannot be
// read shows nothing.
void TestSettingsAfk::haimaRefused() {
    QFETCH(Reply, reply);
    QFETCH(QString, message);
    standin_->Script(kGameHungUpPath, reply, -1);
    FakePanelHost host;
    SetUp(host, 1, 9000);
    SettingsWidget panel(host.window.get());
    Open(panel);
    QPushButton* button = StartOneHour(panel);
    WAIT_VERIFY(button->isEnabled(), 20000);
    QCOMPARE(Toast(panel), message);
    QVERIFY(!panel.IsAfkRunning());
    QCOMPARE(button->text(), QString("开始挂机"));
    QVERIFY(Child(panel, "spinBox_h")->isEnabled());
    QVERIFY(host.Take().isEmpty());
    QVERIFY(panel.isVisible());
}

void TestSettingsAfk::haimaStop_data() {
    QTest::addColumn<bool>("reply_first");
    QTest::newRow("reply before the update") << true;
    QTest::newRow("reply after the update") << false;
}

// Stopping asks the service for one more second. Whether its answer comes before or after the
// next update, that update ends the mode and it stays off.
void TestSettingsAfk::haimaStop() {
    QFETCH(bool, reply_first);
    FakePanelHost host;
    SetUp(host, 1, 9000);
    SettingsWidget panel(host.window.get());
    Open(panel);
    QPushButton* button = StartOneHour(panel);
    WAIT_VERIFY(panel.IsAfkRunning() && button->isEnabled(), 20000);
    host.Take();
    if (!reply_first) {
        Reply slow = Envelope(QJsonObject{});
        slow.delay_ms = 800;
        standin_->Script(kGameHungUpPath, slow);
    }
    button->click();
    QCOMPARE(host.Take(), QStringList{"UpdateAfkUi(false)"});
    QVERIFY(standin_->WaitForRequestsInLoop(2, 5000, kGameHungUpPath));
    QVERIFY(standin_->Requests(kGameHungUpPath)[1].body.contains("\"interval\": \"1\""));
    if (reply_first) {
        WAIT_VERIFY(button->isEnabled(), 20000);
        QVERIFY(panel.IsAfkRunning());
        QCOMPARE(host.Take(), QStringList{"UpdateAfkUi(true)"});
        panel.UpdateAfkTimeUi();
    } else {
        panel.UpdateAfkTimeUi();
        QVERIFY(!panel.IsAfkRunning());
        WAIT_VERIFY(button->isEnabled(), 20000);
    }
    QVERIFY(!panel.IsAfkRunning());
    QCOMPARE(button->text(), QString("开始挂机"));
    QCOMPARE(host.Take(), QStringList{"UpdateAfkUi(false)"});
    // Later updates count nothing down and end nothing.
    for (int i = 0; i < 3; ++i) panel.UpdateAfkTimeUi();
    QVERIFY(!panel.IsAfkRunning());
    QVERIFY(host.Take().isEmpty());
    QVERIFY(!host.close_game);
}

// The call the main window's exit makes with the mode on: the game is released after one second.
void TestSettingsAfk::haimaOnExit() {
    FakePanelHost host;
    SetUp(host, 1, 9000);
    SettingsWidget panel(host.window.get());
    panel.HaimaAfk(1);
    QVERIFY(standin_->WaitForRequestsInLoop(1, 5000, kGameHungUpPath));
    QCOMPARE(
        standin_->Requests(kGameHungUpPath)[0].body,
        QByteArray(
            "{\n    \"gameId\": \"1005\",\n    \"interval\": \"1\",\n    \"releaseFlag\": \"true\"\n}\n"));
}

void TestSettingsAfk::vrCountdown_data() {
    QTest::addColumn<int>("remaining_then");  // play time left when the chosen time is up
    QTest::newRow("play time as it was") << 10800;
    QTest::newRow("an hour of play left") << 3600;
}

// Two hours on the VR platform: switched on at once and counted down by the clock from the start
// instant, however often the update runs; when the whole time has passed the session ends with the
// game closed, also when only the hour kept back is left of the play time.
void TestSettingsAfk::vrCountdown() {
    QFETCH(int, remaining_then);
    FakePanelHost host;
    SetUp(host, 2, 10800);
    SettingsWidget panel(host.window.get());
    Open(panel);
    QCOMPARE(Child<QSpinBox>(panel, "spinBox_h")->value(), 2);
    auto* button = Child<QPushButton>(panel, "pushButton_afk_ok");
    button->click();
    QVERIFY(panel.IsAfkRunning());
    QCOMPARE(button->text(), QString("停止挂机"));
    QVERIFY(button->isEnabled());
    QCOMPARE(Toast(panel), QString("挂机切换成功"));
    QCOMPARE(host.afk_duration, 7200);
    QCOMPARE(host.Take(), QStringList{"UpdateAfkUi(true)"});
    Screenshot(panel, "afk_running_vr");
    // Within the first second: one second taken off, not one per call.
    for (int i = 0; i < 120; ++i) panel.UpdateAfkTimeUi();
    QCOMPARE(Child<QSpinBox>(panel, "spinBox_h")->value(), 1);
    QCOMPARE(Child<QSpinBox>(panel, "spinBox_min")->value(), 59);
    QVERIFY(panel.IsAfkRunning());
    QVERIFY(host.Take().isEmpty());
    host.remaining_seconds = remaining_then;
    host.afk_start -= 7199 * kSecond;
    panel.UpdateAfkTimeUi();
    QVERIFY(host.close_game);
    QCOMPARE(host.Take(), QStringList{"RequestQuit(false,false)"});
}

// The main window's enabling counts only while the session offers the mode; the wiki button opens
// the page's help.
void TestSettingsAfk::startButtonRule() {
    FakePanelHost host;
    SetUp(host, 2, 9000);
    host.record.afk_mode = false;
    SettingsWidget panel(host.window.get());
    auto* button = Child<QPushButton>(panel, "pushButton_afk_ok");
    QVERIFY(!button->isEnabled());
    panel.EnableAfkStartButton(true);
    QVERIFY(!button->isEnabled());
    host.record.afk_mode = true;
    panel.EnableAfkStartButton(true);
    QVERIFY(button->isEnabled());
    panel.EnableAfkStartButton(false);
    QVERIFY(!button->isEnabled());
    Child<QPushButton>(panel, "afk_wiki")->click();
    QCOMPARE(host.Take(), QStringList{"ShowWiki(019-3)"});
}

NUBILO_TEST_MAIN(TestSettingsAfk)
#include "tst_settings_afk.moc"
