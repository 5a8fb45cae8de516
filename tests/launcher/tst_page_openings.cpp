// What the store page's calls open, with the page calling each slot in a loop: one box or window
// of the page at a time, a few hidden dialogs, a few hand-offs to the system browser a second (the
// page's own window.open too); the rest answered as refused, and the launcher answering after.
// Windows opened from windows stop at the program's bound; the user closes every one.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>

#include <cmath>
#include <memory>

#include "hosts.h"
#include "isolation.h"
#include "launcher_fixture.h"
#include "mywebengineview.h"
#include "opened_windows.h"
#include "page_openings.h"
#include "page_server.h"
#include "page_wait.h"
#include "store_page.h"
#include "url_capture.h"
#include "userdata.h"
#include "wait.h"
#include "window_manager.h"

#include "../common/log_lines.h"

using namespace nubilo::test;

namespace {

qint64 ResidentKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

}  // namespace

class TestPageOpenings : public QObject {
    Q_OBJECT

    LauncherFixture fixture_;
    std::unique_ptr<MainWindow> window_;
    WindowPages pages_;

    // Starts the store page's call; its answer is read later (the window may run modally first).
    void StartCall(const QString& args) {
        Js(*window_,
           QString("window.__answer = null; nubiloCall(%1).then(r => { window.__answer = r; }); true")
               .arg(args));
    }
    QElapsedTimer since_last_row_;  // from the end of the last row

private slots:
    void initTestCase() {
        QVERIFY(fixture_.StartStandIn({zoru::kApiPort, zoru::kTestWebPort}));
        nubilo::standin::Reply chain;
        chain.content_type = "text/html;charset=UTF-8";
        chain.body = kWindowChainPage;
        fixture_.standin().Script(WindowPages::kPath, chain, -1);
        QVERIFY(pages_.Start());
        MainWindow::end_process = [](int) {};
        window_ = ShowMainWindow();
        QVERIFY(window_);
        QVERIFY(WaitJs(window_->view()->page(),
                       "!!window.nubiloBridge && typeof window.nubiloCall === 'function'"));
        // The advice page of an ended session is no call of the page's.
        zoru::SetUserData("noAdviceModal", "true");
    }
    void cleanupTestCase() {
        // As the launcher quits: the hand-off view goes first, once no new window is on its way.
        QVERIFY(WaitUntil(
            "the hand-off view idle", [] { return !g_sys_web_view || !g_sys_web_view->Waiting(); }, 60000));
        delete g_sys_web_view;
        g_sys_web_view = nullptr;
        window_.reset();
        fixture_.Stop();
    }
    void init() { zoru::detail::ResetLineBudgets(); }

    void loop_data() {
        using Answers = LoopBound::Answers;
        AddPageLoopColumns();
        const QString blank = "JSON.stringify({url: 'about:blank'})";
        // A bad configuration is answered, no box.
        QTest::newRow("open_window bad")
            << "nubiloCall('open_window', 'not json')" << 0 << 0 << false << Answers::ConfigError;
        QTest::newRow("open_window") << QString("nubiloCall('open_window', %1)").arg(blank) << 1 << 1 << false
                                     << Answers::Opened;
        QTest::newRow("start_game2 bad")
            << R"(nubiloCall('start_game2', '{"uid":', ''))" << 1 << 1 << false << Answers::Opened;
        for (int type : {1, 7})
            QTest::addRow("open_new_window %d", type)
                << QString("nubiloCall('open_new_window', %1, 'about:blank', 400, 300, 'x')").arg(type) << 1
                << 1 << false << Answers::Opened;
        QTest::newRow("open_new_window 5 (hidden)")
            << "nubiloCall('open_new_window', 5, 'about:blank', 400, 300, 'x')" << 0
            << webshell::kPageHiddenAtOnce << false << Answers::Opened;
        QTest::newRow("show_settings") << "nubiloCall('show_settings')" << 1 << 1 << false << Answers::Any;
        // The exit prompt, declined.
        QTest::newRow("close") << "nubiloCall('close')" << 1 << 1 << false << Answers::Any;
        QTest::newRow("repair") << "nubiloCall('repair')" << 1 << 1 << false << Answers::Any;
        QTest::newRow("open_url") << "nubiloCall('open_url', 'http://127.0.0.1:9/u' + i)" << 0 << 0 << true
                                  << Answers::Opened;
        // The page's own new windows (no bridge): each waits for the engine's answer, so 40.
        QTest::newRow("window.open") << "(i < 40 && window.open('http://127.0.0.1:9/w' + i), 'opened')" << 0
                                     << 0 << true << Answers::Any;
    }
    void loop() {
        QFETCH(QString, call);
        const LoopBound bound = PageLoopBound();
        // Hand-offs are counted per page and second: the row before may have spent this second's.
        if (bound.hand_offs && since_last_row_.isValid())
            QVERIFY(WaitUntil(
                "the page's second of hand-offs over", [&] { return since_last_row_.elapsed() > 1100; },
                60000));
        const auto row_over = qScopeGuard([&] { since_last_row_.start(); });
        // NUBILO_PAGE_LOOP_CALLS measures a longer loop's cost (printed below).
        const int calls = qEnvironmentVariableIntValue("NUBILO_PAGE_LOOP_CALLS") > 0
                              ? qEnvironmentVariableIntValue("NUBILO_PAGE_LOOP_CALLS")
                              : 200;
        const qint64 rss_before = ResidentKiB();
        UrlCapture capture;
        OpenedWindows windows;
        PageLoop loop;
        QVERIFY(RunPageLoop(window_->view()->page(), call, calls, windows, loop));
        QVERIFY(WaitUntil(
            "what the loop opened closed or gone", [&] { return windows.AliveNow() == 0; }, 60000));
        // A hand-off lands after the call that made it: on a busy machine after the loop.
        if (bound.hand_offs)
            QVERIFY(WaitUntil(
                "the first hand-off", [&] { return capture.urls.size() >= 1; }, 60000));
        CheckPageLoop(loop, windows, capture.urls.size(), bound);
        if (QTest::currentTestFailed()) return;
        if (bound.answers == LoopBound::Answers::Opened)
            QVERIFY(LogLines("shop").filter("|warning|拒绝").size() >= 1);
        qInfo("%d calls: answered in %lld ms, resident %+lld KiB", calls, loop.elapsed_ms,
              ResidentKiB() - rss_before);
        // The store page answers after it all.
        QCOMPARE(PageCall(*window_, "'is_test'").toBool(), true);
    }

    // A window the store page opened, showing our page or another site's (no bridge), closed by
    // the user's Escape through the display or by its page's window.close(); the page's window
    // bound comes back, so its next window opens.
    void closedByUser_data() { AddClosedByUserRows("1"); }
    void closedByUser() {
        NUBILO_WINDOW_MANAGER_ROW(window_manager);
        CheckClosedByUser(
            pages_, [&](const QString& args) { StartCall(args); },
            [&] { return Js(*window_, "window.__answer").toString(); });
    }

    // A page that opens its own window as it loads, shown in such a window: from one call of the
    // store page the windows stand at the program's bound, the next call answered as refused and
    // logged; closing the newest lets the one below open another.
    void chain_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open_window") << "open_window";
        QTest::newRow("open_new_window 1") << "1";
    }
    void chain() {
        QFETCH(QString, kind);
        WindowChain chain;
        QVERIFY(DriveWindowChain([&] { StartCall(PageWindowCall(kind, pages_.Own("?open=" + kind))); },
                                 WindowChainCap(), chain));
        CheckWindowChain(chain, kind, LogLines("shop"));
    }

    // Hidden dialogs (type 5) whose page opens another as it loads: at most the program's bound of
    // them stand at once, the next call refused and logged; they go by themselves.
    void hiddenChain() {
        OpenedWindows windows;
        const auto refused = [] {
            return !LogLines("shop").filter("|warning|拒绝open_new_window：页面共开着").isEmpty();
        };
        StartCall(PageWindowCall("5", pages_.Own("?open=5")));
        QVERIFY(WaitUntil(
            "a hidden dialog refused, or more than the bound",
            [&] { return refused() || windows.most_alive > webshell::kProgramPageWindowsAtOnce; }, 60000));
        QVERIFY2(windows.most_alive <= webshell::kProgramPageWindowsAtOnce,
                 qPrintable(QString("%1 hidden dialogs at once").arg(windows.most_alive)));
        QVERIFY(WaitUntil(
            "the hidden dialogs gone", [&] { return windows.AliveNow() == 0; }, 60000));
        // A dialog whose claim is still held may already be gone from the list on a slow machine:
        // the refusal says the bound was reached.
        QVERIFY(windows.most_alive >= 1);
        QCOMPARE(windows.most_shown, 0);
        QVERIFY(refused());
        QCOMPARE(webshell::HeldPageWindows(webshell::Opening::Hidden), 0);
    }
};

NUBILO_TEST_MAIN(TestPageOpenings)
#include "tst_page_openings.moc"
