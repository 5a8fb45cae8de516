#include "browserdialog.h"
#include "config.h"
#include "display_input.h"
#include "download.h"
#include "gameargs.h"
#include "hooks.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "mainthread.h"
#include "mainwindow.h"
#include "mqueue.h"
#include "msgbox_answer.h"
#include "mychannel.h"
#include "mywebengineview.h"
#include "page_wait.h"
#include "player_state.h"
#include "portslock.h"
#include "routes.h"
#include "standin.h"
#include "startup.h"
#include "toolblock_writer.h"
#include "window_manager.h"
#include "x_window.h"

#include "../common/broken_tmpdir.h"
#include "../common/log_lines.h"
#include "store_page.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTimer>

#include <sqlite3.h>

#include <condition_variable>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

using nubilo::test::MsgBoxAnswers;
using Action = MsgBoxAnswers::Action;

using nubilo::test::Calls;
using nubilo::test::Idle;
using nubilo::test::Js;
using nubilo::test::PageCall;
using nubilo::test::WaitUntil;

namespace {

void SetMain(const QString& key, const QVariant& value) {
    QSettings settings(zoru::GetConfigFilePath2(), QSettings::IniFormat);
    if (value.isValid()) {
        settings.setValue(key, value);
    } else {
        settings.remove(key);
    }
}

// The log's messages written since `from` lines.
QStringList MessagesSince(int from) {
    QStringList messages;
    for (const QString& line : nubilo::test::LogLines("shop").mid(from))
        messages << nubilo::test::MessageOf(line);
    return messages;
}

int IndexOf(const QStringList& messages, const QString& start) {
    for (int i = 0; i < messages.size(); ++i)
        if (messages[i].startsWith(start)) return i;
    return -1;
}

// What the program and the display hold of the launcher's window, for a failure's message.
QString Describe(const QWidget* window) {
    const WId id = window->winId();
    return QString("visible %1, state %2, viewable %3, WM_STATE %4")
        .arg(window->isVisible())
        .arg(int(window->windowState()))
        .arg(nubilo::test::Viewable(id))
        .arg(nubilo::test::WmState(id));
}

// Puts the launcher in the state `before` a bring-back: another program's window or its own
// dialog given the keyboard, or the launcher hidden; false when a step failed (the test failed).
bool PutBefore(const QString& before, QWidget* window, QWidget& other, QDialog& dialog) {
    if (before == "another program's window active") {
        return nubilo::test::ShowOtherWindow(other, QRect(900, 500, 300, 200)) &&
               nubilo::test::FocusFromOutside(other.winId()) &&
               WaitUntil("the other window active", [&] { return !window->isActiveWindow(); });
    }
    if (before == "its own dialog active") {
        dialog.open();
        return WaitUntil("the dialog shown", [&] { return nubilo::test::Viewable(dialog.winId()); }) &&
               nubilo::test::FocusFromOutside(dialog.winId()) &&
               WaitUntil("the dialog active", [&] { return !window->isActiveWindow(); });
    }
    if (before == "hidden") window->hide();
    return true;
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void windowSize_data();
    void windowSize();
    void startsWithTheStore();
    void storePageFunctions();
    void catalogueFailureShown();
    void catalogueRetryAndStartTimeLimit();
    void deferredTasksRunOnceAfterFirstLoad();
    void startFollowsPaintAndLoad();
    void pageFindsTheStoreFirst();
    void storeCheckedOffTheWindow();
    void homePage_data();
    void homePage();
    void offlineRefill_data();
    void offlineRefill();
    void customSchemeHome_data();
    void customSchemeHome();
    void scriptsFromAnyThread();
    void windowStateReachesPage();
    void updateDescriptionShownOnce();
    void exitFlow_data();
    void exitFlow();
    void exitWithoutPageAnswer();
    void sound();
    void proxy();
    void pageEventsDragWindow();
    void activateWindow();
    void activateWindowFromAnyState_data();
    void activateWindowFromAnyState();
    void userMinimiseAfterActivationStands_data();
    void userMinimiseAfterActivationStands();
    void wikiDialog_data();
    void wikiDialog();
    void ownQueueCommands();
    void destructionLeavesNothingBehind();
    void retiredVersionEndsTheProgram();
    void endlessCatalogueFails();

private:
    std::unique_ptr<MainWindow> Open(bool wait = true);

    std::unique_ptr<nubilo::standin::StandIn> standin_;
    QList<int> ended_;
    nubilo::test::PortsLock ports_;  // the fixed test ports, machine-wide
};

std::unique_ptr<MainWindow> TestMainWindow::Open(bool wait) {
    return nubilo::test::ShowMainWindow(wait);
}

void TestMainWindow::initTestCase() {
    nubilo::standin::ToolBlockFields fields;
    fields.test = true;
    QVERIFY(nubilo::standin::WriteToolBlock(fields));
    zoru::Init("shop.log");
    DL_Init(nullptr);
    DL_SetMainThreadCallback(zoru::PostToMainThread);
    InstallLauncherHooks();
    standin_ = std::make_unique<nubilo::standin::StandIn>();
    // The fixed test port may be held a while by another program's run on this machine.
    QVERIFY(WaitUntil(
        "listen on the API port", [&] { return standin_->Listen(zoru::kApiPort) == zoru::kApiPort; }, 60000));
    MainWindow::end_process = [this](int code) { ended_ << code; };
    MainWindow::exit_answer_timeout_ms = 1000;
    MainWindow::upgrade_check_delay_ms = 300;
    MainWindow::update_description_delay_ms = 100;
}

void TestMainWindow::init() {
    zoru::detail::ResetLineBudgets();
    ended_.clear();
}

void TestMainWindow::cleanup() {
    for (const char* key : {"offline", "enable_offline", "home", "home_offline", "prompt_on_exit",
                            "auto_login", "update_description", "enable_proxy", "relay_proxy/host"})
        SetMain(key, QVariant());
}

void TestMainWindow::cleanupTestCase() {
    standin_.reset();
    nubilo::standin::RemoveToolBlock();
}

void TestMainWindow::windowSize_data() {
    QTest::addColumn<QSize>("available");
    QTest::addColumn<float>("rate");
    QTest::addColumn<QSize>("expected");
    QTest::newRow("narrow screen keeps the minimum width") << QSize(1400, 900) << 0.8f << QSize(1245, 720);
    QTest::newRow("full hd") << QSize(1920, 1040) << 0.8f << QSize(1536, 832);
    QTest::newRow("truncated") << QSize(1999, 1111) << 0.8f << QSize(1599, 888);
    QTest::newRow("half of a large screen") << QSize(2560, 1400) << 0.5f << QSize(1280, 700);
}

void TestMainWindow::windowSize() {
    QFETCH(QSize, available);
    QFETCH(float, rate);
    QFETCH(QSize, expected);
    QCOMPARE(MainWindow::WindowSizeFor(available, rate), expected);
}

void TestMainWindow::startsWithTheStore() {
    auto window = Open();
    QVERIFY(window);
    QCOMPARE(g_main_window, window.get());
    QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(window->windowTitle(), QString("Zoruplay"));
    QCOMPARE(window->size(),
             MainWindow::WindowSizeFor(QGuiApplication::primaryScreen()->availableGeometry().size(), 0.8f));
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QCOMPARE(zoru::GetPrivateIniInt("stat_act", 0), 1);
    QVERIFY(QSqlDatabase::database().isOpen());
    QCOMPARE(QSqlDatabase::database().databaseName(), QString::fromStdString(zoru::GetDbPath()));
    QVERIFY(window->view()->url().toString().endsWith("/webui/index.html#/newhome"));
    // The page reached the stand-in through the bridge's test flag and shows its catalogue.
    WAIT_COMPARE(Js(*window, "document.getElementById('store-grid').dataset.state").toString(),
                 QString("loaded"), 20000);
    QCOMPARE(Js(*window, "document.querySelectorAll('.store-card').length").toInt(),
             nubilo::standin::GameCatalogJson().size());
    {
        std::lock_guard<std::mutex> lock(Browser::mutex_page_list);
        QCOMPARE(Browser::page_list.front(), static_cast<IBrowser*>(window.get()));
    }
    // The upgrade check follows a while after construction (3 s in the program).
    QVERIFY(standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kUpgradePath));
}

// Every function the launcher runs in its main page exists and records its calls.
void TestMainWindow::storePageFunctions() {
    auto window = Open();
    QVERIFY(window);
    const QStringList names = {"showShadow",
                               "hideShadow",
                               "on_app_exit",
                               "notifyWindowStateChanged",
                               "show_update_info",
                               "openGameState",
                               "openDownloadModal",
                               "openWaitModal",
                               "notifyMemberState",
                               "notifyAddPlayTime",
                               "logIn",
                               "urlCallback",
                               "openLatestGame",
                               "notifyAccountQueueNum",
                               "openGameDetail",
                               "notifyRemoveAllGame",
                               "logOut",
                               "closeGame",
                               "websocketMsg",
                               "outsideBuyGame",
                               "gameClosedTotally",
                               "testSpeedResult",
                               "scanLocalAddress",
                               "updateDownloadStatus",
                               "getDownloadInfo",
                               "downloadDone",
                               "eventCallBack"};
    for (const QString& name : names) {
        QVERIFY2(Js(*window, QString("typeof window.%1").arg(name)).toString() == "function",
                 qPrintable(name));
    }
    QCOMPARE(Js(*window, "on_app_exit()").toBool(), true);
    Js(*window, R"(logIn('{"userId":"7","nickname":"小明"}'); closeGame(1001))");
    QCOMPARE(Calls(*window, "logIn"), QStringList{R"(["{\"userId\":\"7\",\"nickname\":\"小明\"}"])"});
    QCOMPARE(Calls(*window, "closeGame"), QStringList{"[1001]"});
    QCOMPARE(Js(*window, "document.getElementById('store-user').textContent").toString(), QString("小明"));
    Js(*window, "logOut()");
    QCOMPARE(Js(*window, "document.getElementById('store-user').textContent").toString(), QString("游客"));
}

void TestMainWindow::catalogueFailureShown() {
    nubilo::standin::Reply reply;
    reply.status = 500;
    reply.body = "busy";
    standin_->Script(nubilo::standin::kGameCatalogPath, reply, -1);
    auto window = Open();
    QVERIFY(window);
    WAIT_COMPARE(Js(*window, "document.getElementById('store-grid').dataset.state").toString(),
                 QString("failed"), 20000);
    standin_->ClearScripts();
    QVERIFY(Js(*window, "document.getElementById('store-grid').textContent").toString().contains("加载失败"));
}

// A failed catalogue offers a retry; a start-information request that is never answered ends after
// the page's time limit, with the button busy meanwhile and the toast afterwards.
void TestMainWindow::catalogueRetryAndStartTimeLimit() {
    nubilo::standin::Reply failure;
    failure.status = 500;
    standin_->Script(nubilo::standin::kGameCatalogPath, failure, -1);
    auto window = Open();
    QVERIFY(window);
    const QString state = "document.getElementById('store-grid').dataset.state";
    WAIT_COMPARE(Js(*window, state).toString(), QString("failed"), 20000);
    QCOMPARE(Js(*window, "document.getElementById('store-retry').textContent").toString(), QString("重试"));
    standin_->ClearScripts();
    Js(*window, "document.getElementById('store-retry').click()");
    WAIT_COMPARE(Js(*window, state).toString(), QString("loaded"), 20000);
    QVERIFY(Js(*window, "document.getElementById('store-retry') === null").toBool());

    nubilo::standin::Reply hang;
    hang.framing = nubilo::standin::Reply::Framing::Hang;
    standin_->Script(nubilo::standin::kStartInfoPath, hang, -1);
    Js(*window, "window.storeRequestLimitMs = 500");
    Js(*window, "document.querySelector('.store-card[data-game-id=\"1002\"]').click()");
    Js(*window, "document.getElementById('store-play').click()");
    const QString button =
        "(function(b){return b.disabled + '|' + b.textContent;})(document.getElementById('store-play'))";
    QCOMPARE(Js(*window, button).toString(), QString("true|正在开始…"));
    WAIT_COMPARE(Js(*window, button).toString(), QString("false|开始游戏"), 20000);
    QCOMPARE(Js(*window, "document.getElementById('store-toast').textContent").toString(),
             QString("无法开始游戏，请稍后重试。"));
    standin_->ClearScripts();
}

void TestMainWindow::deferredTasksRunOnceAfterFirstLoad() {
    auto window = Open(false);
    QStringList ran;
    window->page_tasks().push_back([&] { ran << (window->page_loaded() ? "a" : "early"); });
    window->page_tasks().push_back([&] { ran << "b"; });
    WAIT_COMPARE(ran, (QStringList{"a", "b"}), 20000);
    QVERIFY(window->page_tasks().empty());
    // Later loads do not run anything again.
    window->page_tasks().push_back([&] { ran << "late"; });
    QSignalSpy reloaded(window->view(), &QWebEngineView::loadFinished);
    window->view()->reload();
    QVERIFY(nubilo::test::WaitSignal("reload of the store page", reloaded));
    Idle(200);
    QCOMPARE(ran, (QStringList{"a", "b"}));
}

// The queue reader, the store and the offline lists wait for the window's first paint and the
// store page's first load: the user sees the window and the store page as before, nothing else;
// then the queue reaches the window and the offline lists fill the store.
void TestMainWindow::startFollowsPaintAndLoad() {
    // What is checked is the wait for the paint and the load; the latest-finish timer (tst_launcher_start
    // checks it) would end that wait first on a busy machine.
    const int latest = std::exchange(MainWindow::finish_start_latest_ms, 600000);
    const auto restore = qScopeGuard([latest] { MainWindow::finish_start_latest_ms = latest; });
    SetMain("enable_offline", 1);
    nubilo::standin::Reply info;
    info.body =
        QString(
            R"({"returnCode":"000000","message":"","resultData":{"gameInfo":"%1%2","declaretion":"","history":""}})")
            .arg(standin_->BaseUrl(), nubilo::standin::kOfflineGamesPath)
            .toUtf8();
    standin_->Script(nubilo::standin::kOfflineInfoPath, info);
    const int asked = standin_->Requests(nubilo::standin::kOfflineInfoPath).size();
    const int from = nubilo::test::LogLines("shop").size();

    QStringList seen;
    auto window = std::make_unique<MainWindow>();
    MainWindow* raw = window.get();
    const auto offline = [&] {
        return standin_->Requests(nubilo::standin::kOfflineInfoPath).size() > asked
                   ? QString(" after the offline lists")
                   : QString();
    };
    const auto state = [&] {
        return (raw->start_finished() ? QString(" after the start") : QString()) + offline();
    };
    OnFirstPaint(raw, [&] { seen << "painted" + state(); });
    connect(raw->view(), &QWebEngineView::loadFinished, raw, [&](bool ok) {
        seen << QString("loaded %1 %2").arg(ok).arg(raw->view()->url().fragment()) + state();
    });
    window->show();
    QVERIFY(WaitUntil(
        "end of the start", [&] { return raw->start_finished(); }, 20000));

    // The window's paint and the home page, in either order, both before the start's later steps
    // and the offline lists.
    QCOMPARE(seen.size(), 2);
    QVERIFY2(seen.contains("painted") && seen.contains("loaded 1 /newhome"), qPrintable(seen.join('|')));

    // The store is open with its tables, and the offline lists refill it.
    QVERIFY(QSqlDatabase::database().isOpen());
    const auto tables = window->db_query("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    QCOMPARE(tables, (std::vector<std::vector<std::string>>{{"GAMELIST"}, {"NOTICE"}, {"PLAYHISTORY"}}));
    WAIT_VERIFY(window->db_query("SELECT gameId FROM GAMELIST").size() ==
                    static_cast<size_t>(nubilo::standin::GameCatalogJson().size()),
                20000);
    standin_->ClearScripts();

    // The queue reaches the window.
    zoru::WriteShopMQ(std::string("show main window"));
    WAIT_VERIFY(MessagesSince(from).contains("激活窗口"), 20000);

    // In the log: the home page asked for with the reader, the first paint and the load, then the store.
    const QStringList messages = MessagesSince(from);
    const int home = IndexOf(messages, "开始加载首页");
    const int painted = IndexOf(messages, "主窗口首次绘制");
    const int loaded = IndexOf(messages, "首页加载完成");
    const int reader = IndexOf(messages, "MQ线程已启动");
    const int store = IndexOf(messages, "数据库已就绪");
    QVERIFY2(home >= 0 && painted > home && loaded > home, qPrintable(messages.join('\n')));
    QVERIFY2(reader > home && store > std::max(painted, loaded) && store > reader,
             qPrintable(messages.join('\n')));
}

// Before the start's later steps have run (the window not painted yet), the page's first calls on
// the store, once its check is done, find it open with its tables; a game's start brings those steps forward,
// so the player's queue has its reader; what the page wrote stays.
void TestMainWindow::pageFindsTheStoreFirst() {
    const int latest = MainWindow::finish_start_latest_ms;
    MainWindow::finish_start_latest_ms = 600000;
    const int from = nubilo::test::LogLines("shop").size();
    auto window = std::make_unique<MainWindow>();  // never shown, so never painted
    MainWindow::finish_start_latest_ms = latest;
    MainWindow* raw = window.get();
    QVERIFY(WaitUntil(
        "first load of the store page", [raw] { return raw->page_loaded(); }, 20000));
    QVERIFY(!window->start_finished());
    // The store's check, off the GUI thread, is done long before on a store of a few tables.
    QVERIFY(WaitUntil("the store's check", [raw] { return raw->store_checked(); }));

    const QStringList tables = PageCall(*window, "'get_tables'").toString().split(',');
    for (const char* table : {"GAMELIST", "NOTICE", "PLAYHISTORY"})
        QVERIFY2(tables.contains(table), qPrintable(tables.join(',')));
    const QString written =
        PageCall(*window, R"js('db_exec', "INSERT INTO PLAYHISTORY VALUES('1001', '2026-01-02')")js")
            .toString();
    QCOMPARE(QJsonDocument::fromJson(written.toUtf8()).object().value("num_rows_affected").toString(),
             QString("1"));
    QVERIFY(!window->start_finished());
    QVERIFY(!MessagesSince(from).contains("数据库已就绪"));
    // The queue has its reader from the start.
    QVERIFY(MessagesSince(from).contains("MQ线程已启动"));

    MsgBoxAnswers answers({Action::Good});
    PageCall(*window, R"('start_game2', '{"uid":', '')");
    QVERIFY(window->start_finished());
    WAIT_COMPARE(answers.seen.size(), 1, 20000);
    QCOMPARE(answers.seen[0].content, QString("参数错误！"));
    const QStringList messages = MessagesSince(from);
    QVERIFY2(IndexOf(messages, "MQ线程已启动") >= 0 && IndexOf(messages, "数据库已就绪") >= 0 &&
                 IndexOf(messages, "数据库已就绪") < IndexOf(messages, "参数错误"),
             qPrintable(messages.join('\n')));
    zoru::WriteShopMQ(std::string("show main window"));
    WAIT_VERIFY(MessagesSince(from).contains("激活窗口"), 20000);
    QCOMPARE(window->db_query("SELECT lastPlay FROM PLAYHISTORY WHERE gameId = '1001'"),
             (std::vector<std::vector<std::string>>{{"2026-01-02"}}));
    QCOMPARE(window->db_execute("DELETE FROM PLAYHISTORY WHERE gameId = '1001'"), 1);
}

namespace {

// The store's check, held on the thread that opens its connection until the test lets it go:
// SQLite runs an automatic extension on the thread of each connection it opens.
struct HeldCheck {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    std::thread::id thread;
};
HeldCheck* g_held_check = nullptr;
std::thread::id g_gui_thread;

int HoldOffThreadOpen(sqlite3*, char**, const sqlite3_api_routines*) {
    if (!g_held_check || std::this_thread::get_id() == g_gui_thread) return SQLITE_OK;
    HeldCheck& check = *g_held_check;
    std::unique_lock<std::mutex> lock(check.mutex);
    if (check.held) return SQLITE_OK;
    check.held = true;
    check.thread = std::this_thread::get_id();
    check.changed.wait(lock, [&] { return check.released; });
    return SQLITE_OK;
}

// Counts the key presses the GUI thread handles.
class KeyPresses : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) ++count;
        return false;
    }
};

}  // namespace

// A page's costly table from before (a CHECK of four long printf calls on each of 2,400 rows): the
// start's check of the store runs on a thread of its own, and the window takes the user's key
// presses while it runs; the page's statement and table list meanwhile are answered busy. The check does not
// evaluate the CHECK, which is no part of the store's soundness: the table is kept.
void TestMainWindow::storeCheckedOffTheWindow() {
    {
        QSqlDatabase before = QSqlDatabase::addDatabase("QSQLITE", "before");
        before.setDatabaseName(QString::fromStdString(zoru::GetDbPath()));
        QVERIFY(before.open());
        QSqlQuery query(before);
        QString check = "printf('%.*c', 60000, x)";
        check = check + " || " + check + " || " + check + " || " + check;
        QVERIFY(query.exec("CREATE TABLE costly (x TEXT CHECK (length(" + check + ") > 0))"));
        QVERIFY(query.exec("PRAGMA ignore_check_constraints = ON"));
        QVERIFY(
            query.exec("INSERT INTO costly WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c "
                       "LIMIT 2400) SELECT 'a' FROM c"));
        query.finish();
        before.close();
    }
    QSqlDatabase::removeDatabase("before");
    HeldCheck held;
    g_held_check = &held;
    g_gui_thread = std::this_thread::get_id();
    const auto hold = reinterpret_cast<void (*)()>(&HoldOffThreadOpen);
    sqlite3_auto_extension(hold);
    const auto release = [&] {
        {
            std::lock_guard<std::mutex> lock(held.mutex);
            held.released = true;
        }
        held.changed.notify_all();
    };
    auto cleanup = qScopeGuard([&] {
        release();
        sqlite3_cancel_auto_extension(hold);
        g_held_check = nullptr;
    });
    KeyPresses presses;
    qApp->installEventFilter(&presses);
    auto remove_filter = qScopeGuard([&] { qApp->removeEventFilter(&presses); });

    // How late a 10 ms tick of the GUI thread comes at worst, for the report: until the page is up
    // (the web engine's own start), and while the store is checked and opened.
    QElapsedTimer since_tick;
    qint64 latest = 0;
    QTimer ticks;
    ticks.setInterval(10);
    connect(&ticks, &QTimer::timeout, [&] { latest = std::max(latest, since_tick.restart() - 10); });
    since_tick.start();
    ticks.start();

    auto window = Open();
    QVERIFY(window);
    QVERIFY(WaitUntil("the store's check began", [&] {
        std::lock_guard<std::mutex> lock(held.mutex);
        return held.held;
    }));
    QVERIFY(held.thread != std::this_thread::get_id());
    qInfo() << "the GUI thread's 10 ms tick came at worst" << latest << "ms late until the page was up";
    latest = 0;
    QVERIFY(!window->store_checked());
    QVERIFY(nubilo::test::FocusFromOutside(window->winId()));
    QVERIFY(nubilo::test::PressKeys("a"));
    QVERIFY(WaitUntil("the key press handled", [&] { return presses.count > 0; }));
    const QJsonObject busy =
        QJsonDocument::fromJson(
            PageCall(*window, "'db_exec', 'SELECT count(*) FROM costly'").toString().toUtf8())
            .object();
    QCOMPARE(busy.value("result"), QJsonValue("false"));
    QVERIFY2(busy.value("description").toString().startsWith("store busy"),
             qPrintable(busy.value("description").toString()));
    // The table list is busy too: no tables would be an answer the page takes for the store's.
    const QString tables = PageCall(*window, "'get_tables'").toString();
    QVERIFY2(tables.startsWith("store busy"), qPrintable(tables));
    QVERIFY(!window->store_checked());

    release();
    QVERIFY(WaitUntil("the store's check done", [&] { return window->store_checked(); }));
    QCOMPARE(window->db_query("SELECT count(*) FROM costly"),
             (std::vector<std::vector<std::string>>{{"2400"}}));
    qInfo() << "the GUI thread's 10 ms tick came at worst" << latest
            << "ms late while the store was checked and opened";
    QCOMPARE(window->db_execute("DROP TABLE costly"), 0);
}

void TestMainWindow::homePage_data() {
    QTest::addColumn<QString>("offline");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("home_offline");
    QTest::addColumn<QString>("ends");
    QTest::newRow("default") << ""
                             << ""
                             << ""
                             << "#/newhome";
    QTest::newRow("home key") << "0"
                              << "/webui/index.html#/home"
                              << ""
                              << "#/home";
    QTest::newRow("offline") << "1"
                             << "/webui/index.html#/home"
                             << ""
                             << "#/offlineMy";
    QTest::newRow("offline key") << "1"
                                 << ""
                                 << "file:///webui/index.html#/newhome"
                                 << "#/newhome";
}

void TestMainWindow::homePage() {
    QFETCH(QString, offline);
    QFETCH(QString, home);
    QFETCH(QString, home_offline);
    QFETCH(QString, ends);
    if (!offline.isEmpty()) SetMain("offline", offline);
    if (!home.isEmpty()) SetMain("home", home);
    if (!home_offline.isEmpty()) SetMain("home_offline", home_offline);
    auto window = Open();
    QVERIFY(window);
    const QString url = window->view()->url().toString();
    QVERIFY2(url.startsWith("file:///") && url.endsWith(ends), qPrintable(url));
    QCOMPARE(Js(*window, "document.getElementById('view').dataset.route").toString(), ends.mid(1));
}

// What asks the service for the offline lists: the window's start when the offline cache is on
// ("enable_offline" exactly 1) and the window does not start offline, and each login when the
// cache is on.
void TestMainWindow::offlineRefill_data() {
    QTest::addColumn<QString>("offline");
    QTest::addColumn<QString>("enable_offline");
    QTest::addColumn<bool>("at_start");
    QTest::addColumn<bool>("at_login");
    QTest::newRow("cache off") << ""
                               << "" << false << false;
    QTest::newRow("cache on") << ""
                              << "1" << true << true;
    QTest::newRow("cache on, offline home") << "1"
                                            << "1" << false << true;
    QTest::newRow("cache 2") << "0"
                             << "2" << false << false;
}

void TestMainWindow::offlineRefill() {
    QFETCH(QString, offline);
    QFETCH(QString, enable_offline);
    QFETCH(bool, at_start);
    QFETCH(bool, at_login);
    if (!offline.isEmpty()) SetMain("offline", offline);
    if (!enable_offline.isEmpty()) SetMain("enable_offline", enable_offline);
    standin_->ClearRequests();
    auto window = Open();
    QVERIFY(window);
    const auto asked = [this](bool expected) {
        if (expected) return standin_->WaitForRequestsInLoop(1, 20000, nubilo::standin::kOfflineInfoPath);
        Idle(300);
        return standin_->Requests(nubilo::standin::kOfflineInfoPath).isEmpty();
    };
    QVERIFY(asked(at_start));
    standin_->ClearRequests();
    // A login as the store page reports it.
    static_cast<MyChannel*>(window->view()->channel())->notify(0, R"({"uid":"10086"})");
    QVERIFY(asked(at_login));
}

void TestMainWindow::customSchemeHome_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("rewritten");
    QTest::newRow("exact") << "zoru://webui/index.html#/home" << true;
    QTest::newRow("other case") << "zoru://webui/Index.html#/home" << false;
}

void TestMainWindow::customSchemeHome() {
    QFETCH(QString, address);
    QFETCH(bool, rewritten);
    auto window = Open();
    QVERIFY(window);
    QSignalSpy changed(window->view(), &QWebEngineView::urlChanged);
    window->view()->setUrl(QUrl(address));
    auto at_home = [&] {
        const QUrl url = window->view()->url();
        return url.isLocalFile() && url.path().endsWith("/webui/index.html") && url.fragment() == "/home";
    };
    if (rewritten) {
        WAIT_VERIFY(at_home(), 20000);
    } else {
        // The launcher saw the address and left it alone.
        QVERIFY(WaitUntil("address change to " + address, [&] {
            for (const QList<QVariant>& args : changed)
                if (args.at(0).toUrl() == QUrl(address)) return true;
            return false;
        }));
        Idle(300);
        QVERIFY(!at_home());
    }
}

void TestMainWindow::scriptsFromAnyThread() {
    auto window = Open();
    QVERIFY(window);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&window, i] { window->RunJavaScript(QString("openGameDetail(%1)").arg(i)); });
    for (auto& thread : threads) thread.join();
    WAIT_COMPARE(Calls(*window, "openGameDetail").size(), 4, 20000);
}

void TestMainWindow::windowStateReachesPage() {
    auto window = Open();
    QVERIFY(window);
    window->showMaximized();
    WAIT_COMPARE(Calls(*window, "notifyWindowStateChanged"), QStringList{"[true]"}, 20000);
    window->showNormal();
    WAIT_COMPARE(Calls(*window, "notifyWindowStateChanged"), (QStringList{"[true]", "[false]"}), 20000);
}

void TestMainWindow::updateDescriptionShownOnce() {
    // Quotes, a backtick and a line break arrive as the same text, not as script.
    const QString text = "修复\"问题\"`${alert(1)}`\n第二行";
    SetMain("update_description", QString::fromLatin1(text.toUtf8().toBase64()));
    auto window = Open();
    QVERIFY(window);
    WAIT_COMPARE(Calls(*window, "show_update_info").size(), 1, 20000);
    const QJsonArray args =
        QJsonDocument::fromJson(Calls(*window, "show_update_info").first().toUtf8()).array();
    QCOMPARE(args.at(0).toString(), text);
    QCOMPARE(zoru::GetIniStr("update_description", "gone", ""), std::string("gone"));
}

void TestMainWindow::exitFlow_data() {
    QTest::addColumn<int>("prompt");      // prompt_on_exit, -1 absent
    QTest::addColumn<bool>("skip");       // OnBeforeExit's argument
    QTest::addColumn<int>("answer");      // the box's answer, -1 none expected
    QTest::addColumn<int>("auto_login");  // -1 absent
    QTest::addColumn<bool>("exits");
    QTest::addColumn<bool>("logged_out");
    QTest::newRow("confirmed") << -1 << false << int(Action::Cancel) << -1 << true << false;
    QTest::newRow("kept") << -1 << false << int(Action::Good) << -1 << false << false;
    QTest::newRow("closed") << 1 << false << int(Action::Close) << -1 << false << false;
    QTest::newRow("no prompt") << 0 << false << -1 << -1 << true << false;
    QTest::newRow("skipped prompt, log out") << 1 << true << -1 << 0 << true << true;
}

void TestMainWindow::exitFlow() {
    QFETCH(int, prompt);
    QFETCH(bool, skip);
    QFETCH(int, answer);
    QFETCH(int, auto_login);
    QFETCH(bool, exits);
    QFETCH(bool, logged_out);
    // The page answers here; the 1 s wait for its answer (exitWithoutPageAnswer) could run out
    // before the answer on a busy machine.
    const int wait = std::exchange(MainWindow::exit_answer_timeout_ms, 600000);
    const auto restore = qScopeGuard([wait] { MainWindow::exit_answer_timeout_ms = wait; });
    if (prompt >= 0) SetMain("prompt_on_exit", prompt);
    if (auto_login >= 0) SetMain("auto_login", auto_login);
    QSettings user(QString::fromStdString(zoru::GetUserDataFilePath()), QSettings::IniFormat);
    user.setValue("root/userId", "dXNlcg==");
    user.setValue("root/nickname", "bmljaw==");
    user.sync();
    auto window = Open();
    QVERIFY(window);
    MsgBoxAnswers answers;
    if (answer >= 0) answers.Push(Action(answer));
    window->OnBeforeExit(skip);
    if (answer >= 0) {
        QCOMPARE(answers.seen.size(), 1);
        QCOMPARE(answers.seen[0].content, QString("您确认退出ZoruplayPC版吗？"));
        QCOMPARE(answers.seen[0].good, QString("取消"));
        QCOMPARE(answers.seen[0].cancel, QString("确认退出"));
        QCOMPARE(Calls(*window, "showShadow").size(), 1);
    } else {
        QVERIFY(answers.seen.isEmpty());
    }
    if (exits) {
        WAIT_COMPARE(ended_, QList<int>{1}, 20000);
        QCOMPARE(Calls(*window, "on_app_exit").size(), 1);
        QVERIFY(!nubilo::test::LogLines("shop").filter("页面未响应退出通知").size());
    } else {
        WAIT_COMPARE(Calls(*window, "hideShadow").size(), 1, 20000);
        Idle(200);
        QVERIFY(ended_.isEmpty());
        QCOMPARE(Calls(*window, "on_app_exit").size(), 0);
    }
    user.sync();
    QCOMPARE(user.contains("root/userId"), !logged_out);
    QCOMPARE(user.contains("root/nickname"), !logged_out);
}

void TestMainWindow::exitWithoutPageAnswer() {
    SetMain("prompt_on_exit", 0);
    auto window = Open();
    QVERIFY(window);
    // A page that is stuck in a script never answers "on_app_exit()" in time: the script is not
    // waited for, so the page is busy with it when the exit flow's script comes, for longer than
    // the launcher waits (1 s here).
    window->view()->page()->runJavaScript("{ const t = Date.now(); while (Date.now() - t < 2500); }");
    window->OnBeforeExit(false);
    WAIT_COMPARE(ended_, QList<int>{1}, 20000);
    QVERIFY(nubilo::test::LogLines("shop").filter("页面未响应退出通知").size());
    // The page answers once its script has ended; that late answer does not end it twice.
    QVERIFY(Js(*window, "true").toBool());
    Idle(100);
    QCOMPARE(ended_, QList<int>{1});
}

void TestMainWindow::sound() {
    auto window = Open(false);
    const int before = nubilo::test::LogLines("shop").filter("播放声音").size();
    window->PlaySound(1);
    QCOMPARE(nubilo::test::LogLines("shop").filter("播放声音").size(), before);
    window->PlaySound(0);  // no audio device here: nothing may fail
    QCOMPARE(nubilo::test::LogLines("shop").filter("播放声音").size(), before + 1);
    // The effect goes once it has played, or failed for want of a device.
    QVERIFY(WaitUntil("end of the sound effect", [&] {
        for (const QObject* child : window->children())
            if (qstrcmp(child->metaObject()->className(), "QSoundEffect") == 0) return false;
        return true;
    }));
}

void TestMainWindow::proxy() {
    SetMain("relay_proxy/host", "127.0.0.9");
    auto window = Open(false);
    MainWindow::EnableProxy();
    QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
    QCOMPARE(proxy.hostName(), QString("127.0.0.9"));
    QCOMPARE(proxy.port(), quint16(1081));
    QVERIFY(proxy.user().isEmpty());
    MainWindow::proxy_type = 1;
    MainWindow::EnableProxy();
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::Socks5Proxy);
    MainWindow::proxy_type = 0;
    MainWindow::DisableProxy();
    QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    const QStringList lines = nubilo::test::LogLines("shop");
    QVERIFY(lines.filter("中转站已启用").size() >= 2);
    QVERIFY(lines.filter("中转站已关闭").size() >= 1);
    // The credentials come from the settings, for the web shell's proxy authentication.
    QCOMPARE(GetWebShellHooks().relay_proxy().host, QString("127.0.0.9"));
}

void TestMainWindow::pageEventsDragWindow() {
    auto window = Open();
    QVERIFY(window);
    window->move(40, 50);
    WAIT_COMPARE(window->pos(), QPoint(40, 50), 20000);
    const QPoint start = window->pos();
    auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
        const QPointF global = window->mapToGlobal(QPointF(pos));
        QMouseEvent event(type, QPointF(pos), global, Qt::LeftButton, buttons, Qt::NoModifier);
        emit window->view()->DelMouseEventSignal(&event, &event);
    };
    send(QEvent::MouseButtonPress, QPoint(300, 20), Qt::LeftButton);
    send(QEvent::MouseMove, QPoint(330, 30), Qt::LeftButton);
    WAIT_COMPARE(window->pos(), start + QPoint(30, 10), 20000);
    send(QEvent::MouseButtonRelease, QPoint(330, 30), Qt::NoButton);
    // Double-click in the band maximises.
    send(QEvent::MouseButtonDblClick, QPoint(300, 20), Qt::LeftButton);
    WAIT_VERIFY(window->isMaximized(), 20000);
}

void TestMainWindow::activateWindow() {
    auto window = Open(false);
    window->hide();
    window->ActivateWindow();
    WAIT_VERIFY(window->isVisible(), 20000);
    QVERIFY(!(window->windowState() & Qt::WindowMinimized));
    window->showMaximized();
    WAIT_VERIFY(window->isMaximized(), 20000);
    window->ActivateWindow();
    WAIT_VERIFY(window->isMaximized(), 20000);
    QVERIFY(nubilo::test::LogLines("shop").filter("激活窗口").size() >= 2);
}

void TestMainWindow::activateWindowFromAnyState_data() {
    QTest::addColumn<bool>("with_manager");
    QTest::addColumn<QString>("before");
    for (const bool manager : {false, true})
        for (const char* before :
             {"active", "another program's window active", "its own dialog active", "hidden"})
            QTest::addRow("%s, %s", manager ? "openbox" : "no window manager", before)
                << manager << QString(before);
}

// Every road that brings the launcher back (the player's end, the pages, the queue commands) ends in
// ActivateWindow: back on the display in the manager's normal state, whatever stood there before,
// and as often as it is asked, as after each session of a run.
void TestMainWindow::activateWindowFromAnyState() {
    QFETCH(bool, with_manager);
    QFETCH(QString, before);
    if (const QString why = nubilo::test::WindowManager::Unavailable(); with_manager && !why.isEmpty())
        QSKIP(qPrintable(why));
    auto window = Open(false);
    const WId id = window->winId();
    // The manager takes the window over as it starts, as it does those of a session already running.
    QVERIFY(WaitUntil("the launcher mapped", [&] { return nubilo::test::Viewable(id); }));
    nubilo::test::WindowManager window_manager;
    if (with_manager) QVERIFY(window_manager.Start());
    const bool managed = window_manager.Started();
    const auto back = [&] {
        return window->isVisible() && !window->isMinimized() && nubilo::test::Viewable(id) &&
               (!managed || nubilo::test::WmState(id) == nubilo::test::kNormalState);
    };
    QVERIFY2(WaitUntil(back), qPrintable("the launcher shown: " + Describe(window.get())));
    QWidget other;
    QDialog dialog(window.get());
    dialog.resize(300, 200);
    for (int round = 1; round <= 5; ++round) {
        QVERIFY(PutBefore(before, window.get(), other, dialog));
        window->ActivateWindow();
        QVERIFY2(
            WaitUntil(back),
            qPrintable(QString("round %1: the launcher back: %2").arg(round).arg(Describe(window.get()))));
        dialog.hide();
        other.hide();
    }
}

void TestMainWindow::userMinimiseAfterActivationStands_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("after_ms");
    for (const char* before :
         {"minimised by the manager", "another program's window active", "its own dialog active"})
        for (const int after : {200, 500})
            QTest::addRow("%s, minimised %d ms after", before, after) << QString(before) << after;
}

// The user minimises the launcher through the window manager (WM_CHANGE_STATE, as a task bar asks
// it) a moment after the program brought it back: the minimise stands.
void TestMainWindow::userMinimiseAfterActivationStands() {
    QFETCH(QString, before);
    QFETCH(int, after_ms);
    if (const QString why = nubilo::test::WindowManager::Unavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    auto window = Open(false);
    const WId id = window->winId();
    QVERIFY(WaitUntil("the launcher mapped", [&] { return nubilo::test::Viewable(id); }));
    nubilo::test::WindowManager window_manager;
    QVERIFY(window_manager.Start());
    const auto shown = [&] {
        return nubilo::test::Viewable(id) && nubilo::test::WmState(id) == nubilo::test::kNormalState;
    };
    const auto iconic = [&] {
        return !nubilo::test::Viewable(id) && nubilo::test::WmState(id) == nubilo::test::kIconicState;
    };
    QVERIFY2(WaitUntil(shown), qPrintable("the launcher shown: " + Describe(window.get())));
    QWidget other;
    QDialog dialog(window.get());
    dialog.resize(300, 200);
    if (before == "minimised by the manager") {
        QVERIFY(nubilo::test::MinimiseFromOutside(id, nubilo::test::MinimiseRequest::WmChangeState));
        QVERIFY2(WaitUntil("minimised by the manager", iconic), qPrintable(Describe(window.get())));
    } else {
        QVERIFY(PutBefore(before, window.get(), other, dialog));
    }
    window->ActivateWindow();
    QVERIFY2(WaitUntil("back", shown), qPrintable(Describe(window.get())));
    // The user's own moment, not a wait for the program.
    nubilo::test::Idle(after_ms);
    QVERIFY(nubilo::test::MinimiseFromOutside(id, nubilo::test::MinimiseRequest::WmChangeState));
    QVERIFY(WaitUntil(
        "the watch ended",
        [&] { return !window->findChild<QObject*>("widgets_map_retry", Qt::FindDirectChildrenOnly); },
        30000));
    QVERIFY(WaitUntil("minimised or back", [&] { return iconic() || shown(); }));
    QVERIFY2(iconic(), qPrintable("the user's minimise undone: " + Describe(window.get())));
}

// The wiki window has no close button of its own: every shipped page it may show offers one, and a
// click on it ends the modal run.
void TestMainWindow::wikiDialog_data() {
    QTest::addColumn<QString>("route");
    QTest::newRow("article") << "/wiki?wikiCode=sz-1";
    QTest::newRow("wiki without a code") << "/wiki";
    QTest::newRow("error page") << "/error";
    QTest::newRow("unknown page") << "/no-such-page";
}

void TestMainWindow::wikiDialog() {
    QFETCH(QString, route);
    auto window = Open(false);
    window->hide();
    QPointer<QDialog> seen;
    QUrl shown;
    bool clicked = false;
    bool closed_by_page = false;
    QTimer close;
    connect(&close, &QTimer::timeout, this, [&] {
        if (!g_wiki_dlg || !g_wiki_dlg->isVisible()) return;
        auto* dialog = static_cast<BrowserDialog*>(g_wiki_dlg);
        if (dialog->view()->url().isEmpty()) return;
        close.stop();
        seen = dialog;
        shown = dialog->view()->url();
        clicked = nubilo::test::ClickElement(dialog->view(), ".page-close");
        closed_by_page =
            nubilo::test::WaitUntil("the page closes its window", [&] { return !seen || seen->isHidden(); });
    });
    close.start(50);
    // A window the page cannot close would keep ShowWiki from returning.
    QTimer::singleShot(30000, this, [] {
        if (g_wiki_dlg) g_wiki_dlg->close();
    });
    // The launcher's own web UI, beside its executable.
    const QString url = zoru::AdjustUrlCopy("/webui/index.html#" + route);
    window->ShowWiki(url.toStdString(), 940, 700, "Wiki中心");
    QVERIFY(window->isVisible());  // the window came forward first
    QVERIFY(clicked);
    QVERIFY(closed_by_page);
    QCOMPARE(g_wiki_dlg, nullptr);
    QVERIFY(!seen);  // deleted after it closed
    QCOMPARE(shown.fragment(), route);
}

// The window's own answers to the queue's commands, through its reader: the wiki dialog, the
// cancelled queue, the key that opens the latest game unless a player holds its lock, and a lock
// that cannot be asked, which costs that one command and not the reader.
void TestMainWindow::ownQueueCommands() {
    auto window = Open();
    QVERIFY(window);
    const auto handled = [](const QString& cmd) {
        const QString text = QString(R"({"cmd":"%1"})").arg(cmd);
        const qsizetype before = nubilo::test::LogLines("shop").size();
        zoru::WriteShopMQ(text.toStdString());
        return WaitUntil("the launcher's reader takes " + cmd, [=] {
            return !nubilo::test::LogLines("shop").mid(before).filter("ShopMQ<= " + text).isEmpty();
        });
    };

    QSize size;
    QString title;
    QTimer close;
    connect(&close, &QTimer::timeout, this, [&] {
        if (!g_wiki_dlg || !g_wiki_dlg->isVisible()) return;
        size = g_wiki_dlg->size();
        title = static_cast<BrowserDialog*>(g_wiki_dlg)->title();
        g_wiki_dlg->close();
    });
    close.start(50);
    const QString url = zoru::AdjustUrlCopy("/webui/index.html#/wiki?wikiCode=sz-1");
    zoru::WriteShopMQ(
        QString(R"({"cmd":"OpenWiki","url":%1})")
            .arg(QString::fromUtf8(QJsonDocument(QJsonArray{url}).toJson(QJsonDocument::Compact))
                     .mid(1)
                     .chopped(1))
            .toStdString());
    QVERIFY(WaitUntil("the wiki dialog", [&] { return !title.isEmpty() && !g_wiki_dlg; }));
    QCOMPARE(size, QSize(940, 700));
    QCOMPARE(title, QString("Wiki中心"));

    g_playing_game = 42;
    g_game_status = zoru::GAME_STATUS_RUNNING;
    QVERIFY(handled("CancelQueue"));
    QVERIFY(WaitUntil("the queue cancelled", [] {
        return g_playing_game == 0 && g_game_status == zoru::GAME_STATUS_QUEUE_CANCELLED;
    }));
    g_game_status = zoru::GAME_STATUS_NONE;

    {
        QProcess holder;  // a player's lock, held by another process
        holder.start(qEnvironmentVariable("NUBILO_BUILD_DIR") + "/tests/lock_holder", {zoru::kPlayerLock});
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));
        QVERIFY(handled("ZoruKeyPressed"));
        Idle(300);
        QVERIFY(Calls(*window, "openLatestGame").isEmpty());
        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(10000));
    }
    QVERIFY(handled("ZoruKeyPressed"));
    WAIT_COMPARE(Calls(*window, "openLatestGame").size(), 1, 20000);

    {
        nubilo::test::BrokenTempFolder broken;
        QVERIFY(broken.ok());
        QVERIFY(handled("ZoruKeyPressed"));
        WAIT_VERIFY(!nubilo::test::LogLines("shop").filter("|error|").filter("OnMessageQueue: ").isEmpty(),
                    20000);
    }
    Idle(300);
    QCOMPARE(Calls(*window, "openLatestGame").size(), 1);
    g_playing_game = 7;
    QVERIFY(handled("CancelQueue"));
    QVERIFY(WaitUntil("the next command", [] { return g_playing_game == 0; }));
    g_game_status = zoru::GAME_STATUS_NONE;
}

void TestMainWindow::destructionLeavesNothingBehind() {
    auto window = Open(false);
    WAIT_VERIFY(!QString::fromUtf8(nubilo::test::LogText("shop")).isEmpty(), 20000);
    window.reset();
    QCOMPARE(g_main_window, nullptr);
    std::lock_guard<std::mutex> lock(Browser::mutex_page_list);
    QVERIFY(Browser::page_list.empty());
    // The launcher's queue is gone: a writer finds nothing to write to.
    zoru::WriteShopMQ(std::string("show main window"));
    QVERIFY(nubilo::test::LogLines("shop").last().contains("ShopMQ"));
}

// The window's own upgrade check: a version the service retired closes the window and ends
// the program with 1 once the user has seen the notice.
void TestMainWindow::retiredVersionEndsTheProgram() {
    nubilo::standin::Reply retired;
    retired.body =
        R"({"returnCode":"000000","message":"","resultData":{"versionCode":"99.0.0.0","upgradeType":1,"gray":0}})";
    standin_->Script(nubilo::standin::kUpgradePath, retired, -1);
    standin_->ClearRequests();
    MsgBoxAnswers answers({Action::Cancel, Action::Good});
    auto window = Open();
    QVERIFY(window);
    WAIT_COMPARE(ended_, QList<int>{1}, 15000);
    standin_->ClearScripts();
    QCOMPARE(answers.seen.size(), 2);
    QCOMPARE(answers.seen[0].title, QString("更新提醒"));
    QCOMPARE(answers.seen[1].content, QString("此版本已停用。"));
    QVERIFY(!window->isVisible());
    // The one request the window's check sent, as the check of the upgrade module sends it.
    const auto requests = standin_->Requests(nubilo::standin::kUpgradePath);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].body,
             QByteArray(QSysInfo::currentCpuArchitecture() == "arm64" ? R"({"packageType": 6})"
                                                                      : R"({"packageType": 7})"));
}

// A catalogue answer that never ends is dropped once it passes the page's bound, not gathered
// until the time limit (which held the page's renderer and left the window blank): the page
// shows its failure and offers the retry.
void TestMainWindow::endlessCatalogueFails() {
    nubilo::standin::Reply endless;
    endless.framing = nubilo::standin::Reply::Framing::Chunked;
    endless.generated_size = std::numeric_limits<qint64>::max();
    endless.headers.append(qMakePair(QByteArray("Access-Control-Allow-Origin"), QByteArray("*")));
    standin_->Script(nubilo::standin::kGameCatalogPath, endless, -1);
    auto window = Open();
    QVERIFY(window);
    WAIT_COMPARE(Js(*window, "document.getElementById('store-grid').dataset.state").toString(),
                 QString("failed"), 40000);
    standin_->ClearScripts();
    QVERIFY(Js(*window, "document.getElementById('store-grid').textContent")
                .toString()
                .contains("游戏列表加载失败"));
    QCOMPARE(Js(*window, "document.getElementById('store-retry').textContent").toString(), QString("重试"));
    QCOMPARE(nubilo::test::LogLines("shop").filter("游戏列表加载失败：too large").size(), 1);
}

NUBILO_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
