// The pop-up pages' bridge, called from the shipped page in a real pop-up window: the window
// openers over the recording main window, the overrides of the base's slots, closing, the overlay
// and the helper tool.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

#include "browser.h"
#include "config.h"
#include "fake_main_window.h"
#include "fake_tool.h"
#include "h5widget.h"
#include "hooks.h"
#include "isolation.h"
#include "log.h"
#include "log_lines.h"
#include "mychannel.h"
#include "myh5channel.h"
#include "opened_windows.h"
#include "owned_window.h"
#include "page_calls.h"
#include "page_openings.h"
#include "session.h"
#include "startup.h"
#include "sysinfo.h"
#include "toolblock_writer.h"
#include "toolparam.h"
#include "trust.h"
#include "url_capture.h"
#include "web_helpers.h"
#include "window_manager.h"

using namespace nubilo::test;

namespace {

// The shipped page has loaded its scripts and holds the bridge.
bool Ready(QWebEnginePage* page, const std::source_location& where = std::source_location::current()) {
    return WaitJs(page, "typeof nubiloCall === 'function' && typeof QWebChannel !== 'undefined'", 15000,
                  where) &&
           WaitUntil(
               "bridge offered", [&] { return HasBridge(page); }, 20000, where);
}

// Calls a bridge slot from the page with the given argument list (script text) and waits for
// its answer.
QVariant Call(QWebEnginePage* page, const QString& slot, const QString& args = {},
              const std::source_location& where = std::source_location::current()) {
    RunJs(page,
          QString("window.done = false; nubiloCall(%1%2%3).then(function (r) { window.result = r; "
                  "window.done = true; }); true")
              .arg(webshell::JsString(slot), args.isEmpty() ? "" : ", ", args),
          15000, where);
    if (!WaitJs(page, "window.done === true", 20000, where)) return {};
    return RunJs(page, "window.result", 15000, where);
}

QString LogText() {
    return LogLines("h5channel").join('\n');
}

// Rejects the first Browser that shows, from inside its modal loop, and notes its parent.
class ModalCloser : public QObject {
public:
    ModalCloser() { qApp->installEventFilter(this); }
    ~ModalCloser() override { qApp->removeEventFilter(this); }
    QWidget* parent = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* browser = qobject_cast<Browser*>(watched);
        if (browser && event->type() == QEvent::Show && !parent) {
            parent = browser->parentWidget();
            QTimer::singleShot(0, browser, &QDialog::reject);
        }
        return false;
    }
};

}  // namespace

class TestH5Channel : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeMainWindow> main_;
    WindowPages pages_;

    // Starts a call of `page` (PageWindowCall's arguments); its answer is read later.
    static void StartCall(QWebEnginePage* page, const QString& args) {
        RunJs(page,
              QString("window.__opened = null; nubiloCall(%1).then(r => { window.__opened = r; }); true")
                  .arg(args));
    }

    // A pop-up window over no parent, shown, its page loaded with the bridge.
    H5Widget* Open(const QString& fragment = "#/wiki") {
        auto* window = new H5Widget("t", "webui/index.html" + fragment, 0, nullptr);
        window->show();
        Ready(window->view()->page());
        return window;
    }

    // The pop-up windows the bridge opened over the main window.
    QList<H5Widget*> Opened() const { return main_->widget->findChildren<H5Widget*>(); }

    void CloseOpened() {
        for (H5Widget* window : Opened()) delete window;
    }

private slots:
    void initTestCase() {
        nubilo::standin::RemoveToolBlock();
        zoru::SetPrivateIniInt("log_level", 0);
        zoru::Init("h5channel.log");
        InstallPlayerHooks();
        UseSourceWebUi();
        main_ = std::make_unique<FakeMainWindow>();
        main_->widget->resize(1000, 700);
        main_->widget->show();
        QVERIFY(InstallFakeHelperTool(NUBILO_FAKE_STEAM_MAIN));
        QVERIFY(pages_.Start(true));
    }
    void cleanupTestCase() {
        CloseOpened();
        main_.reset();
        nubilo::standin::RemoveToolBlock();
    }
    void init() {
        zoru::detail::ResetLineBudgets();
        main_->exists = true;
        main_->Take();
        CloseOpened();
    }

    // Each bridge's own page-callable slots, in order. The overrides of the base's slots are no
    // second slots, so the page reaches them through the base's (virtual) ones.
    void ownSlots_data() {
        QTest::addColumn<const QMetaObject*>("meta");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("pop-up bridge") << &MyH5Channel::staticMetaObject
                                       << QStringList{"close",
                                                      "close2",
                                                      "close3",
                                                      "close4",
                                                      "add_shared_script",
                                                      "get_deviceId",
                                                      "save_data",
                                                      "get_data",
                                                      "delete_data",
                                                      "notify",
                                                      "open_new_window",
                                                      "open_new_window",
                                                      "open_new_window",
                                                      "open_new_window",
                                                      "make_window_transparent",
                                                      "save_userinfo",
                                                      "kill_steam",
                                                      "call_steam",
                                                      "get_game_arguments"};
        QTest::newRow("game page bridge") << &MyChannel::staticMetaObject
                                          << QStringList{"zoru_game_resolutions",
                                                         "zoru_latency",
                                                         "zoru_cloud_id",
                                                         "zoru_first_frame_arrived",
                                                         "zoru_nubigame_notice",
                                                         "zoru_nubigame_error",
                                                         "close",
                                                         "get_data",
                                                         "save_data",
                                                         "delete_data",
                                                         "notify",
                                                         "open_new_window",
                                                         "get_tables",
                                                         "db_exec",
                                                         "kill_steam",
                                                         "call_steam",
                                                         "get_game_arguments",
                                                         "notify_game_status",
                                                         "notify_game_error",
                                                         "request_quit",
                                                         "switch_fullscreen"};
    }
    void ownSlots() {
        QFETCH(const QMetaObject*, meta);
        QFETCH(QStringList, expected);
        QStringList names;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Public)
                names << QString::fromLatin1(method.name());
        }
        QCOMPARE(names, expected);
    }

    // The four forms of open_new_window, as the page calls them.
    void openNewWindow_data() {
        QTest::addColumn<QString>("args");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("title");
        QTest::newRow("five arguments")
            << "7, 'webui/index.html#/wiki', 500, 400, '帮助'" << QSize(500, 400) << "帮助";
        QTest::newRow("four arguments") << "7, 'webui/index.html#/wiki', 500, 400" << QSize(500, 400) << "";
        QTest::newRow("three arguments") << "7, 'webui/index.html#/wiki', 500" << QSize(500, 320) << "";
        QTest::newRow("two arguments") << "7, 'webui/index.html#/wiki'" << QSize(480, 320) << "";
    }
    void openNewWindow() {
        QFETCH(QString, args);
        QFETCH(QSize, size);
        QFETCH(QString, title);
        Owned page(Open());
        Call(page.page(), "open_new_window", args);
        QVERIFY(WaitUntil("window opened",
                          [&] { return Opened().size() == 1 && Opened().first()->isVisible(); }));
        H5Widget* window = Opened().first();
        QCOMPARE(window->parentWidget(), main_->widget.get());
        QCOMPARE(window->size(), size);
        QCOMPARE(window->widget_type(), 7);
        QCOMPARE(window->title_content(), title);
        QCOMPARE(window->windowTitle(), title);
        QVERIFY(LogText().contains("open_new_window url->webui/index.html#/wiki"));
    }

    // Type 0 starts the guest login; type 6 opens nothing in the single-game edition.
    void specialTypes() {
        Owned page(Open());
        Call(page.page(), "open_new_window", "0, 'webui/index.html#/login', 600, 500, 'x'");
        QVERIFY(WaitUntil("guest login", [&] { return main_->calls.contains("GuestLogin()"); }));
        QVERIFY(Opened().isEmpty());

        const int edition = zoru::app_type;
        zoru::app_type = 4;
        Call(page.page(), "open_new_window", "6, 'webui/index.html#/wiki', 600, 500");
        Idle(300);
        QVERIFY(Opened().isEmpty());
        zoru::app_type = edition;
        Call(page.page(), "open_new_window", "6, 'webui/index.html#/wiki', 600, 500");
        QVERIFY(WaitUntil("type 6 opened", [&] { return Opened().size() == 1; }));
        QCOMPARE(Opened().first()->widget_type(), 6);
    }

    // Type 5 loads unseen and goes after its lifetime, also when it has closed itself first.
    void hiddenWindow_data() {
        QTest::addColumn<bool>("closes_itself");
        QTest::newRow("left to its time") << false;
        QTest::newRow("closed itself") << true;
    }
    void hiddenWindow() {
        QFETCH(bool, closes_itself);
        // Closing itself, it outlives the test's own deadlines: only the page's call may end it.
        MyH5Channel::hidden_window_lifetime_ms = closes_itself ? 60000 : 1500;
        Owned page(Open());
        Call(page.page(), "open_new_window", "5, 'webui/index.html#/wiki', 600, 500");
        QVERIFY(WaitUntil("hidden window made", [&] { return Opened().size() == 1; }));
        H5Widget* hidden = Opened().first();
        QSignalSpy gone(hidden, &QObject::destroyed);
        const QUrl url(zoru::AdjustUrlCopy("webui/index.html#/wiki"));
        LoadWatch loads(hidden->view()->page());
        QVERIFY(!hidden->isVisible());
        if (!closes_itself) {
            // Its time may run out before its page has loaded on a busy machine: only the request.
            const QUrl requested = hidden->view()->page()->requestedUrl();
            QVERIFY2(SameAddress(requested, url) && requested.fragment() == url.fragment(),
                     qPrintable(requested.toString()));
        } else {
            QVERIFY(loads.Wait(url));
            QVERIFY(Ready(hidden->view()->page()));
            RunJs(hidden->view()->page(), "nubiloCall('close'); true");
        }
        QVERIFY(WaitSignal("hidden window gone", gone, 1, 20000));
        QVERIFY(!closes_itself || main_->widget->findChildren<H5Widget*>().isEmpty());
        Idle(100);
        MyH5Channel::hidden_window_lifetime_ms = 5000;
    }

    // Before the main window exists the openers only log.
    void noMainWindow() {
        Owned page(Open());
        main_->exists = false;
        Call(page.page(), "open_new_window", "7, 'webui/index.html#/nothing', 600, 500");
        Call(page.page(), "open_new_window", "0, 'webui/index.html#/nothing'");
        Call(page.page(), "open_window", R"('{"url": "index.html"}')");
        Idle(300);
        QVERIFY(Opened().isEmpty());
        QVERIFY(main_->widget->findChildren<Browser*>().isEmpty());
        QVERIFY(main_->calls.isEmpty());
        QVERIFY(LogText().contains("open_new_window url->webui/index.html#/nothing"));
        QVERIFY(LogText().contains(R"(open_window: {"url": "index.html"})"));
    }

    // The page reaches this bridge's open_window: the Browser goes over the main window. It runs
    // modally, so it is answered from inside its own loop, once shown.
    void openWindowOverMainWindow() {
        QWidget other_parent;
        auto* window = new H5Widget("t", "webui/index.html#/wiki", 0, &other_parent);
        Owned page(window);
        window->show();
        QVERIFY(Ready(page.page()));
        ModalCloser closer;
        const QString config = QString(R"({"url": %1})").arg(webshell::JsString("webui/index.html#/wiki"));
        RunJs(page.page(), QString("nubiloCall('open_window', %1); true").arg(webshell::JsString(config)));
        QVERIFY(WaitUntil("browser shown and closed", [&] { return closer.parent != nullptr; }));
        QCOMPARE(closer.parent, main_->widget.get());
    }

    // The user data store: a saved "userInfo" makes its user the session's, and a guest marks the
    // session as a guest's (the main window's flag, or the login dialog's before it exists);
    // save_userinfo only stores.
    void userData_data() {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("main_window");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("dialog_guest");
        QTest::newRow("guest") << "save_data"
                               << R"({"userId":"0"})" << true << "0" << QStringList{"guest"} << false;
        QTest::newRow("no userId") << "save_data"
                                   << R"({"nickname":"n"})" << true << "0" << QStringList{"guest"} << false;
        QTest::newRow("user") << "save_data"
                              << R"({"userId":"77"})" << true << "77" << QStringList{} << false;
        QTest::newRow("guest at login") << "save_data"
                                        << R"({"userId":"0"})" << false << "0" << QStringList{} << true;
        QTest::newRow("not JSON") << "save_data"
                                  << "{userId" << true << "55" << QStringList{} << false;
        QTest::newRow("save_userinfo") << "save_userinfo"
                                       << R"({"userId":"0"})" << true << "55" << QStringList{} << false;
    }
    void userData() {
        QFETCH(QString, slot);
        QFETCH(QString, value);
        QFETCH(bool, main_window);
        QFETCH(QString, uid);
        QFETCH(QStringList, calls);
        QFETCH(bool, dialog_guest);
        zoru::SetRecordText(g_game_arguments.uid, "55");
        g_guest_login = false;
        main_->exists = main_window;
        Owned page(Open());
        const QString args =
            slot == "save_data" ? "'userInfo', " + webshell::JsString(value) : webshell::JsString(value);
        Call(page.page(), slot, args);
        QCOMPARE(QString::fromStdString(zoru::RecordText(g_game_arguments.uid)), uid);
        QCOMPARE(main_->Take(), calls);
        QCOMPARE(g_guest_login, dialog_guest);
        QCOMPARE(Call(page.page(), "get_data", "'userInfo'").toString(), value);
        g_guest_login = false;
    }

    // A key never stored, and one deleted, read as the empty text.
    void dataDeleted() {
        Owned page(Open());
        QCOMPARE(Call(page.page(), "get_data", "'never'").toString(), QString());
        Call(page.page(), "save_data", "'h5key', '值'");
        QCOMPARE(Call(page.page(), "get_data", "'h5key'").toString(), QString("值"));
        Call(page.page(), "delete_data", "'h5key'");
        QCOMPARE(Call(page.page(), "get_data", "'h5key'").toString(), QString());
    }

    // notify reaches the account events: quit and restart asks the main window to quit.
    void notifyEvent() {
        Owned page(Open());
        Call(page.page(), "notify", "8, '{}'");
        QCOMPARE(main_->Take(), QStringList{"RequestQuit(false,true)"});
    }

    // Eight keys in this order, every value a string.
    void systemInfo() {
        Owned page(Open());
        const QString info = Call(page.page(), "get_system_info").toString();
        const QStringList keys{"device_id", "version", "channel",     "os_version",
                               "brand",     "model",   "screen_size", "network_type"};
        const QJsonObject object = QJsonDocument::fromJson(info.toUtf8()).object();
        QCOMPARE(object.keys().size(), keys.size());
        qsizetype at = 0;
        for (const QString& key : keys) {
            QVERIFY2(object.value(key).isString(), qPrintable(key));
            const qsizetype found = info.indexOf("\"" + key + "\"");
            QVERIFY2(found > at, qPrintable(key));
            at = found;
        }
        QVERIFY(info.contains("\n    \""));  // the property tree's pretty form
    }

    void intVar_data() {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("result");
        QTest::newRow("WK-12") << "WK-12"
                               << "is_cybercafe" << 1;
        QTest::newRow("wk- exactly") << "wk-"
                                     << "is_cybercafe" << 1;
        QTest::newRow("wk") << "wk"
                            << "is_cybercafe" << 0;
        QTest::newRow("zy-gw003") << "zy-gw003"
                                  << "is_cybercafe" << 0;
        QTest::newRow("game_id") << "zy-gw003"
                                 << "game_id" << 1234;
        QTest::newRow("GAME_ID") << "zy-gw003"
                                 << "GAME_ID" << -1;
        QTest::newRow("other") << "zy-gw003"
                               << "other" << -1;
    }
    void intVar() {
        QFETCH(QString, channel);
        QFETCH(QString, name);
        QFETCH(int, result);
        nubilo::standin::ToolBlockFields fields;
        fields.channel = channel.toStdString();
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        g_game_arguments.game_id = 1234;
        Owned page(Open());
        QCOMPARE(Call(page.page(), "get_int_var", webshell::JsString(name)).toInt(), result);
    }

    void strVar_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("icon");
        QTest::addColumn<QString>("result");
        QTest::newRow("no icon") << "game_ico" << false << "icons/default.ico";
        QTest::newRow("icon") << "game_ico" << true << "icons/1234.ico";
        QTest::newRow("other name") << "game_icon" << true << "";
    }
    void strVar() {
        QFETCH(QString, name);
        QFETCH(bool, icon);
        QFETCH(QString, result);
        g_game_arguments.game_id = 1234;
        const QString path = DataDir() + "/icons/1234.ico";
        QDir().mkpath(DataDir() + "/icons");
        if (icon) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QFile::remove(path);
        }
        Owned page(Open());
        QCOMPARE(Call(page.page(), "get_str_var", webshell::JsString(name)).toString(), result);
    }

    // The overrides that answer as the base does.
    void sameAsBase() {
        UrlCapture capture;
        Owned page(Open());
        QVERIFY(!Call(page.page(), "is_test").toBool());
        nubilo::standin::ToolBlockFields block;
        block.test = true;
        QVERIFY(nubilo::standin::WriteToolBlock(block));
        const bool in_test_mode = Call(page.page(), "is_test").toBool();
        // The process keeps the block mapped: clear the flag in place before it goes.
        block.test = false;
        QVERIFY(nubilo::standin::WriteToolBlock(block));
        nubilo::standin::RemoveToolBlock();
        QVERIFY(in_test_mode);
        Call(page.page(), "set_ini_str", "'h5/key', '值'");
        QCOMPARE(QString::fromStdString(zoru::GetIniStr("h5/key", "", "")), QString("值"));
        Call(page.page(), "open_url", "'http://127.0.0.1:9/page'");
        QCOMPARE(capture.urls, QList<QUrl>{QUrl("http://127.0.0.1:9/page")});
        Call(page.page(), "log", "2, '页面日志'");
        QVERIFY(LogText().contains("|info|H5|页面日志"));
        QCOMPARE(Call(page.page(), "get_deviceId").toString(), QString::fromStdString(zoru::GetDeviceId()));
    }

    // A page calling its bridge in a loop: a few lines a second reach the log, whichever slots it
    // calls (one budget for all of them), and every line left out is counted in a later one. A
    // `log` line every 100 ms after the loop carries the last count.
    void pageLinesBounded_data() {
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("calls");
        QTest::addColumn<int>("lines_per_call");
        const QString log = "nubiloCall('log', 2, m + i)";
        const QString notify = "nubiloCall('notify', 99, JSON.stringify({m: m + i}))";
        QTest::newRow("log within the budget") << log << 10 << 1;
        QTest::newRow("log flood") << log << 3000 << 1;
        QTest::newRow("notify flood") << notify << 3000 << 1;
        // A link that is not a web address: logged, refused, nothing opened.
        QTest::newRow("open_url flood") << "nubiloCall('open_url', 'mailto:' + m + i)" << 1500 << 2;
        QTest::newRow("log and notify share one budget")
            << QString("i % 2 ? %1 : %2").arg(log, notify) << 3000 << 1;
    }
    void pageLinesBounded() {
        QFETCH(QString, call);
        QFETCH(int, calls);
        QFETCH(int, lines_per_call);
        const QString mark = QString("~%1~").arg(QString(QTest::currentDataTag()).replace(' ', '_'));
        Owned page(Open());
        QElapsedTimer timer;
        timer.start();
        RunJs(page.page(), nubilo::test::PageLoopScript(call, calls, mark));
        nubilo::test::LoopLines lines;
        QVERIFY(nubilo::test::WaitPageLoopLines("h5channel", mark, calls, lines));
        // Each line left out before the first one after the loop (those after it among them) is
        // counted in it or before.
        const int total = calls * lines_per_call;
        QCOMPARE(lines.counted, total - lines.written + lines.after - calls);
        if (total <= zoru::kPageLinesPerSecond) {
            QCOMPARE(lines.written, total);
            return;
        }
        // One budget a second for every slot: a budget of each slot's own would write more.
        const qint64 seconds = timer.elapsed() / 1000 + 2;
        QVERIFY2(lines.written <= zoru::kPageLinesPerSecond * seconds,
                 qPrintable(QString("%1 lines in %2 s").arg(lines.written).arg(seconds)));
    }

    // A pop-up page calling what opens something in a loop: one window of the page at a time,
    // a few hidden windows, a few hand-offs to the browser a second (the page's own window.open
    // too); the rest answered as refused, and the page answering after.
    void pageOpenings_data() {
        using Answers = LoopBound::Answers;
        AddPageLoopColumns();
        QTest::newRow("open_window") << "nubiloCall('open_window', JSON.stringify({url: 'about:blank'}))" << 1
                                     << 1 << false << Answers::Opened;
        QTest::newRow("open_window bad")
            << "nubiloCall('open_window', 'not json')" << 0 << 0 << false << Answers::ConfigError;
        QTest::newRow("open_new_window 7") << "nubiloCall('open_new_window', 7, 'about:blank', 400, 300)" << 1
                                           << 1 << false << Answers::Opened;
        QTest::newRow("open_new_window 5 (hidden)")
            << "nubiloCall('open_new_window', 5, 'about:blank', 400, 300)" << 0 << webshell::kPageHiddenAtOnce
            << false << Answers::Opened;
        QTest::newRow("open_url") << "nubiloCall('open_url', 'http://127.0.0.1:9/u' + i)" << 0 << 0 << true
                                  << Answers::Opened;
        // The page's own new windows (no bridge): each waits for the engine's answer, so 40.
        QTest::newRow("window.open") << "(i < 40 && window.open('http://127.0.0.1:9/w' + i), 'opened')" << 0
                                     << 0 << true << Answers::Any;
    }
    void pageOpenings() {
        QFETCH(QString, call);
        const LoopBound bound = PageLoopBound();
        MyH5Channel::hidden_window_lifetime_ms = 1500;
        Owned page(Open());
        UrlCapture capture;
        OpenedWindows windows;
        PageLoop loop;
        const bool answered = RunPageLoop(page.page(), call, 150, windows, loop);
        const bool gone = WaitUntil(
            "what the loop opened closed or gone", [&] { return windows.AliveNow() == 0; }, 60000);
        MyH5Channel::hidden_window_lifetime_ms = 5000;
        QVERIFY(answered && gone);
        // A hand-off lands after the call that made it: on a busy machine after the loop.
        if (bound.hand_offs)
            QVERIFY(WaitUntil(
                "the first hand-off", [&] { return capture.urls.size() >= 1; }, 60000));
        CheckPageLoop(loop, windows, capture.urls.size(), bound);
        if (QTest::currentTestFailed()) return;
        QVERIFY(Call(page.page(), "is_test").isValid());
    }

    // A window a pop-up page opened (a pop-up page window, a Browser), showing our page or another
    // site's (no bridge), closed by the user's Escape through the display or by its page's
    // window.close(); the page's window bound comes back, so its next window opens.
    void closedByUser_data() { AddClosedByUserRows("1"); }
    void closedByUser() {
        NUBILO_WINDOW_MANAGER_ROW(window_manager);
        Owned page(Open());
        CheckClosedByUser(
            pages_, [&](const QString& args) { StartCall(page.page(), args); },
            [&] { return RunJs(page.page(), "window.__opened").toString(); });
    }

    // A pop-up page that opens its own window as it loads, shown in such a window: the windows
    // stand at the program's bound, the next call answered as refused and logged; closing the
    // newest lets the one below open another.
    void chain() {
        Owned page(Open());
        WindowChain chain;
        QVERIFY(DriveWindowChain([&] { StartCall(page.page(), PageWindowCall("1", pages_.Own("?open=1"))); },
                                 WindowChainCap(), chain));
        CheckWindowChain(chain, "1", LogLines("h5channel"));
    }

    // A page's own new window with a long address: the line names it cut, with its length.
    void newWindowAddressCut() {
        zoru::detail::ResetLineBudgets();
        Owned page(Open());
        UrlCapture capture;
        const int length = 60000;
        RunJs(page.page(), QString("window.open('http://127.0.0.1:9/' + 'a'.repeat(%1)); true").arg(length));
        QVERIFY(WaitUntil("handed to the browser", [&] { return capture.urls.size() == 1; }));
        const QStringList lines = LogLines("h5channel").filter("打开链接：http://127.0.0.1:9/aaa");
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.last().size() < 2000, qPrintable(QString::number(lines.last().size())));
        QVERIFY(lines.last().contains(QString("(共%1字节)").arg(length + 19)));
    }

    // Every close slot closes the window; close4 ignores its argument.
    void closeSlots_data() {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("args");
        QTest::newRow("close") << "close"
                               << "";
        QTest::newRow("close2") << "close2"
                                << "";
        QTest::newRow("close3") << "close3"
                                << "";
        QTest::newRow("close4") << "close4"
                                << "'anything'";
    }
    void closeSlots() {
        QFETCH(QString, slot);
        QFETCH(QString, args);
        auto* window = Open();
        QSignalSpy closed(window, &H5Widget::CloseSignal);
        QSignalSpy gone(window, &QObject::destroyed);
        RunJs(window->view()->page(), QString("nubiloCall(%1%2%3); true")
                                          .arg(webshell::JsString(slot), args.isEmpty() ? "" : ", ", args));
        QVERIFY(WaitSignal("window gone", gone));
        QCOMPARE(closed.size(), 1);
    }

    // The shared script reaches the main window with " 脚本" added, and the window closes.
    void sharedScript() {
        auto* window = Open();
        QSignalSpy gone(window, &QObject::destroyed);
        RunJs(window->view()->page(), "nubiloCall('add_shared_script', 3, '加速'); true");
        QVERIFY(WaitSignal("window gone", gone));
        QCOMPARE(main_->Take(), QStringList{"AddSharedScript(3,加速 脚本)"});
        QVERIFY(LogText().contains("---MyH5Channel::add_shared_script---3---加速"));
    }

    // The page makes its window an overlay that stays visible and lets clicks through.
    void transparent() {
        Owned page(Open());
        Call(page.page(), "make_window_transparent");
        QVERIFY(page->isVisible());
        QVERIFY(page->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(LogText().contains("make_window_transparent class m_parent name is:H5Widget"));
    }

    // A result of a pop-up page's call reaches the listed Browser pages, not the calling page;
    // kill_steam ends nothing here, so the run ends by its limit.
    void helperToolResult() {
        Browser browser(nullptr, QString(R"({"url": %1})").arg(webshell::JsString("webui/index.html#/wiki")));
        browser.show();
        QVERIFY(WaitJs(browser.view()->page(), "window.nubiloEvents !== undefined", 15000));
        Owned page(Open());
        RunJs(page.page(), "nubiloCall('call_steam', 'json', 'pw', '3', '4', '5', '6', '5', '8', 10); true");
        QVERIFY(WaitJs(browser.view()->page(), "window.nubiloEvents.length === 1", 15000));
        QCOMPARE(RunJs(browser.view()->page(), "window.nubiloEvents[0].event").toString(),
                 QString("steamGetFreeGameResult"));
        QCOMPARE(RunJs(browser.view()->page(), "window.nubiloEvents[0].data.name").toString(),
                 QString("张三"));
        QCOMPARE(HelperToolRuns().size(), 1);

        RunJs(page.page(), "nubiloCall('call_steam', 'sleep', 'pw', '3', '4', '5', '6', '1', '8', 1); true");
        QVERIFY(WaitUntil("tool started", [&] { return HelperToolRuns().size() == 2; }));
        Call(page.page(), "kill_steam");
        QVERIFY(WaitJs(browser.view()->page(), "window.nubiloEvents.length === 2", 15000));
        QCOMPARE(RunJs(browser.view()->page(), "window.nubiloEvents[1].data.message").toString(),
                 QString("process timeout"));
        QCOMPARE(RunJs(page.page(), "window.nubiloEvents.length").toInt(), 0);
    }

    // The game page bridge runs the same tool: its result reaches the listed pages, not the game page.
    void gamePageHelperTool() {
        Browser browser(nullptr, QString(R"({"url": %1})").arg(webshell::JsString("webui/index.html#/wiki")));
        browser.show();
        QVERIFY(WaitJs(browser.view()->page(), "window.nubiloEvents !== undefined", 15000));
        Window game;
        QVERIFY(qobject_cast<MyChannel*>(game.channel()));
        QVERIFY(LoadAndWait(game.view, QUrl(zoru::AdjustUrlCopy("webui/gameplay/index.html#/"))));
        QVERIFY(Ready(game.page()));
        const int runs = HelperToolRuns().size();
        RunJs(game.page(), "nubiloCall('call_steam', 'text', 'pw', '3', '4', '5', '6', '', '8', 10); true");
        QVERIFY(WaitJs(browser.view()->page(), "window.nubiloEvents.length === 1", 15000));
        QCOMPARE(RunJs(browser.view()->page(), "window.nubiloEvents[0].event").toString(),
                 QString("steamLoginResult"));
        QCOMPARE(RunJs(browser.view()->page(), "typeof window.nubiloEvents[0].data").toString(),
                 QString("string"));
        QCOMPARE(HelperToolRuns().size(), runs + 1);
        Call(game.page(), "kill_steam");
        QVERIFY(LogText().contains("没有Service，不能终止python进程"));
        QCOMPARE(RunJs(game.page(), "window.nubiloEvents.length").toInt(), 0);
    }
};

NUBILO_TEST_MAIN(TestH5Channel)
#include "tst_h5channel.moc"
