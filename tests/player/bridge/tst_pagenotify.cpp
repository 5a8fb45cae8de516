// The pages' account and purchase events, for both of the player's bridges (they differ only in
// a removed platform binding): the main window as the recording fake, the account service's
// flags read from its log, the membership statistics event at the stand-in. Then the same from
// real pages: the game page's button, and the single-game binding page closing after its report.
#include "bridge_page.h"
#include "browser.h"
#include "config.h"
#include "fake_main_window.h"
#include "generalchannel.h"
#include "isolation.h"
#include "log.h"
#include "page_calls.h"
#include "page_user.h"
#include "report.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "startup.h"
#include "toastlabelwidget.h"
#include "toolparam.h"
#include "userdata.h"

#include "../../common/log_lines.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <memory>

using namespace nubilo::test;
using page_calls::BindingRemoval;

Q_DECLARE_METATYPE(BindingRemoval)

namespace {

constexpr const char* kSession = "6f1c1b52-3a47-4d2a-9f7e-0c3a5c1d2e3f";

// The service's flag changes since log line `from`: "steam-", "cube+", "bought+".
QString FlagChanges(int from) {
    QStringList changes;
    for (const QString& line : LogLines("player").mid(from)) {
        const QString message = MessageOf(line);
        const QString value = message.section("：", 1) == "1" ? "+" : "-";
        if (message.startsWith("Steam绑定状态变化为"))
            changes << "steam" + value;
        else if (message.startsWith("方块绑定状态变化为"))
            changes << "cube" + value;
        else if (message.startsWith("方块购买状态变化为"))
            changes << "bought" + value;
    }
    return changes.join(' ');
}


// Threads of this process now.
int LiveThreads() {
    return static_cast<int>(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// The members' queue notices shown over `window`, each checked for its lines and icon.
int VipToasts(QWidget* window) {
    const QList<ToastLabelWidget*> toasts = window->findChildren<ToastLabelWidget*>();
    for (ToastLabelWidget* toast : toasts) {
        if (!toast->isVisible()) return -1;
        if (toast->findChild<QLabel*>("text1")->text() != "尊贵的VIP用户" ||
            toast->findChild<QLabel*>("text2")->text() != "您已进入会员队列，快人一步体验游戏" ||
            !toast->findChild<QLabel*>("label_icon")->styleSheet().contains("toastvipico.png"))
            return -1;
    }
    return toasts.size();
}

}  // namespace

class TestPageNotify : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Each test's lines are its own: the calls before it spend none of the budget they share.
    void init() { zoru::detail::ResetLineBudgets(); }
    void cleanupTestCase();
    void events_data();
    void events();
    void fromGamePage();
    void membershipLoop();
    void bindingPage();

private:
    // The session's user queues; nothing recorded, requested or shown yet.
    void QueueingAsTheUser();

    ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<FakeMainWindow> main_;
};

void TestPageNotify::initTestCase() {
    QVERIFY(standin_.Start());
    g_game_arguments.game_id = 1001;
    zoru::SetRecordText(g_game_arguments.session_id, kSession);
    service_ = std::make_unique<Service>();
    // A Steam game, and no Steam account stored for it: the account check fails.
    standin_->Script(
        nubilo::standin::kGameDetailPath,
        nubilo::standin::Envelope(QJsonObject{{"steamGameInfo", QJsonObject{{"payStatus", 1}}}}));
    QVERIFY(service_->GetGameDetail(nullptr, false));
    QVERIFY(service_->IsSteamGame());
    InstallPlayerHooks();
    main_ = std::make_unique<FakeMainWindow>();
}

void TestPageNotify::cleanupTestCase() {
    main_.reset();
    service_.reset();
    standin_.Stop();
}

// One table, run for each bridge. Setup: "o" the session came with play time (transfer_origin),
// "vr" cloud platform 2, "q" a queue runs, "sg" the single-game edition, "none" no main window,
// "acct" a Steam account stored for the user.
void TestPageNotify::events_data() {
    QTest::addColumn<BindingRemoval>("removal");
    QTest::addColumn<int>("event");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("calls");  // of the main window
    QTest::addColumn<QString>("flags");  // of the account service
    QTest::addColumn<int>("stats");      // "game_12" events
    QTest::addColumn<QString>("logged");
    const auto row = [](const char* name, int event, const QString& json, const QString& setup,
                        const QString& calls, const QString& flags, int stats, const QString& logged,
                        const QString& popup_calls = "=", const QString& popup_flags = "=") {
        QTest::addRow("%s / game page", name)
            << BindingRemoval::CubeElseSteam << event << json << setup << calls << flags << stats << logged;
        QTest::addRow("%s / pop-up", name) << BindingRemoval::CubeOrSteamOnly << event << json << setup
                                           << (popup_calls == "=" ? calls : popup_calls)
                                           << (popup_flags == "=" ? flags : popup_flags) << stats << logged;
    };
    const QString own = R"({"uid":"u1","duration":30})";
    const QString quit = "RequestQuit(false,false)";
    row("membership, queueing", 2, own, "q", "OnMemberStatusChanged(1,true) IncreaseGameDuration(30)", "", 1,
        "开通会员");
    row("membership, play time session", 2, R"({"uid":"u1","duration":"30"})", "o",
        "ShowRemainingTimeWidget(false,0) OnMemberStatusChanged(1,true) IncreaseGameDuration(30)", "", 1,
        "开通会员");
    row("membership, VR", 2, own, "vr", "OnMemberStatusChanged(1,true) IncreaseGameDuration(30)", "", 1,
        "开通会员");
    row("membership, no main window", 2, own, "none o", "", "", 1, "开通会员");
    row("membership, other user", 2, R"({"uid":"u2","duration":5})", "o", "ShowRemainingTimeWidget(false,0)",
        "", 0, "userid不一致");
    row("membership, number uid", 2, R"({"uid":7,"duration":5})", "", "", "", 0, "userid不一致");
    row("play time, abc", 3, R"({"uid":"u1","duration":"abc"})", "o", "IncreaseGameDuration(0)", "", 0,
        "时长包订购成功");
    row("play time, spaces", 3, R"({"uid":"u1","duration":" 7 "})", "o",
        "ShowRemainingTimeWidget(false,0) IncreaseGameDuration(7)", "", 0, "时长包订购成功");
    row("play time, other user", 3, R"({"uid":"x","duration":7})", "", "", "", 0, "userid不一致");
    row("logout, standard edition", 1, own, "", "", "", 0, "notify: event_type=1");
    row("logout, single-game edition", 1, own, "sg", "RequestQuit(false,true)", "", 0,
        "notify: event_type=1");
    row("Steam removed, VR", 4, R"({"gameType":"steam"})", "vr", quit, "steam-", 0, "notify: event_type=4");
    row("Steam removed, VR, account stored", 4, R"({"gameType":"steam"})", "vr acct", "", "steam-", 0,
        "notify: event_type=4");
    row("Steam removed, own platform", 4, R"({"gameType":"steam"})", "", "", "steam-", 0,
        "notify: event_type=4");
    row("other removed, VR", 4, R"({"gameType":"other"})", "vr", quit, "steam-", 0, "notify: event_type=4",
        "", "");
    row("cube removed, VR", 4, R"({"gameType":"cube"})", "vr", quit, "cube-", 0, "notify: event_type=4", "",
        "cube-");
    row("removed, no main window", 4, R"({"gameType":"steam"})", "vr none", "", "steam-", 0,
        "notify: event_type=4");
    row("game bought", 5, R"({"gameType":"cube"})", "", "ShowRemainingTimeWidget(false,0) HideBuyButton()",
        "bought+", 0, "notify: event_type=5");
    row("game bought, no main window", 5, "{}", "none", "", "bought+", 0, "notify: event_type=5");
    row("cube bound", 6, R"({"gameType":"cube"})", "", "", "cube+", 0, "notify: event_type=6");
    row("Cube bound is Steam", 6, R"({"gameType":"Cube"})", "", "", "steam+", 0, "notify: event_type=6");
    row("restart", 8, "{}", "", "RequestQuit(false,true)", "", 0, "notify: event_type=8");
    row("restart, malformed", 8, "{oops", "", "RequestQuit(false,true)", "", 0, "nnotify: ");
    row("membership, malformed", 2, "not json", "o", "ShowRemainingTimeWidget(false,0)", "", 0,
        "userid不一致");
    row("removed, malformed", 4, "[1,", "vr", quit, "steam-", 0, "nnotify: ", "", "");
    // A hostile page's deep nesting is refused before the tree's recursive reader runs, and its
    // long arguments reach the log cut.
    row("restart, 200,000 arrays deep", 8, QString(200000, '['), "", "RequestQuit(false,true)", "", 0,
        "nnotify: ");
    row("restart, 100,000 objects deep", 8, QString(R"({"a":)").repeated(100000), "",
        "RequestQuit(false,true)", "", 0, "nnotify: ");
    row("restart, long argument", 8, QString(1 << 20, 'x'), "", "RequestQuit(false,true)", "", 0,
        "…(共1048576字节)");
    row("login", 0, own, "o", "", "", 0, "notify: event_type=0");
    row("Steam game activated", 7, own, "o", "", "", 0, "notify: event_type=7");
    row("event 9", 9, own, "o", "", "", 0, "notify: event_type=9");
    row("event -1", -1, own, "o", "", "", 0, "notify: event_type=-1");
}

void TestPageNotify::events() {
    QFETCH(BindingRemoval, removal);
    QFETCH(int, event);
    QFETCH(QString, json);
    QFETCH(QString, setup);
    QFETCH(QString, calls);
    QFETCH(QString, flags);
    QFETCH(int, stats);
    QFETCH(QString, logged);
    const QStringList options = setup.split(' ', Qt::SkipEmptyParts);
    zoru::SetRecordText(g_game_arguments.uid, "u1");
    g_game_arguments.transfer_origin = options.contains("o") ? 1 : 0;
    main_->cloud_platform = options.contains("vr") ? 2 : 0;
    main_->queuing = options.contains("q");
    main_->exists = !options.contains("none");
    zoru::app_type = options.contains("sg") ? zoru::APP_TYPE_SINGLE_GAME : zoru::APP_TYPE_DEFAULT;
    zoru::SetUserData("keep", "1");
    zoru::SetPrivateIniStr(zoru::GetUid() + "/quenn", options.contains("acct")
                                                          ? ScrambleQuenn(R"({"name":"ann","password":"pw"})")
                                                          : "");
    main_->Take();
    standin_->ClearRequests();
    const int from = LogLines("player").size();
    qDeleteAll(main_->widget->findChildren<ToastLabelWidget*>());

    page_calls::Notify(event, json, removal);
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    g_game_arguments.transfer_origin = 0;

    // The members' queue notice shows only for a membership opened while queuing.
    const bool toast = calls.contains("OnMemberStatusChanged") && options.contains("q");
    QCOMPARE(VipToasts(main_->widget.get()), toast ? 1 : 0);
    QCOMPARE(main_->Take().join(' '), calls);
    QCOMPARE(FlagChanges(from), flags);
    const QStringList added = LogLines("player").mid(from);
    QVERIFY2(!added.filter(logged).isEmpty(), qPrintable(added.join('\n')));
    // The user data file goes only with a logout in the single-game edition.
    const bool gone = event == page_calls::kLogout && options.contains("sg");
    QCOMPARE(QFile::exists(QString::fromStdString(zoru::GetUserDataFilePath())), !gone);
    if (stats == 0) {
        Idle(200);
        QCOMPARE(standin_->Requests(nubilo::standin::kStatPath).size(), 0);
        return;
    }
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kStatPath));
    // Answered before the next row: the pages' reports in flight are bounded, and a row's report
    // must not find the earlier ones' places still taken.
    QVERIFY(WaitUntil("the report answered", [] { return dl::detail::PageReportsInFlight() == 0; }));
    const auto received = standin_->Requests(nubilo::standin::kStatPath);
    QCOMPARE(received.size(), 1);
    const QJsonArray sent = QJsonDocument::fromJson(received.first().body).object().value("data").toArray();
    QCOMPARE(sent.size(), 1);
    QJsonObject stat = sent.first().toObject();
    QCOMPARE(stat.take("optime").toString().size(), 14);
    const QJsonObject expected{{"eventtype", "game_12"},
                               {"pageName", "云游戏运行页面"},
                               {"gameId", "1001"},
                               {"rese1", kSession},
                               {"rese2", options.contains("vr") ? "8" : "1"},
                               {"rese4", "开通会员"},
                               {"rese8", "点击 排队页面-立即订购"}};
    QCOMPARE(stat, expected);
}

void TestPageNotify::QueueingAsTheUser() {
    zoru::SetRecordText(g_game_arguments.uid, "u1");
    main_->exists = true;
    main_->queuing = true;
    main_->Take();
    standin_->ClearRequests();
    qDeleteAll(main_->widget->findChildren<ToastLabelWidget*>());
}

// The game page's membership button reaches the player through its bridge, for the session's user.
void TestPageNotify::fromGamePage() {
    QueueingAsTheUser();
    BridgePage page;
    QVERIFY(page.ready());
    RunJs(page.page(), "document.getElementById('notify-member').click(); true");
    QVERIFY(WaitUntil("the membership", [&] { return main_->calls.size() >= 2; }));
    QCOMPARE(main_->Take(), (QStringList{"OnMemberStatusChanged(1,true)", "IncreaseGameDuration(1800)"}));
    main_->queuing = false;
    QCOMPARE(VipToasts(main_->widget.get()), 1);
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kStatPath));
    QVERIFY(WaitUntil("the report answered", [] { return dl::detail::PageReportsInFlight() == 0; }));
}

// The game page telling of the membership in a loop while the session queues and the report
// service is slow: one members' queue notice, a few reports in flight, the rest dropped and
// counted; the process keeps its threads.
void TestPageNotify::membershipLoop() {
    constexpr int kCalls = 110;
    QueueingAsTheUser();
    nubilo::standin::Reply slow = nubilo::standin::Envelope(QJsonValue());
    slow.delay_ms = 8000;
    standin_->Script(nubilo::standin::kStatPath, slow, -1);
    BridgePage page;
    QVERIFY(page.ready());
    const int threads_before = LiveThreads();
    const int from = LogLines("player").size();
    // The notices shown at once, as each call lands.
    int most_toasts = 0;
    main_->on_record = [&] {
        int shown = 0;
        for (ToastLabelWidget* toast : main_->widget->findChildren<ToastLabelWidget*>())
            shown += toast->isVisible();
        most_toasts = std::max(most_toasts, shown);
    };
    RunJs(page.page(), QString("for (let i = 0; i < %1; ++i) nubiloCall('notify', 2, '{\"uid\":\"u1\","
                               "\"duration\":30}'); true")
                           .arg(kCalls));
    QVERIFY(WaitUntil(
        "every call", [&] { return main_->calls.size() >= 2 * kCalls; }, 60000));
    const int threads_after = LiveThreads();
    main_->on_record = nullptr;
    main_->queuing = false;
    qInfo("%d calls: %d notices at once at most, threads %d -> %d", kCalls, most_toasts, threads_before,
          threads_after);
    QCOMPARE(main_->calls.size(), 2 * kCalls);
    QVERIFY2(most_toasts <= 1, qPrintable(QString("%1 notices at once").arg(most_toasts)));
    QCOMPARE(VipToasts(main_->widget.get()), 1);
    QVERIFY2(threads_after - threads_before <= kPageReportsInFlight,
             qPrintable(QString("threads %1 -> %2").arg(threads_before).arg(threads_after)));
    QVERIFY(standin_->WaitForRequestsInLoop(kPageReportsInFlight, 20000, nubilo::standin::kStatPath));
    Idle(300);
    QCOMPARE(standin_->Requests(nubilo::standin::kStatPath).size(), kPageReportsInFlight);
    // The drops are counted in the log once the slow reports are answered.
    const QString told = QString("页面事件的上报过多，已丢弃%1个").arg(kCalls - kPageReportsInFlight);
    QVERIFY2(WaitUntil(
                 "the count of the drops",
                 [&] { return !LogLines("player").mid(from).filter(told).isEmpty(); }, 60000),
             qPrintable(LogLines("player").mid(from).join('\n').right(4000)));
    standin_->ClearScripts();
}

// The single-game binding page, as the user fills it in the player: it reports the Steam binding
// through this bridge and closes itself; the service then calls back once.
void TestPageNotify::bindingPage() {
    UseSourceWebUi();
    service_->ClearSteamBinded();
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    int called = 0;
    PageUser user(
        "document.getElementById('steam-name').value = 'ann';"
        "document.getElementById('steam-password').value = 'pw';"
        "document.getElementById('submit').click();");
    service_->BindPlatform(nullptr, GamePlatform_Steam, [&] { ++called; });
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    QVERIFY(user.ran);
    QCOMPARE(called, 1);
    QCOMPARE(service_->IsSteamBinded(), std::optional<bool>(true));
}

NUBILO_TEST_MAIN(TestPageNotify)
#include "tst_pagenotify.moc"
