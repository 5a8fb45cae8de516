// The tips rotation over the recording panel host: the loading and game chains driven by
// delivering their timer events (the interval each step asks for is read, never waited for), the
// switch to the game, and the click with its statistics at the stand-in on the test ports.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimerEvent>

#include "fake_panel_host.h"
#include "isolation.h"
#include "log.h"
#include "promptlogic.h"
#include "routes.h"
#include "service_standin.h"
#include "url_capture.h"

#include "../../common/log_lines.h"

using namespace nubilo::test;
using nubilo::standin::kStatPath;

namespace {

tagGAMETIP Tip(const char* text, int loop_time, int count, const char* url = "", int type = 0) {
    tagGAMETIP tip;
    tip.loop_time = loop_time;
    tip.tip_count = count;
    tip.content = text;
    tip.url = url;
    tip.open_in_browser = type;
    return tip;
}

struct Labels {
    QWidget window;
    QLabel* icon = new QLabel(&window);
    QLabel* text = new QLabel(&window);
    Labels() {
        icon->show();
        text->show();
        window.show();
    }
    bool Shown() const { return icon->isVisible() && text->isVisible(); }
    bool Hidden() const { return icon->isHidden() && text->isHidden(); }
};

// Delivers the running timer's event; false when none runs.
bool Fire(PromptLogic& logic) {
    if (logic.timer_id() == 0) return false;
    QTimerEvent event(logic.timer_id());
    QCoreApplication::sendEvent(&logic, &event);
    return true;
}

QList<QJsonObject> StatEvents(ServiceStandIn& standin) {
    QList<QJsonObject> events;
    for (const auto& request : standin->Requests(kStatPath))
        for (const QJsonValue& event : QJsonDocument::fromJson(request.body).object().value("data").toArray())
            events << event.toObject();
    return events;
}

QStringList EventTypes(ServiceStandIn& standin) {
    QStringList types;
    for (const QJsonObject& event : StatEvents(standin)) types << event["eventtype"].toString();
    types.sort();
    return types;
}

}  // namespace

class TestPromptLogic : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void construction();
    void loadingRotation();
    void gameTipComesBack();
    void emptyLoadingList();
    void setTipsWhileTimerRuns();
    void enterGameDuringLoading();
    void emptyTextHidesLabels();
    void clicks_data();
    void clicks();

private:
    ServiceStandIn standin_;
};

void TestPromptLogic::initTestCase() {
    zoru::Init("prompt");
    QVERIFY(standin_.Start());
}

void TestPromptLogic::cleanupTestCase() {
    standin_.Stop();
}

void TestPromptLogic::init() {
    standin_->ClearRequests();
}

void TestPromptLogic::construction() {
    Labels labels;
    {
        PromptLogic logic(labels.icon, labels.text);
        QVERIFY(labels.Hidden());
        QCOMPARE(g_game_prompt, &logic);
        QVERIFY(logic.loading_phase());
        QCOMPARE(logic.timer_id(), 0);
    }
    QCOMPARE(g_game_prompt, nullptr);
}

// A for 5 s, B for 3 s, A for 5 s, then an empty display every 10 minutes: the loading tips are
// not refilled.
void TestPromptLogic::loadingRotation() {
    FakePanelHost host;
    Labels labels;
    PromptLogic logic(labels.icon, labels.text);
    logic.set_tips({Tip("甲", 5, 2), Tip("乙", 3, 1)}, {Tip("游戏", 7, 1)});
    struct Step {
        const char* text;
        int interval;
    };
    const Step steps[] = {{"甲", 5000}, {"乙", 3000}, {"甲", 5000}, {"", 600000}, {"", 600000}, {"", 600000}};
    bool first = true;
    for (const Step& step : steps) {
        if (!first) QVERIFY(Fire(logic));
        first = false;
        QCOMPARE(logic.timer_interval(), step.interval);
        QVERIFY(logic.timer_id() != 0);
        QCOMPARE(QString::fromStdString(logic.current_tip().content), QString::fromUtf8(step.text));
        if (*step.text) {
            QVERIFY(labels.Shown());
            QCOMPARE(labels.text->text(), QString::fromUtf8(step.text));
            QCOMPARE(host.Take(), QStringList{"AdjustPromptPos()"});
        } else {
            QVERIFY(labels.Hidden());
            QVERIFY(host.Take().isEmpty());
        }
    }
    QVERIFY(logic.loading_phase());
    logic.stop();
    QCOMPARE(logic.timer_id(), 0);
    QVERIFY(!Fire(logic));
}

// One game tip of count 2: shown on entering the game and at the first timer, then the title is
// cleared for 10 minutes, then it comes back with its count.
void TestPromptLogic::gameTipComesBack() {
    FakePanelHost host;
    Labels labels;
    PromptLogic logic(labels.icon, labels.text);
    logic.set_tips({}, {Tip("按F1查看帮助", 4, 2)});
    logic.on_enter_game();
    QVERIFY(!logic.loading_phase());
    const QStringList expected[] = {{"set_title_tips(按F1查看帮助)"}, {"set_title_tips(按F1查看帮助)"},
                                    {"set_title_tips()"},            {"set_title_tips(按F1查看帮助)"},
                                    {"set_title_tips(按F1查看帮助)"}, {"set_title_tips()"}};
    const int intervals[] = {4000, 4000, 600000, 4000, 4000, 600000};
    for (int i = 0; i < 6; ++i) {
        if (i > 0) QVERIFY(Fire(logic));
        QCOMPARE(host.Take(), expected[i]);
        QCOMPARE(logic.timer_interval(), intervals[i]);
    }
    QVERIFY(labels.Hidden());
}

void TestPromptLogic::emptyLoadingList() {
    FakePanelHost host;
    Labels labels;
    PromptLogic logic(labels.icon, labels.text);
    logic.set_tips({}, {Tip("游戏", 4, 1)});
    QCOMPARE(logic.timer_id(), 0);
    QVERIFY(labels.Hidden());
    QVERIFY(host.Take().isEmpty());
    // An empty game list starts nothing either.
    PromptLogic other(labels.icon, labels.text);
    other.on_enter_game();
    QCOMPARE(other.timer_id(), 0);
    QVERIFY(host.Take().isEmpty());
}

// New game tips while a game tip is up (the tips reply after entering): the running timer is left
// running and shows nothing anew; when it fires, the rotation goes on with the new list.
void TestPromptLogic::setTipsWhileTimerRuns() {
    FakePanelHost host;
    Labels labels;
    PromptLogic logic(labels.icon, labels.text);
    logic.set_tips({}, {Tip("旧", 4, 1)});
    logic.on_enter_game();
    host.Take();
    const int timer = logic.timer_id();
    QVERIFY(timer != 0);
    logic.set_tips({}, {Tip("新", 9, 1)});
    QCOMPARE(logic.timer_id(), timer);
    QCOMPARE(logic.timer_interval(), 4000);
    QVERIFY(host.Take().isEmpty());
    QVERIFY(Fire(logic));
    QCOMPARE(host.Take(), QStringList{"set_title_tips(新)"});
    QCOMPARE(logic.timer_interval(), 9000);
}

// Entering the game while a loading tip is up hides the labels, then starts the game tips.
void TestPromptLogic::enterGameDuringLoading() {
    FakePanelHost host;
    Labels labels;
    PromptLogic logic(labels.icon, labels.text);
    logic.set_tips({Tip("加载中", 5, 3)}, {Tip("游戏中", 6, 1)});
    host.Take();
    QVERIFY(labels.Shown());
    logic.on_enter_game();
    QVERIFY(labels.Hidden());
    QCOMPARE(host.Take(), QStringList{"set_title_tips(游戏中)"});
    QCOMPARE(logic.timer_interval(), 6000);
    QVERIFY(Fire(logic));
    QCOMPARE(host.Take(), QStringList{"set_title_tips()"});
    QVERIFY(labels.Hidden());
}

void TestPromptLogic::emptyTextHidesLabels() {
    FakePanelHost host;
    Labels labels;
    PromptLogic logic(labels.icon, labels.text);
    logic.set_tips({Tip("有字", 1, 1), Tip("", 1, 1)}, {});
    QVERIFY(labels.Shown());
    QVERIFY(Fire(logic));
    QVERIFY(labels.Hidden());
}

void TestPromptLogic::clicks_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("opened");
    const QStringList both{"game_31", "game_32"};
    QTest::newRow("web") << "https://www.nubilo.example/act?id=3" << 1 << both << "https://www.nubilo.example/act?id=3";
    QTest::newRow("wiki") << "file:///webui/index.html#/wiki?wikiCode=2-1" << 0 << both << "";
    QTest::newRow("null target") << "null" << 1 << QStringList{"game_32"} << "";
    QTest::newRow("not a web address") << "javascript:alert(1)" << 1 << both << "";
    QTest::newRow("file address") << "file:///etc/passwd" << 1 << both << "";
    QTest::newRow("no target") << "" << 1 << QStringList{} << "";
}

// Exposure when shown (a target other than "null"), then the click: the log line (for "null" too),
// the browser only for a web address of type 1, the click event whenever there is a target.
void TestPromptLogic::clicks() {
    QFETCH(QString, url);
    QFETCH(int, type);
    QFETCH(QStringList, events);
    QFETCH(QString, opened);
    FakePanelHost host;
    host.record.game_id = 1004;
    zoru::SetRecordText(host.record.uid, "10086");
    Labels labels;
    UrlCapture capture;
    PromptLogic logic(labels.icon, labels.text);
    logic.set_tips({Tip("活动开始啦", 5, 1, qPrintable(url), type)}, {});
    const QString line = "点击tips，跳转到" + url;
    const int lines = nubilo::test::CountLogMessages("prompt", line);
    logic.OnClicked();
    QCOMPARE(nubilo::test::CountLogMessages("prompt", line), lines + (url.isEmpty() ? 0 : 1));
    QCOMPARE(capture.urls, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
    standin_->WaitForRequestsInLoop(static_cast<int>(events.size()) + 1, events.isEmpty() ? 1000 : 3000, kStatPath);
    QCOMPARE(EventTypes(standin_), events);
    for (const QJsonObject& event : StatEvents(standin_)) {
        QCOMPARE(event["gameId"].toString(), QString("1004"));
        QCOMPARE(event["rese1"].toString(), QString("10086"));
        QCOMPARE(event["pageName"].toString(), QString(""));
        QCOMPARE(event["rese8"].toString(), event["eventtype"] == "game_31" ? QString("曝光 游戏加载页面-广告提示语")
                                                                            : QString("点击 游戏加载页面-广告提示语"));
    }
}

NUBILO_TEST_MAIN(TestPromptLogic)
#include "tst_prompt_logic.moc"
