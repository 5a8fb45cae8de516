/*
 * Feeds command texts through a real message queue and checks which actions the queue command
 * handler asks for. A text goes out from another process, the reader hands it to HandleMessage,
 * and the handler calls back through hooks that only append a short line to calls_. A test then
 * compares that list, including its order, with the expected one. The hooks read the page and
 * player flags at call time, so a test sets those flags before it sends anything. Most cases are
 * rows of one data table; the tests at the end cover behaviour that needs changed flags, stored
 * user data or a stopped reader.
 */
#include "config.h"
#include "isolation.h"
#include "log.h"
#include "mqueue.h"
#include "mqueue_reader.h"
#include "queue_commands.h"
#include "text.h"
#include "userdata.h"
#include "wait.h"

#include "../common/log_lines.h"
#include "../common/mq_peer.h"

using nubilo::test::Idle;
using nubilo::test::LogLines;
using nubilo::test::Mq;

class TestQueueCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void commands_data();
    void commands();
    void deferredUntilFirstLoad();
    void kickOutForgetsTheUser();
    void keyPressWhilePlaying();
    void quitEndsTheReader();

private:
    QueueCommandHooks Hooks();
    // Sends each text from another process and waits until the reader has handed all over.
    void Send(const QStringList& texts);

    // What the hooks were asked to do, oldest first. Comparisons are exact, so an extra, missing
    // or reordered call fails the test.
    QStringList calls_;
    bool page_loaded_ = true;
    bool player_running_ = false;
    // Tasks the handler postponed, in arrival order. In a std::list, iterators stay valid if a
    // running task appends another one.
    std::list<std::function<void()>> deferred_;
    // Declared before reader_, so it is destroyed after it: the reader's callback uses this
    // object.
    std::unique_ptr<QueueCommands> commands_;
    std::unique_ptr<zoru::MessageQueueReader> reader_;
    // Messages handed over since init(). Send compares it with a target, so it must be reset
    // together with the reader.
    int delivered_ = 0;
};

QueueCommandHooks TestQueueCommands::Hooks() {
    QueueCommandHooks hooks;
    // Turns a fixed text into a hook without arguments. The text is captured by value because the
    // parameter is gone by the time the hook runs.
    auto record = [this](const QString& call) { return [this, call] { calls_ << call; }; };
    // Same for hooks that take a text: the entry is the prefix, a blank and the argument, so an
    // empty script is recorded as "run " with the trailing blank.
    auto record_text = [this](const QString& prefix) {
        return [this, prefix](const QString& text) { calls_ << prefix + " " + text; };
    };
    hooks.activate_window = record("activate");
    hooks.show_maximized = record("maximize");
    hooks.show_normal_if_hidden = record("show");
    hooks.run_now = record_text("run");
    hooks.run_queued = record_text("queue");
    hooks.notify_activity = record_text("activity");
    hooks.close_transfer_toast = record("toast");
    hooks.show_wiki = record_text("wiki");
    hooks.play_sound = [this](int type) { calls_ << QString("sound %1").arg(type); };
    // Changes the text in place and also returns it. Only a brace at the very end matches, so
    // {"uid":"1"} becomes {"uid":"1","token":"T"}, while a text with no closing brace at its end
    // stays as it is.
    hooks.add_token = [](QString& json) {
        json.replace(QRegularExpression("}\\s*$"), R"(,"token":"T"})");
        return json;
    };
    hooks.page_loaded = [this] { return page_loaded_; };
    // Keeps the task instead of running it, so a test decides when it runs. The "defer" entry
    // shows where in the order the handler postponed something.
    hooks.defer = [this](std::function<void()> task) {
        calls_ << "defer";
        deferred_.push_back(std::move(task));
    };
    hooks.quit = record("quit");
    hooks.set_game_status = [this](int status) { calls_ << QString("status %1").arg(status); };
    hooks.cancel_queue = record("cancel");
    hooks.player_running = [this] { return player_running_; };
    hooks.player_process_running = [] { return true; };
    hooks.write_own_queue = [this](const std::string& text) {
        calls_ << "own " + QString::fromStdString(text);
    };
    return hooks;
}

void TestQueueCommands::Send(const QStringList& texts) {
    // Counts from the current value, so Send can be called more than once within a test.
    const int expected = delivered_ + texts.size();
    for (const QString& text : texts) Mq(6, {"send", "shop", text});
    // Texts that are not JSON never reach the handler.
    Idle(50);
    // Lowers the target by the texts that are not expected to arrive. For the single text "show
    // main window " with its trailing blank the target is 1 - 1 = 0, so this passes at once and
    // only the two idle periods give the reader time. A new kind of plain text that does reach the
    // handler has to be added to this condition, or the wait may end too early.
    WAIT_VERIFY(delivered_ >= expected - int(std::count_if(texts.begin(), texts.end(),
                                                           [](const QString& t) {
                                                               return !t.startsWith('{') &&
                                                                      t != "show main window" &&
                                                                      !t.startsWith("RudoRezu");
                                                           })),
                10000);
    // Leaves time for anything still running after the last counted message, so that late calls
    // also land in calls_.
    Idle(20);
}

void TestQueueCommands::initTestCase() {
    zoru::Init("shop.log");
    zoru::RemoveShopMQ();
}

// Qt Test runs this before each test function and each data row, so no flag, call or handler state
// carries over from one row to the next.
void TestQueueCommands::init() {
    zoru::detail::ResetLineBudgets();
    calls_.clear();
    deferred_.clear();
    page_loaded_ = true;
    player_running_ = false;
    delivered_ = 0;
    // The handler must exist before the reader starts, because the first message may arrive right
    // after Start().
    commands_ = std::make_unique<QueueCommands>(Hooks());
    reader_ = std::make_unique<zoru::MessageQueueReader>(zoru::LauncherReaderOptions(), this,
                                                         [this](const zoru::QueueMessage& message) {
                                                             // Counted before handling, so a message that the
                                                             // handler rejects with a logged error still
                                                             // satisfies the wait in Send.
                                                             ++delivered_;
                                                             commands_->HandleMessage(message);
                                                         });
    QVERIFY(reader_->Start());
}

void TestQueueCommands::cleanup() {
    // The reader goes first, since its callback dereferences commands_.
    reader_.reset();
    commands_.reset();
}

// Each row gives the texts to send, the exact calls they must cause, and optionally a text to look
// for in the log. An empty third column skips that log check.
void TestQueueCommands::commands_data() {
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("logged");  // a text of the last log line, when it matters

    QTest::newRow("plain show") << QStringList{"show main window"} << QStringList{"activate"} << "";
    QTest::newRow("show with a blank")
        << QStringList{"show main window "} << QStringList{} << "MessageQueueFunc: 627, ";
    // Six texts may cause only two activations. The entries are identical, so the row fixes how
    // many there are, not which text caused which.
    QTest::newRow("boss key") << QStringList{R"({"cmd":"boos key"})",
                                             "show main window",
                                             R"({"cmd":"show main window"})",
                                             R"({"cmd":"force show main window"})",
                                             R"({"cmd":"boos key"})",
                                             R"({"cmd":"show main window"})"}
                              << QStringList{"activate", "activate"} << "";
    // The whole text, prefix included, becomes one quoted script string, with its inner quotes
    // escaped.
    QTest::newRow("download window")
        << QStringList{R"(RudoRezu download window {"id":"1"})"}
        << QStringList{"activate", R"(run openDownloadModal("RudoRezu download window {\"id\":\"1\"}"))"}
        << "";
    QTest::newRow("player started") << QStringList{R"({"cmd":"PlayerStarted"})"} << QStringList{"toast"}
                                    << "";
    QTest::newRow("wiki") << QStringList{R"({"cmd":"OpenWiki","url":"https://w/1"})"}
                          << QStringList{"wiki https://w/1"} << "";
    // The type arrives as a string but the hook takes an int, so this also covers the conversion
    // of "0" to 0.
    QTest::newRow("sound") << QStringList{R"({"cmd":"PlaySound","type":"0"})"} << QStringList{"sound 0"}
                           << "";
    QTest::newRow("status") << QStringList{R"({"cmd":"StatusChanged","status":3})"} << QStringList{"status 3"}
                            << "";
    // The first number, 9, causes no call because no ShopQueue came before it. After ShopQueue the
    // number 4 is passed on, and the end of the queue is reported as 0. The string "30" comes out
    // as the number 30, and the absent total_num as 0.
    QTest::newRow("account queue")
        << QStringList{R"({"cmd":"UpdateAccountQueueNumber","number":9})",
                       R"({"cmd":"ShopQueue","game_id":1001,"wait_sec":"30","type":1,"wait_num":5,"is_cdkey":0})",
                       R"({"cmd":"UpdateAccountQueueNumber","number":4})", R"({"cmd":"AccountQueueEnd"})"}
        << QStringList{"maximize", "activate",
                       R"(run openWaitModal('{"gameId":1001,"second":30,"type":1,"account_num":5,"isCdKey":0,"total_num":0}'))",
                       "run notifyAccountQueueNum(4)", "run notifyAccountQueueNum(0)"}
        << "";
    QTest::newRow("account queue total")
        << QStringList{R"({"cmd":"ShopQueue","game_id":1,"wait_sec":2,"type":3,"wait_num":4,"is_cdkey":1,"total_num":88})"}
        << QStringList{"maximize", "activate",
                       R"(run openWaitModal('{"gameId":1,"second":2,"type":3,"account_num":4,"isCdKey":1,"total_num":88}'))"}
        << "";
    // Type 1 goes to both the page and the activity hook, type 2 to the page only. The state is
    // JSON inside a quoted script string, so its double quotes are escaped and the single quote is
    // left alone.
    QTest::newRow("member state")
        << QStringList{R"({"cmd":"MemberStatusChanged","type":1,"uid":"a'b"})",
                       R"({"cmd":"MemberStatusChanged","type":2,"uid":"7"})"}
        << QStringList{R"(run notifyMemberState("{\"type\":1,\"userId\":\"a'b\"}"))",
                       R"(activity notifyMemberState("{\"type\":1,\"userId\":\"a'b\"}"))",
                       R"(run notifyMemberState("{\"type\":2,\"userId\":\"7\"}"))"}
        << "";
    QTest::newRow("play time") << QStringList{R"({"cmd":"notifyAddPlayTime"})"}
                               << QStringList{"run notifyAddPlayTime()", "activity notifyAddPlayTime()"}
                               << "";
    // A value that parses as JSON is passed as an object, not as a string. The token is added only
    // to the activity copy, never to the one run in the page.
    QTest::newRow("login") << QStringList{R"({"cmd":"logIn","value":"{\"uid\":\"1\"}"})"}
                           << QStringList{R"(run logIn({"uid":"1"}))",
                                          R"(activity logIn({"uid":"1","token":"T"}))"}
                           << "";
    // A value that is not JSON is quoted, so it stays a single string argument, and no token is
    // added.
    QTest::newRow("login text") << QStringList{R"({"cmd":"logIn","value":"1);alert(2"})"}
                                << QStringList{R"(run logIn("1);alert(2"))",
                                               R"(activity logIn("1);alert(2"))"}
                                << "";
    QTest::newRow("quit") << QStringList{R"({"cmd":"quit"})"} << QStringList{"quit"} << "从托盘图标退出";
    QTest::newRow("cancel") << QStringList{R"({"cmd":"CancelQueue"})"} << QStringList{"cancel"} << "";
    // The data field holds alert(1) in Base64, yet only arg is used when both are present.
    QTest::newRow("detail arg wins")
        << QStringList{R"({"cmd":"OpenGameDetailInfo","arg":"x'y","data":"YWxlcnQoMSk="})"}
        << QStringList{R"(run urlCallback("x'y"))", "show", "activate"} << "";
    QTest::newRow("detail data") << QStringList{R"({"cmd":"OpenGameDetailInfo","data":"YWxlcnQoMSk="})"}
                                 << QStringList{"run alert(1)", "show", "activate"} << "";
    // With neither field an empty script is still run, and the window is still shown and
    // activated.
    QTest::newRow("detail nothing") << QStringList{R"({"cmd":"OpenGameDetailInfo"})"}
                                    << QStringList{"run ", "show", "activate"} << "";
    QTest::newRow("run script") << QStringList{R"({"cmd":"RunJavaScript","data":"b3BlbkZvbygp"})"}
                                << QStringList{"run openFoo()", "show", "activate"} << "";
    QTest::newRow("key pressed") << QStringList{R"({"cmd":"ZoruKeyPressed"})"}
                                 << QStringList{"run openLatestGame();"} << "call openLatestGame()";
    QTest::newRow("detail and invitation") << QStringList{R"({"cmd":"GameDetailAndInvitation","game_id":7})"}
                                           << QStringList{"run openGameDetail(7)", "activate"} << "";
    QTest::newRow("queued page calls")
        << QStringList{R"({"cmd":"RemoveAllGame"})", R"({"cmd":"HideShadow"})",
                       R"({"cmd":"BuyGame","game_id":3})"}
        << QStringList{"queue notifyRemoveAllGame();", "queue hideShadow();", "queue outsideBuyGame(3)"}
        << "";
    // The status and the text for the own queue come first; closeGame follows only when
    // firstFrameArrived is true. A missing field counts as false, as the next row shows.
    QTest::newRow("player closing after first frame")
        << QStringList{R"({"cmd":"player closing","firstFrameArrived":true,"gameId":9})"}
        << QStringList{"status 5", "own show main window", "queue closeGame(9)"} << "";
    QTest::newRow("player closing early") << QStringList{R"({"cmd":"player closing","gameId":9})"}
                                          << QStringList{"status 5", "own show main window"} << "";
    // The bad value is only noticed after the first two calls, so those remain and only closeGame
    // is lost. The next row shows the same for the game id.
    QTest::newRow("player closing, first frame not a boolean")
        << QStringList{R"({"cmd":"player closing","firstFrameArrived":"maybe","gameId":9})"}
        << QStringList{"status 5", "own show main window"} << "OnMessageQueue: conversion of data to type";
    QTest::newRow("player closing, game id not a number")
        << QStringList{R"({"cmd":"player closing","firstFrameArrived":true,"gameId":"nine"})"}
        << QStringList{"status 5", "own show main window"} << "OnMessageQueue: conversion of data to type";
    // Data that parses as JSON goes in unquoted as an object; other data becomes a quoted string,
    // so its quote and bracket do not end the call.
    QTest::newRow("websocket") << QStringList{R"({"cmd":"WebsocketMsg","data":"{\"a\":1}"})",
                                              R"({"cmd":"WebsocketMsg","data":"x');f('"})"}
                               << QStringList{R"(queue websocketMsg({"a":1}))",
                                              R"(queue websocketMsg("x');f('"))"}
                               << "";
    // A missing field gives a log line and no call. It does not stop the reader from handing the
    // message over.
    QTest::newRow("missing field") << QStringList{R"({"cmd":"StatusChanged"})"} << QStringList{}
                                   << "OnMessageQueue: No such node (status)";
    QTest::newRow("not a number") << QStringList{R"({"cmd":"GameDetailAndInvitation","game_id":"seven"})"}
                                  << QStringList{} << "OnMessageQueue: conversion of data to type";
    QTest::newRow("no cmd") << QStringList{R"({"id":1})"} << QStringList{} << "MessageQueueFunc: 627, ";
    QTest::newRow("unknown") << QStringList{R"({"cmd":"Dance"})"} << QStringList{} << "";

    // The largest message a queue takes arrives whole.
    const QByteArray script = "f('" + QByteArray(700, 'a') + "')";
    // The script has 705 bytes, which Base64 turns into 940 characters. With the 38 characters
    // around it that makes 978.
    QString full = QString(R"({"cmd":"RunJavaScript","data":"%1","p":")")
                       .arg(QString::fromStdString(*zoru::Base64Encode(script.toStdString())));
    // Pads the unused field p up to the limit: 1024 - 978 - 2 = 44 letters, the 2 being the
    // closing quote and brace. The text is pure ASCII, so characters and bytes agree.
    full += QString(1024 - full.size() - 2, 'p') + "\"}";
    Q_ASSERT(full.size() == 1024);
    QTest::newRow("1024 bytes") << QStringList{full}
                                << QStringList{"run " + QString::fromLatin1(script), "show", "activate"}
                                << "";
}

void TestQueueCommands::commands() {
    QFETCH(QStringList, messages);
    QFETCH(QStringList, calls);
    QFETCH(QString, logged);
    QVERIFY(messages.last().toUtf8().size() <= 1024);
    // Remembers how long the log already is, because the file is shared by all rows and an earlier
    // row may have logged the same text.
    const qsizetype before = LogLines("shop").size();
    Send(messages);
    QCOMPARE(calls_, calls);
    // Each text is logged as received, and the download window's text once more on its own.
    QStringList logged_texts;
    for (const QString& line : LogLines("shop").mid(before)) logged_texts << nubilo::test::MessageOf(line);
    for (const QString& text : messages) {
        QVERIFY2(logged_texts.contains("ShopMQ<= " + text), qPrintable(text));
        if (text.startsWith("RudoRezu download window")) QVERIFY(logged_texts.contains(text));
    }
    if (!logged.isEmpty()) {
        const QStringList lines = LogLines("shop");
        // Looks only at the last four lines, so an older row's message is unlikely to match. The
        // minimum keeps the start inside the list when the log is shorter.
        QVERIFY2(std::any_of(lines.end() - std::min<qsizetype>(lines.size(), 4), lines.end(),
                             [&](const QString& line) { return line.contains(logged); }),
                 qPrintable(lines.last()));
    }
}

// Before the page has loaded, commands that run a script at once are postponed, while HideShadow
// goes straight to run_queued.
void TestQueueCommands::deferredUntilFirstLoad() {
    page_loaded_ = false;
    Send({R"({"cmd":"RunJavaScript","data":"Zmlyc3QoKQ=="})", R"({"cmd":"OpenGameDetailInfo","arg":"u"})",
          R"({"cmd":"HideShadow"})", R"({"cmd":"RunJavaScript","data":"dGhpcmQoKQ=="})"});
    QCOMPARE(calls_, (QStringList{"defer", "defer", "queue hideShadow();", "defer"}));
    // Drops the "defer" entries so that the second comparison sees only what the postponed tasks
    // do.
    calls_.clear();
    page_loaded_ = true;
    // The tasks run in arrival order. Each yields its script followed by "show" and "activate", so
    // the window calls were postponed along with the script.
    for (const auto& task : deferred_) task();
    QCOMPARE(calls_, (QStringList{"run first()", "show", "activate", R"(run urlCallback("u"))", "show",
                                  "activate", "run third()", "show", "activate"}));
}

// All seven keys are filled first, so an empty result afterwards can only come from KickOut. The
// token is expected to survive.
void TestQueueCommands::kickOutForgetsTheUser() {
    for (const char* key : {"userId", "userInfo", "phone", "nickname", "headUrl", "email", "token"})
        zoru::SetUserData(key, "v");
    Send({R"({"cmd":"KickOut"})"});
    QCOMPARE(calls_, QStringList{"run logOut();"});
    for (const char* key : {"userId", "userInfo", "phone", "nickname", "headUrl", "email"})
        QCOMPARE(zoru::GetUserData(key), std::string());
    QCOMPARE(zoru::GetUserData("token"), std::string("v"));
}

// Counterpart of the "key pressed" row: the same message causes no call while the player runs.
void TestQueueCommands::keyPressWhilePlaying() {
    player_running_ = true;
    Send({R"({"cmd":"ZoruKeyPressed"})"});
    QVERIFY(calls_.isEmpty());
}

void TestQueueCommands::quitEndsTheReader() {
    // The message still counts as delivered, so Send returns normally; the reader stops on its own
    // afterwards, without the quit hook being called.
    Send({R"({"cmd":"QuitMQ"})"});
    QVERIFY(calls_.isEmpty());
    WAIT_VERIFY(!reader_->Running(), 20000);
}

// No GUI application is needed, as window actions are only recorded. The moc output is included
// below because the Q_OBJECT class is defined in this source file rather than in a header.
NUBILO_TEST_GUILESS_MAIN(TestQueueCommands)
#include "tst_queue_commands.moc"
