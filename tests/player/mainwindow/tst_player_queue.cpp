// The player's queues against the stand-in on the test API port: the account queue with its
// replies, masking and polls, the instance request, the server queue's status polls, the queue
// clock, the countdown, entering the game, the queue page's buttons and the re-queue. Launcher
// messages are read by another process; quit and queue-cancel requests are recorded.
#include "appsetup.h"
#include "config.h"
#include "download.h"
#include "isolation.h"
#include "log.h"
#include "mainwindow.h"
#include "msgbox_answer.h"
#include "mychannel.h"
#include "report.h"
#include "routes.h"
#include "secret_forms.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "stats.h"
#include "text_fit.h"
#include "toolblock_writer.h"
#include "toolparam.h"
#include "wait.h"
#include "window_hooks.h"
#include "window_session.h"

#include "enter_button.h"

#include "../../common/log_lines.h"
#include "../../common/mq_peer.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QMovie>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <memory>

#include <sys/resource.h>

#include <boost/property_tree/ptree.hpp>

using nubilo::standin::Reply;
using nubilo::test::MsgBoxAnswers;
namespace pt = boost::property_tree;

namespace {

const char* const kAccount = nubilo::standin::kAccountQueuePath;
const char* const kStart = nubilo::standin::kGameStartPath;
const char* const kStatus = nubilo::standin::kQueryQueuePath;

int LogCount(const QString& text) {
    int count = 0;
    for (const QString& line : nubilo::test::LogLines("player"))
        if (nubilo::test::MessageOf(line).contains(text)) ++count;
    return count;
}

Reply Json(const QByteArray& body, int delay_ms = 0) {
    Reply reply;
    reply.body = body;
    reply.delay_ms = delay_ms;
    return reply;
}

Reply Waiting(int position, int delay_ms = 0) {
    return Json(QString(R"({"returnCode":"000000","resultData":{"virType":2,"gid":42,"permitAllocateAcct":1,)"
                        R"("queuePosition":%1}})")
                    .arg(position)
                    .toUtf8(),
                delay_ms);
}

Reply Allocated(const QString& account = "abcd@fghijkl", int vir_type = 2, int delay_ms = 0) {
    return Json(
        QString(R"({"returnCode":"000000","resultData":{"isCdKey":1,"virType":%1,"gid":42,)"
                R"("permitAllocateAcct":0,"account":"%2","password":"pw-secret","serialId":"sn-secret",)"
                R"("encryption":"enc-secret"}})")
            .arg(vir_type)
            .arg(account)
            .toUtf8(),
        delay_ms);
}

Reply Code(const char* code, int delay_ms = 0) {
    return Json(QString(R"({"returnCode":"%1","message":"m","resultData":null})").arg(code).toUtf8(),
                delay_ms);
}

Reply Status(int position, int permit, int delay_ms = 0) {
    return Json(QString(R"({"returnCode":"000000","resultData":{"queuePosition":%1,"permitStartGame":%2,)"
                        R"("waitTimeStr":"1分钟"}})")
                    .arg(position)
                    .arg(permit)
                    .toUtf8(),
                delay_ms);
}

Reply Failure() {
    Reply reply = Json("busy");
    reply.status = 503;
    return reply;
}

// The statistics events received whose body, without spaces and line feeds, holds `part`.
int Events(nubilo::standin::StandIn* standin, const QString& part) {
    int count = 0;
    for (const auto& request : standin->Requests(nubilo::standin::kStatPath))
        if (QString::fromUtf8(request.body).remove(' ').remove('\n').contains(part)) ++count;
    return count;
}

// Stands for the game page on the one first show of the process.
class RecordingPage : public QWidget, public Nubilo {
public:
    using QWidget::QWidget;
};

QString Text(QWidget* window, const char* name) {
    if (auto* label = window->findChild<QLabel*>(name)) return label->text();
    if (auto* button = window->findChild<QAbstractButton*>(name)) return button->text();
    return {};
}

template <typename T = QWidget>
T* Child(QWidget* window, const char* name) {
    return window->findChild<T*>(name);
}

int Page(QWidget* window, const char* stack) {
    return Child<QStackedWidget>(window, stack)->currentIndex();
}

// The launcher's "player_queue" with queue type 2.
void ServerQueueCommand(MainWindow* window) {
    pt::ptree command;
    command.put("queue_type", 2);
    window->OnMessageQueue("player_queue", command);
}

void Tick(QTimer* timer) {
    QVERIFY(timer);
    QMetaObject::invokeMethod(timer, "timeout");
}

}  // namespace

class TestPlayerQueue : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void masking_data();
    void masking();
    void accountSettled_data();
    void accountSettled();
    void lentAccountOutlastsReplies_data();
    void lentAccountOutlastsReplies();
    void accountWaiting();
    void accountErrors_data();
    void accountErrors();
    void unreadableFirstReply_data();
    void unreadableFirstReply();
    void unreadableMidQueue();
    void instanceReplies_data();
    void instanceReplies();
    void statusReplies();
    void statusFailures();
    void statusFaults_data();
    void statusFaults();
    void oneStatusQueryOpen();
    void retryWord_data();
    void retryWord();
    void retryWordLeftWithStage_data();
    void retryWordLeftWithStage();
    void streamReportBeforeEntering();
    void countdown();
    void countdownAfterGameStarted();
    void secondQueueEnded();
    void memberAfterReQueue();
    void clockWraps();
    void backgroundDuringAccountWait();
    void gameOnlineDuringServerQueue();
    void closeButtons();
    void staleAccountReplies_data();
    void staleAccountReplies();
    void stalePermit();
    void errorsWhileBoxOpen();
    void quittingSendsNothing();
    void enterButtonPlace();
    void settingsButtonPlace();
    void standInQueue();
    void playerQueueAfterAccountSettled();
    void playerQueueDuringAccountWait();
    void startAgainResumesQueue_data();
    void startAgainResumesQueue();
    void queueSuccessStopsStatusPoll();
    void serverPageStyle_data();
    void serverPageStyle();
    void vipButtonsInARow_data();
    void vipButtonsInARow();

private:
    std::unique_ptr<MainWindow> NewWindow();
    std::unique_ptr<MainWindow> InBackground();
    void ScriptServerWait();
    QList<QByteArray> Shop() { return nubilo::test::Dump(6, "shop"); }

    nubilo::test::ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
    Nubilo stats_;
    int quits_ = 0;
    int cancels_ = 0;
};

void TestPlayerQueue::initTestCase() {
    zoru::AddBrandFonts();
    QVERIFY(standin_.Start());
    zoru::ChangeCurrentDirectory(nullptr);
    service_ = std::make_unique<Service>();
    g_game_arguments.game_id = 1001;
    // The process's one first show starts a session of its own: it is had here, and ended.
    MainWindow::make_game_page = [](QWidget* parent) { return new RecordingPage(parent); };
    {
        MainWindow first(CLOUD_PLATFORM(0), nullptr);
        first.show();
        QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, kAccount));
        nubilo::test::Idle(200);
    }
    // Ticked by hand where a test looks at them.
    MainWindow::queue_clock_ms = 3600000;
    MainWindow::countdown_ms = 3600000;
    MainWindow::quit_recorder = [this](bool need_prompt, bool restart) {
        QVERIFY(!need_prompt && !restart);
        ++quits_;
    };
    MainWindow::cancel_queue_recorder = [this](CANCEL_QUEUE_REASON reason) {
        QCOMPARE(int(reason), 2);
        ++cancels_;
    };
}

void TestPlayerQueue::cleanupTestCase() {
    service_.reset();
    nubilo::test::RemoveAllQueues();
    standin_.Stop();
}

void TestPlayerQueue::init() {
    zoru::ResetGameArguments(g_game_arguments);
    g_game_arguments.game_id = 1001;
    // A session without a time limit: with the default of none left, the play-time check's tick
    // (1 s) ends a running game with the end-of-time box, which a busy machine reaches mid-test.
    g_game_arguments.duration = -1;
    g_game_arguments.trial_vip_received = 1;
    zoru::SetRecordText(g_game_arguments.session_id, std::string("session-1"));
    zoru::SetRecordText(g_game_arguments.uid, std::string("10086"));
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    MainWindow::account_poll_ms = 100;
    MainWindow::status_poll_ms = 100;
    MainWindow::queue_retry_ms = 50;
    MainWindow::account_request_s = 5;
    MainWindow::queue_request_s = 30;
    // A window going marks the session quitting: each test has a service of its own.
    service_.reset();
    service_ = std::make_unique<Service>();
    standin_->ClearRequests();
    standin_->ClearScripts();
    standin_->SetQueue(nubilo::standin::QueueSettings());
    nubilo::test::RemoveAllQueues();
    nubilo::test::Mq(6, {"create", "shop"});
    quits_ = 0;
    cancels_ = 0;
}

void TestPlayerQueue::cleanup() {
    standin_->ClearScripts();
}

// A shown window waiting in the account queue, sent to the background by its button; none when
// the wait did not begin.
std::unique_ptr<MainWindow> TestPlayerQueue::InBackground() {
    auto window = NewWindow();
    window->show();
    window->RequestAccountQueue(false, 2);
    if (!nubilo::test::WaitUntil("the account wait", [&] { return window->queue_phase == 1; }))
        return nullptr;
    Child<QAbstractButton>(window.get(), "pushButton_queuing_minimode")->click();
    return window;
}

// No account needed, then a server queue that keeps the user at place 4.
void TestPlayerQueue::ScriptServerWait() {
    standin_->Script(kAccount, Code("030026"));
    standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":0}})"));
    standin_->Script(kStatus, Status(4, 0), -1);
}

std::unique_ptr<MainWindow> TestPlayerQueue::NewWindow() {
    auto window = std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
    window->resize(1282, 744);
    window->layout()->activate();
    window->centralWidget()->layout()->activate();
    window->stats = &stats_;
    window->InitGlobalQueueUi();
    return window;
}

void TestPlayerQueue::masking_data() {
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("shown");
    QTest::newRow("1") << "a"
                       << "*";
    QTest::newRow("2") << "ab"
                       << "*b*****";
    QTest::newRow("6") << "abcdef"
                       << "*b*****";
    QTest::newRow("7") << "abcdefg"
                       << "*b*****";
    QTest::newRow("11") << "abcdefghijk"
                        << "*b*****hij*";
    QTest::newRow("12, at 4") << "abcd@fghijkl"
                              << "ab*****hijk*";
    QTest::newRow("at 0") << "@bcdefghijk"
                          << "@******hij*";
    QTest::newRow("at 1") << "a@cdefghijk"
                          << "a******hij*";
    QTest::newRow("at 7") << "abcdefg@ijk"
                          << "ab******ij*";
}

void TestPlayerQueue::masking() {
    QFETCH(QString, account);
    QFETCH(QString, shown);
    QCOMPARE(MainWindow::MaskAccount(account), shown);
}

void TestPlayerQueue::accountSettled_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("self_login");
    QTest::addColumn<bool>("area");  // stackedWidget_account shown
    QTest::addColumn<QString>("label");
    QTest::newRow("no account needed") << Code("030026") << false << false << "";
    QTest::newRow("12 characters") << Allocated() << false << true << "ab*****hijk*";
    QTest::newRow("virType 1") << Allocated("abcd@fghijkl", 1) << false << false << "";
    QTest::newRow("self login") << Waiting(7) << true << true << "";
    Reply marked = Allocated();
    marked.body.prepend("\xEF\xBB\xBF");
    QTest::newRow("byte-order mark") << marked << false << true << "ab*****hijk*";
    // Valid JSON with line breaks around the colons, as a pretty-printing service writes it.
    QTest::newRow("pretty-printed")
        << Json(
               "{\n  \"returnCode\" : \"000000\",\n  \"resultData\" : {\n    \"isCdKey\" : 1,\n    "
               "\"virType\" : 2,\n"
               "    \"gid\" : 42,\n    \"permitAllocateAcct\" : 0,\n    \"account\" : \"abcd@fghijkl\",\n"
               "    \"password\"\n      :\n      \"pw-pretty\",\n    \"serialId\":\r\n\"sn-pretty\",\n"
               "    \"encryption\" :\n\t\"enc-pretty\"\n  }\n}")
        << false << true << "ab*****hijk*";
}

// Settled by the first reply: no wait, no launcher message, the instance request follows.
void TestPlayerQueue::accountSettled() {
    QFETCH(Reply, reply);
    QFETCH(bool, self_login);
    QFETCH(bool, area);
    QFETCH(QString, label);
    g_game_arguments.self_login = self_login;
    standin_->Script(kAccount, reply);
    standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":1,"roomId":3}})"));
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, kStart));
    const QJsonObject body = QJsonDocument::fromJson(standin_->Requests(kAccount).value(0).body).object();
    QCOMPARE(body.value("gameId"), QJsonValue("1001"));
    QCOMPARE(body.contains("virType"), self_login);
    if (self_login) QCOMPARE(body.value("virType"), QJsonValue("5"));
    const auto sent = standin_->Requests(kAccount).value(0);
    QCOMPARE(sent.Header("userId"), QByteArray("10086"));
    QCOMPARE(sent.Header("appType"), QByteArray("6"));
    QVERIFY(!sent.Header("deviceId").isEmpty());
    QCOMPARE(window->queue_phase, 0);
    QVERIFY(!window->account_poll_timer);
    QCOMPARE(Shop(), QList<QByteArray>{});
    QCOMPARE(Child(window.get(), "stackedWidget_account")->isHidden(), !area);
    if (!label.isEmpty()) {
        QCOMPARE(Page(window.get(), "stackedWidget_account"), 1);
        QCOMPARE(Text(window.get(), "label_allocated_account"), label);
        QCOMPARE(service_->gid, 42);
        QCOMPARE(QString(g_game_arguments.gid), "42");
        QCOMPARE(window->is_cd_key, 1);
        QCOMPARE(QJsonDocument::fromJson(standin_->Requests(kStart).value(0).body).object().value("isCdKey"),
                 QJsonValue("1"));
    }
    // The lent account's secrets never reach the log.
    for (const QString& line : nubilo::test::LogLines("player"))
        for (const char* secret :
             {"pw-secret", "sn-secret", "enc-secret", "pw-pretty", "sn-pretty", "enc-pretty"})
            QVERIFY2(!line.contains(secret), qPrintable(line));
    QCOMPARE(standin_->Requests(kAccount).size(), 1);
}

void TestPlayerQueue::lentAccountOutlastsReplies_data() {
    QTest::addColumn<int>("members");
    QTest::addColumn<bool>("earlier");
    QTest::newRow("64 secret-named members in the server queue's reply") << 64 << false;
    QTest::newRow("1,000 secret-named members in the server queue's reply") << 1000 << false;
    QTest::newRow("an account lent on an earlier queue, then 64 members") << 64 << true;
    QTest::newRow("an account lent on an earlier queue, then 1,000 members") << 1000 << true;
}

// An account is lent, then the server queue's reply carries many secret-named members: the game
// page's lines that carry the lent account, in every form the masking knows, have it masked; so do
// those that carry the account an earlier queue lent (a page or the service may echo it).
void TestPlayerQueue::lentAccountOutlastsReplies() {
    using nubilo::test::secrets::Encodings;
    using nubilo::test::secrets::PackedLines;
    using nubilo::test::secrets::SecretLeak;
    QFETCH(int, members);
    QFETCH(bool, earlier);
    const QByteArray tag = "m" + QByteArray::number(members) + (earlier ? "e" : "");
    const auto account = [](const QByteArray& name) {
        return QList<QByteArray>{"lent-" + name + "@mail.example", "pw-" + name + "-Zr8q",
                                 "sn-" + name + "-77Kd", "enc-" + name + "-Hq2w+/="};
    };
    // A queue that lends `given`, whose server queue's reply carries `count` secret-named members.
    const auto lend = [&](const QList<QByteArray>& given, int count, const QByteArray& label) {
        standin_->Script(kAccount,
                         Json(R"({"returnCode":"000000","resultData":{"isCdKey":0,"virType":2,"gid":42,)"
                              R"("permitAllocateAcct":0,"account":")" +
                              given[0] + R"(","password":")" + given[1] + R"(","serialId":")" + given[2] +
                              R"(","encryption":")" + given[3] + "\"}}"));
        standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":1,"roomId":3)" +
                                      nubilo::test::secrets::SecretNamedMembers(count, label) + "}}"));
        service_->roomid = -2;
        auto window = NewWindow();
        window->RequestAccountQueue(false, 2);
        return window;
    };
    QList<QByteArray> lent = account(tag);
    if (earlier) {
        {
            const auto window = lend(account(tag + "-before"), 0, tag + "-before");
            WAIT_COMPARE(service_->roomid, 3, 20000);
        }
        lent = account(tag + "-before") + lent;
        // A window going marks the session quitting: the next queue has a service of its own.
        service_ = std::make_unique<Service>();
    }
    auto window = lend(account(tag), members, tag);
    WAIT_COMPARE(service_->roomid, 3, 20000);  // the server queue's reply was read

    // The game page's lines, through its bridge.
    const qint64 from = nubilo::test::LogSize("player");
    MyChannel page(window.get(), nullptr);
    int written_lines = 0;
    for (qsizetype i = 0; i < lent.size(); ++i)
        for (const QString& line : PackedLines(lent[i], QString("lent%1").arg(i))) {
            zoru::detail::ResetLineBudgets();  // the lines themselves are the test, not the pages' rate
            page.log(2, line);
            ++written_lines;
        }
    const QByteArray written = nubilo::test::LogText("player", from);
    QCOMPARE(written.count("|H5|lent"), written_lines);
    for (const QByteArray& secret : lent)
        for (const auto& encoding : Encodings()) {
            const QString leak = SecretLeak(written, secret, encoding);
            QVERIFY2(leak.isEmpty(), qPrintable(QString("%1 of %2: %3")
                                                    .arg(leak, QString::fromUtf8(secret),
                                                         QString::fromUtf8(written.right(600)))));
        }
}

// Positions 12, 9, 4 while waiting, then no account needed.
void TestPlayerQueue::accountWaiting() {
    standin_->Script(kAccount, Waiting(12));
    standin_->Script(kAccount, Waiting(9));
    standin_->Script(kAccount,
                     Json(R"({"returnCode":"000000","resultData":{"virType":4,"queuePosition":4}})"));
    standin_->Script(kAccount, Code("030026"));
    // Held, so the phase of the account wait can be seen after it is settled.
    standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":1}})", 3000));
    const int settled_before = LogCount("账号排队成功");
    // Slow enough for each reply to be looked at before the next.
    MainWindow::account_poll_ms = 400;
    auto window = NewWindow();
    QStackedWidget* pages = Child<QStackedWidget>(window.get(), "stackedWidget");
    window->RequestAccountQueue(false, 2);
    WAIT_COMPARE(Text(window.get(), "radioButton_account_queue"), QString("账号排队：12 人"), 20000);
    QCOMPARE(pages->currentWidget(), Child(window.get(), "page_queue"));
    QCOMPARE(window->queue_phase, 1);
    QVERIFY(window->account_poll_timer->isActive());
    QCOMPARE(window->account_poll_timer->interval(), 400);
    // Each waiting reply restarts an animation; a still picture (no apng reader) stays as shown.
    QMovie* movie = Child<QLabel>(window.get(), "label_account_mv")->movie();
    QVERIFY(movie && !movie->currentPixmap().isNull());
    QCOMPARE(movie->scaledSize(), Child(window.get(), "label_account_mv")->size());
    QSignalSpy restarts(movie, &QMovie::started);
    WAIT_COMPARE(Text(window.get(), "radioButton_account_queue"), QString("账号排队：4 人"), 20000);
    QCOMPARE(Child<QLabel>(window.get(), "label_account_mv")->movie(), movie);
    if (QMovie::supportedFormats().contains("apng"))
        QCOMPARE(restarts.size(), 2);
    else
        QCOMPARE(restarts.size(), 0);
    // Without permitAllocateAcct the user waits; virType 4 offers the game-online box.
    QVERIFY(!Child(window.get(), "groupBox_game_online")->isHidden());
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, kStart));
    QCOMPARE(LogCount("账号排队成功"), settled_before + 1);
    QVERIFY(window->account_poll_timer && !window->account_poll_timer->isActive());
    QVERIFY(Child(window.get(), "groupBox_game_online")->isHidden());
    QVERIFY(Child(window.get(), "stackedWidget_account")->isHidden());
    QCOMPARE(window->queue_phase, 1);
    QCOMPARE(Shop(), (QList<QByteArray>{"{\n    \"cmd\": \"StatusChanged\",\n    \"status\": \"1\"\n}\n"}));
    // The poll does not wait for an open reply: on a busy machine a fifth may have gone out while
    // the settling reply was on its way.
    const int polls = standin_->Requests(kAccount).size();
    QVERIFY2(polls == 4 || polls == 5, qPrintable(QString::number(polls)));
    QVERIFY(nubilo::test::WaitStatsDelivered(standin_.operator->()));
    QCOMPARE(standin_->Requests(kAccount).size(), polls);
    QCOMPARE(Events(standin_.operator->(), "\"rese17\":\"账号排队\""), polls);
}

void TestPlayerQueue::accountErrors_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("box");
    QTest::newRow("020034") << Code("020034") << 1 << "错误代码：020034";
    QTest::newRow("short code") << Code("42") << 1 << "错误代码：42";
    // Every later poll fails too: the first failure ends the stage.
    QTest::newRow("network") << Failure() << -1 << "网络错误！390000。";
}

void TestPlayerQueue::accountErrors() {
    QFETCH(Reply, reply);
    QFETCH(int, times);
    QFETCH(QString, box);
    standin_->Script(kAccount, Waiting(3));
    standin_->Script(kAccount, reply, times);
    MsgBoxAnswers answers({MsgBoxAnswers::Action::Good});
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    WAIT_COMPARE(quits_, 1, 20000);
    QCOMPARE(answers.seen.size(), 1);
    QVERIFY2(answers.seen[0].content.startsWith(box), qPrintable(answers.seen[0].content));
    QCOMPARE(answers.seen[0].good, QString("确定"));
    QCOMPARE(answers.seen[0].cancel, QString());
    QVERIFY(window->account_poll_timer && !window->account_poll_timer->isActive());
    // Failed polls still in flight are tried again after half a second; they end here.
    nubilo::test::Idle(times < 0 ? 1500 : 400);
    QCOMPARE(quits_, 1);
    QCOMPARE(standin_->Requests(kStart).size(), 0);
    QCOMPARE(Events(standin_.operator->(), "\"eventtype\":\"game_14\""), 1);
}

void TestPlayerQueue::unreadableFirstReply_data() {
    QTest::addColumn<Reply>("reply");
    QTest::newRow("empty") << Json("");
    QTest::newRow("garbage") << Json(QByteArray("<html>\x01\xff\x00", 9));
    QTest::newRow("wrong shape") << Json(R"({"returnCode":"000000"})");
    QTest::newRow("no position") << Json(R"({"returnCode":"000000","resultData":{"permitAllocateAcct":1}})");
    // Within the transfer's cap, but each value would be a tree node of a few hundred bytes.
    QTest::newRow("30 MB of values") << Json("[0" + QByteArray(",0").repeated(15 << 20) + "]");
    QTest::newRow("more values than a reply holds")
        << Json(R"({"returnCode":"000000","resultData":{"x":[0)" + QByteArray(",0").repeated(150000) + "]}}");
}

// An unreadable first reply is a failure: asked again a few times, then one box and the quit; the
// loading time-out never opens a second box over it, and the bytes reach the log escaped.
void TestPlayerQueue::unreadableFirstReply() {
    QFETCH(Reply, reply);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const long peak_before_kib = usage.ru_maxrss;
    standin_->Script(kAccount, reply, -1);
    MsgBoxAnswers answers({MsgBoxAnswers::Action::Good});
    auto window = NewWindow();
    window->StartLoading();
    window->RequestAccountQueue(false, 2);
    // Four replies of up to 30 MB each are read and refused: room for a slow machine.
    WAIT_COMPARE(quits_, 1, 90000);
    QCOMPARE(standin_->Requests(kAccount).size(), 4);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, QString("网络错误！390000。"));
    QVERIFY(!window->loading_timer->isActive());
    QVERIFY(!window->account_poll_timer);
    nubilo::test::Idle(300);
    QCOMPARE(standin_->Requests(kAccount).size(), 4);
    QCOMPARE(answers.seen.size(), 1);
    for (const QString& line : nubilo::test::LogLines("player")) QVERIFY(!line.contains(QChar(0xfffd)));
    // Four answers read cost a few copies of their text at most, never a tree of gigabytes.
    getrusage(RUSAGE_SELF, &usage);
    QVERIFY2(usage.ru_maxrss - peak_before_kib < 512 * 1024, qPrintable(QString::number(usage.ru_maxrss)));
}

// Mid-queue an unreadable reply keeps the last position and says that the connection is retried;
// the next good reply shows its own.
void TestPlayerQueue::unreadableMidQueue() {
    standin_->Script(kAccount, Waiting(12));
    standin_->Script(kAccount, Json("garbage"));
    standin_->Script(kAccount, Waiting(9), -1);
    MainWindow::account_poll_ms = 300;
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    WAIT_COMPARE(Text(window.get(), "radioButton_account_queue"),
                 QString("账号排队：12 人（网络异常，正在重试…）"), 20000);
    WAIT_COMPARE(Text(window.get(), "radioButton_account_queue"), QString("账号排队：9 人"), 20000);
    QCOMPARE(window->account_failures, 0);
    QCOMPARE(quits_, 0);
}

void TestPlayerQueue::instanceReplies_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("tool");
    QTest::addColumn<int>("room");     // -2: no room stored
    QTest::addColumn<QString>("box");  // the error box, empty for none
    QTest::addColumn<bool>("loading");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<int>("errors");  // "game_14" events of the instance stage
    QTest::newRow("canPlay 0, tool opened")
        << Json(R"({"returnCode":"000000","resultData":{"canPlay":0,"roomId":5}})") << true << 5 << "" << true
        << 1 << 0;
    QTest::newRow("roomId missing") << Json(R"({"returnCode":"000000","resultData":{"canPlay":1}})") << false
                                    << -1 << "" << true << 1 << 0;
    QTest::newRow("error code") << Code("040001") << false << -2 << "错误代码：040001" << false << 1 << 1;
    // A failing or unreadable answer is asked again three times (each failing request itself twice),
    // then ends the session with one box; each failed transfer is an error event of its own.
    QTest::newRow("failure") << Failure() << false << -2 << "网络错误！390000。" << false << 8 << 4;
    QTest::newRow("canPlay missing") << Json(R"({"returnCode":"000000","resultData":{}})") << false << -2
                                     << "网络错误！390000。" << false << 4 << 0;
    QTest::newRow("empty") << Json("") << false << -2 << "网络错误！390000。" << false << 4 << 0;
    QTest::newRow("garbage") << Json("\x7f{[") << false << -2 << "网络错误！390000。" << false << 4 << 0;
    Reply reset;
    reset.framing = Reply::Framing::Reset;
    QTest::newRow("reset") << reset << false << -2 << "网络错误！390000。" << false << 8 << 4;
}

void TestPlayerQueue::instanceReplies() {
    QFETCH(Reply, reply);
    QFETCH(bool, tool);
    QFETCH(int, room);
    QFETCH(QString, box);
    QFETCH(bool, loading);
    QFETCH(int, attempts);
    QFETCH(int, errors);
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    fields.tool = tool;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    standin_->Script(kAccount, Code("030026"));
    standin_->Script(kStart, reply, -1);
    MsgBoxAnswers answers({MsgBoxAnswers::Action::Good});
    service_->roomid = -2;
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    const int failed = LogCount("调用/consoleGameQueue/gameStart接口失败！");
    QVERIFY(standin_->WaitForRequestsInLoop(attempts, 20000, kStart));
    if (!box.isEmpty()) WAIT_COMPARE(quits_, 1, 20000);
    if (attempts == 8) WAIT_COMPARE(LogCount("调用/consoleGameQueue/gameStart接口失败！"), failed + 4, 20000);
    nubilo::test::Idle(400);
    fields.tool = false;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    QCOMPARE(service_->roomid, room);
    QCOMPARE(answers.seen.size(), box.isEmpty() ? 0 : 1);
    if (!box.isEmpty()) QCOMPARE(answers.seen[0].content, box);
    QCOMPARE(quits_, box.isEmpty() ? 0 : 1);
    QCOMPARE(window->loading_timer->isActive(), loading);
    auto* pages = Child<QStackedWidget>(window.get(), "stackedWidget");
    if (loading) QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(window->queue_phase, 0);
    // No further attempt, no status poll.
    QCOMPARE(standin_->Requests(kStatus).size(), 0);
    if (reply.framing == Reply::Framing::Reset) {
        // A request that the service cuts off on a kept connection is sent once more on a new one
        // (libcurl's own, as browsers do): two or three arrivals per request.
        QVERIFY(standin_->Requests(kStart).size() >= attempts);
        QVERIFY(standin_->Requests(kStart).size() <= attempts * 3 / 2);
    } else {
        QCOMPARE(standin_->Requests(kStart).size(), attempts);
    }
    QVERIFY(nubilo::test::WaitStatsDelivered(standin_.operator->()));
    QCOMPARE(Events(standin_.operator->(), "\"rese8\":\"排队报错\""), errors);
    QCOMPARE(Events(standin_.operator->(), "\"eventtype\":\"game_14\""), errors);
    if (errors) QCOMPARE(Events(standin_.operator->(), "\"rese17\":\"实例排队\""), errors);
}

// Status replies 0, 0, 1: each position shown, then the countdown page and "StatusChanged" 2.
void TestPlayerQueue::statusReplies() {
    standin_->Script(kAccount, Code("030026"));
    standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":0}})"));
    standin_->Script(kStatus, Status(8, 0));
    standin_->Script(kStatus, Status(5, 0));
    standin_->Script(kStatus, Status(0, 1));
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    WAIT_VERIFY(Text(window.get(), "label_server_queue").contains(">8</font> 人"), 20000);
    QCOMPARE(window->queue_phase, 2);
    QCOMPARE(Child<QStackedWidget>(window.get(), "stackedWidget")->currentWidget(),
             Child(window.get(), "page_queue"));
    QVERIFY(!Child(window.get(), "stackedWidget_server")->isHidden());
    QCOMPARE(Page(window.get(), "stackedWidget_server"), 0);
    WAIT_VERIFY(Text(window.get(), "label_server_queue").contains(">5</font> 人"), 20000);
    WAIT_COMPARE(window->queue_phase, 0, 20000);
    QVERIFY(!window->queue_status_timer.isActive());
    QCOMPARE(Page(window.get(), "stackedWidget_server"), 1);
    QCOMPARE(Page(window.get(), "stackedWidget_buttons"), 1);
    QVERIFY(Text(window.get(), "label_queue_time").startsWith("倒计时："));
    QVERIFY(Text(window.get(), "label_queue_time").contains(">60</font>"));
    QCOMPARE(window->enter_countdown, 60);
    QCOMPARE(Shop(), (QList<QByteArray>{"{\n    \"cmd\": \"StatusChanged\",\n    \"status\": \"1\"\n}\n",
                                        "{\n    \"cmd\": \"StatusChanged\",\n    \"status\": \"2\"\n}\n"}));
    nubilo::test::Idle(300);
    QCOMPARE(standin_->Requests(kStatus).size(), 3);
    QCOMPARE(Events(standin_.operator->(), "\"rese17\":\"实例排队\""), 1);
}

void TestPlayerQueue::statusFailures() {
    standin_->Script(kAccount, Code("030026"));
    standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":0}})"));
    // Each query is tried twice: two failing answers make one failed query.
    standin_->Script(kStatus, Failure(), 4);
    standin_->Script(kStatus, Status(3, 0));
    standin_->Script(kStatus, Failure(), 6);
    // Queried by hand, one after the other.
    MainWindow::status_poll_ms = 3600000;
    const QString failed = "调用/consoleGameQueue/queryQueue接口失败！";
    const int warnings = LogCount("警告！连续3次查询排队状态失败。");
    const int errors = LogCount(failed);
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    WAIT_COMPARE(LogCount(failed), errors + 1, 15000);
    window->QueryQueueStatus();
    WAIT_COMPARE(LogCount(failed), errors + 2, 15000);
    window->QueryQueueStatus();
    WAIT_VERIFY(Text(window.get(), "label_server_queue").contains(">3</font>"), 20000);
    for (int failures = 3; failures <= 5; ++failures) {
        QCOMPARE(LogCount("警告！连续3次查询排队状态失败。"), warnings);
        window->QueryQueueStatus();
        WAIT_COMPARE(LogCount(failed), errors + failures, 15000);
    }
    QCOMPARE(LogCount("警告！连续3次查询排队状态失败。"), warnings + 1);
    QVERIFY(window->queue_status_timer.isActive());
    QCOMPARE(quits_, 0);
}

void TestPlayerQueue::statusFaults_data() {
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("requests");  // a failing request is itself tried twice
    QTest::newRow("HTTP 500") << [] {
        Reply reply = Json("");
        reply.status = 500;
        return reply;
    }() << 8;
    QTest::newRow("empty") << Json("") << 4;
    QTest::newRow("garbage") << Json("\xff\xfe") << 4;
    QTest::newRow("wrong shape") << Json(R"({"returnCode":"000000","resultData":[]})") << 4;
}

// Failing status queries keep the last position, say that the connection is retried, slow down, and
// after four in a row end the session with one box.
void TestPlayerQueue::statusFaults() {
    QFETCH(Reply, reply);
    QFETCH(int, requests);
    standin_->Script(kAccount, Code("030026"));
    standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":0}})"));
    standin_->Script(kStatus, Status(6, 0));
    standin_->Script(kStatus, reply, -1);
    MainWindow::status_poll_ms = 50;
    MsgBoxAnswers answers({MsgBoxAnswers::Action::Good});
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    WAIT_VERIFY(Text(window.get(), "label_server_queue").contains(">6</font> 人（网络异常，正在重试…）"),
                20000);
    WAIT_COMPARE(quits_, 1, 15000);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, QString("网络错误！390000。"));
    QVERIFY(!window->queue_status_timer.isActive());
    nubilo::test::Idle(300);
    QCOMPARE(standin_->Requests(kStatus).size(), 1 + requests);
    QCOMPARE(answers.seen.size(), 1);
}

void TestPlayerQueue::retryWord_data() {
    QTest::addColumn<QString>("stage");
    QTest::addColumn<Reply>("reply");
    Reply held;
    held.framing = Reply::Framing::Hang;
    Reply reset;
    reset.framing = Reply::Framing::Reset;
    Reply error = Json("");
    error.status = 500;
    const std::pair<const char*, Reply> faults[] = {
        {"held", held}, {"reset", reset}, {"garbage", Json("\x7f{[")}, {"HTTP 500", error}};
    for (const char* stage : {"account", "instance", "status"})
        for (const auto& [name, reply] : faults)
            QTest::addRow("%s, %s", stage, name) << QString(stage) << reply;
}

// Whatever way the service fails a queue stage, the page says that the network is being retried
// from the first failed attempt on (a held request: once its first time limit has passed, before
// the HTTP library's own second attempt ends), and the box comes only after the last retry.
void TestPlayerQueue::retryWord() {
    QFETCH(QString, stage);
    QFETCH(Reply, reply);
    MainWindow::account_request_s = 1;
    MainWindow::queue_request_s = 1;
    MainWindow::status_poll_ms = 50;
    const char* path = stage == "account" ? kAccount : stage == "instance" ? kStart : kStatus;
    if (stage != "account") standin_->Script(kAccount, Code("030026"));
    if (stage == "status")
        standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":0}})"));
    standin_->Script(path, reply, -1);
    MsgBoxAnswers answers({MsgBoxAnswers::Action::Good});
    auto window = NewWindow();
    const char* line = stage == "status" ? "label_server_queue" : "label_loading";
    int32_t* failures = stage == "account"    ? &window->account_failures
                        : stage == "instance" ? &window->instance_failures
                                              : &window->status_failures;
    int failures_at_word = -1;
    window->RequestAccountQueue(false, 2);
    QVERIFY(nubilo::test::WaitUntil("the retry word", [&] {
        if (!Text(window.get(), line).contains("（网络异常，正在重试…）") ||
            Child(window.get(), line)->isHidden())
            return false;
        failures_at_word = *failures;
        return true;
    }));
    QCOMPARE(answers.seen.size(), 0);
    QCOMPARE(quits_, 0);
    // A held request has not yet failed as a whole when the word shows.
    if (reply.framing == Reply::Framing::Hang) QCOMPARE(failures_at_word, 0);
    WAIT_COMPARE(quits_, 1, 30000);
    QCOMPARE(*failures, 4);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, QString("网络错误！390000。"));
}

void TestPlayerQueue::retryWordLeftWithStage_data() {
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("line");  // where the word shows before the stage is left
    QTest::newRow("account request held") << "account"
                                          << "label_loading";
    QTest::newRow("account wait, unreadable poll") << "account wait"
                                                   << "radioButton_account_queue";
    QTest::newRow("instance request held") << "instance"
                                           << "label_loading";
    // The queue page shows: the word goes to the server queue's line, its way in.
    QTest::newRow("instance request held after an account wait") << "instance after wait"
                                                                 << "label_server_queue";
    QTest::newRow("status query held") << "status"
                                       << "label_server_queue";
}

// The launcher's "queue_success" leaves the stage while the player's own request is still being
// retried: the word goes with the stage, so the game loads without it.
void TestPlayerQueue::retryWordLeftWithStage() {
    QFETCH(QString, stage);
    QFETCH(QString, line);
    MainWindow::account_request_s = 1;
    MainWindow::queue_request_s = 1;
    MainWindow::status_poll_ms = 50;
    MainWindow::account_poll_ms = 300;
    Reply held;
    held.framing = Reply::Framing::Hang;
    if (stage == "account") standin_->Script(kAccount, held, -1);
    if (stage == "account wait") {
        standin_->Script(kAccount, Waiting(12));
        standin_->Script(kAccount, Json("garbage"), -1);
    }
    if (stage == "instance" || stage == "status") standin_->Script(kAccount, Code("030026"));
    if (stage == "instance after wait") {
        standin_->Script(kAccount, Waiting(12));
        standin_->Script(kAccount, Allocated());
    }
    if (stage.startsWith("instance")) standin_->Script(kStart, held, -1);
    if (stage == "status") {
        standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":0}})"));
        standin_->Script(kStatus, held, -1);
    }
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    const QString word = "（网络异常，正在重试…）";
    QVERIFY(nubilo::test::WaitUntil("the retry word",
                                    [&] { return Text(window.get(), qPrintable(line)).contains(word); }));
    if (stage == "instance after wait") {
        QVERIFY(!Child(window.get(), "stackedWidget_server")->isHidden());
        QCOMPARE(Page(window.get(), "stackedWidget_server"), 0);
    }
    window->OnMessageQueue("queue_success", pt::ptree());
    QCOMPARE(window->queue_stage, MainWindow::QueueStage::Loading);
    QCOMPARE(Child<QStackedWidget>(window.get(), "stackedWidget")->currentIndex(), 0);
    for (const char* name : {"label_loading", "radioButton_account_queue", "label_server_queue"})
        QVERIFY2(!Text(window.get(), name).contains(word), name);
    // A held request's own time limit passes later: it brings no word back either.
    nubilo::test::Idle(1500);
    QVERIFY(!Text(window.get(), "label_loading").contains(word));
    QCOMPARE(quits_, 0);
}

// A service that holds its answers gets one query at a time, not one per tick.
void TestPlayerQueue::oneStatusQueryOpen() {
    standin_->Script(kAccount, Code("030026"));
    standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":0}})"));
    standin_->Script(kStatus, Status(4, 0, 1500));
    standin_->Script(kStatus, Status(3, 0, 1500), -1);
    MainWindow::status_poll_ms = 50;
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, kStatus));
    // Six ticks and more, well inside the reply's hold of 1.5 s.
    nubilo::test::Idle(300);
    QCOMPARE(standin_->Requests(kStatus).size(), 1);
    QVERIFY(window->status_query_open);
    WAIT_VERIFY(Text(window.get(), "label_server_queue").contains(">4</font> 人"), 20000);
    QVERIFY(standin_->WaitForRequestsInLoop(2, 20000, kStatus));
    window->queue_status_timer.stop();
    // The last query ends here, not in a later test.
    WAIT_VERIFY(!window->status_query_open, 20000);
}

// The game page's stream report (an instance left from an earlier session may send it while the
// queue still runs) turns to the game only once the game was entered; one sent on the countdown
// page waits for the enter.
void TestPlayerQueue::streamReportBeforeEntering() {
    InstallMainWindowHooks();
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    QVERIFY(hooks.create_main_window(0));
    auto* window = static_cast<MainWindow*>(hooks.main_window());
    window->stats = &stats_;
    auto* pages = Child<QStackedWidget>(window, "stackedWidget");
    // The process's first show has passed: the page is added as that show would.
    window->game_widget = new RecordingPage(window);
    pages->addWidget(window->game_widget);
    pages->setCurrentIndex(0);
    const QString ignored = "尚未进入游戏，忽略游戏画面就绪通知";
    const int before = LogCount(ignored);
    hooks.change_game_status(2);
    QVERIFY(pages->currentWidget() != window->game_widget);
    QVERIFY(!window->game_started);
    QCOMPARE(LogCount(ignored), before + 1);
    // On the countdown page the instance is this session's: the report is kept for the enter, as
    // the page sends it only once.
    window->OnQueueEnded();
    hooks.change_game_status(2);
    QVERIFY(pages->currentWidget() != window->game_widget);
    QVERIFY(!window->game_started);
    QCOMPARE(LogCount(ignored), before + 1);
    window->EnterGame();
    QCOMPARE(pages->currentWidget(), window->game_widget);
    QVERIFY(window->game_started);
    hooks.destroy_main_window();

    // Entered before the report: it turns to the game when it comes.
    QVERIFY(hooks.create_main_window(0));
    window = static_cast<MainWindow*>(hooks.main_window());
    window->stats = &stats_;
    pages = Child<QStackedWidget>(window, "stackedWidget");
    window->game_widget = new RecordingPage(window);
    pages->addWidget(window->game_widget);
    pages->setCurrentIndex(0);
    window->OnQueueEnded();
    window->EnterGame();
    QVERIFY(pages->currentWidget() != window->game_widget);
    hooks.change_game_status(2);
    QCOMPARE(pages->currentWidget(), window->game_widget);
    QVERIFY(window->game_started);
    hooks.destroy_main_window();
}

void TestPlayerQueue::countdown() {
    auto window = NewWindow();
    window->OnQueueEnded();
    QVERIFY(window->enter_countdown_timer->isActive());
    for (int i = 0; i < 59; ++i) Tick(window->enter_countdown_timer);
    QVERIFY(Text(window.get(), "label_queue_time").contains(">1</font>"));
    QCOMPARE(quits_, 0);
    Tick(window->enter_countdown_timer);
    QVERIFY(Text(window.get(), "label_queue_time").contains(">0</font>"));
    QVERIFY(!window->enter_countdown_timer->isActive());
    QCOMPARE(quits_, 1);
    DL_Stat({{"eventtype", "marker"}}, false);
    QVERIFY(standin_->WaitForRequestsInLoop(2, 20000, nubilo::standin::kStatPath));
    QCOMPARE(Events(standin_.operator->(), "\"rese8\":\"排队过号\""), 1);
}

// The running game is never ended by the countdown.
void TestPlayerQueue::countdownAfterGameStarted() {
    auto window = NewWindow();
    window->OnQueueEnded();
    for (int i = 0; i < 30; ++i) Tick(window->enter_countdown_timer);
    window->game_started = true;
    Tick(window->enter_countdown_timer);
    QVERIFY(!window->enter_countdown_timer->isActive());
    QCOMPARE(quits_, 0);
    QCOMPARE(window->enter_countdown, 30);
}

void TestPlayerQueue::secondQueueEnded() {
    auto window = NewWindow();
    window->OnQueueEnded();
    for (int i = 0; i < 10; ++i) Tick(window->enter_countdown_timer);
    const QString shown = Text(window.get(), "label_queue_time");
    QVERIFY(shown.contains(">50</font>"));
    window->OnQueueEnded();
    QCOMPARE(window->enter_countdown, 60);
    QCOMPARE(Text(window.get(), "label_queue_time"), shown);
    QVERIFY(window->enter_countdown_timer->isActive());
    Tick(window->enter_countdown_timer);
    QVERIFY(Text(window.get(), "label_queue_time").contains(">59</font>"));
}

void TestPlayerQueue::memberAfterReQueue() {
    g_game_arguments.is_member = true;
    auto window = NewWindow();
    window->StartQueueTimer();
    QVERIFY(!window->auto_enter_game);
    window->ReQueue(false, 0);
    QCOMPARE(cancels_, 1);
    QVERIFY(window->auto_enter_game);
    window->OnQueueEnded();
    QVERIFY(!window->enter_countdown_timer);
    QVERIFY(window->loading_timer->isActive());
    QCOMPARE(Child<QStackedWidget>(window.get(), "stackedWidget")->currentIndex(), 0);
    QVERIFY(!Child(window.get(), "progressBar_label")->isHidden());
}

void TestPlayerQueue::clockWraps() {
    auto window = NewWindow();
    window->StartQueueTimer();
    QVERIFY(Text(window.get(), "label_queue_time").contains("00:00:00"));
    Tick(window->queue_elapsed_timer);
    QVERIFY(Text(window.get(), "label_queue_time").contains(">00:00:01</span>"));
    window->queue_elapsed_seconds = 24 * 3600 - 1;
    Tick(window->queue_elapsed_timer);
    QVERIFY(Text(window.get(), "label_queue_time").contains(">00:00:00</span>"));
    window->queue_elapsed_seconds = 10 * 3600 + 2 * 60 + 2;
    Tick(window->queue_elapsed_timer);
    QVERIFY(Text(window.get(), "label_queue_time").contains(">10:02:03</span>"));
    // Once per queue: a second start changes nothing.
    window->queue_phase = 1;
    window->StartQueueTimer();
    QCOMPARE(window->queue_elapsed_seconds, 10 * 3600 + 2 * 60 + 3);
}

// The account poll goes on in the background; the instance request it leads to is skipped.
void TestPlayerQueue::backgroundDuringAccountWait() {
    standin_->Script(kAccount, Waiting(2));
    standin_->Script(kAccount, Waiting(1));
    standin_->Script(kAccount, Code("030026"));
    auto window = NewWindow();
    window->show();
    window->RequestAccountQueue(false, 2);
    WAIT_COMPARE(window->queue_phase, 1, 20000);
    window->findChild<QAbstractButton*>("pushButton_queuing_minimode")->click();
    QVERIFY(window->shop_queue_active);
    QVERIFY(window->isHidden());
    QVERIFY(standin_->WaitForRequestsInLoop(3, 20000, kAccount));
    WAIT_VERIFY(window->account_poll_timer && !window->account_poll_timer->isActive(), 20000);
    nubilo::test::Idle(300);
    QCOMPARE(standin_->Requests(kStart).size(), 0);
}

// The launcher hears "CancelQueue" and the queue goes on.
void TestPlayerQueue::gameOnlineDuringServerQueue() {
    ScriptServerWait();
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    WAIT_COMPARE(window->queue_phase, 2, 20000);
    Child<QAbstractButton>(window.get(), "checkBox_game_online")->click();
    QCOMPARE(cancels_, 1);
    QVERIFY(Child(window.get(), "label_game_online_tip")->isHidden());
    QVERIFY(window->auto_enter_game);
    const int polled = standin_->Requests(kStatus).size();
    QVERIFY(standin_->WaitForRequestsInLoop(polled + 2, 20000, kStatus));
    QCOMPARE(window->queue_phase, 2);
    QCOMPARE(Child<QStackedWidget>(window.get(), "stackedWidget")->currentWidget(),
             Child(window.get(), "page_queue"));
    Child<QAbstractButton>(window.get(), "checkBox_game_online")->click();
    QVERIFY(!Child(window.get(), "label_game_online_tip")->isHidden());
    QCOMPARE(cancels_, 2);
}

void TestPlayerQueue::closeButtons() {
    auto window = NewWindow();
    {
        MsgBoxAnswers answers({MsgBoxAnswers::Action::Cancel});
        Child<QAbstractButton>(window.get(), "pushButton_queuing_close")->click();
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].content, QString("确定要退出游戏吗？"));
        QCOMPARE(quits_, 0);
    }
    {
        MsgBoxAnswers answers({MsgBoxAnswers::Action::Good});
        Child<QAbstractButton>(window.get(), "pushButton_queuing_close")->click();
        QCOMPARE(quits_, 1);
    }
    Child<QAbstractButton>(window.get(), "pushButton_ended_close")->click();
    QCOMPARE(quits_, 2);
}

void TestPlayerQueue::staleAccountReplies_data() {
    QTest::addColumn<Reply>("late");
    QTest::newRow("must wait") << Waiting(9, 1500);
    QTest::newRow("allocation") << Allocated("late@account.x", 2, 1500);
    QTest::newRow("error") << Code("020034", 1500);
}

// A reply held until its stage has ended changes nothing.
void TestPlayerQueue::staleAccountReplies() {
    QFETCH(Reply, late);
    standin_->Script(kAccount, Waiting(5));
    standin_->Script(kAccount, late);
    standin_->Script(kAccount, Allocated());
    MsgBoxAnswers answers;
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, kStart));
    const int stale = LogCount("账号排队应答已过期，丢弃");
    WAIT_COMPARE(LogCount("账号排队应答已过期，丢弃"), stale + 1, 20000);
    QVERIFY(window->account_poll_timer && !window->account_poll_timer->isActive());
    QCOMPARE(Text(window.get(), "label_allocated_account"), QString("ab*****hijk*"));
    QCOMPARE(standin_->Requests(kStart).size(), 1);
    QCOMPARE(answers.seen.size(), 0);
    QCOMPARE(quits_, 0);
}

// A permit held until the queue was passed neither restarts the countdown nor counts again. (One
// status query is open at a time, so the queue is passed here the other way while it is held.)
void TestPlayerQueue::stalePermit() {
    standin_->Script(kAccount, Code("030026"));
    standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":0}})"));
    standin_->Script(kStatus, Status(0, 1, 1500));
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, kStatus));
    window->OnQueueEnded();
    QVERIFY(window->enter_countdown_timer);
    Tick(window->enter_countdown_timer);
    QCOMPARE(window->enter_countdown, 59);
    const int stale = LogCount("排队状态应答已过期，丢弃");
    WAIT_COMPARE(LogCount("排队状态应答已过期，丢弃"), stale + 1, 20000);
    QCOMPARE(window->enter_countdown, 59);
    QCOMPARE(Shop().count("{\n    \"cmd\": \"StatusChanged\",\n    \"status\": \"2\"\n}\n"), 0);
}

// Errors of overlapping polls while the first box is open: one box, one quit.
void TestPlayerQueue::errorsWhileBoxOpen() {
    standin_->Script(kAccount, Waiting(5));
    // Held long enough that the fourth poll (at 300 ms) goes out before the first error comes back,
    // also on a busy machine.
    standin_->Script(kAccount, Code("020034", 1500));
    standin_->Script(kAccount, Code("020035", 1500));
    standin_->Script(kAccount, Code("020036", 1500));
    standin_->Script(kAccount, Waiting(5), -1);  // the polls meanwhile
    // The box stays open a while: answered only once the later replies have come.
    std::unique_ptr<MsgBoxAnswers> answers;
    QTimer::singleShot(4000, this, [&] { answers = std::make_unique<MsgBoxAnswers>(); });
    const int stale = LogCount("账号排队应答已过期，丢弃");
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    QVERIFY(standin_->WaitForRequestsInLoop(4, 20000, kAccount));
    WAIT_COMPARE(quits_, 1, 20000);
    QVERIFY(answers);
    nubilo::test::Idle(300);
    QCOMPARE(answers->seen.size(), 1);
    QCOMPARE(answers->seen[0].content, QString("错误代码：020034"));
    QCOMPARE(quits_, 1);
    QVERIFY(LogCount("账号排队应答已过期，丢弃") >= stale + 2);
}

void TestPlayerQueue::quittingSendsNothing() {
    standin_->Script(kAccount, Waiting(5), -1);
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    WAIT_COMPARE(window->queue_phase, 1, 20000);
    service_->SetQuitting();
    const int sent = standin_->Requests(kAccount).size();
    nubilo::test::Idle(400);
    QVERIFY(standin_->Requests(kAccount).size() <= sent + 1);
    window->QueryQueueStatus();
    window->RequestQueue();
    nubilo::test::Idle(200);
    QCOMPARE(standin_->Requests(kStatus).size(), 0);
    QCOMPARE(standin_->Requests(kStart).size(), 0);
}

// The end-to-end run clicks the enter button at this place of the window.
void TestPlayerQueue::enterButtonPlace() {
    auto window = NewWindow();
    window->show();
    window->OnQueueEnded();
    auto* enter = Child<QAbstractButton>(window.get(), "pushButton_ended_enter");
    QVERIFY(enter->isVisible());
    const QPoint centre = enter->mapTo(window.get(), enter->rect().center());
    QCOMPARE(window->childAt(centre), enter);
    QCOMPARE(centre, nubilo::test::kEnterButtonCentre);
    QTest::mouseClick(enter, Qt::LeftButton);
    QCOMPARE(window->queue_stage, MainWindow::QueueStage::Loading);
    QVERIFY(!window->enter_countdown_timer->isActive());
    QCOMPARE(Child<QStackedWidget>(window.get(), "stackedWidget")->currentIndex(), 0);
    DL_Stat({{"eventtype", "marker"}}, false);
    QVERIFY(standin_->WaitForRequestsInLoop(2, 20000, nubilo::standin::kStatPath));
    QCOMPARE(Events(standin_.operator->(), "\"rese8\":\"点击排队成功-立即进入\""), 1);
}

// The end-to-end test opens the settings panel from the account wait with a click at this place,
// and closes it with a click on the panel's close button.
void TestPlayerQueue::settingsButtonPlace() {
    standin_->Script(kAccount, Waiting(12), -1);
    auto window = NewWindow();
    window->show();
    window->RequestAccountQueue(false, 2);
    QVERIFY(nubilo::test::WaitUntil("the account wait", [&] { return window->queue_phase == 1; }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* settings = Child<QAbstractButton>(window.get(), "pushButton_settings");
    QVERIFY(settings->isVisible());
    const QPoint centre = settings->mapTo(window.get(), settings->rect().center());
    QCOMPARE(window->childAt(centre), settings);
    QCOMPARE(QPoint(window->width() - centre.x(), centre.y()), nubilo::test::kSettingsButtonFromRight);
    QTest::mouseClick(settings, Qt::LeftButton);
    auto* panel = window->findChild<QWidget*>("SettingsWidget");
    QVERIFY(panel && panel->isVisible());
    auto* close = panel->findChild<QAbstractButton*>("pushButton_close");
    QCOMPARE(close->mapTo(panel, close->rect().center()), nubilo::test::kSettingsCloseCentre);
    QCOMPARE(panel->childAt(nubilo::test::kSettingsCloseCentre), close);
    auto* suggestion = panel->findChild<QAbstractButton*>("radioButton_suggestion");
    QVERIFY(suggestion->isVisible());
    QCOMPARE(suggestion->mapTo(panel, suggestion->rect().center()), nubilo::test::kSettingsSuggestionCentre);
    QCOMPARE(panel->childAt(nubilo::test::kSettingsSuggestionCentre), suggestion);
    QTest::mouseClick(close, Qt::LeftButton);
    QVERIFY(panel->isHidden());
}

// The stand-in's own queue: two places in each, the lent account, then the permit.
void TestPlayerQueue::standInQueue() {
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    WAIT_VERIFY(window->enter_countdown_timer && window->enter_countdown_timer->isActive(), 20000);
    // A poll may go out while the settling reply is on its way (the account poll does not wait).
    QVERIFY(standin_->Requests(kAccount).size() >= 3);
    QCOMPARE(standin_->Requests(kStart).size(), 1);
    QCOMPARE(standin_->Requests(kStatus).size(), 3);
    QCOMPARE(Text(window.get(), "label_allocated_account"),
             MainWindow::MaskAccount("nubilo_player@standin.test"));
    QCOMPARE(service_->gid, nubilo::standin::kQueueGid);
}

// The account queue settled while the window was in the background: "player_queue" with queue
// type 2 shows the server page, and the first status reply counts (a permit passes the queue at once).
void TestPlayerQueue::playerQueueAfterAccountSettled() {
    standin_->Script(kAccount, Waiting(2));
    standin_->Script(kAccount, Code("030026"));
    standin_->Script(kStatus, Status(0, 1));
    // Only the command's own query is sent.
    MainWindow::status_poll_ms = 3600000;
    auto window = InBackground();
    QVERIFY(window);
    WAIT_VERIFY(!window->account_poll_timer->isActive(), 20000);
    QCOMPARE(window->queue_stage, MainWindow::QueueStage::Instance);
    const int stale = LogCount("排队状态应答已过期，丢弃");
    ServerQueueCommand(window.get());
    QVERIFY(!window->shop_queue_active);
    WAIT_VERIFY(window->enter_countdown_timer && window->enter_countdown_timer->isActive(), 20000);
    QCOMPARE(LogCount("排队状态应答已过期，丢弃"), stale);
    QCOMPARE(standin_->Requests(kStatus).size(), 1);
    QCOMPARE(standin_->Requests(kStart).size(), 0);
}

// "player_queue" with queue type 2 while the account queue still waits: the account poll goes on,
// and its outcome leads to the instance request.
void TestPlayerQueue::playerQueueDuringAccountWait() {
    standin_->Script(kAccount, Waiting(3));
    standin_->Script(kAccount, Waiting(2));
    standin_->Script(kAccount, Code("030026"));
    standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":0}})"));
    standin_->Script(kStatus, Status(5, 0), -1);
    MainWindow::account_poll_ms = 300;
    MainWindow::status_poll_ms = 3600000;
    auto window = InBackground();
    QVERIFY(window);
    ServerQueueCommand(window.get());
    QCOMPARE(window->queue_phase, 2);
    QVERIFY(window->account_poll_timer->isActive());
    WAIT_VERIFY(Text(window.get(), "label_server_queue").contains(">5</font> 人"), 20000);
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, kStart));
    // A poll may go out while the settling reply is on its way (the account poll does not wait).
    QVERIFY(standin_->Requests(kAccount).size() >= 3);
    QVERIFY(!window->account_poll_timer->isActive());
    WAIT_COMPARE(window->queue_stage, MainWindow::QueueStage::Server, 20000);
    QVERIFY(window->queue_status_timer.isActive());
}

void TestPlayerQueue::startAgainResumesQueue_data() {
    QTest::addColumn<bool>("server");
    QTest::newRow("account queue") << false;
    QTest::newRow("server queue") << true;
}

// The queue sent to the background, then the user starts the game again in the launcher (which
// sends "active_window"): the window comes back and its queue goes on to the game, whether the
// account queue ended while it was away or the server queue's poll was stopped.
void TestPlayerQueue::startAgainResumesQueue() {
    QFETCH(bool, server);
    standin_->Script(kAccount, Waiting(2));
    standin_->Script(kAccount, Code("030026"));
    standin_->Script(kStart, Json(R"({"returnCode":"000000","resultData":{"canPlay":0}})"));
    // The server queue's first status keeps the user waiting, until the window is sent away.
    if (server) standin_->Script(kStatus, Status(4, 0));
    standin_->Script(kStatus, Status(0, 1), -1);
    // Only the queries the steps start are sent.
    MainWindow::status_poll_ms = 3600000;
    std::unique_ptr<MainWindow> window;
    if (server) {
        window = NewWindow();
        window->show();
        window->RequestAccountQueue(false, 2);
        QVERIFY(standin_->WaitForRequestsInLoop(1, 10000, kStatus));
        WAIT_VERIFY(Text(window.get(), "label_server_queue").contains(">4</font> 人"), 10000);
        Child<QAbstractButton>(window.get(), "pushButton_queuing_minimode")->click();
    } else {
        window = InBackground();
        QVERIFY(window);
        WAIT_VERIFY(!window->account_poll_timer->isActive(), 10000);
        QCOMPARE(window->queue_stage, MainWindow::QueueStage::Instance);
        QCOMPARE(standin_->Requests(kStart).size(), 0);
    }
    QVERIFY(window->isHidden());
    window->OnMessageQueue("active_window", pt::ptree());
    QVERIFY(window->isVisible());
    QVERIFY(!window->shop_queue_active);
    WAIT_VERIFY(window->enter_countdown_timer && window->enter_countdown_timer->isActive(), 10000);
    QCOMPARE(standin_->Requests(kStart).size(), 1);
    QCOMPARE(window->queue_phase, 0);
}

// "queue_success" during the server wait enters the game and ends the status poll.
void TestPlayerQueue::queueSuccessStopsStatusPoll() {
    ScriptServerWait();
    auto window = NewWindow();
    window->RequestAccountQueue(false, 2);
    QVERIFY(standin_->WaitForRequestsInLoop(3, 20000, kStatus));
    window->OnMessageQueue("queue_success", pt::ptree());
    QCOMPARE(window->queue_stage, MainWindow::QueueStage::Loading);
    QVERIFY(!window->queue_status_timer.isActive());
    // One query may have been on its way.
    const int sent = standin_->Requests(kStatus).size();
    nubilo::test::Idle(600);
    QVERIFY(standin_->Requests(kStatus).size() <= sent + 1);
}

void TestPlayerQueue::serverPageStyle_data() {
    QTest::addColumn<bool>("member");
    QTest::addColumn<QString>("style");
    QTest::newRow("member") << true << "font-size: 16px;color: #FFD3AC;font: bold;";
    QTest::newRow("not a member") << false << "font-size: 16px;color: #C6C5C5;font: bold;";
}

void TestPlayerQueue::serverPageStyle() {
    QFETCH(bool, member);
    QFETCH(QString, style);
    g_game_arguments.is_member = member;
    auto window = NewWindow();
    window->StartServerQueue();
    QCOMPARE(Child(window.get(), "label_server_queue")->styleSheet(), style);
    QCOMPARE(Child(window.get(), "label_server_vip")->isHidden(), !member);
    if (member) QVERIFY(Child(window.get(), "pushButton_subscribe_vip")->isHidden());
}

// On each page of a non-member's wait the trial (or invitation) button stands on the middle line of
// the membership card's row, beside the subscribe button when the service's switch shows that one;
// and no text of the page is cut short.
void TestPlayerQueue::vipButtonsInARow_data() {
    QTest::addColumn<QString>("phase");
    QTest::addColumn<bool>("trial_received");
    QTest::addColumn<bool>("subscribe");  // the service's membership switch
    for (const char* phase : {"account wait", "server wait", "countdown"})
        for (bool received : {false, true})
            for (bool subscribe : {true, false})
                QTest::addRow("%s, %s, %s", phase, received ? "invitation" : "trial",
                              subscribe ? "subscribe shown" : "subscribe hidden")
                    << QString(phase) << received << subscribe;
}

void TestPlayerQueue::vipButtonsInARow() {
    QFETCH(QString, phase);
    QFETCH(bool, trial_received);
    QFETCH(bool, subscribe);
    g_game_arguments.is_member = false;
    g_game_arguments.trial_vip_received = trial_received ? 1 : 0;
    standin_->Script(kAccount, Waiting(12), -1);
    // The stand-in's switch is on; off hides the subscribe button.
    if (!subscribe)
        standin_->Script(nubilo::standin::kVipSwitchPath,
                         Json(R"({"returnCode":"000000","resultData":{"value":"false"}})"), -1);
    auto window = NewWindow();
    window->show();
    if (phase == "account wait") {
        window->RequestAccountQueue(false, 2);
        QVERIFY(nubilo::test::WaitUntil("the account wait", [&] { return window->queue_phase == 1; }));
    } else if (phase == "server wait") {
        window->StartServerQueue();
    } else {
        window->OnQueueEnded();
    }
    QCOMPARE(Child<QStackedWidget>(window.get(), "stackedWidget")->currentWidget(),
             Child(window.get(), "page_queue"));
    auto* left =
        Child<QWidget>(window.get(), trial_received ? "pushButton_invitation_vip" : "pushButton_trial_vip");
    auto* right = Child<QWidget>(window.get(), "pushButton_subscribe_vip");
    // Measured as soon as the switch has answered: the row as the user first sees it.
    if (subscribe)
        QVERIFY(nubilo::test::WaitUntil("the subscribe button", [&] { return right->isVisible(); }));
    else
        QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kVipSwitchPath));
    QVERIFY(left->isVisible());
    QCOMPARE(right->isVisible(), subscribe);
    auto* card = Child<QWidget>(window.get(), "groupBox_subscribe_vip");
    auto* grid = qobject_cast<QGridLayout*>(card->layout());
    QVERIFY(grid);
    const int row_middle = card->mapTo(window.get(), grid->cellRect(0, 0).center()).y();
    const QPoint left_centre = left->mapTo(window.get(), left->rect().center());
    // Level with 开通会员 first: a stack as high as the row put its button 52 px above it.
    if (subscribe) {
        const QPoint right_centre = right->mapTo(window.get(), right->rect().center());
        QCOMPARE(left_centre.y(), right_centre.y());
        QVERIFY(left_centre.x() < right_centre.x());
    }
    QCOMPARE(left_centre.y(), row_middle);
    QCOMPARE(window->childAt(left_centre), left);
    const QStringList cut = nubilo::test::CutTexts(window.get());
    QVERIFY2(cut.isEmpty(), qPrintable("\n" + cut.join("\n")));
}

NUBILO_TEST_MAIN(TestPlayerQueue)
#include "tst_player_queue.moc"
