// The game page bridge driven from the shipped game page: the user's stored values, the session's
// user and guest flag, wiki windows, stream reports with their box and quit, and close() of a
// dialog. The main window is the recording fake; the service talks to the stand-in.
#include "bridge_page.h"
#include "browserdialog.h"
#include "config.h"
#include "db.h"
#include "fake_main_window.h"
#include "frameinfowidget.h"
#include "isolation.h"
#include "log.h"
#include "msgbox.h"
#include "mychannel.h"
#include "opened_windows.h"
#include "page_calls.h"
#include "page_openings.h"
#include "page_server.h"
#include "service.h"
#include "service_standin.h"
#include "session.h"
#include "startup.h"
#include "url_capture.h"
#include "userdata.h"
#include "wait.h"
#include "window_manager.h"
#include "x_window.h"
#include "zoruwidget.h"

#include "../../common/log_lines.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using namespace nubilo::test;

namespace {

// Closes the message box the bridge opens, once `ready` holds, and keeps what it said.
class BoxCloser : public QObject {
public:
    explicit BoxCloser(std::function<bool()> ready = [] { return true; }) : ready_(std::move(ready)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != "MsgBox" || !box->isVisible() || !ready_()) return;
            auto* content = box->findChild<QLabel*>("label_content");
            texts << (content ? content->text() : QString());
            box->reject();
        });
        timer_.start(20);
    }
    QStringList texts;

private:
    std::function<bool()> ready_;
    QTimer timer_;
};

QString Stored(const QString& key) {
    QSettings settings(QString::fromStdString(zoru::GetUserDataFilePath()), QSettings::IniFormat);
    const QString stored = settings.value("root/" + key).toString();
    if (stored.isEmpty()) return "<none>";
    return QString::fromStdString(zoru::UnscrambleUserData(stored.toStdString()).value_or("<bad>"));
}

int LogCount(const QString& text) {
    return LogLines("player").filter(text).size();
}

}  // namespace

class TestGameBridge : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void userData_data();
    void userData();
    void deleteData();
    void storedTexts_data();
    void storedTexts();
    void userInfo_data();
    void userInfo();
    void wiki_data();
    void wiki();
    void newWindows_data();
    void newWindows();
    void streamReports_data();
    void streamReports();
    void oneQuitBox();
    void quality();
    void pageCalls();
    void closeDialog();
    void pagesRunWhileQuitBoxOpen();
    void quitStartedWhileBoxOpen();  // quitting cannot be undone from here on
    void ignoredWhileQuitting();
    void pageOpenings_data();
    void pageOpenings();
    void closedByUser_data();
    void closedByUser();
    void chain_data();
    void chain();
    void quitAskedOverPageWindow();

private:
    QString Js(const QString& text) const { return webshell::JsString(text); }
    // Starts the game page's call; its answer is read later (a window may run modally first).
    void StartCall(const QString& args) {
        RunJs(page_->page(),
              QString("window.__opened = null; nubiloCall(%1).then(r => { window.__opened = r; }); true")
                  .arg(args));
    }

    WindowPages pages_;

    ServiceStandIn standin_;
    std::unique_ptr<Service> service_;
    std::unique_ptr<FakeMainWindow> main_;
    std::unique_ptr<BridgePage> page_;
};

void TestGameBridge::initTestCase() {
    QVERIFY(standin_.Start());
    QVERIFY(WaitUntil([&] { return standin_->Listen(zoru::kTestWebPort) != 0; }, 30000));
    nubilo::standin::Reply chain;
    chain.content_type = "text/html;charset=UTF-8";
    chain.body = kWindowChainPage;
    standin_->Script(WindowPages::kPath, chain, -1);
    QVERIFY(pages_.Start());
    g_game_arguments.game_id = 1001;
    service_ = std::make_unique<Service>();
    Db::CreateInstance();
    InstallPlayerHooks();
    main_ = std::make_unique<FakeMainWindow>();
    page_ = std::make_unique<BridgePage>();
    QVERIFY(page_->ready());
    QVERIFY(qobject_cast<MyChannel*>(page_->channel()));
}

void TestGameBridge::cleanupTestCase() {
    page_.reset();
    main_.reset();
    service_.reset();
    standin_.Stop();
}

void TestGameBridge::init() {
    zoru::detail::ResetLineBudgets();
    main_->Take();
    main_->exists = true;
}

// Values come back as stored; the key is case-sensitive; a key with "/" is an entry below the
// name before it, and reads back the same.
void TestGameBridge::userData_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");  // "<none>": nothing saved
    QTest::addColumn<QString>("entry");  // below "root" in the file
    QTest::newRow("absent key") << "never"
                                << "<none>"
                                << "never";
    QTest::newRow("plain") << "noAdvice"
                           << "星海 \"1\""
                           << "noAdvice";
    QTest::newRow("UserInfo is no userInfo") << "UserInfo"
                                             << R"({"userId":"777"})"
                                             << "UserInfo";
    QTest::newRow("a/b") << "a/b"
                         << "deep"
                         << "a/b";
}

void TestGameBridge::userData() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, entry);
    zoru::SetRecordText(g_game_arguments.uid, "42");
    if (value != "<none>") page_->Call("save_data", Js(key) + ", " + Js(value));
    QCOMPARE(Stored(entry), value);
    QCOMPARE(page_->Call("get_data", Js(key)).toString(), value == "<none>" ? QString() : value);
    QCOMPARE(zoru::RecordText(g_game_arguments.uid), std::string("42"));
    QVERIFY(main_->calls.isEmpty());
}

// An entry goes with everything below it; the empty key would take the whole section and is refused.
void TestGameBridge::deleteData() {
    page_->Call("save_data", "'a', '1'");
    page_->Call("save_data", "'a/b', '2'");
    page_->Call("save_data", "'keep', '3'");
    page_->Call("delete_data", "''");
    QCOMPARE(Stored("keep"), "3");
    QCOMPARE(Stored("a"), "1");
    page_->Call("delete_data", "'a'");
    QCOMPARE(Stored("a"), "<none>");
    QCOMPARE(Stored("a/b"), "<none>");
    QCOMPARE(Stored("keep"), "3");
}

// Texts written by other programs: characters outside the Base64 alphabet are skipped.
void TestGameBridge::storedTexts_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("value");
    const QString scrambled = QString::fromStdString(zoru::ScrambleUserData("星海 1"));
    QTest::newRow("as stored") << scrambled << "星海 1";
    QTest::newRow("line breaks and stars inside") << scrambled.left(4) + "\n*" + scrambled.mid(4) + "\r\n"
                                                  << "星海 1";
    QTest::newRow("a lone last character") << scrambled + "!Q"
                                           << "星海 1";
    QTest::newRow("nothing of the alphabet") << "*** ~~~"
                                             << "";
}

void TestGameBridge::storedTexts() {
    QFETCH(QString, stored);
    QFETCH(QString, value);
    {
        QSettings settings(QString::fromStdString(zoru::GetUserDataFilePath()), QSettings::IniFormat);
        settings.setValue("root/written", stored);
    }
    QCOMPARE(page_->Call("get_data", "'written'").toString(), value);
}

void TestGameBridge::userInfo_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<int>("accountType");  // of the session
    QTest::addColumn<QString>("uid");      // the session's user afterwards (before: "old")
    QTest::addColumn<QString>("calls");    // of the main window
    QTest::addColumn<bool>("loginGuest");  // g_guest_login afterwards
    QTest::addColumn<QString>("logged");
    QTest::newRow("user") << R"({"userId":"12345","nickname":"ann"})" << true << 0 << "12345"
                          << "" << false << "";
    QTest::newRow("number id") << R"({"userId":12345})" << true << 0 << "12345"
                               << "" << false << "";
    QTest::newRow("guest, main window") << R"({"nickname":"x"})" << true << 0 << "0"
                                        << "guest" << false << "";
    QTest::newRow("guest id, no main window") << R"({"userId":"0"})" << false << 0 << "0"
                                              << "" << true << "";
    QTest::newRow("not JSON") << "{oops" << true << 0 << "old"
                              << "" << false << "save_data->userInfo->uid: ";
    QTest::newRow("long id cut") << QString(R"({"userId":"%1"})").arg(QString(200, '7')) << true << 0
                                 << QString(127, '7') << "" << false << "";
    // A guest's session signing in from the main window's pop-up.
    QTest::newRow("guest session signs in") << R"({"userId":"12345"})" << true << 2 << "12345"
                                            << "guest" << false << "";
    QTest::newRow("guest session, no main window") << R"({"userId":"12345"})" << false << 2 << "12345"
                                                   << "" << false << "";
}

void TestGameBridge::userInfo() {
    QFETCH(QString, value);
    QFETCH(bool, mainWindow);
    QFETCH(int, accountType);
    QFETCH(QString, uid);
    QFETCH(QString, calls);
    QFETCH(bool, loginGuest);
    QFETCH(QString, logged);
    g_game_arguments.account_type = accountType;
    zoru::SetRecordText(g_game_arguments.uid, "old");
    g_guest_login = false;
    main_->exists = mainWindow;
    const int before = logged.isEmpty() ? 0 : LogCount(logged);
    page_->Call("save_data", "'userInfo', " + Js(value));
    QCOMPARE(Stored("userInfo"), value);  // stored whatever it holds
    QCOMPARE(QString::fromStdString(zoru::RecordText(g_game_arguments.uid)), uid);
    QCOMPARE(main_->calls.join(' '), calls);
    QCOMPARE(g_guest_login, loginGuest);
    if (!logged.isEmpty()) QCOMPARE(LogCount(logged), before + 1);
    g_guest_login = false;
    g_game_arguments.account_type = 0;
}

void TestGameBridge::wiki_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<QString>("calls");
    QTest::newRow("code and more") << "https://w.example/#/wiki?wikiCode=abc&x=1" << true << "ShowWiki(abc)";
    QTest::newRow("code at the end") << "https://w.example/#/wiki?wikiCode=abc" << true << "ShowWiki(abc)";
    QTest::newRow("& first") << "https://w.example/#/wiki?wikiCode=&x" << true << "ShowWiki(&x)";
    // Read as the wiki page reads its query: the wiki window encodes the code again.
    QTest::newRow("encoded code") << "https://w.example/#/wiki?wikiCode=a%2Bb%23c+d%E5%B8%AE&x" << true
                                  << QString::fromUtf8("ShowWiki(a+b#c d帮)");
    QTest::newRow("no code") << "https://w.example/#/wiki?code=abc" << true << "";
    QTest::newRow("no main window") << "https://w.example/#/wiki?wikiCode=abc" << false << "";
}

void TestGameBridge::wiki() {
    QFETCH(QString, url);
    QFETCH(bool, mainWindow);
    QFETCH(QString, calls);
    main_->exists = mainWindow;
    const int dialogs = qApp->topLevelWidgets().size();
    page_->Call("open_new_window", "6, " + Js(url) + ", 940, 700, 'Wiki'");
    // The wiki opens once the page's call has returned (its modal loop would hold the pages).
    if (calls.isEmpty())
        nubilo::test::Idle(200);
    else
        QVERIFY(nubilo::test::WaitUntil("the wiki", [&] { return !main_->calls.isEmpty(); }));
    QCOMPARE(main_->calls.join(' '), calls);
    QCOMPARE(qApp->topLevelWidgets().size(), dialogs);  // no dialog of its own
}

// Type 0 opens the login window over the main window without waiting; type 9, the cube platform's
// login, runs modally once the call has returned, with the bridge window's parent as its parent.
void TestGameBridge::newWindows_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("modal");
    QTest::addColumn<QString>("logged");
    QTest::newRow("login, 0") << 0 << false << "打开登录窗口：about:blank";
    QTest::newRow("cube login, 9") << 9 << true << "方块游戏登录";
}

void TestGameBridge::newWindows() {
    QFETCH(int, type);
    QFETCH(bool, modal);
    QFETCH(QString, logged);
    const int before = LogCount(logged);
    // What the modal dialog was while it ran; it is deleted when it ends.
    int modal_type = -1;
    QString modal_title;
    QTimer watcher;
    connect(&watcher, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<BrowserDialog*>(QApplication::activeModalWidget());
        if (!dialog || modal_type != -1) return;
        modal_type = dialog->window_type();
        modal_title = dialog->title();
        dialog->reject();
    });
    watcher.start(20);
    page_->Call("open_new_window", QString("%1, 'about:blank', 500, 400, '标题'").arg(type));
    QCOMPARE(LogCount(logged), before + 1);
    if (modal) {
        WAIT_COMPARE(modal_type, type, 20000);
        QCOMPARE(modal_title, QString("标题"));
        return;
    }
    auto* dialog = main_->widget->findChild<BrowserDialog*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->window_type(), 0);
    QCOMPARE(dialog->title(), QString("标题"));
    QVERIFY(dialog->isVisible());
    QCOMPARE(modal_type, -1);
    delete dialog;
}

// Status and error reports: names are exact texts; a failing stream shows the page's code and
// message in a box with one button and then quits; without a main window only the box shows.
void TestGameBridge::streamReports_data() {
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("mainWindow");
    QTest::addColumn<QString>("box");  // its text; empty: none
    QTest::addColumn<QString>("calls");
    QTest::addColumn<QString>("logged");
    const QString five = R"({"code":5,"msg":"x"})";
    QTest::newRow("qos in lower case") << "notify_game_status"
                                       << "qos"
                                       << R"({"networkDelay":0.1,"framePerSecondReal":30})" << true << ""
                                       << ""
                                       << "[qos] ";
    QTest::newRow("2009") << "notify_game_status"
                          << "2009" << five << true << "[5] x"
                          << "RequestQuit(false,false)"
                          << "[2009] ";
    QTest::newRow("2022, string code") << "notify_game_status"
                                       << "2022"
                                       << R"({"code":"E1","msg":"断开"})" << true << "[E1] 断开"
                                       << "RequestQuit(false,false)"
                                       << "[2022] ";
    QTest::newRow("2009, no msg") << "notify_game_status"
                                  << "2009"
                                  << R"({"code":5})" << true << ""
                                  << ""
                                  << "notify_game_status数据解析失败: ";
    QTest::newRow("2009, no main window") << "notify_game_status"
                                          << "2009" << five << false << "[5] x"
                                          << ""
                                          << "退出游戏: 没有主窗口";
    QTest::newRow("2001") << "notify_game_status"
                          << "2001"
                          << "{}" << true << ""
                          << "change_game_status(2) ShowLatency(true)"
                          << "[2001] {}";
    QTest::newRow("2001, no main window") << "notify_game_status"
                                          << "2001"
                                          << "{}" << false << ""
                                          << ""
                                          << "2001: 没有主窗口";
    QTest::newRow("QOS unreadable") << "notify_game_status"
                                    << "QOS"
                                    << R"({"networkDelay":"fast","framePerSecondReal":30})" << true << ""
                                    << ""
                                    << "notify_game_status: ";
    QTest::newRow("1003 only logged") << "notify_game_error"
                                      << "1003" << five << true << ""
                                      << ""
                                      << "[1003] ";
    QTest::newRow("1019") << "notify_game_error"
                          << "1019" << five << true << "[5] x"
                          << "RequestQuit(false,false)"
                          << "[1019] ";
    QTest::newRow("1001 unreadable") << "notify_game_error"
                                     << "1001"
                                     << "nope" << true << ""
                                     << ""
                                     << "notify_game_error数据解析失败: ";
}

void TestGameBridge::streamReports() {
    QFETCH(QString, slot);
    QFETCH(QString, status);
    QFETCH(QString, data);
    QFETCH(bool, mainWindow);
    QFETCH(QString, box);
    QFETCH(QString, calls);
    QFETCH(QString, logged);
    main_->exists = mainWindow;
    zoru::SetPrivateIniInt("display_latency", 1);
    const int before = LogCount(logged);
    BoxCloser closer;
    page_->Call(slot, Js(status) + ", " + Js(data));
    // The quit box opens once the page's call has returned.
    nubilo::test::WaitUntil([&] { return closer.texts.join('|') == box && main_->calls.join(' ') == calls; },
                            20000);
    nubilo::test::Idle(100);
    zoru::SetPrivateIniInt("display_latency", 0);
    QCOMPARE(closer.texts.join('|'), box);
    QCOMPARE(main_->calls.join(' '), calls);
    QCOMPARE(LogCount(logged), before + 1);
}

// A failing report that comes while the box is open (a timer, another page) is only logged:
// one box, one quit.
void TestGameBridge::oneQuitBox() {
    auto* channel = qobject_cast<MyChannel*>(page_->channel());
    const int before = LogCount("已有退出提示框");
    bool sent = false;
    BoxCloser closer([&] {
        if (!sent) {
            sent = true;
            channel->notify_game_status("2011", R"({"code":2,"msg":"b"})");
        }
        return LogCount("已有退出提示框") > before;
    });
    page_->Call("notify_game_error", R"('1002', '{"code":1,"msg":"a"}')");
    QVERIFY(nubilo::test::WaitUntil("the box and the quit", [&] { return !main_->calls.isEmpty(); }));
    nubilo::test::Idle(100);
    QCOMPARE(closer.texts, QStringList{"[1] a"});
    QCOMPARE(main_->calls, QStringList{"RequestQuit(false,false)"});
}

// The page's quality samples reach the overlay; "2001" applies the stored mouse sensitivity.
void TestGameBridge::quality() {
    FrameInfoWidget overlay(nullptr);
    main_->frame_info = &overlay;
    page_->Call("notify_game_status", R"('QOS', '{"networkDelay":" 0.032 ","framePerSecondReal":"60"}')");
    main_->frame_info = nullptr;
    QStringList texts;
    for (const QLabel* label : overlay.findChildren<QLabel*>()) texts << label->text();
    QVERIFY2(texts.contains("60FPS"), qPrintable(texts.join('|')));
    QVERIFY2(texts.contains("32ms"), qPrintable(texts.join('|')));

    ZoruWidget host(nullptr);
    main_->host = &host;
    zoru::SetPrivateIniInt("MouseSensitivity2/1001", 15);
    const int before = LogCount("鼠标灵敏度：1.5");
    page_->Call("notify_game_status", "'2001', '{}'");
    main_->host = nullptr;
    QCOMPARE(LogCount("鼠标灵敏度：1.5"), before + 1);
    QCOMPARE(main_->Take(), QStringList{"change_game_status(2)"});
}

// Page SQL, the session's arguments, quitting and full screen; with no main window the last two
// only log.
void TestGameBridge::pageCalls() {
    page_->Call("db_exec", "'CREATE TABLE IF NOT EXISTS notes (t TEXT)'");
    QVERIFY(page_->Call("get_tables").toString().split(',').contains("notes"));
    zoru::SetRecordText(g_game_arguments.uid, "555");
    QVERIFY(page_->Call("get_game_arguments").toString().startsWith(R"({"uid":"555",)"));
    page_->Call("request_quit", "true, false");
    page_->Call("switch_fullscreen");
    QCOMPARE(main_->Take(), (QStringList{"RequestQuit(true,false)", "SwitchFullScreen()"}));
    main_->exists = false;
    page_->Call("request_quit", "false, true");
    page_->Call("switch_fullscreen");
    QVERIFY(main_->calls.isEmpty());
}

// close() on a dialog ends it with 1, after the page's call has returned.
void TestGameBridge::closeDialog() {
    auto* dialog = new QDialog;
    BridgePage in_dialog(dialog);
    QVERIFY(in_dialog.ready());
    QSignalSpy finished(dialog, &QDialog::finished);
    RunJs(in_dialog.page(), "nubiloCall('close'); true");
    QVERIFY(WaitSignal("finished", finished));
    QCOMPARE(finished.first().first().toInt(), 1);
    QCOMPARE(dialog->result(), 1);
}

// A quit started elsewhere while the failing stream's box is open is not asked for again.
// The quit box opens after the page's call has returned: while it is open the pages still run
// (a modal loop inside the call held them all, the box's own page-less window aside).
void TestGameBridge::pagesRunWhileQuitBoxOpen() {
    bool answered = false;
    BoxCloser closer([&] {
        answered = nubilo::test::TryJs(page_->page(), "1 + 1", 15000).value_or(QVariant()).toInt() == 2;
        return true;
    });
    page_->Call("notify_game_error", R"('1002', '{"code":1,"msg":"a"}')");
    QVERIFY(nubilo::test::WaitUntil(
        "the box", [&] { return !closer.texts.isEmpty(); }, 15000));
    QVERIFY(answered);
}

void TestGameBridge::quitStartedWhileBoxOpen() {
    BoxCloser closer([&] {
        service_->SetQuitting();
        return true;
    });
    page_->Call("notify_game_error", R"('1002', '{"code":1,"msg":"a"}')");
    QVERIFY(nubilo::test::WaitUntil("the box", [&] { return !closer.texts.isEmpty(); }));
    nubilo::test::Idle(100);
    QCOMPARE(closer.texts, QStringList{"[1] a"});
    QVERIFY(main_->calls.isEmpty());
}

// Once the player quits, every report is ignored, the running report included.
void TestGameBridge::ignoredWhileQuitting() {
    service_->SetQuitting();
    const int before = LogLines("player").size();
    BoxCloser closer;
    page_->Call("notify_game_status", "'2001', '{}'");
    page_->Call("notify_game_status", R"('2009', '{"code":5,"msg":"x"}')");
    page_->Call("notify_game_error", R"('1001', '{"code":5,"msg":"x"}')");
    QVERIFY(closer.texts.isEmpty());
    QVERIFY(main_->calls.isEmpty());
    QCOMPARE(LogLines("player").mid(before).filter("[20").size(), 0);
}

// The game page calling what opens something in a loop: one window or box of the page at a time,
// opened after its call has returned (the quit question too), a few hand-offs a second; the rest
// answered as refused, and the page answering after.
void TestGameBridge::pageOpenings_data() {
    using Answers = LoopBound::Answers;
    AddPageLoopColumns();
    for (int type : {7, 9})
        QTest::addRow("open_new_window %d", type)
            << QString("nubiloCall('open_new_window', %1, 'about:blank', 400, 300, 'x')").arg(type) << 1 << 1
            << false << Answers::Opened;
    QTest::newRow("open_window") << "nubiloCall('open_window', JSON.stringify({url: 'about:blank'}))" << 1
                                 << 1 << false << Answers::Opened;
    QTest::newRow("open_window bad") << "nubiloCall('open_window', 'not json')" << 0 << 0 << false
                                     << Answers::ConfigError;
    QTest::newRow("request_quit") << "nubiloCall('request_quit', true, false)" << 1 << 1 << false
                                  << Answers::Opened;
    QTest::newRow("open_url") << "nubiloCall('open_url', 'http://127.0.0.1:9/u' + i)" << 0 << 0 << true
                              << Answers::Opened;
}

void TestGameBridge::pageOpenings() {
    QFETCH(QString, call);
    const LoopBound bound = PageLoopBound();
    zoru::detail::ResetLineBudgets();
    // The main window's quit question, as it asks: a modal box run by the quit.
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    const auto recorder = hooks.request_quit;
    hooks.request_quit = [this](bool prompt, bool restart) {
        if (prompt) {
            MsgBox box("确定要退出游戏吗？");
            if (box.exec() == 0) return;
        }
        main_->Record(QString("RequestQuit(%1,%2)").arg(prompt).arg(restart));
    };
    // A window of its own over a parent, as the game page's: modal windows go over the parent.
    QWidget parent;
    parent.show();
    BridgePage page(new QWidget(&parent, Qt::Window));
    QVERIFY(page.ready());
    UrlCapture capture;
    OpenedWindows windows;
    PageLoop loop;
    const bool answered = RunPageLoop(page.page(), call, 150, windows, loop);
    hooks.request_quit = recorder;
    QVERIFY(answered);
    QVERIFY(WaitUntil(
        "what the loop opened closed or gone", [&] { return windows.AliveNow() == 0; }, 60000));
    // A hand-off lands after the call that made it: on a busy machine after the loop.
    if (bound.hand_offs)
        QVERIFY(WaitUntil(
            "the first hand-off", [&] { return capture.urls.size() >= 1; }, 60000));
    CheckPageLoop(loop, windows, capture.urls.size(), bound);
    if (QTest::currentTestFailed()) return;
    // The question was declined each time: no quit.
    QVERIFY(main_->Take().filter("RequestQuit").isEmpty());
    QVERIFY(page.Call("is_test").isValid());
}

// A window the game page opened, showing our page or another site's (no bridge), closed by the
// user's Escape through the display or by its page's window.close(); the page's window bound comes
// back, so its next window opens.
void TestGameBridge::closedByUser_data() {
    AddClosedByUserRows("7");
}

void TestGameBridge::closedByUser() {
    NUBILO_WINDOW_MANAGER_ROW(window_manager);
    CheckClosedByUser(
        pages_, [&](const QString& args) { StartCall(args); },
        [&] { return RunJs(page_->page(), "window.__opened").toString(); });
}

// A page that opens its own window as it loads, shown in such a window: from one call of the game
// page the windows stand at the program's bound, the next call answered as refused and logged;
// closing the newest lets the one below open another.
void TestGameBridge::chain_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("open_new_window 7") << "7";
    QTest::newRow("open_window") << "open_window";
}

void TestGameBridge::chain() {
    QFETCH(QString, kind);
    WindowChain chain;
    QVERIFY(DriveWindowChain([&] { StartCall(PageWindowCall(kind, pages_.Own("?open=" + kind))); },
                             WindowChainCap(), chain));
    CheckWindowChain(chain, kind, LogLines("player"));
}

// The page's own non-modal window open (open_new_window 1), the page asks to quit with the
// question: the question is the program's own, asked above the page's window, not refused as a
// second window of the page; a second ask while it is open opens nothing more.
void TestGameBridge::quitAskedOverPageWindow() {
    PlayerWindowHooks& hooks = GetPlayerWindowHooks();
    const auto recorder = hooks.request_quit;
    QPointer<QDialog> question;
    int asks = 0;
    hooks.request_quit = [&](bool prompt, bool restart) {
        ++asks;
        main_->Record(QString("RequestQuit(%1,%2)").arg(prompt).arg(restart));
        MsgBox box("确定要退出游戏吗？");
        question = &box;
        box.exec();
    };
    main_->widget->show();
    QCOMPARE(page_->Call("open_new_window", "1, 'about:blank', 400, 300, 'x'").toString(), QString());
    BrowserDialog* dialog = nullptr;
    QVERIFY(WaitUntil("the page's window", [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<BrowserDialog*>(top); shown && shown->isVisible()) dialog = shown;
        return dialog && dialog->windowHandle()->isExposed();
    }));
    QString first;
    QString second;
    // The second ask comes while the question is open, from inside its loop.
    QTimer asker;
    connect(&asker, &QTimer::timeout, this, [&] {
        if (!question || !question->windowHandle() || !question->windowHandle()->isExposed()) return;
        asker.stop();
        // Its own answer slot: the first call may still be waiting for its own.
        RunJs(page_->page(),
              "window.__second = undefined; nubiloCall('request_quit', true, false).then(function (v) {"
              " window.__second = v; }); true");
        QVERIFY(WaitJs(page_->page(), "window.__second !== undefined", 15000));
        second = RunJs(page_->page(), "window.__second").toString();
        QVERIFY(WaitUntil("the question above the page's window",
                          [&] { return question && DrawnAbove(question->winId(), dialog->winId()); }));
        Idle(200);
        if (question) question->reject();
    });
    asker.start(20);
    first = page_->Call("request_quit", "true, false").toString();
    QVERIFY(WaitUntil(
        "the question asked and answered", [&] { return asks >= 1 && !question; }, 30000));
    hooks.request_quit = recorder;
    delete dialog;
    main_->widget->hide();
    QCOMPARE(first, QString());
    QCOMPARE(second, QString(webshell::kRefusedAnswer));
    QCOMPARE(asks, 1);
    QCOMPARE(main_->Take(), QStringList{"RequestQuit(1,0)"});
}

NUBILO_TEST_MAIN(TestGameBridge)
#include "tst_gamebridge.moc"
