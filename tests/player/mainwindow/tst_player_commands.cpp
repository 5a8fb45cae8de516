// The player's queue commands, sent from another process to the window's own reader: each row's
// effect on the window and the session, missing and ill-typed fields, commands while the window is
// hidden by the hot key; bought play time and its limits.
#include "isolation.h"
#include "log.h"
#include "mainwindow.h"
#include "mqueue_reader.h"
#include "msgbox_answer.h"
#include "routes.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "toolparam.h"
#include "wait.h"

#include "../../common/log_lines.h"
#include "../../common/mq_peer.h"

#include <QIcon>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <climits>
#include <memory>

namespace {

// Counts matching messages over the whole player log. The log keeps growing from row to row, so
// callers take a count before an action and compare it with the count afterwards; the bare number
// says nothing about one row.
int LogCount(const QString& text) {
    int count = 0;
    for (const QString& line : nubilo::test::LogLines("player"))
        if (nubilo::test::MessageOf(line).contains(text)) ++count;
    return count;
}

}  // namespace

// One window, its queue reader and one service live through all the rows, because starting them is
// slow and the commands need a live reader. What a row changes therefore has to be put back, by
// init() or by the test itself. Effects are read straight from the window's fields, the service
// and the quit requests noted in quits_.
class TestPlayerCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void command_data();
    void command();
    void playTime_data();
    void playTime();
    void bindAccount_data();
    void bindAccount();
    void memberStatusChanged_data();
    void memberStatusChanged();
    void boughtDuringTrial();

private:
    // Sends one message and returns once the window has taken it.
    bool Send(const QByteArray& text);

    nubilo::test::ServiceStandIn standin_;
    // Declared before window_, so it is destroyed after it. g_service points here from
    // initTestCase() until cleanupTestCase().
    Service service_;
    std::unique_ptr<MainWindow> window_;
    // The quit requests since init(), as (prompt, restart) pairs in the order they came.
    QList<std::pair<bool, bool>> quits_;
};

void TestPlayerCommands::initTestCase() {
    QVERIFY(standin_.Start());
    g_service = &service_;
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    zoru::ResetGameArguments(g_game_arguments);
    // Set after the reset, so the reset cannot undo it. The BuyGameSuccess rows depend on this
    // number: gameId 1001 is this session's game, 7 is another one.
    g_game_arguments.game_id = 1001;
    // Removes messages left by an earlier run before the window's reader starts; a stale command
    // would otherwise act on this window.
    nubilo::test::RemoveAllQueues();
    MainWindow::make_game_page = [](QWidget* parent) { return new QWidget(parent); };
    // Notes each quit request for the rows to compare. It captures this object, so
    // cleanupTestCase() takes it away again.
    MainWindow::quit_recorder = [this](bool prompt, bool restart) { quits_.append({prompt, restart}); };
    // The session stays in the account queue for the whole test: a poll that moved it on (to the
    // instance request and the server queue) would change what the commands do, sooner the
    // slower the machine.
    MainWindow::account_poll_ms = 3600000;
    // 3600000 ms is one hour, set before the window is built so that its timers start with it.
    MainWindow::status_poll_ms = 3600000;
    window_ = std::make_unique<MainWindow>(CLOUD_PLATFORM(0), nullptr);
    window_->show();
    QVERIFY(window_->mq_thread && window_->mq_thread->Running());
    // An active poll timer shows that the first answer has been handled. Without this wait the
    // answer could arrive in the middle of the first rows and change the state they compare.
    QVERIFY(nubilo::test::WaitUntil(
        "the account queue's first answer",
        [&] { return window_->account_poll_timer && window_->account_poll_timer->isActive(); }, 60000));
}

void TestPlayerCommands::cleanupTestCase() {
    window_.reset();
    MainWindow::quit_recorder = nullptr;
    g_service = nullptr;
    nubilo::test::RemoveAllQueues();
    standin_.Stop();
}

// Qt Test runs this before each data row. The values are chosen so that a command's effect shows
// against them: room 5, 100 of play time in both the window and the game arguments, and an active
// shop queue that some commands switch off.
void TestPlayerCommands::init() {
    quits_.clear();
    window_->hot_key_hidden = false;
    window_->game_started = false;
    window_->shop_queue_active = true;
    window_->game_duration = 100;
    g_game_arguments.duration = 100;
    zoru::SetRecordText(g_game_arguments.cubeid, std::string());
    service_.roomid = 5;
    // Both timers are started by some rows, and command() compares whether they run, so one left
    // over from an earlier row would fail the next.
    window_->queue_status_timer.stop();
    window_->loading_timer->stop();
    // Undoes both hide() and showMinimized() of the row before.
    window_->showNormal();
}

// Takes the reader's log line for this exact text as the receipt. The count is taken before
// sending because texts repeat between rows ({"cmd":"quit"} is sent twice), and an old line must
// not pass for the new one. Effects that may come later than the receipt need a wait of their own,
// as in bindAccount() and boughtDuringTrial().
bool TestPlayerCommands::Send(const QByteArray& text) {
    const QString seen = "GameMQ<= " + QString::fromUtf8(text);
    const int before = LogCount(seen);
    nubilo::test::Mq(6, {"send", "game", QString::fromUtf8(text)});
    return nubilo::test::WaitUntil(
        "the window took " + QString::fromUtf8(text), [&] { return LogCount(seen) > before; }, 60000);
}

void TestPlayerCommands::command_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("before");  // "hidden", "minimised", "hotkey", "started", "cube"
    QTest::addColumn<int>("quits");
    QTest::addColumn<QString>("window");  // "shown", "hidden", "normal"
    QTest::addColumn<int>("room");
    QTest::addColumn<int>("duration");
    QTest::addColumn<bool>("error");  // "OnMessageQueue: " logged
    // The defaults repeat what init() sets, so a row that leaves them out states that the command
    // changes neither room nor play time and logs no error.
    auto row = [](const char* name, const char* text, const char* before, int quits, const char* window,
                  int room = 5, int duration = 100, bool error = false) {
        QTest::newRow(name) << QByteArray(text) << before << quits << window << room << duration << error;
    };
    row("quit", R"({"cmd":"quit"})", "", 1, "shown");
    row("cancel_queue", R"({"cmd":"cancel_queue"})", "", 1, "shown");
    row("KickOut", R"({"cmd":"KickOut"})", "", 1, "shown");
    row("quit while hidden by the hot key", R"({"cmd":"quit"})", "hotkey", 1, "hidden");
    row("other letter case", R"({"cmd":"Player Closing"})", "", 0, "shown");
    // Differs from "quit" in letter case alone and must not quit: commands match case-sensitively.
    // An unknown command logs no error, while a message without "cmd" does.
    row("unknown", R"({"cmd":"QUIT"})", "", 0, "shown");
    row("no cmd", R"({"quit":"1"})", "", 0, "shown", 5, 100, true);
    row("active_window, hidden", R"({"cmd":"active_window"})", "hidden", 0, "normal");
    row("active_window, minimised", R"({"cmd":"active_window"})", "minimised", 0, "normal");
    // A window hidden by the hot key stays hidden, unlike one that was merely hidden or minimised
    // two rows above.
    row("active_window, hot key", R"({"cmd":"active_window"})", "hotkey", 0, "hidden");
    row("player_queue", R"({"cmd":"player_queue"})", "hidden", 0, "normal");
    row("player_queue, hot key", R"({"cmd":"player_queue","queue_type":"2"})", "hotkey", 0, "hidden");
    // The room number is accepted as a string here and as a number in the next row. When it is
    // missing or unreadable the window is still entered and the old room 5 stays.
    row("queue_success", R"({"cmd":"queue_success","room_id":"7"})", "minimised", 0, "normal", 7);
    row("queue_success, number", R"({"cmd":"queue_success","room_id":8})", "", 0, "normal", 8);
    row("queue_success, no room", R"({"cmd":"queue_success"})", "", 0, "normal", 5);
    row("queue_success, ill-typed room", R"({"cmd":"queue_success","room_id":"x"})", "", 0, "normal", 5);
    row("queue_success, game runs", R"({"cmd":"queue_success","room_id":"9"})", "started", 0, "normal", 9);
    // 100 + 60 = 160; the next row takes time away, 100 - 30 = 70.
    row("increase_duration", R"({"cmd":"increase_duration","duration":"60"})", "", 0, "shown", 5, 160);
    row("increase_duration, negative", R"({"cmd":"increase_duration","duration":-30})", "", 0, "shown", 5,
        70);
    row("increase_duration, none", R"({"cmd":"increase_duration"})", "", 0, "shown", 5, 100);
    row("hot_key_hide, hide", R"({"cmd":"hot_key_hide","hide":"true"})", "", 0, "hidden");
    row("hot_key_hide, show again", R"({"cmd":"hot_key_hide","hide":false})", "hotkey", 0, "shown");
    // Without a readable "hide" the window stays as it was and an error is logged; the command
    // does not fall back to hiding or showing.
    row("hot_key_hide, no hide", R"({"cmd":"hot_key_hide"})", "", 0, "shown", 5, 100, true);
    row("hot_key_hide, ill-typed", R"({"cmd":"hot_key_hide","hide":"maybe"})", "", 0, "shown", 5, 100, true);
    row("BuyGameSuccess, no gameId", R"({"cmd":"BuyGameSuccess","uid":"u"})", "cube", 0, "shown", 5, 100,
        true);
    row("BuyGameSuccess, no uid", R"({"cmd":"BuyGameSuccess","gameId":"1001"})", "cube", 0, "shown", 5, 100,
        true);
    // Well formed but not for this session: game 7 is not 1001, so it is dropped without an error.
    // The next row has the right game but no cube id, with the same result.
    row("BuyGameSuccess, other game", R"({"cmd":"BuyGameSuccess","uid":"u","gameId":"7"})", "cube", 0,
        "shown");
    row("BuyGameSuccess, no cube id", R"({"cmd":"BuyGameSuccess","uid":"u","gameId":"1001"})", "", 0,
        "shown");
    row("CancelBindAccount", R"({"cmd":"CancelBindAccount"})", "cube", 1, "shown");
    row("CancelBindAccount, no cube id", R"({"cmd":"CancelBindAccount"})", "", 0, "shown");
    row("ZoruKeyPressed", R"({"cmd":"ZoruKeyPressed"})", "", 0, "shown");
}

// Brings the window into the state named by `before`, sends the command and compares the whole
// visible outcome, including what the command must leave alone.
void TestPlayerCommands::command() {
    QFETCH(QByteArray, text);
    QFETCH(QString, before);
    QFETCH(int, quits);
    QFETCH(QString, window);
    QFETCH(int, room);
    QFETCH(int, duration);
    QFETCH(bool, error);
    auto* pages = window_->findChild<QStackedWidget*>("stackedWidget");
    // Starts on the second page, so that a switch to the first one shows.
    pages->setCurrentIndex(1);
    if (before == "hidden" || before == "hotkey") window_->hide();
    // The flag alone tells a window hidden by the hot key from one that is just hidden; both are
    // off the screen.
    if (before == "hotkey") window_->hot_key_hidden = true;
    if (before == "minimised") window_->showMinimized();
    if (before == "started") window_->game_started = true;
    if (before == "cube") zoru::SetRecordText(g_game_arguments.cubeid, std::string("cube-1"));
    const int errors = LogCount("OnMessageQueue: ");
    QVERIFY(Send(text));

    QCOMPARE(quits_.size(), quits);
    // A quit by command neither prompts nor restarts.
    for (const auto& quit : quits_) QCOMPARE(quit, (std::pair<bool, bool>{false, false}));
    QCOMPARE(window_->isHidden(), window == "hidden");
    // A minimised widget does not count as hidden in Qt, so the check above would miss it.
    if (window == "normal") QVERIFY(!window_->isMinimized());
    QCOMPARE(service_.roomid, room);
    if (before == "started") {
        // A running game counts its time down meanwhile: on a slow machine a second may pass.
        QVERIFY2(window_->game_duration <= duration && window_->game_duration >= duration - 2,
                 qPrintable(QString::number(window_->game_duration)));
        QVERIFY(g_game_arguments.duration <= duration && g_game_arguments.duration >= duration - 2);
    } else {
        QCOMPARE(window_->game_duration, duration);
        QCOMPARE(g_game_arguments.duration, duration);
    }
    QCOMPARE(LogCount("OnMessageQueue: ") > errors, error);
    // The launcher's "active_window" (the user starts the game again) also brings the queue back.
    const bool queue_cmd = text.contains("player_queue") || text.contains("active_window");
    // init() set the flag, and these two commands clear it even when the hot key keeps the window
    // hidden.
    QCOMPARE(window_->shop_queue_active, !queue_cmd);
    // Entering shows the first page, unless the game already runs.
    const bool entered = text.contains("queue_success") && before != "started";
    QCOMPARE(pages->currentIndex(), entered ? 0 : 1);
    // Entering starts the loading progress; the server queue is polled again only for queue type 2.
    QCOMPARE(window_->loading_timer->isActive(), entered);
    QCOMPARE(window_->queue_status_timer.isActive(), text.contains(R"("queue_type":"2")"));
}

void TestPlayerCommands::bindAccount_data() {
    QTest::addColumn<QString>("cube_id");
    QTest::addColumn<bool>("freed");
    QTest::newRow("cube account bound") << "cube-1" << true;
    QTest::newRow("no cube id") << "" << false;
}

// A bound cube account takes the remaining-time panel away: closed and freed, not only forgotten.
void TestPlayerCommands::bindAccount() {
    QFETCH(QString, cube_id);
    QFETCH(bool, freed);
    zoru::SetRecordText(g_game_arguments.cubeid, cube_id.toStdString());
    // The QPointer turns null when the widget is deleted, which tells a freed panel from one the
    // window merely let go of. As the window's child, a forgotten panel would live on until the
    // window ends.
    QPointer<QWidget> panel = new QWidget(window_.get());
    window_->remaining_time_widget = panel;
    QVERIFY(Send(R"({"cmd":"BindAccount"})"));
    if (freed) {
        QVERIFY(!window_->remaining_time_widget);
        // Waits, since the deletion may come from the event loop after the command was taken.
        WAIT_VERIFY(panel.isNull(), 20000);
        return;
    }
    QCOMPARE(window_->remaining_time_widget, panel.data());
    // The panel was left in place as expected; the row removes it and clears the window's pointer,
    // so no later row finds it.
    delete panel.data();
    window_->remaining_time_widget = nullptr;
}

void TestPlayerCommands::memberStatusChanged_data() {
    QTest::addColumn<bool>("member");
    QTest::newRow("not yet a member") << false;
    QTest::newRow("a member already") << true;
}

// The session becomes a member's, and in the single-game edition the user's picture gets the
// members' frame; a member already is left as it is. Nothing else happens outside a queue.
void TestPlayerCommands::memberStatusChanged() {
    QFETCH(bool, member);
    g_game_arguments.is_member = member;
    zoru::app_type = zoru::APP_TYPE_SINGLE_GAME;
    auto* picture = window_->findChild<QPushButton*>("pushButton_myinfo");
    QPixmap face(8, 8);
    face.fill(Qt::red);
    picture->setIcon(QIcon(face));
    // Emptied first, so any style found afterwards comes from the command. For a member already,
    // it has to stay empty.
    picture->setStyleSheet("");
    window_->queue_phase = 0;
    QVERIFY(Send(R"({"cmd":"MemberStatusChanged"})"));
    QVERIFY(g_game_arguments.is_member);
    QCOMPARE(picture->styleSheet(),
             member ? QString() : QString("QPushButton{border-image: url(:/res/image/vipframe.png);}"));
    QVERIFY(quits_.isEmpty());
    // init() does not restore the icon, the edition or the membership, so the row does it here.
    picture->setIcon(QIcon());
    zoru::app_type = zoru::APP_TYPE_DEFAULT;
    g_game_arguments.is_member = false;
}

// The cube platform's game bought during its trial: the user is told, then the session ends.
void TestPlayerCommands::boughtDuringTrial() {
    zoru::SetRecordText(g_game_arguments.cubeid, std::string("cube-1"));
    // This play type makes the service report a trial, but only once the detail is fetched again
    // below.
    standin_->Script(nubilo::standin::kGameDetailPath,
                     nubilo::standin::Envelope(QJsonObject{{"playType", 7}}));
    QVERIFY(service_.GetGameDetail(nullptr, false));
    QVERIFY(service_.IsTryPlay());
    // In place before the command is sent, so the message box finds its answer when it opens.
    nubilo::test::MsgBoxAnswers answers({nubilo::test::MsgBoxAnswers::Action::Good});
    QVERIFY(Send(R"({"cmd":"BuyGameSuccess","uid":"u","gameId":1001})"));
    WAIT_COMPARE(quits_.size(), 1, 20000);
    QCOMPARE(answers.seen.size(), 1);
    QCOMPARE(answers.seen[0].content, QString("检测到您已购买游戏，请退出游戏重新开始。"));
    QCOMPARE(answers.seen[0].good, QString("好的"));
    QCOMPARE(answers.seen[0].cancel, QString());
    QCOMPARE(quits_[0], (std::pair<bool, bool>{false, false}));
    // Ends the trial: with the script gone, a fresh fetch replaces the detail held by the shared
    // service.
    standin_->ClearScripts();
    QVERIFY(service_.GetGameDetail(nullptr, false));
}

void TestPlayerCommands::playTime_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<qlonglong>("added");
    QTest::addColumn<int>("expected");
    QTest::newRow("unlimited stays") << -1 << 3600LL << -1;
    QTest::newRow("unlimited, negative") << -1 << -5LL << -1;
    QTest::newRow("to 60") << 0 << 60LL << 60;
    QTest::newRow("to 61") << 0 << 61LL << 61;
    // The plain sum would pass INT_MAX by 90, so the result stops at the limit.
    QTest::newRow("upper limit") << INT_MAX - 10 << 100LL << INT_MAX;
    // Time left never goes below none, so no sum can land on -1 ("unlimited").
    QTest::newRow("lower limit") << INT_MIN + 10 << -100LL << 0;
    // 99 - 100 would give -1, which means unlimited time; the result has to be 0 instead.
    QTest::newRow("down to -1") << 99 << -100LL << 0;
    QTest::newRow("beyond 32 bits") << 0 << 10'000'000'000LL << INT_MAX;
}

// Calls the window directly, without the queue. Both copies of the play time start equal and must
// end equal.
void TestPlayerCommands::playTime() {
    QFETCH(int, start);
    QFETCH(qlonglong, added);
    QFETCH(int, expected);
    window_->game_duration = start;
    g_game_arguments.duration = start;
    // Where long has 64 bits, as on 64-bit Linux, 10,000,000,000 arrives whole and is limited by
    // the method; a 32-bit long would cut it off in this cast.
    window_->IncreaseGameDuration(static_cast<long>(added));
    QCOMPARE(window_->game_duration, expected);
    QCOMPARE(g_game_arguments.duration, expected);
}

NUBILO_TEST_MAIN(TestPlayerCommands)
#include "tst_player_commands.moc"
