// The membership corner against the stand-in: the page address per edition, the VIP switch's
// values, the guest's diversion, the trial with its overlay, toast and re-queue, and the
// once-a-second play-time check with its remaining-time panel.
#include "browser.h"
#include "isolation.h"
#include "membership_url.h"
#include "report.h"
#include "routes.h"
#include "toastlabelwidget.h"
#include "wait.h"
#include "window_session.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>

namespace {

const QString kVipSwitchPath = "/game/getVipSwitchStatus";
const QString kTrialPath = "/member/drawExperienceRights";
const QString kStatPath = "/dataReport/logs/biReport";

// The "eventtype" of every statistics event the stand-in received.
QStringList Events(nubilo::test::WindowSession& session) {
    // Spaces and line feeds are stripped from the body before matching, so the pattern can be
    // written without optional blanks between the colon and the value.
    static const QRegularExpression type("\"eventtype\":\"([^\"]+)\"");
    QStringList types;
    for (const auto& request : session->Requests(kStatPath)) {
        QString body = QString::fromUtf8(request.body);
        body.remove(' ').remove('\n');
        // One request may carry several events, hence the global match. Repeats are kept in order,
        // which play_time() relies on when it counts "game_16".
        for (const QRegularExpressionMatch& match : type.globalMatch(body)) types << match.captured(1);
    }
    return types;
}

// Both the type and the object name have to match, since findChild gives null otherwise. The tests
// use the result at once, so a widget renamed in the window has to be renamed here as well.
template <typename T>
T* Child(QWidget& window, const char* name) {
    return window.findChild<T*>(name);
}

nubilo::standin::Reply Scripted(const QByteArray& body) {
    nubilo::standin::Reply reply;
    reply.body = body;
    return reply;
}

// A remaining-time panel recorded by the window's seams.
struct PanelLog {
    // How often the window asked for a panel, kept apart from the values fed to it, so one panel
    // with many updates can be told from many panels.
    int made = 0;
    QList<unsigned> seconds;
};

}  // namespace

class TestPlayerMember : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void page_url_data();
    void page_url();
    void vip_switch_data();
    void vip_switch();
    void guest();
    void trial_data();
    void trial();
    void member_frame();
    void play_time_data();
    void play_time();
    void cube_trial_keeps_panel();
    void re_queue_data();
    void re_queue();
    void invitation();
    void subscribe_signed_in();

private:
    // One session serves the whole run: started once, reset before each test or data row and ended
    // after it.
    nubilo::test::WindowSession session_;
    PanelLog panels_;
    // The reasons of the queue cancels in the order they came, as plain numbers.
    QList<int> cancels_;
};

void TestPlayerMember::initTestCase() {
    // If this fails, Qt Test runs none of the test functions.
    QVERIFY(session_.Start());
}

void TestPlayerMember::cleanupTestCase() {
    session_.Stop();
}

void TestPlayerMember::init() {
    // Qt Test calls init() for every data row, not once per function, so the requests and logs a
    // row checks are its own.
    session_.Reset();
    panels_ = {};
    cancels_.clear();
    // A plain widget takes the panel's place. It is parented as asked, and the window holds it
    // like the real one, so closing and freeing can be tested too.
    MainWindow::make_remaining_time_widget = [this](QWidget* parent) {
        ++panels_.made;
        return new QWidget(parent);
    };
    MainWindow::set_remaining_time = [this](QWidget*, unsigned seconds) { panels_.seconds << seconds; };
    MainWindow::cancel_queue_recorder = [this](CANCEL_QUEUE_REASON reason) { cancels_ << int(reason); };
}

void TestPlayerMember::cleanup() {
    // The hooks are static and capture this object, so they must not stay set once the test is
    // over.
    MainWindow::make_remaining_time_widget = nullptr;
    MainWindow::set_remaining_time = nullptr;
    MainWindow::cancel_queue_recorder = nullptr;
    session_.End();
}

void TestPlayerMember::page_url_data() {
    QTest::addColumn<int>("edition");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("url");

    const QString web = "http://127.0.0.1:8091/memberservice/";
    const int queue = int(MembershipPage::kQueueSubscribe);
    const int renewal = int(MembershipPage::kRenewal);
    const int subscribe = int(MembershipPage::kSubscribe);
    const int package = int(MembershipPage::kPackage);
    QTest::newRow("1 queue") << 1 << queue << web + "publicmember?invoking=1&from=1&gameId=1001&appType=1";
    QTest::newRow("6 renewal") << 6 << renewal << web + "publicmember?packageType=2&from=2&gameId=1001&appType=6";
    // Edition 4 uses both pages: "publicmember" for the queue, "wkmember" for renewal and
    // subscribing. Edition 5 goes to "wkmember" from the queue as well.
    QTest::newRow("4 queue") << 4 << queue << web + "publicmember?invoking=1&from=1&gameId=1001&appType=4";
    QTest::newRow("4 renewal") << 4 << renewal << web + "wkmember?packageType=2&from=2&gameId=1001&appType=4";
    QTest::newRow("4 subscribe") << 4 << subscribe << web + "wkmember?from=2&gameId=1001&appType=4";
    QTest::newRow("5 queue") << 5 << queue << web + "wkmember?invoking=1&from=1&gameId=1001&appType=5";
    // The package page names neither the game nor the edition in its query, though page_url()
    // passes game 1001 here too.
    QTest::newRow("1 package") << 1 << package << web + "publicmember?packageType=2";
    QTest::newRow("5 package") << 5 << package << web + "wkmember?packageType=2";
}

void TestPlayerMember::page_url() {
    QFETCH(int, edition);
    QFETCH(int, page);
    QFETCH(QString, url);
    // The edition is global state rather than an argument, so it has to be set before the address
    // is built.
    zoru::app_type = edition;
    const QString built = MembershipPageUrl(MembershipPage(page), 1001);
    QCOMPARE(built, url);
    QVERIFY(!built.contains('%'));
}

void TestPlayerMember::vip_switch_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("shown");

    QTest::newRow("missing") << QByteArray(R"({"returnCode":"000000","resultData":{}})") << 200 << false;
    QTest::newRow("false") << QByteArray(R"({"returnCode":"000000","resultData":{"value":false}})") << 200 << false;
    QTest::newRow("0") << QByteArray(R"({"returnCode":"000000","resultData":{"value":0}})") << 200 << false;
    QTest::newRow("1") << QByteArray(R"({"returnCode":"000000","resultData":{"value":1}})") << 200 << true;
    QTest::newRow("true") << QByteArray(R"({"returnCode":"000000","resultData":{"value":true}})") << 200 << true;
    // The value alone would show the button. The return code is what keeps it hidden.
    QTest::newRow("refused") << QByteArray(R"({"returnCode":"100001","resultData":{"value":true}})") << 200 << false;
    QTest::newRow("not JSON") << QByteArray("<html>") << 200 << false;
    QTest::newRow("failed request") << QByteArray() << 500 << false;
}

void TestPlayerMember::vip_switch() {
    QFETCH(QByteArray, reply);
    QFETCH(int, status);
    QFETCH(bool, shown);
    nubilo::standin::Reply scripted;
    scripted.status = status;
    scripted.body = reply;
    session_->Script(kVipSwitchPath, scripted, 2);
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.show();
    // Hidden by hand first, so a visible button can only come from the reply.
    Child<QPushButton>(window, "pushButton_subscribe_vip")->hide();
    // Counted before the call, so lines logged earlier don't satisfy the wait: with 2 lines
    // already there, it waits for 4.
    const int logs = nubilo::test::LogCount("获取VIP开关信息");
    window.GetVipSwitchStatusFromServer();
    // The start line, then one line of the outcome.
    QVERIFY(nubilo::test::WaitUntil("the switch's outcome",
                                    [&] { return nubilo::test::LogCount("获取VIP开关信息") >= logs + 2; }));
    // The outcome may be logged before the button is changed, so the event loop gets a moment
    // more.
    nubilo::test::Idle(50);
    // isHidden() tells the button's own setting, whereas isVisible() would also depend on its
    // parents being shown.
    QCOMPARE(!Child<QPushButton>(window, "pushButton_subscribe_vip")->isHidden(), shown);
    QCOMPARE(session_->Requests(kVipSwitchPath).first().body, QByteArray("{}"));
}

void TestPlayerMember::guest() {
    // Type 2 makes the user a guest. subscribe_signed_in() uses 0 for the opposite case.
    g_game_arguments.account_type = 2;
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.show();
    // A login pop-up is already open: the diversion is seen, and nothing else opens.
    window.guest_login_started = true;
    // Shown first, because a trial click that goes through hides this button, as trial() checks.
    // Still finding it shown at the end proves the click was diverted.
    Child<QPushButton>(window, "pushButton_trial_vip")->show();
    const int diverted = nubilo::test::LogCount("GuestLogin()");
    Child<QPushButton>(window, "pushButton_subscribe_vip")->click();
    Child<QPushButton>(window, "pushButton_trial_vip")->click();
    QCOMPARE(nubilo::test::LogCount("GuestLogin()"), diverted + 2);
    // Nothing can be waited for when nothing should happen, so a stray request or event gets 300
    // ms to turn up before the checks for absence.
    nubilo::test::Idle(300);
    QVERIFY(!Child<QPushButton>(window, "pushButton_trial_vip")->isHidden());
    QVERIFY(session_->Requests(kTrialPath).isEmpty());
    QVERIFY(!Events(session_).contains("game_11"));
    QVERIFY(!Events(session_).contains("game_12"));
    QVERIFY(!g_game_arguments.is_member);
}

void TestPlayerMember::trial_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("queue_phase");
    QTest::addColumn<bool>("member");

    QTest::newRow("while queueing") << QByteArray() << 2 << true;
    QTest::newRow("no experienceDay, not queueing")
        << QByteArray(R"({"returnCode":"000000","resultData":{}})") << 0 << true;
    // The refused rows run with a phase other than 0, so the absence of toast and re-queue comes
    // from the refusal and not from the phase.
    QTest::newRow("refused") << QByteArray(R"({"returnCode":"100001"})") << 1 << false;
    QTest::newRow("not JSON") << QByteArray("<html>") << 1 << false;
}

void TestPlayerMember::trial() {
    QFETCH(QByteArray, reply);
    QFETCH(int, queue_phase);
    QFETCH(bool, member);
    if (!reply.isEmpty()) session_->Script(kTrialPath, Scripted(reply), 1);
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.show();
    window.queue_phase = queue_phase;
    Child<QPushButton>(window, "pushButton_trial_vip")->show();
    // Starts on page 0 so that page 1 after the click is the click's doing.
    Child<QStackedWidget>(window, "stackedWidget_receive_vip")->setCurrentIndex(0);
    Child<QPushButton>(window, "pushButton_trial_vip")->click();
    // Checked straight after the click, before waiting for the request: the button goes and the
    // page turns without knowing the answer, on the refused rows too.
    QVERIFY(Child<QPushButton>(window, "pushButton_trial_vip")->isHidden());
    QCOMPARE(Child<QStackedWidget>(window, "stackedWidget_receive_vip")->currentIndex(), 1);
    QVERIFY(session_->WaitForRequestsInLoop(1, 20000, kTrialPath));
    // The exact bytes count here: indented JSON with a closing line feed, and the game id as a
    // string rather than a number.
    QCOMPARE(session_->Requests(kTrialPath).first().body, QByteArray("{\n    \"gameId\": \"1001\"\n}\n"));
    if (member)
        QVERIFY(nubilo::test::WaitUntil("the member session", [] { return g_game_arguments.is_member; }));
    else
        nubilo::test::Idle(500);
    QCOMPARE(bool(g_game_arguments.is_member), member);
    QCOMPARE(window.trial_vip_mask != nullptr, member);
    // The toast and the re-queue only while queueing.
    QCOMPARE(window.findChildren<ToastLabelWidget*>().size(), member && queue_phase != 0 ? 1 : 0);
    QCOMPARE(cancels_, member && queue_phase != 0 ? QList<int>{2} : QList<int>{});
    QVERIFY(session_->WaitForRequestsInLoop(1, 20000, kStatPath));
    // Expected on the refused rows as well, so the event reports the click and not a granted
    // trial.
    QVERIFY(Events(session_).contains("game_12"));
}

void TestPlayerMember::member_frame() {
    for (int edition : {4, 6}) {
        zoru::app_type = edition;
        // The first pass leaves the user a member, which would let the second pass's check succeed
        // without the call.
        g_game_arguments.is_member = false;
        MainWindow window(CLOUD_PLATFORM(0), nullptr);
        QPixmap avatar(8, 8);
        avatar.fill(Qt::red);
        Child<QPushButton>(window, "pushButton_myinfo")->setIcon(QIcon(avatar));
        // A marker rather than a real style: edition 6 must leave it untouched, while edition 4
        // replaces it with the frame.
        Child<QPushButton>(window, "pushButton_myinfo")->setStyleSheet("x");
        window.OnMemberStatusChanged(0, false);
        QVERIFY(g_game_arguments.is_member);
        QCOMPARE(Child<QPushButton>(window, "pushButton_myinfo")->styleSheet(),
                 edition == 4 ? QString("QPushButton{border-image: url(:/res/image/vipframe.png);}") : "x");
        QVERIFY(cancels_.isEmpty());
    }
}

void TestPlayerMember::play_time_data() {
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("transfer_origin");
    QTest::addColumn<int>("game_duration");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<int>("left");
    QTest::addColumn<QList<unsigned>>("seconds");

    // A duration of -1 stops the countdown itself: three ticks leave 50 at 50.
    QTest::newRow("unlimited") << -1 << 0 << 50 << 3 << 50 << QList<unsigned>{};
    QTest::newRow("above the threshold") << 3600 << 0 << 100 << 2 << 98 << QList<unsigned>{};
    // The four ticks start at 62, 61, 60 and 59. The panel gets the value a tick starts with, from
    // 60 downwards, so it is fed 60 and 59 while 58 is left.
    QTest::newRow("crossing the threshold") << 3600 << 0 << 62 << 4 << 58 << QList<unsigned>{60, 59};
    // A transferred game still counts down, 30 to 27, but gets no panel although it is below the
    // threshold.
    QTest::newRow("transferred") << 3600 << 1 << 30 << 3 << 27 << QList<unsigned>{};
    // The ticks start at 1, 0 and 0: the time must not go below zero, where an unsigned panel
    // value would wrap round.
    QTest::newRow("zero stays zero") << 3600 << 0 << 1 << 3 << 0 << QList<unsigned>{1, 0, 0};
}

void TestPlayerMember::play_time() {
    QFETCH(int, duration);
    QFETCH(int, transfer_origin);
    QFETCH(int, game_duration);
    QFETCH(int, ticks);
    QFETCH(int, left);
    QFETCH(QList<unsigned>, seconds);
    g_game_arguments.duration = duration;
    g_game_arguments.transfer_origin = transfer_origin;
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.game_started = true;
    window.insufficient_time = 60;
    window.game_duration = game_duration;
    // The tick is called directly, so the rows need no real seconds.
    for (int i = 0; i < ticks; ++i) window.OnInsufficientTimeFilter();
    QCOMPARE(window.game_duration, left);
    QCOMPARE(panels_.seconds, seconds);
    // One panel, one "game_16", however many ticks fed it.
    QCOMPARE(panels_.made, seconds.isEmpty() ? 0 : 1);
    // Waited for on the rows without a panel too, as a count of 0 means little while events may be
    // on their way.
    QVERIFY(nubilo::test::WaitStatsDelivered(session_.operator->()));
    QCOMPARE(Events(session_).count("game_16"), seconds.isEmpty() ? 0 : 1);

    // Back above the threshold, the panel closes, later and not at once.
    if (!window.remaining_time_widget) return;
    // A QPointer turns null when its widget is destroyed. That separates the window letting go of
    // the panel, which happens at once, from the panel being freed later.
    QPointer<QWidget> panel = window.remaining_time_widget;
    window.game_duration = 1000;
    window.OnInsufficientTimeFilter();
    QVERIFY(!window.remaining_time_widget);
    QVERIFY(panel);
    QVERIFY(nubilo::test::WaitUntil("the panel freed", [&] { return panel.isNull(); }));
}

void TestPlayerMember::cube_trial_keeps_panel() {
    // A cube-platform game played as a trial, as the service's game detail says.
    session_->Script(nubilo::standin::kGameDetailPath,
                     nubilo::standin::Envelope(
                         QJsonObject{{"cubeGameInfo", QJsonObject{{"gameId", "1001"}}}, {"playType", 7}}),
                     -1);
    // Built after the reply is scripted, since its game detail comes from there, and before the
    // window. The window isn't handed this object, yet SetQuitting() below changes what it does,
    // so the two meet through shared state.
    Service cube;
    QVERIFY(cube.IsFangkuaiGame() && cube.IsTryPlay());
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.ShowRemainingTimeWidget(true, 30);
    window.ShowRemainingTimeWidget(true, 29);
    QCOMPARE(panels_.made, 1);
    QCOMPARE(panels_.seconds, (QList<unsigned>{30, 29}));
    // A cube-platform trial keeps its panel, until the service quits.
    window.ShowRemainingTimeWidget(false, 0);
    QVERIFY(window.remaining_time_widget);
    cube.SetQuitting();
    window.ShowRemainingTimeWidget(false, 0);
    QVERIFY(!window.remaining_time_widget);
}

void TestPlayerMember::re_queue_data() {
    QTest::addColumn<bool>("member");
    QTest::addColumn<int>("received");  // the trial membership was taken
    QTest::newRow("not a member, trial not taken") << false << 0;
    QTest::newRow("not a member, trial taken") << false << 1;
    QTest::newRow("member") << true << 0;
}

// A re-queue cancels the queue (reason 2) and shows the membership corner as it stands now: a
// non-member's receive page follows whether the trial was taken; a member sees neither offer.
void TestPlayerMember::re_queue() {
    QFETCH(bool, member);
    QFETCH(int, received);
    g_game_arguments.is_member = member;
    g_game_arguments.trial_vip_received = received;
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.show();
    auto* receive = Child<QStackedWidget>(window, "stackedWidget_receive_vip");
    auto* subscribe = Child<QPushButton>(window, "pushButton_subscribe_vip");
    // Both offers are shown first, so a member finding them hidden is due to ReQueue().
    receive->show();
    subscribe->show();
    // Starts on the opposite of the expected page: with the trial taken it goes from 0 to 1,
    // otherwise from 1 to 0. A ReQueue() that left the page alone would fail either way.
    receive->setCurrentIndex(received != 0 ? 0 : 1);
    window.auto_enter_game = false;
    window.ReQueue(false, 0);
    QCOMPARE(cancels_, QList<int>{2});
    QVERIFY(window.auto_enter_game);
    QCOMPARE(receive->isHidden(), member);
    QCOMPARE(subscribe->isHidden(), member);
    // For a member the stack is hidden, so its page doesn't matter.
    if (!member) QCOMPARE(receive->currentIndex(), received != 0 ? 1 : 0);
}

// The invitation button sends the window down and reports the click with the session's id.
void TestPlayerMember::invitation() {
    zoru::SetRecordText(g_game_arguments.session_id, std::string("session-9"));
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.show();
    // The window must be on the display before the click asks for it to be minimised.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Child<QPushButton>(window, "pushButton_invitation_vip")->click();
    QVERIFY(window.isMinimized());
    QVERIFY(nubilo::test::WaitUntil("the click event", [&] { return Events(session_).contains("game_13"); }));
    QString body;
    for (const auto& request : session_->Requests(kStatPath))
        if (request.body.contains("game_13")) body = QString::fromUtf8(request.body).remove(' ').remove('\n');
    // Spaces were stripped from the body, so the texts compared here must hold none.
    QVERIFY2(body.contains(R"("rese1":"session-9")"), qPrintable(body));
    QVERIFY(body.contains(R"("rese8":"点击排队页面-邀新送礼")"));
}

// A signed-in user's subscribe click opens the membership page as a modal window over the main
// window, and reports the offer once it is closed.
void TestPlayerMember::subscribe_signed_in() {
    g_game_arguments.account_type = 0;
    MainWindow window(CLOUD_PLATFORM(0), nullptr);
    window.show();
    // These starting values fail the checks below if the page never opens: -1 is not 3, and
    // offered_while_open begins as true.
    int window_type = -1;
    QString title;
    QWidget* parent = nullptr;
    bool offered_while_open = true;
    QTimer watch;
    // The click below doesn't return while the modal page is open, so the page is inspected and
    // closed from this timer, which fires inside the page's own event loop.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* page = qobject_cast<Browser*>(QApplication::activeModalWidget());
        if (!page) return;
        // Stopped before the wait below, so that a wait running the event loop can't enter this
        // again.
        watch.stop();
        window_type = page->window_type();
        title = page->windowTitle();
        parent = page->parentWidget();
        // An offer sent before now would have arrived.
        nubilo::test::WaitStatsDelivered(session_.operator->());
        offered_while_open = Events(session_).contains("game_11");
        // Closing the page is what lets the click return. Without it the test would hang.
        page->reject();
    });
    watch.start(20);
    const int diverted = nubilo::test::LogCount("GuestLogin()");
    Child<QPushButton>(window, "pushButton_subscribe_vip")->click();
    QCOMPARE(window_type, 3);
    QCOMPARE(title, QString("开通会员"));
    QCOMPARE(parent, static_cast<QWidget*>(&window));
    QCOMPARE(nubilo::test::LogCount("GuestLogin()"), diverted);
    // The offer is counted once the page has closed, not while it shows.
    QVERIFY(!offered_while_open);
    QVERIFY(nubilo::test::WaitUntil("the offer event", [&] { return Events(session_).contains("game_11"); }));
}

NUBILO_TEST_MAIN(TestPlayerMember)
#include "tst_player_member.moc"
