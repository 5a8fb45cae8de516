// The launcher's store page keeps the bridge to itself: `navigate` to a page of another origin
// (another host, or another port of the stand-in's host in test mode) gives that page no
// transport and the launcher stays up; the way back ends on the store with the bridge; the
// store page may take the screen on a user's click; a window of the store page signs the user in
// through the stand-in's passport page.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWindow>

#include <functional>
#include <memory>

#include "browser.h"
#include "browserdialog.h"
#include "config.h"
#include "download.h"
#include "generalchannel.h"
#include "hooks.h"
#include "hosts.h"
#include "isolation.h"
#include "log.h"
#include "mainthread.h"
#include "mainwindow.h"
#include "mychannel.h"
#include "msgbox_answer.h"
#include "mywebengineview.h"
#include "page_server.h"
#include "page_wait.h"
#include "portslock.h"
#include "repairdialog.h"
#include "routes.h"
#include "standin.h"
#include "startup.h"
#include "toolblock_writer.h"
#include "trust.h"
#include "userdata.h"

#include "wait.h"
#include "window_manager.h"

#include "../common/log_lines.h"

using nubilo::test::WaitActive;
using nubilo::test::WaitJs;
using nubilo::test::WaitOn;
using nubilo::test::WaitUntil;

namespace {

// Reports what the page sees on load and a second later; a transport it finds gets the
// channel's first message, which ended the launcher before.
const char* const kForeignHtml = R"(<html><head><title>foreign</title></head><body>foreign<script>
function report(when) {
    var seen = typeof qt !== 'undefined' && !!qt && !!qt.webChannelTransport;
    new Image().src = '/report?tag=' + new URLSearchParams(location.search).get('tag') + '&qt=' + seen +
        '&when=' + when + '&n=' + Math.random();
    return seen;
}
if (report('load')) { try { qt.webChannelTransport.send(JSON.stringify({type: 3, id: 0})); } catch (e) {} }
setTimeout(function () { report('late'); }, 1000);
</script></body></html>)";

QVariant Eval(QWebEnginePage* page, const QString& js) {
    return nubilo::test::TryJs(page, js).value_or(QVariant());
}

bool SeesTransport(QWebEnginePage* page) {
    return Eval(page, "typeof qt !== 'undefined' && !!qt && !!qt.webChannelTransport").toBool();
}

// The store answers a call through the bridge.
bool StoreAnswers(QWebEnginePage* page) {
    Eval(page, "document.title = 'asking'; nubiloCall('is_test').then(function (r) { document.title = 'answer:' + r; })");
    WaitOn(page, &QWebEnginePage::titleChanged, [&] { return page->title().startsWith("answer:"); });
    return page->title() == "answer:true";
}

FullScreenWindow* ShownFullScreenWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<FullScreenWindow*>(widget); window && window->isVisible()) return window;
    return nullptr;
}

}  // namespace

class TestBridgeRoads : public QObject {
    Q_OBJECT

    std::unique_ptr<nubilo::standin::StandIn> standin_;
    std::unique_ptr<nubilo::test::PageServer> server_;
    nubilo::test::PortsLock ports_;  // the fixed test ports, machine-wide
    QList<QUrlQuery> reports_;

    std::unique_ptr<MainWindow> Open() {
        auto window = std::make_unique<MainWindow>();
        window->show();
        MainWindow* raw = window.get();
        if (!WaitOn(raw->view(), &QWebEngineView::loadFinished, [raw] { return raw->page_loaded(); })) return nullptr;
        return window;
    }
    int Reports(const QString& tag, const QString& when) const {
        int count = 0;
        for (const QUrlQuery& report : reports_)
            if (report.queryItemValue("tag") == tag && report.queryItemValue("when") == when) ++count;
        return count;
    }
    bool SawTransport(const QString& tag) const {
        for (const QUrlQuery& report : reports_)
            if (report.queryItemValue("tag") == tag && report.queryItemValue("qt") != "false") return true;
        return false;
    }

private slots:
    void init() { zoru::detail::ResetLineBudgets(); }
    void initTestCase() {
        nubilo::standin::ToolBlockFields fields;
        fields.test = true;
        QVERIFY(nubilo::standin::WriteToolBlock(fields));
        zoru::Init("shop.log");
        DL_Init(nullptr);
        DL_SetMainThreadCallback(zoru::PostToMainThread);
        InstallLauncherHooks();
        standin_ = std::make_unique<nubilo::standin::StandIn>();
        QVERIFY(standin_->Listen(zoru::kApiPort) == zoru::kApiPort);
        MainWindow::end_process = [](int) {};
        const QString folder = nubilo::test::Isolation::root() + "/pages";
        QVERIFY(QDir().mkpath(folder));
        QFile page(folder + "/foreign.html");
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(kForeignHtml);
        page.close();
        server_ = std::make_unique<nubilo::test::PageServer>(folder);
        QVERIFY(server_->ok());
        connect(server_.get(), &nubilo::test::PageServer::requested, this, [this](const QUrl& path) {
            if (path.path() == "/report") reports_ << QUrlQuery(path);
        });
    }
    void cleanupTestCase() {
        standin_.reset();
        nubilo::standin::RemoveToolBlock();
    }

    // From the store, `navigate` to another origin and back again.
    void navigateAndBack_data() {
        QTest::addColumn<bool>("other_host");
        QTest::newRow("another host") << true;
        QTest::newRow("another port of the stand-in's host") << false;
    }
    void navigateAndBack() {
        QFETCH(bool, other_host);
        const QString tag = other_host ? "host" : "port";
        const QUrl foreign = other_host ? server_->otherUrl("foreign.html?tag=" + tag)
                                        : server_->url("foreign.html?tag=" + tag);
        QVERIFY(!webshell::IsTrustedUrl(foreign));
        std::unique_ptr<MainWindow> window = Open();
        QVERIFY(window);
        QWebEnginePage* page = window->view()->page();
        const QUrl home = page->url();
        QVERIFY(SeesTransport(page));
        Eval(page, "nubiloCall('navigate', " + webshell::JsString(foreign.toString()) + ")");
        QVERIFY(WaitOn(server_.get(), &nubilo::test::PageServer::requested, [&] { return Reports(tag, "late") >= 1; }));
        QVERIFY(!SawTransport(tag));
        QVERIFY(!SeesTransport(page));
        // The way back (a web page cannot link to a file): the program takes the view home.
        window->view()->channel()->navigate(home.toString());
        QVERIFY(WaitOn(page, &QWebEnginePage::loadFinished, [&] { return page->url() == home && SeesTransport(page); }));
        QVERIFY(StoreAnswers(page));
    }

    // The store page calling its bridge in a loop: its calls' lines share the process's one
    // budget with its `log` lines, and every line left out is counted in a later one.
    void pageLinesBounded_data() {
        QTest::addColumn<QString>("call");
        const QString notify = "nubiloCall('notify', 99, JSON.stringify({m: m + i}))";
        QTest::newRow("notify flood") << notify;
        QTest::newRow("notify and log share one budget") << "i % 2 ? nubiloCall('log', 2, m + i) : " + notify;
    }
    void pageLinesBounded() {
        QFETCH(QString, call);
        constexpr int kCalls = 3000;
        const QString mark = QString("~%1~").arg(QString(QTest::currentDataTag()).replace(' ', '_'));
        // The store's own line on its game list shares the budget: it is in before the loop.
        const int listed = nubilo::test::CountLogMessages("shop", "H5|游戏列表");
        std::unique_ptr<MainWindow> window = Open();
        QVERIFY(window);
        QVERIFY(WaitUntil("the store's game list",
                          [&] { return nubilo::test::CountLogMessages("shop", "H5|游戏列表") > listed; }));
        QElapsedTimer timer;
        timer.start();
        QVERIFY(Eval(window->view()->page(), nubilo::test::PageLoopScript(call, kCalls, mark)).toBool());
        nubilo::test::LoopLines lines;
        QVERIFY(nubilo::test::WaitPageLoopLines("shop", mark, kCalls, lines));
        QCOMPARE(lines.counted, kCalls - lines.written + lines.after - kCalls);
        const qint64 seconds = timer.elapsed() / 1000 + 2;
        QVERIFY2(lines.written <= zoru::kPageLinesPerSecond * seconds,
                 qPrintable(QString("%1 lines in %2 s").arg(lines.written).arg(seconds)));
    }

    // Full screen on a user's click: the store page, which asks with the opaque origin
    // "file:///", gets it, on the whole screen. A box that comes up meanwhile (the exit prompt)
    // is not hidden under it: the page leaves full screen first; Escape still ends the next one.
    void fullScreen_data() { nubilo::test::AddWindowManagerRows(); }
    void fullScreen() {
        NUBILO_WINDOW_MANAGER_ROW(window_manager);
        std::unique_ptr<MainWindow> window = Open();
        QVERIFY(window);
        // A user clicks a window the display shows: one the manager maps and focuses only after
        // the click takes the keyboard from the full screen, as switching to it does.
        QVERIFY(nubilo::test::WaitActive("the store's window active", window.get()));
        QWebEnginePage* page = window->view()->page();
        Eval(page,
             "var cover = document.createElement('div');"
             "cover.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:100%;z-index:2147483647';"
             "cover.addEventListener('click', function () {"
             "  document.documentElement.requestFullscreen().then(function () { document.title = 'full'; },"
             "    function () { document.title = 'refused'; }); });"
             "document.body.appendChild(cover);");
        // A click through the window system's path, which the engine counts as the user's.
        const auto enter = [&] {
            QWindow* handle = window->windowHandle();
            QVERIFY(handle);
            Eval(page, "document.title = 'asking'");
            const QPoint at = window->view()->mapTo(window.get(), QPoint(200, 200));
            QTest::mouseMove(handle, at);
            QTest::mouseClick(handle, Qt::LeftButton, {}, at);
            QVERIFY(WaitOn(page, &QWebEnginePage::titleChanged, [&] { return page->title() == "full"; }));
            QVERIFY(ShownFullScreenWindow());
            QCOMPARE(ShownFullScreenWindow()->geometry(), window->screen()->geometry());
        };
        enter();
        if (QTest::currentTestFailed()) return;
        // The main window's scripts reach the page while it is in full screen.
        window->RunJavaScript("document.title = 'heard'");
        QVERIFY(WaitOn(page, &QWebEnginePage::titleChanged, [&] { return page->title() == "heard"; }));

        zoru::SetIniInt("prompt_on_exit", 1, "");
        bool covered = true;
        nubilo::test::MsgBoxAnswers answers({nubilo::test::MsgBoxAnswers::Action::Good});
        answers.on_box = [&] { covered = ShownFullScreenWindow() != nullptr; };
        window->OnBeforeExit(false);
        QCOMPARE(answers.seen.size(), 1);
        QVERIFY(!covered);
        QVERIFY(WaitUntil([&] { return window->isVisible(); }, 20000));
        QVERIFY(WaitJs(page, "document.fullscreenElement === null"));

        // A plain window of the launcher (the repair window) leaves full screen too, and the window
        // manager stacks it above the main window.
        enter();
        if (QTest::currentTestFailed()) return;
        static_cast<MyChannel*>(window->view()->channel())->repair();
        QPointer<RepairDialog> repair;
        QVERIFY(WaitUntil(
            [&] {
                repair = window->findChild<RepairDialog*>();
                return repair && repair->isVisible();
            },
            20000));
        QVERIFY(WaitUntil([&] { return !ShownFullScreenWindow() && window->isVisible(); }, 20000));
        QVERIFY(WaitJs(page, "document.fullscreenElement === null"));
        QFETCH(bool, with_manager);
        if (with_manager)
            QVERIFY(WaitUntil(
                [&] { return repair && nubilo::test::WindowManager::StackedAbove(repair, window.get()); },
                20000));
        if (repair) repair->close();

        enter();
        if (QTest::currentTestFailed()) return;
        FullScreenWindow* full = ShownFullScreenWindow();
        QVERIFY(WaitActive("full-screen window active", full));
        QTest::keyClick(full->windowHandle(), Qt::Key_Escape);
        QVERIFY(WaitOn(page, &QWebEnginePage::fullScreenRequested, [] { return !ShownFullScreenWindow(); }));
    }

    // The passport's login page in a window of the store page, served over https with the build's
    // test certificate: let through in test mode, the page gets the bridge, and its login stores
    // the user and closes the window.
    void passportLogin() {
        namespace routes = nubilo::standin;
        routes::StandIn passport;
        QVERIFY(nubilo::test::WaitUntil(
            [&] { return routes::ListenPassport(passport, zoru::kTestPassportPort) != 0; }, 30000));
        zoru::SetUserData("userInfo", "");
        std::unique_ptr<MainWindow> window = Open();
        QVERIFY(window);
        const QString url = QString("https://127.0.0.1:%1%2?%3")
                                .arg(zoru::kTestPassportPort)
                                .arg(routes::kPassportLoginPath, routes::kPassportLoginQuery);
        // The window runs modally inside whatever loop the test waits in: a timer drives it, and
        // closes it when the page never becomes ready, so a refusal fails instead of hanging.
        bool clicked = false;
        QTimer drive;
        connect(&drive, &QTimer::timeout, this, [&] {
            auto* dialog = window->findChild<BrowserDialog*>();
            if (!dialog || clicked) return;
            if (dialog->view()->page()->title() == "passport-ready") {
                dialog->view()->page()->runJavaScript("document.getElementById('login').click();");
                clicked = true;
            }
        });
        drive.start(50);
        QTimer give_up;
        give_up.setSingleShot(true);
        connect(&give_up, &QTimer::timeout, this, [&] {
            if (auto* dialog = window->findChild<BrowserDialog*>()) dialog->done(0);
        });
        give_up.start(20000);
        static_cast<MyChannel*>(window->view()->channel())->open_new_window(1, url, 605, 688, "登录");
        WAIT_VERIFY(clicked && !window->findChild<BrowserDialog*>(), 30000);
        QVERIFY(clicked);
        QCOMPARE(passport.Requests(routes::kPassportLoginPath).size(), 1);
        QVERIFY(QString::fromStdString(zoru::GetUserData("userInfo")).contains(routes::kStandInUser));
        QVERIFY(!nubilo::test::LogLines("shop").filter("接受测试证书：https://127.0.0.1:8096/login?").isEmpty());
    }
};

NUBILO_TEST_MAIN(TestBridgeRoads)
#include "tst_bridge_roads.moc"
