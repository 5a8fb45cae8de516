// The game page host with the shipped game page under Xvfb: its address, the launcher's one
// "StatusChanged" message (read by another process), the scripts it sends and the toasts it shows
// for the page's answers, and the page's full-screen request.
#include "config.h"
#include "fake_main_window.h"
#include "isolation.h"
#include "log.h"
#include "mychannel.h"
#include "startup.h"
#include "trust.h"
#include "web_helpers.h"
#include "zoruwidget.h"

#include "../../common/mq_peer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWebEngineSettings>

#include <memory>

using namespace nubilo::test;

class TestZoruWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void gamePage();
    void gameUrl();
    void quality_data();
    void quality();
    void mouseSensitivity_data();
    void mouseSensitivity();
    void fullScreen();
    void buttonsInARow();
    void goneWithCallPending();

private:
    QWebEnginePage* page() const { return host_->view()->page(); }
    // Waits until the fake has recorded `count` calls in all.
    void WaitCalls(int count) {
        QVERIFY(WaitUntil("main-window calls", [&] { return main_.calls.size() >= count; }));
    }

    FakeMainWindow main_;
    std::unique_ptr<ZoruWidget> host_;
};

void TestZoruWidget::initTestCase() {
    zoru::Init("player.log");
    UseSourceWebUi();
    InstallPlayerHooks();
    RemoveAllQueues();
    Mq(6, {"create", "shop"});
    host_ = std::make_unique<ZoruWidget>(main_.widget.get());
    host_->resize(800, 600);
    host_->show();
    QVERIFY(WaitJs(page(), "typeof window.gameplay === 'object' && document.readyState === 'complete'"));
}

void TestZoruWidget::cleanupTestCase() {
    host_.reset();
    RemoveAllQueues();
}

// The shipped game page at its root route, through the bridge; one message to the launcher.
void TestZoruWidget::gamePage() {
    const QString game_page = DataDir() + "/webui/gameplay/index.html";
    QCOMPARE(QDir::cleanPath(page()->url().toLocalFile()), QDir::cleanPath(game_page));
    QCOMPARE(page()->url().fragment(), "/");
    QVERIFY(qobject_cast<MyChannel*>(host_->view()->channel()));
    QVERIFY(HasBridge(page()));
    QCOMPARE(host_->windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint),
             Qt::Dialog | Qt::FramelessWindowHint);
    QCOMPARE(host_->objectName(), "ZoruWidget");
    QVERIFY(host_->qt_metacast("Nubilo") == static_cast<Nubilo*>(host_.get()));
    QVERIFY(host_->view()->settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls));
    QVERIFY(host_->view()->settings()->testAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls));

    const QList<QByteArray> messages = Dump(6, "shop");
    QCOMPARE(messages.size(), 1);
    const QJsonObject message = QJsonDocument::fromJson(messages.first()).object();
    QCOMPARE(message, (QJsonObject{{"cmd", "StatusChanged"}, {"status", "3"}}));
}

// The page's 全屏 and 退出游戏 stand side by side: one top, one height, one baseline.
void TestZoruWidget::buttonsInARow() {
    const QString places = RunJs(page(),
                                 "JSON.stringify(['switch-full-screen', 'request-quit'].map(function (id) {"
                                 " var r = document.getElementById(id).getBoundingClientRect();"
                                 " return [r.top, r.height]; }))")
                               .toString();
    const QJsonArray both = QJsonDocument::fromJson(places.toUtf8()).array();
    QCOMPARE(both.size(), 2);
    QVERIFY2(both[0] == both[1], qPrintable(places));
    QVERIFY2(both[0].toArray()[1].toDouble() > 20, qPrintable(places));
}

// A web address of the main settings is loaded as it stands, with no route added.
void TestZoruWidget::gameUrl() {
    const QString address = "http://127.0.0.1:9/game/index.html?x=1";
    zoru::SetIniStr("game_url", address.toStdString(), zoru::GetConfigFilePath());
    ZoruWidget other(nullptr);
    zoru::SetIniStr("game_url", "", zoru::GetConfigFilePath());
    QVERIFY(WaitUntil("the address", [&] { return other.view()->page()->requestedUrl() == QUrl(address); }));
}

void TestZoruWidget::quality_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("toast");
    QTest::newRow("success") << "success"
                             << "分辨率或清晰度已修改";
    QTest::newRow("other case") << "Success"
                                << "分辨率或清晰度修改失败";
    QTest::newRow("no function") << "-"
                                 << "分辨率或清晰度修改失败";
}

void TestZoruWidget::quality() {
    QFETCH(QString, answer);
    QFETCH(QString, toast);
    main_.Take();
    RunJs(page(), "gameplay.calls = []; gameplay.answer = " + webshell::JsString(answer) + "; true");
    if (answer == "-")
        RunJs(page(), "window.savedSetting = changeGameSetting; delete window.changeGameSetting; true");
    host_->ChangeGameQualitySetting(3, 60, 2, true);
    WaitCalls(1);
    QCOMPARE(main_.Take(), QStringList{QString("SetToastLabelStyle(%1,-1)").arg(toast)});
    if (answer == "-") {
        RunJs(page(), "window.changeGameSetting = window.savedSetting; true");
        return;
    }
    // The object as the page received it, members in the order sent.
    QCOMPARE(
        RunJs(page(), "JSON.stringify(gameplay.calls)").toString(),
        R"([{"name":"changeGameSetting","value":{"videoLevel":2,"fps":60,"videoQuality":3,"stopGame":false}}])");
}

void TestZoruWidget::mouseSensitivity_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("toast");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("shown");  // empty: no toast
    QTest::newRow("13 without toast") << 13 << false << "success"
                                      << "1.3"
                                      << "";
    QTest::newRow("13 with toast") << 13 << true << "success"
                                   << "1.3"
                                   << "鼠标灵敏度设置成功";
    QTest::newRow("other case") << 13 << true << "Success"
                                << "1.3"
                                << "鼠标灵敏度设置失败";
    QTest::newRow("failure without toast") << 10 << false << "no"
                                           << "1"
                                           << "";
    QTest::newRow("3") << 3 << true << "success"
                       << "0.3"
                       << "鼠标灵敏度设置成功";
}

void TestZoruWidget::mouseSensitivity() {
    QFETCH(int, value);
    QFETCH(bool, toast);
    QFETCH(QString, answer);
    QFETCH(QString, sent);
    QFETCH(QString, shown);
    main_.Take();
    RunJs(page(), "gameplay.calls = []; gameplay.answer = " + webshell::JsString(answer) + "; true");
    host_->SetMouseSensitivity(value, toast);
    // A marker call behind it: its toast comes after any toast of the first.
    host_->ChangeGameQualitySetting(1, 30, 1, false);
    WaitCalls(1);
    QStringList expected;
    if (!shown.isEmpty()) expected << QString("SetToastLabelStyle(%1,-1)").arg(shown);
    if (!shown.isEmpty()) WaitCalls(2);
    QCOMPARE(main_.calls.mid(0, expected.size()), expected);
    QCOMPARE(main_.calls.size(), expected.size() + 1);
    QCOMPARE(RunJs(page(), "String(gameplay.calls[0].value)").toString(), sent);
    QCOMPARE(RunJs(page(), "typeof gameplay.calls[0].value").toString(), "number");
}

// The page's full-screen request reaches the main window with the host's view.
void TestZoruWidget::fullScreen() {
    main_.Take();
    RunJs(page(),
          "document.addEventListener('click', () => document.documentElement.requestFullscreen(), "
          "{ once: true }); true");
    QTest::mouseClick(host_->view()->focusProxy(), Qt::LeftButton, {}, QPoint(10, 10));
    WaitCalls(1);
    QCOMPARE(main_.Take(), QStringList{"fullScreenRequested(true)"});
    QCOMPARE(main_.full_screen_view, host_->view());
}

// The quit stops the game without waiting for the answer and the window goes at once: the page
// is destroyed with the call pending.
void TestZoruWidget::goneWithCallPending() {
    auto other = std::make_unique<ZoruWidget>(nullptr);
    QWebEnginePage* page = other->view()->page();
    QVERIFY(WaitJs(page, "typeof window.gameplay === 'object' && document.readyState === 'complete'"));
    other->RunJavaScript("stopGame();", nullptr);
    other.reset();
}

NUBILO_TEST_MAIN(TestZoruWidget)
#include "tst_zoruwidget.moc"
